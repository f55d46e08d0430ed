/*
 * Finishes block cipher messages whose length need not be a multiple of the block size. The public
 * encrypt and decrypt calls check the method and the block size, then go through a constant method
 * table to padding or to ciphertext stealing. Padding uses padAndEncrypt, where a fill callback
 * completes the last block, and unpad, which decrypts that block into a local buffer before
 * judging it. Stealing uses ctsRun, which also rewrites the cipher's chaining block in place.
 * Outside raw mode these paths drive the caller's cipher context, so a final call must come after
 * the updates for the earlier blocks.
 */
#include "kernel/pad/cipher_pad.h"

#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/cipher.h"
#include "kernel/rand/rand_ctx.h"

#include <cstring>

namespace {

// Sizes the one-block stack buffers below. The public final calls refuse ciphers with larger
// blocks, so this must grow before such a cipher can be used.
constexpr std::uint32_t kMaxBlock = 16;

std::uint32_t blockSizeOf(const Z_CIPHER_CTX* cipher) { return cipher->method->blockSize; }

bool isCbc(const Z_CIPHER_CTX* cipher) { return (cipher->method->flags & ZI_CIPHER_MODE_CBC) != 0; }

// Encrypts (or, raw, copies) the whole blocks before the final one, then the padded block
// that `fill` completes from the r remaining bytes.
template <typename Fill>
ZiStatus padAndEncrypt(Z_CIPHER_CTX* cipher, std::uint8_t* out, std::uint32_t* outLength,
                       std::uint32_t capacity, const std::uint8_t* in, std::uint32_t inLength,
                       std::uint32_t flags, Fill fill) {
    const std::uint32_t b = blockSizeOf(cipher);
    // Rounds down to full blocks, so the final block takes r = 0 to b - 1 input bytes. With b =
    // 16, 20 bytes give whole = 16, r = 4 and 32 bytes of output; 16 bytes give r = 0 and also 32,
    // because input that ends on a block boundary gains a full block of padding.
    const std::uint32_t whole = inLength / b * b;
    if (capacity < whole + b) return ZI_ST_BUFFER_TOO_SMALL;
    // Raw mode bypasses the cipher, so it takes less than one block of input and nothing longer.
    if ((flags & ZI_PAD_RAW) && whole != 0) return ZI_ST_BAD_LENGTH;
    std::uint8_t block[kMaxBlock];
    const std::uint32_t r = inLength - whole;
    if (r != 0) std::memcpy(block, in + whole, r);
    // Filling comes before the first cipher call, so a failed fill leaves the output and the
    // chaining state as they were.
    ZiStatus rc = fill(block, r, b);
    if (rc == ZI_ST_OK && whole != 0) rc = zi_cipher_ctx_update(cipher, out, in, whole);
    if (rc == ZI_ST_OK) {
        if (flags & ZI_PAD_RAW) {
            std::memcpy(out + whole, block, b);
        } else {
            rc = zi_cipher_ctx_update(cipher, out + whole, block, b);
        }
    }
    zi_mem_wipe(block, sizeof block);
    // Stored on success alone; after a failure the caller's value stays.
    if (rc == ZI_ST_OK) *outLength = whole + b;
    return rc;
}

// Decrypts all blocks but the last into the output and the last into `last`.
ZiStatus decryptBlocks(Z_CIPHER_CTX* cipher, std::uint8_t* out, const std::uint8_t* in,
                       std::uint32_t inLength, std::uint32_t flags, std::uint8_t* last) {
    const std::uint32_t b = blockSizeOf(cipher);
    // Needs inLength to be at least b, which unpad has checked, or the subtraction would wrap.
    const std::uint32_t head = inLength - b;
    if ((flags & ZI_PAD_RAW) && head != 0) return ZI_ST_BAD_LENGTH;
    if (head != 0) {
        ZiStatus rc = zi_cipher_ctx_update(cipher, out, in, head);
        if (rc != ZI_ST_OK) return rc;
    }
    if (flags & ZI_PAD_RAW) {
        std::memcpy(last, in + head, b);
        return ZI_ST_OK;
    }
    return zi_cipher_ctx_update(cipher, last, in + head, b);
}

// Checks the padding length byte (and, for PKCS #5, every padding byte) without branching
// on the secret values, then copies what the last block still holds.
ZiStatus unpad(Z_CIPHER_CTX* cipher, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
               const std::uint8_t* in, std::uint32_t inLength, std::uint32_t flags, bool checkAllBytes) {
    const std::uint32_t b = blockSizeOf(cipher);
    if (inLength == 0 || inLength % b != 0) return ZI_ST_BAD_LENGTH;
    // Before decryption only inLength - b bytes are sure to be needed, since the last block yields
    // 0 to b - 1 bytes of text. The exact test has to wait until p is known.
    if (capacity < inLength - b) return ZI_ST_BUFFER_TOO_SMALL;
    std::uint8_t last[kMaxBlock];
    ZiStatus rc = decryptBlocks(cipher, out, in, inLength, flags, last);
    if (rc == ZI_ST_OK) {
        const std::uint32_t p = last[b - 1];
        // Valid values are 1 to b. A single | evaluates both sides, where || could add a jump that
        // depends on p.
        std::uint32_t bad = (p == 0) | (p > b);
        if (checkAllBytes) {
            for (std::uint32_t i = 0; i < b; ++i) {
                // Byte i is padding when its distance b - i from the end is at most p. With b = 16
                // and p = 4 that is i = 12 to 15, yet the loop visits all 16 bytes, so its length
                // does not depend on p.
                std::uint32_t inPadding = (b - i) <= p;
                bad |= inPadding & (last[i] != p);
            }
        }
        // The earlier blocks may already stand in out at this point, so a caller must discard the
        // buffer on failure.
        if (bad) {
            rc = ZI_ST_BAD_DATA;
        } else if (capacity < inLength - p) {
            rc = ZI_ST_BUFFER_TOO_SMALL;
        } else {
            // p lies in 1 to b here, so neither subtraction can wrap. With inLength = 32, b = 16
            // and p = 12, 4 bytes go to out + 16 and the length becomes 20.
            std::memcpy(out + inLength - b, last, b - p);
            *outLength = inLength - p;
        }
    }
    zi_mem_wipe(last, sizeof last);
    return rc;
}

ZiStatus pkcs5EncryptFinal(Z_CIPHER_CTX* cipher, Z_RAND_CTX*, std::uint8_t* out, std::uint32_t* outLength,
                           std::uint32_t capacity, const std::uint8_t* in, std::uint32_t inLength,
                           std::uint32_t flags) {
    if (!(cipher->method->flags & (ZI_CIPHER_MODE_ECB | ZI_CIPHER_MODE_CBC))) return ZI_ST_WRONG_MODE;
    return padAndEncrypt(cipher, out, outLength, capacity, in, inLength, flags,
                         [](std::uint8_t* block, std::uint32_t r, std::uint32_t b) {
                             // Each added byte holds the count b - r: for b = 16 and r = 4, twelve
                             // bytes of value 12. As r is below b, there is at least one.
                             std::memset(block + r, static_cast<int>(b - r), b - r);
                             return ZI_ST_OK;
                         });
}

ZiStatus pkcs5DecryptFinal(Z_CIPHER_CTX* cipher, std::uint8_t* out, std::uint32_t* outLength,
                           std::uint32_t capacity, const std::uint8_t* in, std::uint32_t inLength,
                           std::uint32_t flags) {
    if (!(cipher->method->flags & ZI_CIPHER_EXPORTABLE)) return ZI_ST_WRONG_MODE;
    return unpad(cipher, out, outLength, capacity, in, inLength, flags, true);
}

ZiStatus iso10126EncryptFinal(Z_CIPHER_CTX* cipher, Z_RAND_CTX* random, std::uint8_t* out,
                              std::uint32_t* outLength, std::uint32_t capacity, const std::uint8_t* in,
                              std::uint32_t inLength, std::uint32_t flags) {
    if (random == nullptr) return ZI_ST_NULL_ARG;
    if (!isCbc(cipher)) return ZI_ST_WRONG_MODE;
    return padAndEncrypt(cipher, out, outLength, capacity, in, inLength, flags,
                         [random](std::uint8_t* block, std::uint32_t r, std::uint32_t b) {
                             // One byte is kept for the count. With b = 16 and r = 15 nothing
                             // random is wanted, and the block ends in the count 1.
                             const std::uint32_t wanted = b - r - 1;
                             if (wanted != 0) {
                                 std::uint32_t got = 0;
                                 ZiStatus rc = zi_rand_ctx_generate(random, block + r, &got, wanted);
                                 // A short result counts as a failure; otherwise uninitialized
                                 // bytes of block would be encrypted into the message.
                                 if (rc != ZI_ST_OK || got < wanted) return ZI_ST_FAILED;
                             }
                             block[b - 1] = static_cast<std::uint8_t>(b - r);
                             return ZI_ST_OK;
                         });
}

ZiStatus iso10126DecryptFinal(Z_CIPHER_CTX* cipher, std::uint8_t* out, std::uint32_t* outLength,
                              std::uint32_t capacity, const std::uint8_t* in, std::uint32_t inLength,
                              std::uint32_t flags) {
    if (!isCbc(cipher)) return ZI_ST_WRONG_MODE;
    // Passes false because the bytes before the count are random, which leaves the count as the
    // one value to check.
    return unpad(cipher, out, outLength, capacity, in, inLength, flags, false);
}

// Asks the cipher for the address of its live chaining block, which ctsRun reads and overwrites. A
// cipher that refuses the control gives nullptr.
std::uint8_t* chainingBlock(Z_CIPHER_CTX* cipher) {
    void* pointer = nullptr;
    if (zi_cipher_ctx_ctrl(cipher, ZI_CIPHER_CTRL_CHAIN_BLOCK, nullptr, &pointer) != ZI_ST_OK) return nullptr;
    return static_cast<std::uint8_t*>(pointer);
}

// CBC ciphertext stealing. The tail of B+1 to 2B bytes is P(n-1), a full block, and P(n)
// of d bytes; the output ends with C(n) followed by the first d bytes of E(P(n-1) ^ chain).
ZiStatus ctsRun(Z_CIPHER_CTX* cipher, std::uint8_t* out, std::uint32_t* outLength,
                std::uint32_t capacity, const std::uint8_t* in, std::uint32_t inLength,
                std::uint32_t flags, bool encrypt) {
    if (flags & ZI_PAD_RAW) return ZI_ST_UNKNOWN_ID;
    if (!isCbc(cipher)) return ZI_ST_WRONG_MODE;
    const std::uint32_t b = blockSizeOf(cipher);
    if (inLength < b) return ZI_ST_BAD_LENGTH;
    if (capacity < inLength) return ZI_ST_BUFFER_TOO_SMALL;
    std::uint8_t* chain = chainingBlock(cipher);
    if (chain == nullptr) return ZI_ST_WRONG_MODE;

    std::uint32_t head = 0;
    // Leaves a tail of b + 1 to 2b bytes. With b = 16, 40 bytes give head = 23 / 16 * 16 = 16,
    // rest = 24 and d = 8. The - 1 matters for exact multiples: 48 bytes also give head = 16, so
    // two full blocks remain to be swapped.
    if (inLength > 2 * b) head = (inLength - b - 1) / b * b;
    ZiStatus rc = head ? zi_cipher_ctx_update(cipher, out, in, head) : ZI_ST_OK;
    if (rc != ZI_ST_OK) return rc;
    const std::uint32_t rest = inLength - head;
    // Reached for inLength == b alone: with no second block to steal from, this is plain CBC. A
    // caller that streams must hold back more than one block, or its result differs from that of a
    // single call.
    if (rest == b) {
        rc = zi_cipher_ctx_update(cipher, out + head, in + head, b);
        if (rc == ZI_ST_OK) *outLength = inLength;
        return rc;
    }
    const std::uint32_t d = rest - b;
    const std::uint8_t* tailIn = in + head;
    std::uint8_t* tailOut = out + head;
    std::uint8_t x[kMaxBlock], saved[kMaxBlock];
    if (encrypt) {
        std::memcpy(x, tailIn, b);
        rc = zi_cipher_ctx_update(cipher, x, x, b);  // X = E(P(n-1) ^ chain)
        if (rc == ZI_ST_OK) {
            // These d bytes become the shortened last block, so they are kept before x changes.
            std::memcpy(saved, x, d);
            for (std::uint32_t i = 0; i < d; ++i) x[i] ^= tailIn[b + i];
            // The update above left X in the chaining block, and the XOR with P(n) has just been
            // done by hand. Without a zero chain the next update would XOR X in a second time.
            std::memset(chain, 0, b);
            // The whole tail has been read by now, so tailOut may be the same memory as tailIn.
            rc = zi_cipher_ctx_update(cipher, tailOut, x, b);  // C(n) = E(X), chain = C(n)
            if (rc == ZI_ST_OK) std::memcpy(tailOut + b, saved, d);
        }
    } else {
        // C(n) was made with a zero chain and has to be decrypted with one. The true chain is
        // still needed for P(n-1), so it is put aside first.
        std::memcpy(saved, chain, b);
        std::memset(chain, 0, b);
        rc = zi_cipher_ctx_update(cipher, x, tailIn, b);  // Y = D(C(n))
        if (rc == ZI_ST_OK) {
            // Y is X with the zero-padded P(n) XORed in. Its first d bytes XORed with the stolen
            // bytes give P(n); its last b - d bytes already equal those of X, so putting the
            // stolen bytes in front rebuilds X.
            for (std::uint32_t i = 0; i < d; ++i) {
                // Read before the store below, which overwrites this byte when decrypting in
                // place.
                std::uint8_t c = tailIn[b + i];
                tailOut[b + i] = c ^ x[i];
                x[i] = c;
            }
            std::memcpy(chain, saved, b);
            rc = zi_cipher_ctx_update(cipher, tailOut, x, b);  // P(n-1)
        }
    }
    zi_mem_wipe(x, sizeof x);
    zi_mem_wipe(saved, sizeof saved);
    if (rc == ZI_ST_OK) *outLength = inLength;
    return rc;
}

ZiStatus ctsEncryptFinal(Z_CIPHER_CTX* cipher, Z_RAND_CTX*, std::uint8_t* out, std::uint32_t* outLength,
                         std::uint32_t capacity, const std::uint8_t* in, std::uint32_t inLength,
                         std::uint32_t flags) {
    return ctsRun(cipher, out, outLength, capacity, in, inLength, flags, true);
}

ZiStatus ctsDecryptFinal(Z_CIPHER_CTX* cipher, std::uint8_t* out, std::uint32_t* outLength,
                         std::uint32_t capacity, const std::uint8_t* in, std::uint32_t inLength,
                         std::uint32_t flags) {
    return ctsRun(cipher, out, outLength, capacity, in, inLength, flags, false);
}

constexpr Z_CIPHER_PAD_METHOD kPkcs5 = {"pkcs5", 0x0, 0x00030004, pkcs5EncryptFinal, pkcs5DecryptFinal};
constexpr Z_CIPHER_PAD_METHOD kIso10126 = {"iso10126", ZI_PAD_NEEDS_RANDOM | ZI_PAD_FLAG4, 0x00020000,
                                           iso10126EncryptFinal, iso10126DecryptFinal};
constexpr Z_CIPHER_PAD_METHOD kCts = {"cts", ZI_PAD_HOLDS_TWO_BLOCKS, 0x00030000, ctsEncryptFinal,
                                      ctsDecryptFinal};

}  // namespace

