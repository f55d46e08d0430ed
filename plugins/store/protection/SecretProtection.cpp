/*
 * Puts the wrapped database key and its checksum under data-protection layers and keeps them as
 * binary properties of the store, and supplies the ciphers, digests and device key that the key
 * handling builds on. A secret goes through dpapi_encrypt and then putProperty on its way in, and
 * through getProperty and then dpapi_decrypt on its way out. The layers are picked from the
 * settings on both ways and are not recorded with the bytes, so reading needs the settings that
 * held at writing. KeyCache carries one store connection, the device key and the last unlocked key
 * from call to call.
 */
#include "protection/SecretProtection.h"

#include "engine/policy/SettingsStores.h"
#include "platform/DataProtection.h"
#include "platform/MachineBiometrics.h"
#include "settings/PluginSettings.h"
#include "sql/StoreResult.h"
#include "tokenfile/Md5Digest.h"

#include <ZEL/Crypto/CryptoExceptions.h>
#include <ZEL/Crypto/CryptoFunctions.h>
#include <ZEL/Crypto/CryptoIds.h>
#include <ZEL/Crypto/Gavro_CryptoHash.h>
#include <ZelLogger/ZelLogger.h>

#include <QDateTime>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string.h>
#include <sys/stat.h>
#include <utility>

