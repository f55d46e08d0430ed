/*
 * Runs RSA encryption or decryption through a toolkit cipher whose direction is fixed by the
 * constructor chosen. Both constructors map the wrapper id to a toolkit algorithm and then share
 * make, which creates the cipher, binds the key and sizes the output room from the modulus. After
 * that, encrypt and decrypt check the direction and hand over to run. Construction problems are
 * thrown as exceptions, while problems in a call come back as CRYPTO_FAILED.
 */
#include "wrapper/gavro_asymmetric_cipher.h"

#include "ZEL/Crypto/CryptoExceptions.h"
#include "ZEL/Crypto/CryptoIds.h"
#include "z_cr.h"
#include "z_err.h"
#include "wrapper/gavro_public_key.h"
#include "wrapper/gavro_secure_random.h"
#include "wrapper/toolkit_ids.h"
#include "ZEL/SecretMemory.h"

#include <limits>

namespace ZEL::Crypto::detail {

// A null random source, or one that is not a Gavro_SecureRandom, is accepted and leaves the
// context's own generator in use.
Gavro_AsymmetricCipher::Gavro_AsymmetricCipher(int id, const std::shared_ptr<PublicKey>& key,
                                               std::shared_ptr<SecureRandom> random)
    : AsymmetricCipher(CRYPTO_ENCRYPT) {
    std::int32_t algorithm = 0;
    if (id == CRYPTO_RSA_OAEP_ENCRYPT) algorithm = kAlgRsaPkcs1Oaep;
    else if (id == CRYPTO_RSA_PKCS1_ENCRYPT) algorithm = kAlgRsaPkcs1;
    else throw CryptoFactoryUnsupportedTransformationEx();
    m_random = std::move(random);
    // The cast gives null for a missing key or another implementation's key, and make turns that
    // into an exception.
    make(algorithm, dynamic_cast<Gavro_PublicKey*>(key.get()));
    // The padding's randomness comes from the source the caller seeded, not from the
    // context's own generator.
    if (auto* seeded = dynamic_cast<Gavro_SecureRandom*>(m_random.get())) {
        if (Z_CR_set_info(m_cipher.get(), kInfoRandomObject, seeded->toolkitRandom()) != 0)
            throw CryptoFactoryException();
    }
}

Gavro_AsymmetricCipher::Gavro_AsymmetricCipher(int id, const std::shared_ptr<PrivateKey>& key)
    : AsymmetricCipher(CRYPTO_DECRYPT) {
    if (id != CRYPTO_RSA_OAEP_DECRYPT) throw CryptoFactoryUnsupportedTransformationEx();
    make(kAlgRsaPkcs1Oaep, dynamic_cast<Gavro_PublicKey*>(key.get()));
}

void Gavro_AsymmetricCipher::make(std::int32_t algorithm, Gavro_PublicKey* key) {
    if (key == nullptr) throw CryptoFactoryException();
    int rc = Z_CR_new(cryptoContext(), Z_CR_KIND_ASYM, algorithm, kFlagPublicEncrypt, m_cipher.out());
    if (rc != 0) {
        // No RSA implementation in this build of the toolkit.
        if (rc == Z_ERR_NOT_AVAILABLE) throw CryptoFactoryUnsupportedAlgorithmEx();
        throw CryptoFactoryException();
    }
    // m_direction was already set by the base constructor, so it can choose the init call here.
    rc = m_direction == CRYPTO_ENCRYPT ? Z_CR_asym_encrypt_init(m_cipher.get(), key->toolkitKey())
                                       : Z_CR_asym_decrypt_init(m_cipher.get(), key->toolkitKey());
    if (rc != 0) throw CryptoFactoryException();
    // The output of RSA is as long as the modulus, whatever the key's size.
    Bytes modulus, exponent;
    if (!key->getModulusAndExponent(modulus, exponent) || modulus.empty() ||
        modulus.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw CryptoFactoryException();
    }
    // The modulus arrives without leading zero bytes, so a 2048-bit key gives a room of 256.
    m_capacity = static_cast<std::uint32_t>(modulus.size());
}

// The cipher goes first, then the random source, then the base.
Gavro_AsymmetricCipher::~Gavro_AsymmetricCipher() {
    // Members are destroyed in reverse order of declaration, which would drop m_random before
    // m_cipher; the explicit resets reverse that.
    m_cipher.reset();
    m_random.reset();
}

int Gavro_AsymmetricCipher::encrypt(const Bytes& input, Bytes& output) {
    if (m_direction != CRYPTO_ENCRYPT) return CRYPTO_FAILED;
    return run(true, input, output);
}

int Gavro_AsymmetricCipher::decrypt(const Bytes& input, Bytes& output) {
    if (m_direction != CRYPTO_DECRYPT) return CRYPTO_FAILED;
    return run(false, input, output);
}

// Works on copies and assigns the output only at the end, so a failed call leaves it unchanged and
// input and output may be the same object.
int Gavro_AsymmetricCipher::run(bool encrypting, const Bytes& input, Bytes& output) {
    if (input.size() > std::numeric_limits<std::uint32_t>::max()) return CRYPTO_FAILED;
    const SecretBytes in(input.begin(), input.end());
    SecretBytes buffer(m_capacity);
    // Every call starts from the full room; the toolkit reports what it wrote.
    std::uint32_t length = m_capacity;
    auto call = encrypting ? Z_CR_asym_encrypt : Z_CR_asym_decrypt;
    if (call(m_cipher.get(), input.empty() ? nullptr : in.data(), static_cast<std::uint32_t>(input.size()), buffer.data(),
             &length) != 0 ||
        length > m_capacity) {
        return CRYPTO_FAILED;
    }
    // Decryption usually yields less than the room: a 20-byte message under a 256-byte modulus
    // sets length to 20, and only those bytes are copied.
    output.assign(buffer.data(), buffer.data() + length);
    return CRYPTO_OK;
}

void Gavro_AsymmetricCipher::noOperation() {}

}  // namespace ZEL::Crypto::detail
