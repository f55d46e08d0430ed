#include "platform/DataProtection.h"

#include "ProtectionCrypto.h"
#include "platform/Files.h"
#include "platform/ProcessWide.h"
#include "platform/ShellFolders.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/random.h>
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

bool fillRandom(std::uint8_t* out, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::getrandom(out + done, length - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Reads an owner-only key file of exactly the key's size through an opened descriptor, so
// that what was checked is what is read.
ProtectionStatus readKeyFile(const QString& path, SecretBytes* key) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return ProtectionStatus::KeyUnavailable;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(key->size());
    ok = ok && ::read(fd, key->data(), key->size()) == static_cast<ssize_t>(key->size());
    ::close(fd);
    if (!ok) ZEL::secureWipe(key->data(), key->size());
    return ok ? ProtectionStatus::Ok : ProtectionStatus::KeyUnavailable;
}

// Makes the key file once: the key is written to a private temporary file and linked into
// place, so that two processes starting together agree on one key.
ProtectionStatus createKeyFile(const QString& path, SecretBytes* key) {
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
    return readKeyFile(path, key);  // ours, or the one another process linked first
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
    ProtectionStatus status = readKeyFile(path, &master);
    // A key file that appeared since the first read was made by a process starting at the
    // same moment: read it again rather than fail. One that was there all along and cannot
    // be read is never replaced.
    if (status != ProtectionStatus::Ok) status = QFileInfo::exists(path) ? readKeyFile(path, &master) : createKeyFile(path, &master);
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
    const ProtectionStatus status = readKeyFile(keyFile(scope), &master);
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
