#pragma once

// The store-wide database key: made once, kept wrapped (under the device password when one
// is set, then under the device key when CopyProtection is on, then by the data-protection
// layer of storeSecret), unlocked afresh for every use, and used to encipher token seeds.
//
// The bytes handed to storeSecret are one byte naming the initialisation vector of the
// device-key cipher chosen when the key was made, followed by the wrapped key. Every later
// wrap, unwrap and seed cipher of that key uses the recorded vector, so a setting that
// changes afterwards (ini mode, the migration marker) cannot make the key or the seeds come
// back wrong.
//
// A device password is the bytes the caller hands over (the provider passes the SHA-256
// digest of what the user typed); empty means no password.

#include "engine/tokens/Token.h"
#include "plugin/ZtpSecureBuffer.h"
#include "protection/SecretProtection.h"

#include <memory>

namespace ZEL::Store {

using SecureBuffer = ZtpSecureBuffer<unsigned char>;

inline constexpr unsigned kDatabaseKeyBytes = 16;

bool databaseKeyExists();
// Whether a key is stored, as a store result: 0 stored, 5 none, or the store's error (an
// unreadable store is not an empty one).
[[nodiscard]] StoreResult databaseKeyState();
// On failure neither the key nor the checksum stays stored. Both land in one transaction.
// Refused, leaving what is stored untouched, when a key is already stored: a new key never
// replaces one that seeds were enciphered under.
bool storeNewDatabaseKey(const SecretBytes& rawKey, const SecretBytes& checksum);
bool unlockDatabaseKey(SecureBuffer& key, const SecureBuffer& password);
// A provider passes its key cache (its one connection to the store and its device key); the
// key itself is still unlocked afresh from the stored form for every use.
bool verifyDevicePassword(const SecureBuffer& password, KeyCache* cache = nullptr);
bool encipherTokenSeed(const std::shared_ptr<ZEL::Tavolix::Token>& token, const SecureBuffer& password,
                       KeyCache* cache = nullptr);
bool decipherTokenSeed(const std::shared_ptr<ZEL::Tavolix::Token>& token, const SecureBuffer& password,
                       KeyCache* cache = nullptr);
// Refused unless the old password unlocks the key whose checksum is stored: a wrong password
// whose decipherment happens to pass the padding check must not replace the key by garbage.
bool changeDevicePassword(const SecureBuffer& oldPassword, const SecureBuffer& newPassword);
// Both stored keys go, in one transaction.
bool removeDatabaseKeys();

}  // namespace ZEL::Store
