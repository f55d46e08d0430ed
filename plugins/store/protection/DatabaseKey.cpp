#include "protection/DatabaseKey.h"

#include "settings/PluginSettings.h"
#include "sql/StoreResult.h"

#include <ZEL/Crypto/CryptoObjects.h>
#include <ZEL/SecretMemory.h>

#include <utility>

namespace ZEL::Store {
namespace {

SecretBytes clearBytes(const SecureBuffer& buffer) {
    if (buffer.length() == 0) return {};
    SecureBuffer copy(buffer);
    ZtpBytes clear = copy.readSecret();
    SecretBytes bytes(clear.data(), clear.data() + clear.length());
    clear.wipe();
    return bytes;
}

// Wraps the raw key for storage: under the password, then under the device key.
bool wrapKey(const SecretBytes& raw, const SecretBytes& password, DeviceKeyIv iv, SecretBytes& record) {
    SecretBytes wrapped(raw);
    if (!password.empty()) {
        SecretBytes out;
        if (!encryptWithDeviceKey(wrapped, out, password, iv)) return false;
        std::swap(wrapped, out);
    }
    if (copyProtectionSetting()) {
        SecretBytes deviceKey;
        SecretBytes out;
        if (!computeDeviceKey(deviceKey, kKeysInStore)) return false;
        if (!encryptWithDeviceKey(wrapped, out, deviceKey, iv)) return false;
        std::swap(wrapped, out);
    }
    record = SecretBytes();
    record.push_back(static_cast<unsigned char>(iv));
    record.insert(record.end(), wrapped.begin(), wrapped.end());
    return true;
}

KeyValueStore* storeOf(KeyCache* cache) { return cache != nullptr ? cache->propertyStore() : nullptr; }

bool deviceKeyOf(KeyCache* cache, SecretBytes& out) {
    return cache != nullptr ? cache->deviceKey(out) : computeDeviceKey(out, kKeysInStore);
}

// The raw key and the initialisation vector recorded with it, from the DatabaseKey property
// as stored (still under the data-protection layers).
bool unwrapStoredKey(const SecretBytes& stored, const SecretBytes& password, SecretBytes& raw, DeviceKeyIv& iv,
                     KeyCache* cache) {
    SecretBytes record(stored);
    if (!unprotectSecret(record)) return false;
    if (record.size() < 2 || !isDeviceKeyIv(record[0])) return false;
    iv = static_cast<DeviceKeyIv>(record[0]);
    SecretBytes value(record.begin() + 1, record.end());
    if (copyProtectionSetting()) {
        SecretBytes deviceKey;
        SecretBytes out;
        if (!deviceKeyOf(cache, deviceKey)) return false;
        if (!decryptWithDeviceKey(out, value, deviceKey, iv)) return false;
        std::swap(value, out);
    }
    if (!password.empty()) {
        SecretBytes out;
        if (!decryptWithDeviceKey(out, value, password, iv)) return false;
        std::swap(value, out);
    }
    raw = std::move(value);
    return true;
}

// Whether the cache holds the key unlocked from exactly this stored form and password.
bool holdsUnlocked(const KeyCache::UnlockedKey& kept, const SecretBytes& stored, const SecretBytes& password) {
    return !kept.raw.empty() && ZEL::constantTimeEqual(kept.storedKey, stored) &&
           ZEL::constantTimeEqual(kept.password, password);
}

// The raw key and the initialisation vector recorded with it, from the stored form read.
// Through a cache, it is unwrapped only when the stored form or the password differs from
// what the cache unlocked last.
bool unlockStored(SecretBytes stored, const SecretBytes& password, SecretBytes& raw, DeviceKeyIv& iv, KeyCache* cache) {
    if (cache == nullptr) return unwrapStoredKey(stored, password, raw, iv, nullptr);
    if (!holdsUnlocked(cache->unlockedKey(), stored, password)) {
        KeyCache::UnlockedKey unlocked;
        if (!unwrapStoredKey(stored, password, unlocked.raw, unlocked.iv, cache)) {
            cache->forgetUnlockedKey();
            return false;
        }
        unlocked.storedKey = std::move(stored);
        unlocked.password = password;
        cache->keepUnlockedKey(std::move(unlocked));
    }
    raw = cache->unlockedKey().raw;
    iv = cache->unlockedKey().iv;
    return true;
}

// The raw key and the initialisation vector recorded with it. Through a cache, the stored
// form is still read for every use (another process may have changed it).
bool unlockRaw(const SecretBytes& password, SecretBytes& raw, DeviceKeyIv& iv, KeyCache* cache = nullptr) {
    if (cache != nullptr && storeOf(cache) == nullptr) return false;
    SecretBytes stored;
    if (!getSecret(stored, kKeysInStore, false, storeOf(cache))) return false;
    return unlockStored(std::move(stored), password, raw, iv, cache);
}

// The stored checksum and key as stored, read in one read transaction: one state of the file
// (a writer between two reads could pair an old checksum with a new key), locked and checked
// for changes once.
bool readStoredForms(KeyValueStore& store, SecretBytes& key, SecretBytes& checksum) {
    return store.readTogether([&] {
        return getProperty(checksum, kChecksumProperty, &store) && getSecret(key, kKeysInStore, false, &store)
                   ? kStoreOk
                   : kStoreFailure;
    }) == kStoreOk;
}

// The key unlocked and checked against the stored checksum. Through a cache, the stored forms
// are read from its store, and a key already checked against this stored checksum is not
// checked again.
bool unlockVerified(const SecretBytes& password, SecretBytes& raw, DeviceKeyIv& iv, KeyCache* cache = nullptr) {
    const std::unique_ptr<KeyValueStore> own = cache == nullptr ? openPropertyStore() : nullptr;
    KeyValueStore* store = cache != nullptr ? storeOf(cache) : own.get();
    if (store == nullptr) return false;
    SecretBytes storedKey;
    SecretBytes storedChecksum;
    if (!readStoredForms(*store, storedKey, storedChecksum)) return false;
    if (!unlockStored(std::move(storedKey), password, raw, iv, cache)) return false;
    if (cache != nullptr && !cache->unlockedKey().storedChecksum.empty() &&
        ZEL::constantTimeEqual(cache->unlockedKey().storedChecksum, storedChecksum)) {
        return true;
    }
    SecretBytes checksum(storedChecksum);
    SecretBytes computed;
    if (unprotectChecksum(checksum) && sha256Digest(raw, computed) && ZEL::constantTimeEqual(computed, checksum)) {
        if (cache != nullptr) cache->keepCheckedChecksum(std::move(storedChecksum));
        return true;
    }
    raw = SecretBytes();
    // A key that fails its check is never used again without a fresh unwrap.
    if (cache != nullptr) cache->forgetUnlockedKey();
    return false;
}

// The key a provider's login checked against the stored forms serves the seed operations
// that follow under that login without another read of the store: a provider computes codes
// only while logged in, and every login checks the stored forms again.
bool checkedKeyOf(KeyCache* cache, const SecretBytes& password, SecretBytes& raw, DeviceKeyIv& iv) {
    if (cache == nullptr) return false;
    const KeyCache::UnlockedKey& kept = cache->unlockedKey();
    if (kept.raw.empty() || kept.storedChecksum.empty() || !ZEL::constantTimeEqual(kept.password, password)) {
        return false;
    }
    raw = kept.raw;
    iv = kept.iv;
    return true;
}

// The token's stored seed enciphered or deciphered under the database key.
bool cipherSeed(const std::shared_ptr<ZEL::Tavolix::Token>& token, const SecureBuffer& password, bool encipher,
                KeyCache* cache, SecretBytes& out) {
    if (!token) return false;
    SecretBytes pass(clearBytes(password));
    SecretBytes raw;
    DeviceKeyIv iv{};
    if (!checkedKeyOf(cache, pass, raw, iv) && !unlockRaw(pass, raw, iv, cache)) return false;
    ZtpBytes seed = token->seed();
    SecretBytes in(seed.data(), seed.data() + seed.length());
    seed.wipe();
    return encipher ? encryptWithDeviceKey(in, out, raw, iv) : decryptWithDeviceKey(out, in, raw, iv);
}

bool transformSeed(const std::shared_ptr<ZEL::Tavolix::Token>& token, const SecureBuffer& password, bool encipher,
                   KeyCache* cache) {
    SecretBytes out;
    if (!cipherSeed(token, password, encipher, cache, out)) return false;
    ZtpBytes result(out.data(), static_cast<unsigned>(out.size()));
    token->setSeed(result);
    result.wipe();
    return true;
}

}  // namespace

bool databaseKeyExists() {
    SecretBytes stored;
    return getSecret(stored, kKeysInStore, false);
}

StoreResult databaseKeyState() {
    const std::unique_ptr<KeyValueStore> store = openPropertyStore();
    if (!store) return kStoreFailure;
    KeyValuePairPtr pair;
    return store->get(kDatabaseKeyProperty, pair);
}

bool storeNewDatabaseKey(const SecretBytes& rawKey, const SecretBytes& checksum) {
    SecretBytes record;
    bool stored = wrapKey(rawKey, {}, currentDeviceKeyIv(), record);
    const std::unique_ptr<KeyValueStore> store = openPropertyStore();
    StoreResult outcome = kStoreFailure;
    bool alreadyStored = false;  // another process stored one first: its key stays
    if (stored && store) {
        outcome = store->transaction([&] {
            KeyValuePairPtr existing;
            const StoreResult found = store->get(kDatabaseKeyProperty, existing);
            if (found != kStoreNotFound) {
                alreadyStored = found == kStoreOk;
                return alreadyStored ? kStoreFailure : found;
            }
            const bool both = storeSecret(record, kKeysInStore, store.get()) &&
                              storeChecksum(checksum, kKeysInStore, store.get());
            return both ? kStoreOk : kStoreFailure;
        });
    }
    stored = outcome == kStoreOk;
    if (!stored && !alreadyStored) removeDatabaseKeys();
    return stored;
}

bool removeDatabaseKeys() {
    const std::unique_ptr<KeyValueStore> store = openPropertyStore();
    if (!store) return false;
    return store->transaction([&] {
        const bool key = removeSecret(kKeysInStore, store.get());
        const bool checksum = removeChecksum(kKeysInStore, store.get());
        return key && checksum ? kStoreOk : kStoreFailure;
    }) == kStoreOk;
}

bool unlockDatabaseKey(SecureBuffer& key, const SecureBuffer& password) {
    SecretBytes pass(clearBytes(password));
    SecretBytes raw;
    DeviceKeyIv iv{};
    if (!unlockRaw(pass, raw, iv)) return false;
    ZtpBytes bytes(raw.data(), static_cast<unsigned>(raw.size()));
    key = SecureBuffer::fromBytes(bytes);
    bytes.wipe();
    return true;
}

bool verifyDevicePassword(const SecureBuffer& password, KeyCache* cache) {
    SecretBytes pass(clearBytes(password));
    SecretBytes raw;
    DeviceKeyIv iv{};
    return unlockVerified(pass, raw, iv, cache);
}

bool encipherTokenSeed(const std::shared_ptr<ZEL::Tavolix::Token>& token, const SecureBuffer& password,
                       KeyCache* cache) {
    return transformSeed(token, password, true, cache);
}

bool decipherTokenSeed(const std::shared_ptr<ZEL::Tavolix::Token>& token, const SecureBuffer& password,
                       KeyCache* cache) {
    return transformSeed(token, password, false, cache);
}

bool decipheredTokenSeed(const std::shared_ptr<ZEL::Tavolix::Token>& token, const SecureBuffer& password,
                         SecretBytes& seed, KeyCache* cache) {
    seed = SecretBytes();
    return cipherSeed(token, password, false, cache, seed);
}

bool changeDevicePassword(const SecureBuffer& oldPassword, const SecureBuffer& newPassword) {
    SecretBytes oldPass(clearBytes(oldPassword));
    SecretBytes newPass(clearBytes(newPassword));
    SecretBytes raw;
    DeviceKeyIv iv{};
    if (!unlockVerified(oldPass, raw, iv)) return false;
    SecretBytes record;
    if (!wrapKey(raw, newPass, iv, record)) return false;
    return storeSecret(record, kKeysInStore);
}

}  // namespace ZEL::Store