namespace ZEL::Store {
namespace {

using ZEL::Platform::ProtectionScope;
using ZEL::Platform::ProtectionStatus;

// Joined to the computer name and the user's identity before the device identifier's digest.
constexpr const char* kDeviceIdSuffix = "ZelTavolixDeviceId";
// The suffix is hashed into the device identifier, so changing one character of it gives a
// different identifier; this catches a change of length only.
static_assert(std::char_traits<char>::length(kDeviceIdSuffix) == 18);

// A stored key record names its vector by one byte and does not hold the vector itself, so editing
// either table would make keys and seeds already enciphered under it come back wrong.
constexpr unsigned char kFirstIv[16] = {0x61, 0xa4, 0x58, 0xce, 0x11, 0x7b, 0x78, 0x5c,
                                        0xc3, 0xa6, 0xe6, 0x08, 0x00, 0x34, 0x4a, 0x20};
constexpr unsigned char kSecondIv[16] = {0x61, 0xcd, 0xe9, 0xda, 0x74, 0x39, 0x6b, 0x3c,
                                         0x2a, 0xe5, 0x03, 0x1b, 0x61, 0xf0, 0x0b, 0x0f};

// Seconds from 1970-01-01 to 1986-01-01, both UTC.
constexpr std::int64_t kMaskEpoch = 504921600;
// The size of an MD5 digest: each digest becomes the next state and masks one block of this
// length.
constexpr std::size_t kMaskBlock = 16;
// Also answered when the input is too long or the digest fails, so a caller cannot tell these from
// a failed allocation.
constexpr int kMaskOutOfMemory = -10;

void logError(const std::string& text) { ZelLogger::Logger::logError(kKeyLogCategory, text); }
void logDebug(const std::string& text) { ZelLogger::Logger::logDebug(kKeyLogCategory, text); }

// "<prefix> with GetLastError: <code>" and the description line that follows it.
void logProtectionFailure(const char* prefix, ProtectionStatus status) {
    const int code = static_cast<int>(status);
    logError(std::string(prefix) + " FAILED with GetLastError: " + std::to_string(code));
    // The fixed words take 33 characters, the code at most 11 and the description at most 4095,
    // which with the closing zero makes 4140 of the 4160 bytes.
    char line[4096 + 64];
    std::snprintf(line, sizeof line, "A description of the error %d, is: %.4095s", code,
                  ZEL::Platform::protectionStatusText(status).toUtf8().constData());
    logError(line);
}

const char* scopeName(bool user) { return user ? "DPAPI_USER" : "DPAPI_SYSTEM"; }

// Runs a property operation on the caller's store, or on one opened for this access.
template <typename Work>
bool withStore(KeyValueStore* given, Work&& work) {
    // Work on a given store joins the transaction its caller has running; storeNewDatabaseKey
    // relies on this to land key and checksum together. With no store given and none to open, the
    // work is not run and the answer is false.
    if (given != nullptr) return work(*given);
    const std::unique_ptr<KeyValueStore> store = openPropertyStore();
    return store && work(*store);
}

}  // namespace

// Picks the vector for a key being made. An existing key keeps the one in its record, because
// these two conditions may change later.
DeviceKeyIv currentDeviceKeyIv() {
    return ZEL::Tavolix::isIniMode() || isMigrationDone() ? DeviceKeyIv::First : DeviceKeyIv::Second;
}

// Has to be asked before a stored byte is cast to DeviceKeyIv: deviceKeyIvBytes gives the second
// vector for whatever is not First, so an unknown byte would pass unnoticed.
bool isDeviceKeyIv(std::uint8_t value) {
    return value == static_cast<std::uint8_t>(DeviceKeyIv::First) ||
           value == static_cast<std::uint8_t>(DeviceKeyIv::Second);
}

SecretBytes deviceKeyIvBytes(DeviceKeyIv iv) {
    const unsigned char* bytes = iv == DeviceKeyIv::First ? kFirstIv : kSecondIv;
    return SecretBytes(bytes, bytes + sizeof kFirstIv);
}

// Any scope other than kDpapiMachineScope means the user scope. On failure out keeps what it held.
bool dpapi_encrypt(const SecretBytes& in, SecretBytes& out, int scope) {
    SecretBytes blob;
    const ProtectionStatus status = ZEL::Platform::dataProtection()->protect(
        in, scope == kDpapiMachineScope ? ProtectionScope::Machine : ProtectionScope::User, {}, &blob);
    if (status != ProtectionStatus::Ok) {
        logProtectionFailure("In dpapi_encrypt() -- CryptProtectData", status);
        return false;
    }
    logDebug("In dpapi_encrypt() -- CryptProtectData SUCCEEDED");
    out = std::move(blob);
    return true;
}

// Takes off one layer in place. No scope is passed, so the same call serves machine and user
// layers; storeSecret's fallback to a second machine layer depends on that.
bool dpapi_decrypt(SecretBytes& inOut) {
    // The blob leaves inOut at once: a failure leaves it empty.
    const SecretBytes blob = std::exchange(inOut, SecretBytes());
    SecretBytes clear;
    const ProtectionStatus status = ZEL::Platform::dataProtection()->unprotect(blob, {}, &clear);
    if (status != ProtectionStatus::Ok) {
        logProtectionFailure("In dpapi_decrypt() -- CryptUnprotectData", status);
        return false;
    }
    logDebug("In dpapi_decrypt() -- CryptUnprotectData SUCCEEDED");
    inOut = std::move(clear);
    return true;
}

std::unique_ptr<KeyValueStore> openPropertyStore() {
    QString path;
    try {
        path = storePath();
    } catch (const std::exception&) {
        return nullptr;
    }
    if (path.isEmpty()) return nullptr;
    // The store is made by its maker alone: a property read never makes an empty file there.
    return std::make_unique<KeyValueStore>(path.toUtf8().toStdString(), FileCreation::Never);
}

// Insert comes first and update follows whenever it fails, so one call serves a first write and a
// rewrite, such as the rewrapped key of changeDevicePassword.
bool putProperty(const SecretBytes& bytes, const std::string& key, KeyValueStore* store) {
    auto pair = std::make_shared<KeyValuePair>(key, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return withStore(store, [&](KeyValueStore& s) { return s.insert(pair) == kStoreOk || s.update(pair) == kStoreOk; });
}

bool getProperty(SecretBytes& out, const std::string& key, KeyValueStore* store) {
    return withStore(store, [&](KeyValueStore& s) {
        KeyValuePairPtr pair;
        // A property of another kind counts as absent, and out is left as it was.
        if (s.get(key, pair) != kStoreOk || !pair || pair->kind() != kPropertyBinary) return false;
        ZtpBytes value = pair->binaryValue();
        out.assign(value.data(), value.data() + value.length());
        value.wipe();
        return true;
    });
}

bool removeProperty(const std::string& key, KeyValueStore* store) {
    return withStore(store, [&](KeyValueStore& s) { return s.remove(key) == kStoreOk; });
}

// Roaming gives one user layer and wins when both settings are on; SingleDatabase alone gives one
// machine layer; with neither, a machine layer lies inside a user layer. unprotectSecret mirrors
// this choice, so the two must be changed together.
bool storeSecret(const SecretBytes& key, int mode, KeyValueStore* store) {
    if (mode != kKeysInStore) return false;
    const bool roaming = roamingSetting();
    const bool single = singleDatabaseSetting();
    SecretBytes protectedKey;
    if (roaming) {
        logDebug("In storeSecret() -- Will call dpapi_encrypt() for Roaming mode -- DPAPI_USER");
        if (!dpapi_encrypt(key, protectedKey, kDpapiUserScope)) {
            logError("FAILED to encrypt for roaming, DPAPI_USER in storeSecret()");
            return false;
        }
    } else if (single) {
        logDebug("In storeSecret() -- Will call dpapi_encrypt() for SingleDatabase mode -- DPAPI_SYSTEM");
        if (!dpapi_encrypt(key, protectedKey, kDpapiMachineScope)) {
            logError("FAILED to encrypt for SingleDB, DPAPI_SYSTEM, in storeSecret()");
            return false;
        }
    } else {
        logDebug("In storeSecret() -- Will call dpapi_encrypt() TWICE for MultiDatabase mode -- First DPAPI_SYSTEM, "
                 "then DPAPI_USER");
        SecretBytes inner;
        if (!dpapi_encrypt(key, inner, kDpapiMachineScope)) {
            logError("FAILED to encrypt for MultiDB, DPAPI_SYSTEM in storeSecret()");
            return false;
        }
        // Serves the log line below only; which scope the outer layer got is not stored.
        bool userScope = true;
        if (!dpapi_encrypt(inner, protectedKey, kDpapiUserScope)) {
            logError("FAILED to encrypt for MultiDB, DPAPI_USER in storeSecret(); Encrypt with DPAPI_SYSTEM");
            userScope = false;
            // Wraps inner, not key, so that two layers are still there for the two decryptions
            // unprotectSecret makes in this mode.
            if (!dpapi_encrypt(inner, protectedKey, kDpapiMachineScope)) {
                logError("FAILED to encrypt for MultiDB, DPAPI_SYSTEM in storeSecret() for alternative to DPAPI_USER");
                return false;
            }
        }
        logDebug("In storeSecret() -- Writing state of DPAPI encryption: " + std::to_string(userScope ? 1 : 0));
    }
    logDebug("In storeSecret() -- Store key in DB.");
    return putProperty(protectedKey, kDatabaseKeyProperty, store);
}

// With decrypt false the bytes come back still protected. DatabaseKey.cpp reads them so, and can
// then compare them with the form its cache last unlocked before unwrapping anything. On failure
// out is not touched.
bool getSecret(SecretBytes& out, int mode, bool decrypt, KeyValueStore* store) {
    if (mode != kKeysInStore) return false;
    logDebug("Starting getSecret()");
    logDebug("In getSecret() -- qShares from db_get()");
    SecretBytes shares;
    if (!getProperty(shares, kDatabaseKeyProperty, store)) {
        logError("In getSecret() -- Return from BAD call to db_get()");
        return false;
    }
    if (!decrypt) {
        logDebug("In getSecret() -- Returning because should not decrypt.");
        out = std::move(shares);
        return true;
    }
    if (!unprotectSecret(shares)) return false;
    out = std::move(shares);
    return true;
}

// Outermost layer first. Roaming runs the first step only, SingleDatabase alone the second only,
// and neither setting runs both. After a failure inOut is empty, since dpapi_decrypt takes the
// blob out before it tries.
bool unprotectSecret(SecretBytes& inOut) {
    const bool roaming = roamingSetting();
    const bool single = singleDatabaseSetting();
    if (roaming || !single) {
        if (!dpapi_decrypt(inOut)) {
            logError("FAILED to decrypt for MultiDB, DPAPI_USER in getSecret()");
            return false;
        }
    }
    if (!roaming) {
        logDebug("Will decrypt qShares for DPAPI_SYSTEM in getSecret() -- See the result that follows.");
        if (!dpapi_decrypt(inOut)) return false;
    }
    return true;
}

bool removeSecret(int mode, KeyValueStore* store) {
    return mode == kKeysInStore && removeProperty(kDatabaseKeyProperty, store);
}

// The checksum gets a single layer in every mode, user when roaming and machine otherwise.
// SingleDatabase plays no part here, unlike in storeSecret.
bool storeChecksum(const SecretBytes& key, int mode, KeyValueStore* store) {
    if (mode != kKeysInStore) return false;
    const bool user = roamingSetting();
    const std::string scope = scopeName(user);
    logDebug("In storeChecksum() -- Will call dpapi_encrypt, " + scope + ", for checksum key");
    SecretBytes protectedKey;
    if (!dpapi_encrypt(key, protectedKey, user ? kDpapiUserScope : kDpapiMachineScope)) {
        logError("FAILED to encrypt for " + scope + ", in storeChecksum()");
        return false;
    }
    logDebug("In storeChecksum() -- Call to dpapi_encrypt, " + scope + ", was SUCCESSFUL -- Store key in DB");
    return putProperty(protectedKey, kChecksumProperty, store);
}

// Unlike getSecret, this empties out before anything can fail, so no earlier value survives a
// false answer.
bool getChecksum(SecretBytes& out, int mode, KeyValueStore* store) {
    out = SecretBytes();
    if (mode != kKeysInStore) return false;
    SecretBytes value;
    if (!getProperty(value, kChecksumProperty, store)) return false;
    if (!unprotectChecksum(value)) return false;
    out = std::move(value);
    return true;
}

// One decryption suffices whatever the settings, because storeChecksum adds one layer.
bool unprotectChecksum(SecretBytes& inOut) {
    logDebug("In getChecksum() -- Will call dpapi_decrypt()");
    if (!dpapi_decrypt(inOut)) {
        logError("FAILED to decrypt for checksum in getChecksum()");
        return false;
    }
    return true;
}

bool removeChecksum(int mode, KeyValueStore* store) {
    return mode == kKeysInStore && removeProperty(kChecksumProperty, store);
}

// The device key and the unlocked database key are self-wiping bytes: they are gone with the
// cache.
KeyCache::~KeyCache() = default;

// The cache owns the returned store, and a later call may replace it, so the pointer should not be
// kept across calls. The path is worked out anew each time, so a store that has moved is followed.
KeyValueStore* KeyCache::propertyStore() {
    QString path;
    try {
        path = m_pathSource ? m_pathSource() : storePath();
    } catch (const std::exception&) {
        return nullptr;
    }
    if (path.isEmpty()) return nullptr;
    const std::string wanted = path.toUtf8().toStdString();
    struct stat st{};
    const bool present = ::stat(wanted.c_str(), &st) == 0;
    // The path alone is not enough: a file deleted and made anew, or renamed over this one, has
    // the same name but another inode, and the old connection would go on using the old file.
    const bool same = m_store && wanted == m_path && present && st.st_dev == m_device && st.st_ino == m_inode;
    if (!same) {
        m_store = std::make_unique<KeyValueStore>(wanted, FileCreation::Never);
        // What the connection opens is what the next check compares with.
        const bool opened = m_store->open() == kStoreOk && ::stat(wanted.c_str(), &st) == 0;
        m_path = wanted;
        // Zeros after a failed open match no ordinary file, so the next call builds a new
        // connection instead of reusing this one. The store is returned even then, and its
        // operations report the failure.
        m_device = opened ? st.st_dev : 0;
        m_inode = opened ? st.st_ino : 0;
    }
    return m_store.get();
}

// Replaces the whole entry, the checked checksum included. unlockStored leaves that field empty,
// so a newly unwrapped key has to pass the checksum comparison in unlockVerified before it counts
// as checked.
void KeyCache::keepUnlockedKey(UnlockedKey unlocked) {
    m_unlocked = std::move(unlocked);
    ++m_unlockedEpoch;
}

// Marks the kept key as checked, after which unlockVerified skips the digest and checkedKeyOf
// hands the key out without reading the store. Call it only once the key now kept has matched this
// checksum.
void KeyCache::keepCheckedChecksum(SecretBytes storedChecksum) {
    m_unlocked.storedChecksum = std::move(storedChecksum);
    ++m_unlockedEpoch;
}

// The empty raw key makes holdsUnlocked and checkedKeyOf refuse, which forces a fresh unwrap. The
// connection and the device key stay.
void KeyCache::forgetUnlockedKey() {
    m_unlocked = UnlockedKey();
    ++m_unlockedEpoch;
}

// Computed on first use and then kept. A failed computation leaves m_deviceKey empty, so the next
// call tries again.
bool KeyCache::deviceKey(SecretBytes& out) {
    if (m_deviceKey.empty() && !computeDeviceKey(m_deviceKey, kKeysInStore)) return false;
    out = m_deviceKey;
    return true;
}

bool compute_device_id(QString& out) {
    const auto collector = ZEL::Platform::createMachineBiometrics();
    if (!collector) return false;
    QString sid;
    QString name;
    if (!collector->userSid(&sid) || !collector->computerName(&name)) return false;
    const QByteArray text = (name + sid + QLatin1String(kDeviceIdSuffix)).toLatin1();
    try {
        auto sha1 = ZEL::Crypto::Gavro_CryptoHash::create(ZEL::Crypto::CRYPTO_SHA1);
        SecretBytes digest;
        if (sha1->digest(SecretBytes(text.begin(), text.end()), digest) != ZEL::Crypto::CRYPTO_OK) return false;
        const QByteArray hex = QByteArray(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size())).toHex();
        // SHA-1 gives 20 bytes, hence 40 hex digits. Without this test left() would quietly return
        // a shorter identifier.
        if (hex.size() < kDeviceIdLength) return false;
        out = QString::fromLatin1(hex.left(kDeviceIdLength));
        return true;
    } catch (const ZEL::Crypto::CryptoFactoryException&) {
        return false;
    }
}

// The digest is built apart and moved at the end, so out changes on success only, and in and out
// may be the same object.
bool sha256Digest(const SecretBytes& in, SecretBytes& out) {
    try {
        auto digest = ZEL::Crypto::Gavro_CryptoHash::create(ZEL::Crypto::CRYPTO_SHA256);
        SecretBytes result;
        if (digest->digest(in, result) != ZEL::Crypto::CRYPTO_OK || result.empty()) return false;
        out = std::move(result);
        return true;
    } catch (const ZEL::Crypto::CryptoFactoryException&) {
        return false;
    }
}

// h = SHA-256(entry || h) over the disk identity entries in order, from an empty h.
bool computeDeviceKey(SecretBytes& out, int mode) {
    out = SecretBytes();
    if (mode != kKeysInStore) return false;
    const auto collector = ZEL::Platform::createMachineBiometrics();
    if (!collector) return false;
    const QStringList identity = collector->diskIdentity(nullptr);
    // With no entries the loop would not run and an empty key would be returned as a success.
    if (identity.isEmpty()) return false;
    SecretBytes h;
    // For entries a and b the key is SHA-256(b || SHA-256(a)). A changed, added or reordered entry
    // therefore gives another key, and whatever was wrapped under the old one no longer opens.
    for (const QString& entry : identity) {
        const QByteArray text = entry.toLatin1();
        SecretBytes input(text.begin(), text.end());
        input.insert(input.end(), h.begin(), h.end());
        if (!sha256Digest(input, h)) return false;
    }
    out = std::move(h);
    return true;
}

// The key need not be the device key: wrapKey also passes the password bytes, and cipherSeed the
// raw database key. Whatever the key, the vector must be the one recorded with the database key.
bool encryptWithDeviceKey(const SecretBytes& in, SecretBytes& out, const SecretBytes& key, DeviceKeyIv iv) {
    try {
        SecretBytes result;
        if (!ZEL::Crypto::aesEncryptBuffer(deviceKeyIvBytes(iv), key, in, result, true)) return false;
        out = std::move(result);
        return true;
    } catch (const ZEL::Crypto::CryptoFactoryException&) {
        return false;
    }
}

// The output comes first here, the reverse of encryptWithDeviceKey, and swapped arguments can
// still compile. Success does not prove the key right, as a wrong one may pass the padding check;
// unlockVerified compares the checksum for that reason.
bool decryptWithDeviceKey(SecretBytes& out, const SecretBytes& in, const SecretBytes& key, DeviceKeyIv iv) {
    try {
        SecretBytes result;
        if (!ZEL::Crypto::aesDecryptBuffer(deviceKeyIvBytes(iv), key, in, result, true)) return false;
        out = std::move(result);
        return true;
    } catch (const ZEL::Crypto::CryptoFactoryException&) {
        return false;
    }
}

bool randomBytes(SecretBytes& out, unsigned count) {
    try {
        const auto random = ZEL::Crypto::getSharedSecureRandom();
        if (!random) return false;
        SecretBytes buffer(count);
        // A generator that reports success but leaves a buffer of another size is refused, so out
        // never receives fewer bytes than were asked for.
        if (random->nextBytes(buffer) != ZEL::Crypto::CRYPTO_OK || buffer.size() != count) return false;
        out = std::move(buffer);
        return true;
    } catch (const ZEL::Crypto::CryptoFactoryException&) {
        return false;
    }
}

// The masking state lives for the process; callers hold the plug-in's lock, and this mutex
// keeps it sound for any other caller.
int maskBuffer(unsigned char* p, int length) {
    // Carried from one call to the next, so the same bytes masked twice normally give different
    // results, and a second call does not undo the first.
    static unsigned char state[kMaskBlock] = {};
    static std::mutex stateMutex;
    // Nothing to mask counts as success and leaves the state where it was.
    if (p == nullptr || length <= 0) return 0;
    const auto n = static_cast<std::size_t>(length);
    const auto s = static_cast<std::uint32_t>(QDateTime::currentSecsSinceEpoch() - kMaskEpoch);
    std::lock_guard<std::mutex> lock(stateMutex);
    SecretBytes input;
    try {
        input.resize(kMaskBlock + n + sizeof s);
    } catch (const std::bad_alloc&) {
        return kMaskOutOfMemory;
    }
    // md5Digest takes its length as an int, so a larger size would not survive the cast below.
    if (input.size() > static_cast<std::size_t>(INT32_MAX)) return kMaskOutOfMemory;
    SecretBytes digest(kMaskBlock);
    // For 40 bytes the rounds start at 0, 16 and 32 and mask 16, 16 and 8 bytes; each digests 16 +
    // 40 + 4 = 60 bytes.
    for (std::size_t offset = 0; offset < n; offset += kMaskBlock) {
        std::memcpy(input.data(), state, kMaskBlock);
        // The whole buffer is copied again in each round, with the blocks masked so far, so every
        // digest depends on the output before it. Copying once ahead of the loop would change the
        // result.
        std::memcpy(input.data() + kMaskBlock, p, n);
        // Appends the seconds lowest byte first whatever the machine's byte order: 0x01020304 goes
        // in as 04 03 02 01.
        for (std::size_t i = 0; i < sizeof s; ++i) input[kMaskBlock + n + i] = static_cast<unsigned char>(s >> (8 * i));
        // A failure in a later round leaves the earlier blocks masked and the state advanced, so
        // the caller cannot take the buffer as unchanged.
        if (md5Digest(digest.data(), input.data(), static_cast<int>(input.size())) != 0) return kMaskOutOfMemory;
        std::memcpy(state, digest.data(), kMaskBlock);
        const std::size_t block = std::min(kMaskBlock, n - offset);
        for (std::size_t i = 0; i < block; ++i) p[offset + i] ^= state[i];
    }
    return 0;
}

}  // namespace ZEL::Store
