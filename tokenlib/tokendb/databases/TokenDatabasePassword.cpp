/*
 * Protects a token's seed with a password. The password gives three DES keys; a known check value
 * enciphered with them is stored in the token, and a password is right when deciphering that value
 * gives the known one back. verifyPassword and changePassword keep the keys they accept in m_keys,
 * and encryptSeed and decryptSeed leave the seed untouched until keys have been kept.
 */
#include "tokendb/databases/TokenDatabasePassword.h"

#include "tokenfile/Md5Digest.h"
#include "tokenfile/StoreValueCiphers.h"
#include "tokenfile/TknFormatConstants.h"

#include "ZEL/SecretMemory.h"
#include "platform/SecretQtText.h"

#include <algorithm>
#include <cstring>

namespace ZEL::Tavolix {

namespace {

constexpr int kKeyBits = 64;
constexpr int kMd5Bytes = 16;
constexpr int kCheckValueBytes = sizeof kTokenPasswordCheckValue;
// The check value fills exactly one cipher block, so it needs no padding.
static_assert(kCheckValueBytes == kStoreCipherBlockBytes);

// Every pass is DES in CBC over the whole buffer. A pass cannot fail for a buffer and key of
// ours (both present, 64 key bits), so its result carries nothing.
void encryptPass(std::uint8_t* buffer, int length, const std::uint8_t* key) {
    static_cast<void>(bufferEncrypt(buffer, length, key, kKeyBits, kStoreCipherSelectorDes));
}
void decryptPass(std::uint8_t* buffer, int length, const std::uint8_t* key) {
    static_cast<void>(bufferDecrypt(buffer, length, key, kKeyBits, kStoreCipherSelectorDes));
}

}  // namespace

TokenDatabasePassword::TokenDatabasePassword(std::shared_ptr<Token> token) : m_token(std::move(token)) {}

TokenDatabasePassword::~TokenDatabasePassword() = default;

// Keys 1 and 2 are consecutive parts of the password's MD5 digest; key 3 is the start of a second
// digest, taken over the first digest followed by the password. A 5-byte password thus makes the
// second input 21 bytes long, and an empty one makes it the 16 digest bytes alone. Stored tokens
// depend on this exact recipe.
bool TokenDatabasePassword::deriveKeys(Keys& out, const QString& password) {
    const ZEL::Platform::SecretQByteArray bytes = password.toUtf8();
    // The limit counts UTF-8 bytes, not characters ("é" is two), and keeps the copy into joined
    // within its bounds.
    if (bytes.size() > kTokenPasswordMostBytes) return false;
    const int length = static_cast<int>(bytes.size());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.text().constData());
    ZEL::FixedSecret<std::uint8_t[kMd5Bytes]> first;
    ZEL::FixedSecret<std::uint8_t[kMd5Bytes]> second;
    ZEL::FixedSecret<std::uint8_t[kMd5Bytes + kTokenPasswordMostBytes]> joined;
    bool ok = md5Digest(first.data(), data, length) == 0;
    std::memcpy(joined.data(), first.data(), kMd5Bytes);
    if (length > 0) std::memcpy(joined.data() + kMd5Bytes, data, static_cast<std::size_t>(length));
    ok = ok && md5Digest(second.data(), joined.data(), kMd5Bytes + length) == 0;
    std::memcpy(out.key[0], first.data(), kTokenPasswordKeyBytes);
    std::memcpy(out.key[1], first.data() + kTokenPasswordKeyBytes, kTokenPasswordKeyBytes);
    std::memcpy(out.key[2], second.data(), kTokenPasswordKeyBytes);
    // On false, out may already have been written, so callers must not use it.
    return ok;
}

namespace {

// Encipher with key 1, decipher with key 2, encipher with key 3; deciphering reverses it.
void encryptThreePass(std::uint8_t* buffer, int length, const std::uint8_t (&keys)[3][kTokenPasswordKeyBytes]) {
    encryptPass(buffer, length, keys[0]);
    decryptPass(buffer, length, keys[1]);
    encryptPass(buffer, length, keys[2]);
}

void decryptThreePass(std::uint8_t* buffer, int length, const std::uint8_t (&keys)[3][kTokenPasswordKeyBytes]) {
    decryptPass(buffer, length, keys[2]);
    encryptPass(buffer, length, keys[1]);
    decryptPass(buffer, length, keys[0]);
}

}  // namespace

