#pragma once

// Data protection: secrets sealed so that only this user (user scope) or this machine's
// protecting account (machine scope) can open them again on this machine.
//
// Each scope has a master key of 32 random bytes. The user's is a file of mode 0600 in a
// folder of mode 0700, made on first use. The machine's binds to the machine, not to one
// account: the setup script makes it once, owned by root, mode 0644 in a root-owned folder
// of mode 0755, so that every local user reads it and only root writes it; a process never
// makes it, and reports MachineKeyMissing, naming that step, when it is not there. A key
// file or folder that another user owns or others may write is never used. A blob is authenticated encryption under keys derived from the
// master key, the machine identifier and the caller's entropy:
//
//   version (1) | scope (1) | key check (8) | IV (16) | AES-256-CBC ciphertext, PKCS #7 | tag (32)
//
//   K      = master key,  B = scope byte | len32(machine id) | machine id   (len32: big-endian)
//   enc    = HMAC-SHA-256(K, "Zel data protection/encrypt" 00 | B | len32(entropy) | entropy)
//   mac    = HMAC-SHA-256(K, "Zel data protection/authenticate" 00 | B | len32(entropy) | entropy)
//   check  = HMAC-SHA-256(K, "Zel data protection/key check" 00 | B), first 8 bytes
//   tag    = HMAC-SHA-256(mac, everything before the tag)
//
// A tampered, truncated or foreign blob is refused with its own status; nothing is ever
// deciphered before its tag has been checked.

#include "ZEL/SecretMemory.h"
#include "platform/MachineFacts.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace ZEL::Platform {

// Clear text, entropy and blobs are the service's self-wiping bytes.
using ZEL::SecretBytes;

enum class ProtectionScope : std::uint8_t { User = 1, Machine = 2 };

enum class [[nodiscard]] ProtectionStatus {
    Ok,
    Truncated,          // shorter than a blob, or a ciphertext that is no whole number of blocks
    UnknownVersion,
    UnknownScope,
    ForeignKey,         // made under another user's or machine's key, or for another machine id
    Tampered,           // the tag does not match: altered, or other entropy
    KeyUnavailable,     // the scope's master key cannot be read or made
    KeyUnsafe,          // the key file or its folder belongs to another user or others may write it
    MachineKeyMissing,  // the machine's key was never made (the setup script makes it)
    RandomUnavailable,
    CipherFailure,
    TooLarge,  // the last status
};

QString protectionStatusText(ProtectionStatus status);

class DataProtection {
public:
    virtual ~DataProtection() = default;
    virtual ProtectionStatus protect(const SecretBytes& clear, ProtectionScope scope, const SecretBytes& entropy,
                                     SecretBytes* blob) const = 0;
    // The scope is read from the blob. On failure `clear` is left empty.
    virtual ProtectionStatus unprotect(const SecretBytes& blob, const SecretBytes& entropy, SecretBytes* clear,
                                       ProtectionScope* scope = nullptr) const = 0;
};

class MasterKeyProtection final : public DataProtection {
public:
    // Empty key-file paths mean the default places, looked up at each call.
    MasterKeyProtection(QString userKeyFile = {}, QString machineKeyFile = {},
                        std::shared_ptr<const MachineFacts> facts = nullptr);

    ProtectionStatus protect(const SecretBytes& clear, ProtectionScope scope, const SecretBytes& entropy,
                             SecretBytes* blob) const override;
    ProtectionStatus unprotect(const SecretBytes& blob, const SecretBytes& entropy, SecretBytes* clear,
                               ProtectionScope* scope = nullptr) const override;

    // "<user data>/Zel/Protect/User.key" and "<common application data>/Zel/Protect/Machine.key".
    static QString defaultUserKeyFile();
    static QString defaultMachineKeyFile();

    static constexpr std::uint8_t kVersion = 1;
    static constexpr std::size_t kMasterKeyBytes = 32;
    static constexpr std::size_t kCheckBytes = 8;
    static constexpr std::size_t kIvBytes = 16;
    static constexpr std::size_t kTagBytes = 32;
    static constexpr std::size_t kHeaderBytes = 2 + kCheckBytes + kIvBytes;
    static constexpr std::size_t kMaxClearBytes = 64u << 20;

private:
    QString keyFile(ProtectionScope scope) const;
    QString machineId() const;

    QString m_userKeyFile;
    QString m_machineKeyFile;
    std::shared_ptr<const MachineFacts> m_facts;
};

std::shared_ptr<const DataProtection> dataProtection();
void setDataProtection(std::shared_ptr<const DataProtection> protection);  // null restores the default

}  // namespace ZEL::Platform
