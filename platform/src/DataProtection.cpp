#include "platform/DataProtection.h"

#include "ProtectionCrypto.h"
#include "platform/Files.h"
#include "platform/ProcessWide.h"
#include "platform/ShellFolders.h"
#include "z_err.h"
#include "z_fresh_random.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace ZEL::Platform {
namespace {

using detail::kAesBlockBytes;
using detail::kSha256Bytes;

constexpr mode_t kKeyFolderMode = 0700;
constexpr mode_t kKeyFileMode = 0600;

constexpr std::string_view kEncryptLabel{"Zel data protection/encrypt\0", 28};
constexpr std::string_view kAuthenticateLabel{"Zel data protection/authenticate\0", 33};
constexpr std::string_view kCheckLabel{"Zel data protection/key check\0", 30};

std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::array<std::uint8_t, 4> bigEndian32(std::size_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

bool fillRandom(std::uint8_t* out, std::size_t length) { return Z_RAND_fresh_bytes(out, length) == Z_OK; }

// Who may own a scope's key and its folder: the user's own key belongs to the user alone;
// the machine's key is made by the setup script as root (or, where tests move the common
// data folder, by the user who moved it). Neither may be written by anyone else.
bool ownerAllowed(ProtectionScope scope, uid_t owner) {
    return owner == ::geteuid() || (scope == ProtectionScope::Machine && owner == 0);
}

// Reads a key file of exactly the key's size through opened descriptors, its folder first,
// so that what was checked is what is read and no symbolic link is followed. A key file or
// folder that another user owns or that others may write is refused (KeyUnsafe); so is a
// user key that others may read. A machine key that is not there at all is MachineKeyMissing.
ProtectionStatus readKeyFile(const QString& path, ProtectionScope scope, SecretBytes* key) {
    const QFileInfo info(path);
    const int folder = ::open(QFile::encodeName(info.absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        return errno == ENOENT && scope == ProtectionScope::Machine ? ProtectionStatus::MachineKeyMissing
                                                                    : ProtectionStatus::KeyUnavailable;
    }
    struct stat st{};
    if (::fstat(folder, &st) != 0 || !ownerAllowed(scope, st.st_uid) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(folder);
        return ProtectionStatus::KeyUnsafe;
    }
    const int fd = ::openat(folder, QFile::encodeName(info.fileName()).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int openError = errno;
    ::close(folder);
    if (fd < 0) {
        return openError == ENOENT && scope == ProtectionScope::Machine ? ProtectionStatus::MachineKeyMissing
                                                                        : ProtectionStatus::KeyUnavailable;
    }
    const mode_t forbidden = scope == ProtectionScope::User ? mode_t{077} : mode_t{S_IWGRP | S_IWOTH};
    ProtectionStatus status = ProtectionStatus::Ok;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(key->size())) {
        status = ProtectionStatus::KeyUnavailable;
    } else if (!ownerAllowed(scope, st.st_uid) || (st.st_mode & forbidden) != 0) {
        status = ProtectionStatus::KeyUnsafe;
    } else if (::read(fd, key->data(), key->size()) != static_cast<ssize_t>(key->size())) {
        status = ProtectionStatus::KeyUnavailable;
    }
    ::close(fd);
    if (status != ProtectionStatus::Ok) ZEL::secureWipe(key->data(), key->size());
    return status;
}

// Makes the user's key file once: the key is written to a private temporary file and linked
// into place, so that two processes starting together agree on one key.
ProtectionStatus createUserKeyFile(const QString& path, SecretBytes* key) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!makeFolders(folder, kKeyFolderMode)) return ProtectionStatus::KeyUnavailable;
    if (!fillRandom(key->data(), key->size())) return ProtectionStatus::RandomUnavailable;
    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.key-XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return ProtectionStatus::KeyUnavailable;
    bool ok = ::fchmod(fd, kKeyFileMode) == 0 &&
              ::write(fd, key->data(), key->size()) == static_cast<ssize_t>(key->size()) && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = ok && ::link(temporary.constData(), QFile::encodeName(path).constData()) == 0;
    ::unlink(temporary.constData());
    ZEL::secureWipe(key->data(), key->size());
    if (!ok) return ProtectionStatus::KeyUnavailable;
    if (!linked && errno != EEXIST) return ProtectionStatus::KeyUnavailable;
    return readKeyFile(path, ProtectionScope::User, key);  // ours, or the one another process linked first
}

struct DerivedKeys {
    SecretBytes encrypt = SecretBytes(kSha256Bytes);
    SecretBytes authenticate = SecretBytes(kSha256Bytes);
    SecretBytes check = SecretBytes(kSha256Bytes);
};

// The master key of a scope; every path out of protect and unprotect wipes it.
SecretBytes emptyMasterKey() { return SecretBytes(MasterKeyProtection::kMasterKeyBytes); }

bool deriveKeys(const SecretBytes& master, ProtectionScope scope, const QByteArray& machineId, const SecretBytes& entropy,
                DerivedKeys* keys) {
    const std::uint8_t scopeByte = static_cast<std::uint8_t>(scope);
    const auto idLength = bigEndian32(static_cast<std::size_t>(machineId.size()));
    const auto entropyLength = bigEndian32(entropy.size());
    const std::span<const std::uint8_t> id(reinterpret_cast<const std::uint8_t*>(machineId.constData()),
                                           static_cast<std::size_t>(machineId.size()));
    const std::span<const std::uint8_t> scopePart(&scopeByte, 1);
    return detail::hmacSha256(master, {bytes(kEncryptLabel), scopePart, idLength, id, entropyLength, entropy},
                              keys->encrypt.data()) &&
           detail::hmacSha256(master, {bytes(kAuthenticateLabel), scopePart, idLength, id, entropyLength, entropy},
                              keys->authenticate.data()) &&
           detail::hmacSha256(master, {bytes(kCheckLabel), scopePart, idLength, id}, keys->check.data());
}

bool knownScope(std::uint8_t value) {
    return value == static_cast<std::uint8_t>(ProtectionScope::User) ||
           value == static_cast<std::uint8_t>(ProtectionScope::Machine);
}

}  // namespace