void TokenDatabasePassword::storeChecksum(const Keys& keys) {
    ZEL::FixedSecret<std::uint8_t[kCheckValueBytes]> checksum;
    std::memcpy(checksum.data(), kTokenPasswordCheckValue, kCheckValueBytes);
    encryptThreePass(checksum.data(), kCheckValueBytes, keys.key);
    m_token->setCryptoChecksum(ZtpBytes(checksum.data(), kCheckValueBytes));
}

void TokenDatabasePassword::keep(const Keys& keys) {
    *m_keys = keys;
    m_keysSet = true;
}

// A token without a checksum accepts any password, and no keys are kept for it.
bool TokenDatabasePassword::verifyPassword(const QString& password) {
    if (!m_token) return false;
    if (!m_token->hasCryptoChecksum()) return true;
    const ZtpBytes checksum = m_token->cryptoChecksum();
    // Checked before the copy below, which reads this many bytes; anything beyond them is ignored.
    if (checksum.length() < static_cast<std::uint32_t>(kCheckValueBytes)) return false;
    // The keys are wiped on every way out, a failed derivation included.
    ZEL::FixedSecret<Keys> keys;
    if (!deriveKeys(*keys, password)) return false;
    ZEL::FixedSecret<std::uint8_t[kCheckValueBytes]> value;
    std::memcpy(value.data(), checksum.data(), kCheckValueBytes);
    decryptThreePass(value.data(), kCheckValueBytes, keys->key);
    const bool matches = ZEL::constantTimeEqual(value.data(), kTokenPasswordCheckValue, kCheckValueBytes);
    // A wrong password leaves any keys kept earlier in place.
    if (matches) keep(*keys);
    return matches;
}

// Nothing here records whether the seed is enciphered at the moment, so the caller must alternate
// the two directions: enciphering twice needs deciphering twice.
bool TokenDatabasePassword::transformSeed(bool encrypt) {
    // Success with nothing done. Keys are kept only after a check that the token exists, so
    // m_token can be used without one below.
    if (!m_keysSet) return true;
    const std::uint32_t length = m_token->seedLength();
    if (length > static_cast<std::uint32_t>(kProtectedSeedMostBytes)) return false;
    if (length == 0) return true;
    ZEL::FixedSecret<std::uint8_t[kProtectedSeedMostBytes]> buffer;
    {
        const ZtpBytes seed = m_token->seed();
        // seedLength() may state more than seed() holds; the smaller count keeps the read inside
        // the seed.
        std::memcpy(buffer.data(), seed.data(), std::min(length, seed.length()));
    }
    const int n = static_cast<int>(length);
    if (encrypt) {
        encryptThreePass(buffer.data(), n, m_keys->key);
    } else {
        decryptThreePass(buffer.data(), n, m_keys->key);
    }
    m_token->setSeed(ZtpBytes(buffer.data(), length));
    return true;
}

bool TokenDatabasePassword::encryptSeed() { return transformSeed(true); }
bool TokenDatabasePassword::decryptSeed() { return transformSeed(false); }

// The seed of a protected token must be enciphered on entry, since it is deciphered here with the
// old keys. For an unprotected token oldPassword is ignored.
bool TokenDatabasePassword::changePassword(const QString& oldPassword, const QString& newPassword) {
    if (!m_token) return false;
    const bool wasProtected = m_token->hasCryptoChecksum();
    if (wasProtected && !verifyPassword(oldPassword)) return false;
    ZEL::FixedSecret<Keys> newKeys;
    // Checked before anything changes: a refused new password or an over-long seed leaves
    // the token as it was.
    if (!deriveKeys(*newKeys, newPassword) ||
        m_token->seedLength() > static_cast<std::uint32_t>(kProtectedSeedMostBytes)) {
        return false;
    }
    // Must come before keep, which overwrites the old keys that verifyPassword kept. The result
    // can be dropped because the seed length was checked above.
    if (wasProtected) static_cast<void>(decryptSeed());
    keep(*newKeys);
    // An empty new password removes the protection: the seed stays deciphered and the checksum
    // goes.
    if (newPassword.isEmpty()) {
        m_token->setCryptoChecksum(ZtpBytes());
        m_token->setHasCryptoChecksum(false);
        return true;
    }
    storeChecksum(*m_keys);
    static_cast<void>(encryptSeed());
    // Set before the last check, because verifyPassword accepts any password while the token
    // reports no checksum.
    m_token->setHasCryptoChecksum(true);
    return verifyPassword(newPassword);
}

}  // namespace ZEL::Tavolix
