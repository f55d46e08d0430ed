#pragma once

// Protection primitives of the store's two keys: the data-protection layer in user or
// machine scope (applied once or twice as the Roaming and SingleDatabase settings say), the
// keys kept in the store's PROPERTIES table ("DatabaseKey" and "CryptoChecksum"), the device
// key and device identifier made from the machine's binding attributes, and SHA-256,
// AES-CBC, random bytes and buffer masking. Keys pass only through self-wiping buffers
// (SecretBytes), so every copy is wiped when it goes, whatever the exit. All but maskBuffer
// answer success as a bool and never throw.

#include "database/TokenStore.h"

#include <ZEL/SecretMemory.h>

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace ZEL::Store {

// Keys and their protected forms are the toolkit's self-wiping bytes.
using ZEL::SecretBytes;

inline constexpr int kDpapiMachineScope = 1;
inline constexpr int kDpapiUserScope = 0;
// The place of the keys; the store database is the only one.
inline constexpr int kKeysInStore = 2;

inline constexpr const char* kDatabaseKeyProperty = "DatabaseKey";
inline constexpr const char* kChecksumProperty = "CryptoChecksum";
inline constexpr const char* kKeyLogCategory = "Software Token Library";

inline constexpr std::size_t kDeviceKeyBytes = 32;
inline constexpr int kDeviceIdLength = 20;

// The two fixed initialisation vectors of the device-key cipher.
enum class DeviceKeyIv : std::uint8_t { First = 1, Second = 2 };
// The first when the settings are in ini format or the migration is done, else the second.
DeviceKeyIv currentDeviceKeyIv();
bool isDeviceKeyIv(std::uint8_t value);

bool dpapi_encrypt(const SecretBytes& in, SecretBytes& out, int scope);
bool dpapi_decrypt(SecretBytes& inOut);

// The operations on the stored keys open a property store on the store path for each
// access, unless the caller passes one (to run several inside one transaction).
bool storeSecret(const SecretBytes& key, int mode, KeyValueStore* store = nullptr);
bool getSecret(SecretBytes& out, int mode, bool decrypt, KeyValueStore* store = nullptr);
// The data-protection layers of the DatabaseKey property as getSecret(decrypt) takes them off.
bool unprotectSecret(SecretBytes& inOut);
bool removeSecret(int mode, KeyValueStore* store = nullptr);
bool storeChecksum(const SecretBytes& key, int mode, KeyValueStore* store = nullptr);
bool getChecksum(SecretBytes& out, int mode, KeyValueStore* store = nullptr);
// The data-protection layer of the CryptoChecksum property as getChecksum takes it off.
bool unprotectChecksum(SecretBytes& inOut);
bool removeChecksum(int mode, KeyValueStore* store = nullptr);

bool putProperty(const SecretBytes& bytes, const std::string& key, KeyValueStore* store = nullptr);
bool getProperty(SecretBytes& out, const std::string& key, KeyValueStore* store = nullptr);
bool removeProperty(const std::string& key, KeyValueStore* store = nullptr);

// The property store on the store path; null when the path is empty. It opens the store that
// is there and never makes one.
std::unique_ptr<KeyValueStore> openPropertyStore();

// What a token provider keeps for its life, so that a code needs neither a new connection to
// the store file, nor a new device key, nor a new unwrap of the database key: one property
// store, reopened only when the file at the store path is no longer the one it opened (a
// store kept aside and made anew, a wipe by another process); the device key, made at its
// first use; and the database key last unlocked, with the stored forms and the password it
// was unlocked from, so that a changed key, checksum or password is unlocked afresh. All of
// it is wiped with the cache.
class KeyCache {
public:
    // The store path the keys are read from; the product's own setting when none is given.
    using PathSource = std::function<QString()>;

    KeyCache() = default;
    explicit KeyCache(PathSource path) : m_pathSource(std::move(path)) {}
    ~KeyCache();
    KeyCache(const KeyCache&) = delete;
    KeyCache& operator=(const KeyCache&) = delete;

    // Null when the store path is empty.
    KeyValueStore* propertyStore();
    bool deviceKey(SecretBytes& out);

    // The database key as it was last unlocked through this cache. `storedChecksum` is empty
    // until the key was checked against the stored checksum.
    struct UnlockedKey {
        SecretBytes storedKey;
        SecretBytes storedChecksum;
        SecretBytes password;
        SecretBytes raw;
        DeviceKeyIv iv = DeviceKeyIv::First;
    };
    const UnlockedKey& unlockedKey() const { return m_unlocked; }
    // Replaces the unlocked key by one unlocked afresh (its checksum not yet checked).
    void keepUnlockedKey(UnlockedKey unlocked);
    // Records that the unlocked key matched this stored checksum.
    void keepCheckedChecksum(SecretBytes storedChecksum);
    // Wipes the unlocked key: the next use unlocks it afresh.
    void forgetUnlockedKey();
    // Changes whenever the unlocked key is replaced, checked or forgotten: what was made with
    // the key under one number was made with the key the cache holds while it stays.
    std::uint64_t unlockedKeyEpoch() const { return m_unlockedEpoch; }

private:
    PathSource m_pathSource;
    std::unique_ptr<KeyValueStore> m_store;
    std::string m_path;
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
    SecretBytes m_deviceKey;
    UnlockedKey m_unlocked;
    std::uint64_t m_unlockedEpoch = 0;
};

bool compute_device_id(QString& out);
bool computeDeviceKey(SecretBytes& out, int mode);
bool sha256Digest(const SecretBytes& in, SecretBytes& out);
// AES-CBC with padding; a 32-byte key gives AES-256.
bool encryptWithDeviceKey(const SecretBytes& in, SecretBytes& out, const SecretBytes& key, DeviceKeyIv iv);
bool decryptWithDeviceKey(SecretBytes& out, const SecretBytes& in, const SecretBytes& key, DeviceKeyIv iv);
bool randomBytes(SecretBytes& out, unsigned count);
// 0; -10 when memory runs out.
int maskBuffer(unsigned char* p, int length);

// The 16 bytes of an initialisation vector, for tests and their outside oracle.
SecretBytes deviceKeyIvBytes(DeviceKeyIv iv);

}  // namespace ZEL::Store
