/*
 * Runs AES-CBC over whole buffers through one toolkit cipher object. The constructor checks the
 * key type, id and key length, creates the cipher for one direction, sets its padding and loads
 * key and IV, throwing if a step fails. encrypt and decrypt only compare the direction fixed then
 * and share run, which does the work.
 */
#include "wrapper/gavro_symmetric_cipher.h"

#include "ZEL/Crypto/CryptoExceptions.h"
#include "ZEL/Crypto/CryptoIds.h"
#include "z_cr.h"
#include "wrapper/gavro_secret_key.h"
#include "wrapper/toolkit_ids.h"
#include "ZEL/SecretMemory.h"

#include <limits>

namespace ZEL::Crypto::detail {
namespace {

// Padding adds at most one block.
constexpr std::uint32_t kBlock = 16;

std::int32_t aesCbcFor(std::uint32_t keyLength) {
    switch (keyLength) {
    case 16: return kAlgAes128Cbc;
    case 24: return kAlgAes192Cbc;
    case 32: return kAlgAes256Cbc;
    default: throw CryptoFactoryException();
    }
}

}  // namespace

Gavro_SymmetricCipher::Gavro_SymmetricCipher(int direction, int id, const std::shared_ptr<SecretKey>& key,
                                             const Bytes& iv)
    : m_direction(direction) {
    // The toolkit key handle is needed, so a null key or another SecretKey implementation is
    // refused here.
    const auto* secret = dynamic_cast<const Gavro_SecretKey*>(key.get());
    if (secret == nullptr) throw CryptoFactoryException();
    if (id != CRYPTO_AES_CBC_PADDED && id != CRYPTO_AES_CBC_UNPADDED) throw CryptoFactoryException();
    // The length picks the algorithm, 24 bytes giving AES-192; a length such as 20 throws before a
    // toolkit object is made.
    std::int32_t algorithm = aesCbcFor(secret->length());
    std::int32_t padding = id == CRYPTO_AES_CBC_PADDED ? 1 : 0;
    // This only keeps the cast below from cutting the length; it does not require 16 bytes.
    if (iv.size() > std::numeric_limits<std::uint32_t>::max()) throw CryptoFactoryException();

    bool encrypting = direction == CRYPTO_ENCRYPT;
    if (Z_CR_new(cryptoContext(), Z_CR_KIND_CIPHER, algorithm, encrypting ? kFlagEncrypt : kFlagDecrypt,
                 m_cipher.out()) != 0) {
        throw CryptoFactoryException();
    }
    // An empty IV goes as no IV at all: the cipher then refuses to run rather than
    // encrypt under a random IV the caller never learns.
    Bytes ivCopy(iv);
    Z_DATA ivItem{static_cast<std::uint32_t>(ivCopy.size()), ivCopy.data()};
    const Z_DATA* ivArgument = ivCopy.empty() ? nullptr : &ivItem;
    // Padding is set before the init call, and a failure here skips the init, so one check of rc
    // covers both.
    int rc = Z_CR_set_info(m_cipher.get(), kInfoCipherPadding, &padding);
    if (rc == 0) {
        rc = encrypting ? Z_CR_cipher_encrypt_init(m_cipher.get(), secret->toolkitKey(), ivArgument)
                        : Z_CR_cipher_decrypt_init(m_cipher.get(), secret->toolkitKey(), ivArgument);
    }
    if (rc != 0) throw CryptoFactoryException();
}

int Gavro_SymmetricCipher::encrypt(const Bytes& input, Bytes& output) {
    if (m_direction != CRYPTO_ENCRYPT) return CRYPTO_WRONG_DIRECTION;
    return run(input, output);
}

int Gavro_SymmetricCipher::decrypt(const Bytes& input, Bytes& output) {
    if (m_direction != CRYPTO_DECRYPT) return CRYPTO_WRONG_DIRECTION;
    return run(input, output);
}

// One complete operation: the toolkit's one-shot call (update, then final with the padding).
int Gavro_SymmetricCipher::run(const Bytes& input, Bytes& output) {
    // Leaves room for the extra block, so the 32-bit sum below cannot wrap round to a small
    // capacity.
    if (input.size() > std::numeric_limits<std::uint32_t>::max() - kBlock) return CRYPTO_FAILED;
    auto inLength = static_cast<std::uint32_t>(input.size());
    // A padded 16-byte input grows to 32 bytes, exactly this capacity; a 20-byte one also gives
    // 32, within 36.
    std::uint32_t capacity = inLength + kBlock;
    // Plaintext passes through this buffer in one direction or the other.
    SecretBytes buffer(capacity);
    std::uint32_t length = capacity;
    // length goes in as the room available and comes back as the bytes written.
    if (Z_CR_cipher_update(m_cipher.get(), input.empty() ? nullptr : input.data(), inLength, buffer.data(), &length) != 0 ||
        length > capacity) {
        return CRYPTO_FAILED;
    }
    // Reached only on success, so a failed run leaves output as it was; input and output may be
    // the same vector.
    output.assign(buffer.data(), buffer.data() + length);
    return CRYPTO_OK;
}

void Gavro_SymmetricCipher::noOperation() {}

}  // namespace ZEL::Crypto::detail