QString protectionStatusText(ProtectionStatus status) {
    switch (status) {
    case ProtectionStatus::Ok: return QStringLiteral("The operation completed successfully");
    case ProtectionStatus::Truncated: return QStringLiteral("The protected data is truncated or malformed");
    case ProtectionStatus::UnknownVersion: return QStringLiteral("The protected data has an unknown format version");
    case ProtectionStatus::UnknownScope: return QStringLiteral("The protected data names an unknown scope");
    case ProtectionStatus::ForeignKey:
        return QStringLiteral("The protected data was made for another user or another machine");
    case ProtectionStatus::Tampered:
        return QStringLiteral("The protected data was altered, or the entropy does not match");
    case ProtectionStatus::KeyUnavailable: return QStringLiteral("The master key cannot be read or created");
    case ProtectionStatus::KeyUnsafe:
        return QStringLiteral("The master key or its folder belongs to another user or may be written by others");
    case ProtectionStatus::MachineKeyMissing:
        // Said to a user of the installed package: the package's configuration step makes the
        // key when it is missing, and an administrator can run that step again.
        return QStringLiteral(
            "This machine's data-protection key has not been made: ask your administrator "
            "to run \"dpkg-reconfigure tavolix\" as root, which makes it");
    case ProtectionStatus::RandomUnavailable: return QStringLiteral("The system random source failed");
    case ProtectionStatus::CipherFailure: return QStringLiteral("The cipher failed");
    case ProtectionStatus::TooLarge: return QStringLiteral("The data is too large to protect");
    }
    return QStringLiteral("Unknown data protection status");
}

MasterKeyProtection::MasterKeyProtection(QString userKeyFile, QString machineKeyFile,
                                         std::shared_ptr<const MachineFacts> facts)
    : m_userKeyFile(std::move(userKeyFile)), m_machineKeyFile(std::move(machineKeyFile)), m_facts(std::move(facts)) {}

QString MasterKeyProtection::defaultUserKeyFile() { return userDataFolder() + QStringLiteral("/Zel/Protect/User.key"); }

QString MasterKeyProtection::defaultMachineKeyFile() {
    return commonAppDataFolder() + QStringLiteral("/Zel/Protect/Machine.key");
}

QString MasterKeyProtection::keyFile(ProtectionScope scope) const {
    if (scope == ProtectionScope::Machine) return m_machineKeyFile.isEmpty() ? defaultMachineKeyFile() : m_machineKeyFile;
    return m_userKeyFile.isEmpty() ? defaultUserKeyFile() : m_userKeyFile;
}

QString MasterKeyProtection::machineId() const { return (m_facts ? m_facts : machineFacts())->machineId(); }

