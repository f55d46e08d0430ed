/*
 * Holds the key schedules for one AES key and runs single blocks through them. setKey has to
 * succeed before either block method is used: a nonzero m_key.rounds is the sign that it did, and
 * both methods test it before touching a schedule.
 */
#include "ctkip/AES.h"

#include "ZEL/SecretMemory.h"

#include <cstdint>

namespace {

constexpr int kBlockBytes = 16;
constexpr int kBitsPerByte = 8;

struct AesSize {
    int keyBytes;
    int rounds;
};

// The header works key sizes back from the rounds, so the pairs must keep to its formula: 12
// rounds give (12 - 6) * 32 = 192 bits.
constexpr AesSize kSizes[] = {{16, 10}, {24, 12}, {32, 14}};

const AesSize* sizeFor(int length) {
    for (const AesSize& size : kSizes) {
        // Byte and bit counts cannot be confused, as no value is in both sets: 24 and 192 both
        // pick the second row.
        if (length == size.keyBytes || length == size.keyBytes * kBitsPerByte) return &size;
    }
    return nullptr;
}

// Through a block of its own, so that `in` and `out` may be one buffer.
template <typename BlockFunction>
void runBlock(BlockFunction function, const Z_DIRECT_AES_SCHEDULE* schedule, const unsigned char* in,
              unsigned char* out) {
    std::uint8_t block[kBlockBytes];
    for (int i = 0; i < kBlockBytes; ++i) block[i] = in[i];
    function(schedule, block);
    for (int i = 0; i < kBlockBytes; ++i) out[i] = block[i];
    // After a decryption this copy holds plaintext.
    ZEL::secureWipe(block, sizeof block);
}

}  // namespace

AES::~AES() { forgetKey(); }

void AES::forgetKey() {
    // Not plain stores, which a destructor's compiler may drop.
    ZEL::secureWipe(&m_key, sizeof m_key);
}

void AES::setKey(const unsigned char* key, int length, int directions) {
    if (directions == 0) return;
    // The old key goes before the new one is checked, so a rejected call cannot leave it in use.
    forgetKey();
    const AesSize* size = sizeFor(length);
    if (size == nullptr || key == nullptr) return;
    if (Z_DIRECT_AES_set_encrypt_key(&m_key.encrypt, key, static_cast<std::uint32_t>(size->keyBytes)) != 0) {
        forgetKey();
        return;
    }
    if ((directions & kDecryptDirection) != 0) {
        // Derived from the encryption schedule, which must therefore be set first.
        Z_DIRECT_AES_make_decrypt_key(&m_key.decrypt, &m_key.encrypt);
        m_key.hasDecrypt = true;
    }
    m_key.rounds = size->rounds;
}

void AES::encryptBlock(const unsigned char* in, unsigned char* out) {
    if (m_key.rounds == 0) throw "AES key not set";
    runBlock(Z_DIRECT_AES_encrypt_block, &m_key.encrypt, in, out);
}

void AES::decryptBlock(const unsigned char* in, unsigned char* out) {
    if (m_key.rounds == 0) throw "AES key not set";
    if (!m_key.hasDecrypt) throw "AES decryption key not set";
    runBlock(Z_DIRECT_AES_decrypt_block, &m_key.decrypt, in, out);
}
