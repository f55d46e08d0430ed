/*
 * Holds an RSA key as a toolkit key object, built either from raw numbers or from an encoding.
 * Both constructors check the id and lengths, call makeEmptyKey and then fill that key; any
 * failure throws. Afterwards getEncoded serialises it, and getModulusAndExponent reads the numbers
 * back, which the asymmetric cipher uses to size its output.
 */
#include "wrapper/gavro_public_key.h"

#include "ZEL/Crypto/CryptoExceptions.h"
#include "ZEL/Crypto/CryptoIds.h"
#include "z_err.h"
#include "z_pkey.h"
#include "wrapper/toolkit_ids.h"
#include "ZEL/SecretMemory.h"

#include <limits>

namespace ZEL::Crypto::detail {
namespace {

// An encoding this long needs no second call for the usual key.
constexpr std::uint32_t kFirstEncodingRoom = 8192;

// The toolkit takes 32-bit lengths, so a longer buffer would be cut short by the casts that
// follow.
bool fitsLength(const Bytes& bytes) { return bytes.size() <= std::numeric_limits<std::uint32_t>::max(); }

[[nodiscard]] int setNumber(Z_PKEY* key, std::int32_t info, SecretBytes& bytes) {
    Z_DATA item{static_cast<std::uint32_t>(bytes.size()), bytes.size() == 0 ? nullptr : bytes.data()};
    return Z_PKEY_set_info(key, info, &item);
}

}  // namespace

// Needs m_libCtx, which the base constructor has already set. The key context is created first
// because the key is made from it.
void Gavro_PublicKey::makeEmptyKey() {
    if (Z_PKEY_CTX_new(m_libCtx, 0, 0, m_keyCtx.out()) != 0) throw CryptoFactoryException();
    int rc = Z_PKEY_new(m_keyCtx.get(), kKeyTypeRsa, m_key.out());
    if (rc != 0) {
        // No key-type module for RSA in this build of the toolkit.
        if (rc == Z_ERR_NOT_FOUND) throw CryptoFactoryUnsupportedAlgorithmEx();
        throw CryptoFactoryException();
    }
}

Gavro_PublicKey::Gavro_PublicKey(int id, const Bytes& modulus, const Bytes& exponent) {
    if (!fitsLength(modulus) || !fitsLength(exponent)) throw CryptoFactoryException();
    SecretBytes modulusCopy(modulus.begin(), modulus.end());
    SecretBytes exponentCopy(exponent.begin(), exponent.end());
    if (id != CRYPTO_RSA_PUBLIC_KEY && id != CRYPTO_RSA_KEY) throw CryptoFactoryUnsupportedAlgorithmEx();
    // Remembered for getEncoded: 1 selects Z_PKEY_to_binary, 0 the public-only encoder.
    m_fullEncoding = id == CRYPTO_RSA_KEY ? 1 : 0;
    makeEmptyKey();
    std::int32_t form = kRsaFormWrapper;
    if (Z_PKEY_set_info(m_key.get(), kRsaInfoForm, &form) != 0 ||
        setNumber(m_key.get(), kRsaInfoModulus, modulusCopy) != 0 ||
        setNumber(m_key.get(), kRsaInfoPublicExponent, exponentCopy) != 0) {
        throw CryptoFactoryException();
    }
}

Gavro_PublicKey::Gavro_PublicKey(int id, const Bytes& encodedKey) {
    if (id != CRYPTO_RSA_ENCODED_PUBLIC_KEY) throw CryptoFactoryUnsupportedAlgorithmEx();
    if (!fitsLength(encodedKey)) throw CryptoFactoryException();
    makeEmptyKey();
    // Decoded into the key made above, which the module fills in place.
    std::uint32_t consumed = 0;
    // The decoder receives the address of this local pointer, so if it put a different object
    // there, the comparison below would catch it and m_key would still own the original.
    Z_PKEY* key = m_key.get();
    if (Z_PKEY_from_binary(m_keyCtx.get(), 0, kKeyTypeRsa, static_cast<std::uint32_t>(encodedKey.size()),
                           encodedKey.empty() ? nullptr : encodedKey.data(), &consumed, &key) != 0 ||
        key != m_key.get()) {
        throw CryptoFactoryException();
    }
}

Bytes Gavro_PublicKey::getEncoded() {
    if (m_fullEncoding > 1) throw CryptoFactoryException();
    auto encode = m_fullEncoding == 1 ? Z_PKEY_to_binary : Z_PKEY_to_public_binary;
    Bytes output(kFirstEncodingRoom);
    std::uint32_t length = kFirstEncodingRoom;
    int rc = encode(m_key.get(), static_cast<std::uint32_t>(output.size()), output.data(), &length);
    // On this error length holds the size needed: if it reports 9000, the buffer grows from 8192
    // to 9000 and the encoder runs once more.
    if (rc == Z_ERR_BUFFER_TOO_SMALL) {
        output.resize(length);
        rc = encode(m_key.get(), static_cast<std::uint32_t>(output.size()), output.data(), &length);
    }
    if (rc != 0 || length > output.size()) throw CryptoFactoryException();
    output.resize(length);
    return output;
}

// Both outputs are cleared first, but a failure on the exponent returns false with the modulus
// already filled in.
bool Gavro_PublicKey::getModulusAndExponent(Bytes& modulus, Bytes& exponent) {
    modulus.clear();
    exponent.clear();
    Z_DATA item{0, nullptr};
    if (Z_PKEY_get_info(m_key.get(), kRsaInfoModulus, &item) != 0 || (item.length != 0 && item.data == nullptr)) return false;
    // Leading zeros would inflate the size taken as the modulus length: 00 C1 05 gives skip 1 and
    // two bytes. An all-zero modulus comes out empty, which the asymmetric cipher rejects.
    std::uint32_t skip = 0;
    while (skip < item.length && item.data[skip] == 0) ++skip;
    modulus.assign(item.data + skip, item.data + item.length);
    // Reset so that the modulus pointer and length cannot be mistaken for the exponent.
    item = {0, nullptr};
    if (Z_PKEY_get_info(m_key.get(), kRsaInfoPublicExponent, &item) != 0 || (item.length != 0 && item.data == nullptr)) {
        return false;
    }
    if (item.length != 0) exponent.assign(item.data, item.data + item.length);
    return true;
}

void Gavro_PublicKey::noOperation() {}

}  // namespace ZEL::Crypto::detail
