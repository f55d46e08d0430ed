#include "ctkip/AES.h"

#include "ZEL/SecretMemory.h"
#include "z_alg.h"
#include "z_direct.h"

#include <cstdint>

namespace {

constexpr int kBlockBytes = 16;
constexpr int kBitsPerByte = 8;
constexpr int kEncryptContext = 1;
constexpr int kDecryptContext = 0;

struct AesSize {
    int keyBytes;
    int rounds;
    std::int32_t algorithm;
};

constexpr AesSize kSizes[] = {
    {16, 10, Z_ALG_AES_128_ECB},
    {24, 12, Z_ALG_AES_192_ECB},
    {32, 14, Z_ALG_AES_256_ECB},
};

const AesSize* sizeFor(int length) {
    for (const AesSize& size : kSizes) {
        if (length == size.keyBytes || length == size.keyBytes * kBitsPerByte) return &size;
    }
    return nullptr;
}

// A keyed context of one direction, or null when the toolkit cannot make it.
Z_DIRECT_CIPHER* makeContext(const AesSize& size, const unsigned char* key, int direction) {
    Z_DIRECT_CIPHER* context = nullptr;
    if (Z_DIRECT_CIPHER_new(size.algorithm, &context) != 0) return nullptr;
    if (Z_DIRECT_CIPHER_set_key(context, key, static_cast<std::uint32_t>(size.keyBytes), direction) != 0) {
        Z_DIRECT_CIPHER_free(context);
        return nullptr;
    }
    return context;
}

void runBlock(Z_DIRECT_CIPHER* context, const unsigned char* in, unsigned char* out) {
    // Through a block of its own, so that `in` and `out` may be one buffer.
    std::uint8_t result[kBlockBytes];
    const int status = Z_DIRECT_CIPHER_update(context, result, in, kBlockBytes);
    if (status == 0) {
        for (int i = 0; i < kBlockBytes; ++i) out[i] = result[i];
    }
    ZEL::secureWipe(result, sizeof result);
    if (status != 0) throw "AES block operation failed";
}

}  // namespace

AES::~AES() { forgetKey(); }

void AES::forgetKey() {
    Z_DIRECT_CIPHER_free(m_key.encrypt);  // wipes the key schedule
    Z_DIRECT_CIPHER_free(m_key.decrypt);
    // Not plain stores, which a destructor's compiler may drop.
    ZEL::secureWipe(&m_key, sizeof m_key);
}

void AES::setKey(const unsigned char* key, int length, int directions) {
    if (directions == 0) return;
    forgetKey();
    const AesSize* size = sizeFor(length);
    if (size == nullptr || key == nullptr) return;
    m_key.encrypt = makeContext(*size, key, kEncryptContext);
    if (m_key.encrypt == nullptr) return;
    if ((directions & kDecryptDirection) != 0) {
        m_key.decrypt = makeContext(*size, key, kDecryptContext);
        if (m_key.decrypt == nullptr) {
            forgetKey();
            return;
        }
    }
    m_key.rounds = size->rounds;
}

void AES::encryptBlock(const unsigned char* in, unsigned char* out) {
    if (m_key.encrypt == nullptr) throw "AES key not set";
    runBlock(m_key.encrypt, in, out);
}

void AES::decryptBlock(const unsigned char* in, unsigned char* out) {
    if (m_key.encrypt == nullptr) throw "AES key not set";
    if (m_key.decrypt == nullptr) throw "AES decryption key not set";
    runBlock(m_key.decrypt, in, out);
}
