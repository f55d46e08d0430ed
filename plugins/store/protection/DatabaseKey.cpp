#include "protection/DatabaseKey.h"

#include "settings/PluginSettings.h"
#include "sql/StoreResult.h"

#include <ZEL/Crypto/CryptoObjects.h>

namespace ZEL::Store {
namespace {

// Wipes a byte vector when it goes out of scope.
struct Scrubbed {
    SecretBytes bytes;
    Scrubbed() = default;
    explicit Scrubbed(SecretBytes b) : bytes(std::move(b)) {}
    Scrubbed(const Scrubbed&) = delete;
    Scrubbed& operator=(const Scrubbed&) = delete;
    ~Scrubbed() { wipeBytes(bytes); }
};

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
    Scrubbed wrapped(raw);
    if (!password.empty()) {
        Scrubbed out;
        if (!encryptWithDeviceKey(wrapped.bytes, out.bytes, password, iv)) return false;
        std::swap(wrapped.bytes, out.bytes);
    }
    if (copyProtectionSetting()) {
        Scrubbed deviceKey;
        Scrubbed out;
        if (!computeDeviceKey(deviceKey.bytes, kKeysInStore)) return false;
        if (!encryptWithDeviceKey(wrapped.bytes, out.bytes, deviceKey.bytes, iv)) return false;
        std::swap(wrapped.bytes, out.bytes);
    }
    wipeBytes(record);
    record.push_back(static_cast<unsigned char>(iv));
    record.insert(record.end(), wrapped.bytes.begin(), wrapped.bytes.end());
    return true;
}

KeyValueStore* storeOf(KeyCache* cache) { return cache != nullptr ? cache->propertyStore() : nullptr; }

bool deviceKeyOf(KeyCache* cache, SecretBytes& out) {
    return cache != nullptr ? cache->deviceKey(out) : computeDeviceKey(out, kKeysInStore);
}

// The raw key and the initialisation vector recorded with it.
bool unlockRaw(const SecretBytes& password, SecretBytes& raw, DeviceKeyIv& iv, KeyCache* cache = nullptr) {
    Scrubbed record;
    if (cache != nullptr && storeOf(cache) == nullptr) return false;
    if (!getSecret(record.bytes, kKeysInStore, true, storeOf(cache))) return false;
    if (record.bytes.size() < 2 || !isDeviceKeyIv(record.bytes[0])) return false;
    iv = static_cast<DeviceKeyIv>(record.bytes[0]);
    Scrubbed value(SecretBytes(record.bytes.begin() + 1, record.bytes.end()));
    if (copyProtectionSetting()) {
        Scrubbed deviceKey;
        Scrubbed out;
        if (!deviceKeyOf(cache, deviceKey.bytes)) return false;
        if (!decryptWithDeviceKey(out.bytes, value.bytes, deviceKey.bytes, iv)) return false;
        std::swap(value.bytes, out.bytes);
    }
    if (!password.empty()) {
        Scrubbed out;
        if (!decryptWithDeviceKey(out.bytes, value.bytes, password, iv)) return false;
        std::swap(value.bytes, out.bytes);
    }
    wipeBytes(raw);
    std::swap(raw, value.bytes);
    return true;
}

// The key unlocked and checked against the stored checksum.
bool unlockVerified(const SecretBytes& password, SecretBytes& raw, DeviceKeyIv& iv, KeyCache* cache = nullptr) {
    Scrubbed stored;
    Scrubbed computed;
    if (cache != nullptr && storeOf(cache) == nullptr) return false;
    if (!getChecksum(stored.bytes, kKeysInStore, storeOf(cache))) return false;
    if (!unlockRaw(password, raw, iv, cache)) return false;
    if (!sha256Digest(raw, computed.bytes) || computed.bytes.size() != stored.bytes.size()) {
        wipeBytes(raw);
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < stored.bytes.size(); ++i) difference |= computed.bytes[i] ^ stored.bytes[i];
    if (difference != 0) wipeBytes(raw);
    return difference == 0;
}

bool transformSeed(const std::shared_ptr<ZEL::Tavolix::Token>& token, const SecureBuffer& password, bool encipher,
                   KeyCache* cache) {
    if (!token) return false;
    Scrubbed pass(clearBytes(password));
    Scrubbed raw;
    DeviceKeyIv iv{};
    if (!unlockRaw(pass.bytes, raw.bytes, iv, cache)) return false;
    ZtpBytes seed = token->seed();
    Scrubbed in(SecretBytes(seed.data(), seed.data() + seed.length()));
    seed.wipe();
    Scrubbed out;
    const bool ok = encipher ? encryptWithDeviceKey(in.bytes, out.bytes, raw.bytes, iv)
                             : decryptWithDeviceKey(out.bytes, in.bytes, raw.bytes, iv);
    if (!ok) return false;
    ZtpBytes result(out.bytes.data(), static_cast<unsigned>(out.bytes.size()));
    token->setSeed(result);
    result.wipe();
    return true;
}

}  // namespace

bool databaseKeyExists() {
    Scrubbed stored;
    return getSecret(stored.bytes, kKeysInStore, false);
}

int databaseKeyState() {
    const std::unique_ptr<KeyValueStore> store = openPropertyStore();
    if (!store) return kStoreFailure;
    KeyValuePairPtr pair;
    return store->get(kDatabaseKeyProperty, pair);
}

bool storeNewDatabaseKey(const SecretBytes& rawKey, const SecretBytes& checksum) {
    constexpr int kKeyAlreadyStored = -1;
    Scrubbed record;
    bool stored = wrapKey(rawKey, {}, currentDeviceKeyIv(), record.bytes);
    const std::unique_ptr<KeyValueStore> store = openPropertyStore();
    int outcome = kStoreFailure;
    if (stored && store) {
        outcome = store->transaction([&] {
            KeyValuePairPtr existing;
            const int found = store->get(kDatabaseKeyProperty, existing);
            if (found != kStoreNotFound) return found == kStoreOk ? kKeyAlreadyStored : found;
            const bool both = storeSecret(record.bytes, kKeysInStore, store.get()) &&
                              storeChecksum(checksum, kKeysInStore, store.get());
            return both ? kStoreOk : kStoreFailure;
        });
    }
    stored = outcome == kStoreOk;
    if (!stored && outcome != kKeyAlreadyStored) removeDatabaseKeys();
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
    Scrubbed pass(clearBytes(password));
    Scrubbed raw;
    DeviceKeyIv iv{};
    if (!unlockRaw(pass.bytes, raw.bytes, iv)) return false;
    ZtpBytes bytes(raw.bytes.data(), static_cast<unsigned>(raw.bytes.size()));
    key = SecureBuffer::fromBytes(bytes);
    bytes.wipe();
    return true;
}

bool verifyDevicePassword(const SecureBuffer& password, KeyCache* cache) {
    Scrubbed pass(clearBytes(password));
    Scrubbed raw;
    DeviceKeyIv iv{};
    return unlockVerified(pass.bytes, raw.bytes, iv, cache);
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
    Scrubbed oldPass(clearBytes(oldPassword));
    Scrubbed newPass(clearBytes(newPassword));
    Scrubbed raw;
    DeviceKeyIv iv{};
    if (!unlockVerified(oldPass.bytes, raw.bytes, iv)) return false;
    Scrubbed record;
    if (!wrapKey(raw.bytes, newPass.bytes, iv, record.bytes)) return false;
    return storeSecret(record.bytes, kKeysInStore);
}

}  // namespace ZEL::Store