const Z_CIPHER_PAD_METHOD* zi_cipher_pad_pkcs5_method() { return &kPkcs5; }
const Z_CIPHER_PAD_METHOD* zi_cipher_pad_iso10126_method() { return &kIso10126; }
const Z_CIPHER_PAD_METHOD* zi_cipher_cts_method() { return &kCts; }

// Answers from the table without a cipher. Id 4 reduces ZI_PAD_FLAG4 to 0 or 1, while id 1 gives
// the whole flag word; an unknown id leaves *out unchanged.
ZiStatus zi_cipher_pad_info(const Z_CIPHER_PAD_METHOD* method, std::int32_t id, std::uint32_t* out) {
    if (method == nullptr || out == nullptr) return ZI_ST_NULL_ARG;
    switch (id) {
        case 1: *out = method->flags; return ZI_ST_OK;
        case 2: *out = method->secondWord; return ZI_ST_OK;
        case 4: *out = (method->flags & ZI_PAD_FLAG4) ? 1 : 0; return ZI_ST_OK;
        default: return ZI_ST_UNKNOWN_ID;
    }
}

ZiStatus zi_cipher_pad_encrypt_final(const Z_CIPHER_PAD_METHOD* method, Z_CIPHER_CTX* cipher,
                                     Z_RAND_CTX* random, std::uint8_t* out, std::uint32_t* outLength,
                                     std::uint32_t capacity, const std::uint8_t* in,
                                     std::uint32_t inLength, std::uint32_t flags) {
    if (method == nullptr || cipher == nullptr || outLength == nullptr) return ZI_ST_NULL_ARG;
    // The size limit keeps the kMaxBlock stack buffers from overflowing, so a new path to the
    // method functions must repeat it.
    if (cipher->method == nullptr || cipher->method->blockSize > kMaxBlock) return ZI_ST_NO_METHOD;
    return method->encryptFinal(cipher, random, out, outLength, capacity, in, inLength, flags);
}

ZiStatus zi_cipher_pad_decrypt_final(const Z_CIPHER_PAD_METHOD* method, Z_CIPHER_CTX* cipher,
                                     std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                                     const std::uint8_t* in, std::uint32_t inLength, std::uint32_t flags) {
    if (method == nullptr || cipher == nullptr || outLength == nullptr) return ZI_ST_NULL_ARG;
    if (cipher->method == nullptr || cipher->method->blockSize > kMaxBlock) return ZI_ST_NO_METHOD;
    return method->decryptFinal(cipher, out, outLength, capacity, in, inLength, flags);
}
