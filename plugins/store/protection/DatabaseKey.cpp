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

// The raw key and the initialisation vector recorded with it.
bool unlockRaw(const SecretBytes& password, SecretBytes& raw, DeviceKeyIv& iv, KeyCache* cache = nullptr) {
    SecretBytes record;
    if (cache != nullptr && storeOf(cache) == nullptr) return false;
    if (!getSecret(record, kKeysInStore, true, storeOf(cache))) return false;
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

// The key unlocked and checked against the stored checksum.
bool unlockVerified(const SecretBytes& password, SecretBytes& raw, DeviceKeyIv& iv, KeyCache* cache = nullptr) {
    SecretBytes stored;
    SecretBytes computed;
    if (cache != nullptr && storeOf(cache) == nullptr) return false;
    if (!getChecksum(stored, kKeysInStore, storeOf(cache))) return false;
    if (!unlockRaw(password, raw, iv, cache)) return false;
    if (sha256Digest(raw, computed) && ZEL::constantTimeEqual(computed, stored)) return true;
    raw = SecretBytes();
    return false;
}

bool transformSeed(const std::shared_ptr<ZEL::Tavolix::Token>& token, const SecureBuffer& password, bool encipher,
                   KeyCache* cache) {
    if (!token) return false;
    SecretBytes pass(clearBytes(password));
    SecretBytes raw;
    DeviceKeyIv iv{};
    if (!unlockRaw(pass, raw, iv, cache)) return false;
    ZtpBytes seed = token->seed();
    SecretBytes in(seed.data(), seed.data() + seed.length());
    seed.wipe();
    SecretBytes out;
    const bool ok = encipher ? encryptWithDeviceKey(in, out, raw, iv)
                             : decryptWithDeviceKey(out, in, raw, iv);
    if (!ok) return false;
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