ProtectionStatus MasterKeyProtection::protect(const SecretBytes& clear, ProtectionScope scope,
                                              const SecretBytes& entropy, SecretBytes* blob) const {
    blob->clear();
    if (!knownScope(static_cast<std::uint8_t>(scope))) return ProtectionStatus::UnknownScope;
    if (clear.size() > kMaxClearBytes || entropy.size() > kMaxClearBytes) return ProtectionStatus::TooLarge;

    SecretBytes master = emptyMasterKey();
    const QString path = keyFile(scope);
    ProtectionStatus status = readKeyFile(path, scope, &master);
    // Only the user's own key is made here; the machine's is made once by the setup script.
    // A key file that appeared since the first read was made by a process starting at the
    // same moment: read it again rather than fail. One that was there all along and cannot
    // be read is never replaced.
    if (status == ProtectionStatus::KeyUnavailable && scope == ProtectionScope::User) {
        status = QFileInfo::exists(path) ? readKeyFile(path, scope, &master) : createUserKeyFile(path, &master);
    }
    if (status != ProtectionStatus::Ok) return status;
    DerivedKeys keys;
    if (!deriveKeys(master, scope, machineId().toUtf8(), entropy, &keys)) return ProtectionStatus::CipherFailure;

    // PKCS #7: 1 to 16 bytes of padding, each holding the padding's length.
    const std::size_t padding = kAesBlockBytes - clear.size() % kAesBlockBytes;
    SecretBytes padded;
    padded.reserve(clear.size() + padding);  // one allocation: no unwiped copy left behind
    padded.assign(clear.begin(), clear.end());
    padded.insert(padded.end(), padding, static_cast<std::uint8_t>(padding));

    SecretBytes out(kHeaderBytes + padded.size() + kTagBytes);
    out[0] = kVersion;
    out[1] = static_cast<std::uint8_t>(scope);
    std::memcpy(out.data() + 2, keys.check.data(), kCheckBytes);
    std::uint8_t* iv = out.data() + 2 + kCheckBytes;
    if (!fillRandom(iv, kIvBytes)) return ProtectionStatus::RandomUnavailable;
    const bool ok = detail::aes256Cbc(true, keys.encrypt.data(), iv, padded.data(), padded.size(),
                                      out.data() + kHeaderBytes) &&
                    detail::hmacSha256(keys.authenticate,
                                       {std::span<const std::uint8_t>(out.data(), out.size() - kTagBytes)},
                                       out.data() + out.size() - kTagBytes);
    if (!ok) return ProtectionStatus::CipherFailure;
    *blob = std::move(out);
    return ProtectionStatus::Ok;
}

ProtectionStatus MasterKeyProtection::unprotect(const SecretBytes& blob, const SecretBytes& entropy,
                                                SecretBytes* clear, ProtectionScope* scopeOut) const {
    *clear = SecretBytes();  // the previous content is wiped as it goes
    if (blob.size() < kHeaderBytes + kAesBlockBytes + kTagBytes) return ProtectionStatus::Truncated;
    if (blob[0] != kVersion) return ProtectionStatus::UnknownVersion;
    if (!knownScope(blob[1])) return ProtectionStatus::UnknownScope;
    const std::size_t cipherBytes = blob.size() - kHeaderBytes - kTagBytes;
    if (cipherBytes % kAesBlockBytes != 0) return ProtectionStatus::Truncated;
    if (cipherBytes > kMaxClearBytes + kAesBlockBytes || entropy.size() > kMaxClearBytes) {
        return ProtectionStatus::TooLarge;
    }
    const auto scope = static_cast<ProtectionScope>(blob[1]);

    SecretBytes master = emptyMasterKey();
    const ProtectionStatus status = readKeyFile(keyFile(scope), scope, &master);
    if (status != ProtectionStatus::Ok) return status;
    DerivedKeys keys;
    if (!deriveKeys(master, scope, machineId().toUtf8(), entropy, &keys)) return ProtectionStatus::CipherFailure;
    if (!ZEL::constantTimeEqual(blob.data() + 2, keys.check.data(), kCheckBytes)) return ProtectionStatus::ForeignKey;

    SecretBytes tag(kSha256Bytes);
    if (!detail::hmacSha256(keys.authenticate,
                            {std::span<const std::uint8_t>(blob.data(), blob.size() - kTagBytes)}, tag.data())) {
        return ProtectionStatus::CipherFailure;
    }
    if (!ZEL::constantTimeEqual(blob.data() + blob.size() - kTagBytes, tag.data(), kTagBytes)) {
        return ProtectionStatus::Tampered;
    }

    SecretBytes padded(cipherBytes);
    if (!detail::aes256Cbc(false, keys.encrypt.data(), blob.data() + 2 + kCheckBytes, blob.data() + kHeaderBytes,
                           cipherBytes, padded.data())) {
        return ProtectionStatus::CipherFailure;
    }
    // The tag held, so the padding was written by protect; it is still checked, not trusted.
    const std::uint8_t padding = padded.back();
    bool paddingOk = padding >= 1 && padding <= kAesBlockBytes;
    for (std::size_t i = 0; paddingOk && i < padding; ++i) paddingOk = padded[padded.size() - 1 - i] == padding;
    if (!paddingOk) return ProtectionStatus::Tampered;
    padded.resize(padded.size() - padding);
    *clear = std::move(padded);
    if (scopeOut) *scopeOut = scope;
    return ProtectionStatus::Ok;
}

namespace {
ProcessWide<const DataProtection>& protectionSlot() {
    static ProcessWide<const DataProtection> slot([] { return std::make_shared<MasterKeyProtection>(); });
    return slot;
}
}  // namespace

std::shared_ptr<const DataProtection> dataProtection() { return protectionSlot().get(); }
void setDataProtection(std::shared_ptr<const DataProtection> protection) { protectionSlot().set(std::move(protection)); }

}  // namespace ZEL::Platform
