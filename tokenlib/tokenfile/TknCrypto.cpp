/*
 * Turns one 16-byte batch secret into working keys and uses AES-128 to encipher values and to MAC
 * element lines. Reading goes through TknDecryptSecret and writing through TknEncryptSecret; both
 * take their key from TknDeriveSecretKey and work on ctx->BatchSecret. TknDeriveKeys needs that
 * field filled first and leaves its results in the context. The CBC-MACs here share one order of
 * calls: key, IV, reset, update, final. The random source override is process-wide state that
 * TknGatherEntropy consults on every call.
 */
#include "tokenfile/TknCrypto.h"

#include "tokenfile/Aes128.h"
#include "tokenfile/TknBase64.h"
#include "tokenfile/TknContext.h"
#include "tokenfile/TknFormatConstants.h"
#include "tokenfile/TknStatus.h"
#include "tokenfile/TknXmlTree.h"
#include "ZEL/SecretMemory.h"
#include "z_err.h"
#include "z_fresh_random.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int kBlock = 16;
constexpr int kFieldBytes = 32;
constexpr int kDeriveBlockBytes = 64;
// Five AES blocks: two 32-byte text fields, 12 further bytes, and the round number in the last
// four (76 to 79).
constexpr int kSecretMessageBytes = 80;
constexpr int kSecretRoundOffset = 76;
constexpr int kSecretRounds = 1000;
constexpr int kCounterHalf = 8;
constexpr int kSecretTextChars = 24;
constexpr int kScrambleWords = 18;
constexpr int kScrambleRounds = 16;

// Copies a C text up to its terminator or `width` bytes into a zero-filled field.
void putText(std::uint8_t* field, int width, const char* text) {
    // Clearing the whole field first gives null and short texts their zero padding. A text of
    // `width` bytes or more fills the field and leaves no terminator, so the field must be read by
    // width.
    std::memset(field, 0, static_cast<std::size_t>(width));
    if (text == nullptr) return;
    for (int i = 0; i < width && text[i] != '\0'; ++i) field[i] = static_cast<std::uint8_t>(text[i]);
}

// Only the first eight bytes of each text count. "Secret" fills bytes 0 to 5, bytes 6 and 7 stay
// zero, and the second text starts at byte 8.
void counterBlock(std::uint8_t counter[kBlock], const char* textA, const char* textB) {
    putText(counter, kCounterHalf, textA);
    putText(counter + kCounterHalf, kCounterHalf, textB);
}

// Counter mode under `key` over `length` bytes in place.
int ctrUnder(const std::uint8_t key[kBlock], std::uint8_t* bytes, int length, std::uint8_t counter[kBlock]) {
    // Counter mode is its own inverse, so enciphering and deciphering both come here. The counter
    // is handed on as writable, which is why callers build a new block for each call.
    Aes128Scope aes;
    int rc = aes.start(key);
    if (rc == kTknOk) rc = Aes128Ctr(aes.get(), bytes, length, counter);
    return rc;
}

}  // namespace

int TknDeriveKey(std::uint8_t out[16], const char* purpose, const char* text, const std::uint8_t key[16],
                 const std::uint8_t constant[16]) {
    if (out == nullptr || key == nullptr) return kTknErrNoKey;
    ZEL::FixedSecret<std::uint8_t[kDeriveBlockBytes]> block;
    putText(block.data(), kFieldBytes, purpose);
    putText(block.data() + kFieldBytes, kFieldBytes, text);
    Aes128Context aes{};
    // Each later step runs only while rc is still kTknOk, so the first failure decides the code
    // and control still reaches Aes128Free.
    int rc = Aes128Init(&aes) == kTknOk ? kTknOk : kTknErrDerive;
    if (rc == kTknOk && Aes128SetKey(&aes, key) != kTknOk) rc = kTknErrDerive;
    if (rc == kTknOk && Aes128SetIv(&aes, constant) != kTknOk) rc = kTknErrDerive;
    if (rc == kTknOk && Aes128Reset(&aes) != kTknOk) rc = kTknErrEntropy;  // -29: the reset failed
    if (rc == kTknOk && Aes128MacUpdate(&aes, block.data(), kDeriveBlockBytes) != kTknOk) rc = kTknErrDerive;
    if (rc == kTknOk && Aes128MacFinal(&aes, out) != kTknOk) rc = kTknErrDerive;
    Aes128Free(&aes);
    return rc;
}

// BatchSecret must hold the clear secret before this runs. The encryption key is written first, so
// an error from the second derivation leaves a level with one new key and one that must not be
// used.
int TknDeriveKeys(TknContext* ctx, TknKeyLevel level) {
    if (ctx == nullptr) return kTknErrArgument;
    const bool batch = level == TknKeyLevel::Batch;
    const char* text = batch ? ctx->Name : ctx->Record.SN;
    int rc = TknDeriveKey(batch ? ctx->BatchEncryptKey : ctx->TokenEncryptKey, batch ? "BatchEncrypt" : "TokenEncrypt",
                          text, ctx->BatchSecret, batch ? kTknBatchEncryptConstant : kTknTokenEncryptConstant);
    if (rc != kTknOk) return kTknErrDerive;
    return TknDeriveKey(batch ? ctx->BatchMacKey : ctx->TokenMacKey, batch ? "BatchMAC" : "TokenMAC", text,
                        ctx->BatchSecret, batch ? kTknBatchMacConstant : kTknTokenMacConstant);
}

int TknDeriveSecretKey(const TknContext* ctx, std::uint8_t out[16], const char* input1, const char* input2) {
    if (ctx == nullptr || out == nullptr) return kTknErrNoKey;
    const char* a = input1 != nullptr && input1[0] != '\0' ? input1 : ctx->Origin;
    const char* b = input2 != nullptr && input2[0] != '\0' ? input2 : ctx->Dest;
    ZEL::FixedSecret<std::uint8_t[kBlock]> key;
    // Bytes 64 to 75 of message are not written in this function, and sum is only XORed into, so
    // the result relies on FixedSecret starting out zeroed.
    ZEL::FixedSecret<std::uint8_t[kSecretMessageBytes]> message;
    ZEL::FixedSecret<std::uint8_t[kBlock]> mac;
    ZEL::FixedSecret<std::uint8_t[kBlock]> sum;
    // The Name serves as the AES key here, cut or zero-padded to 16 bytes; names that agree in
    // their first 16 bytes give the same key.
    putText(key.data(), kBlock, ctx->Name);
    putText(message.data(), kFieldBytes, a);
    putText(message.data() + kFieldBytes, kFieldBytes, b);
    Aes128Scope aes;  // one key schedule for all the rounds
    int rc = aes.start(key.data());
    for (std::uint32_t i = 0; i < kSecretRounds && rc == kTknOk; ++i) {
        // The round number goes in big-endian, which makes every round's message differ. Round 999
        // is 0x3E7 and is stored as 00 00 03 E7.
        message[kSecretRoundOffset] = static_cast<std::uint8_t>(i >> 24);
        message[kSecretRoundOffset + 1] = static_cast<std::uint8_t>(i >> 16);
        message[kSecretRoundOffset + 2] = static_cast<std::uint8_t>(i >> 8);
        message[kSecretRoundOffset + 3] = static_cast<std::uint8_t>(i);
        // Setting the IV and resetting before each update starts every round afresh under the same
        // key schedule, so the rounds do not chain into each other.
        rc = Aes128SetIv(aes.get(), nullptr);
        if (rc == kTknOk) rc = Aes128Reset(aes.get());
        if (rc == kTknOk) rc = Aes128MacUpdate(aes.get(), message.data(), kSecretMessageBytes);
        if (rc == kTknOk) rc = Aes128MacFinal(aes.get(), mac.data());
        for (int j = 0; j < kBlock; ++j) sum[j] ^= mac[j];
    }
    // The caller's buffer is written only after all rounds have succeeded; a failed round may have
    // left a meaningless sum.
    if (rc == kTknOk) std::memcpy(out, sum.data(), kBlock);
    return rc == kTknOk ? kTknOk : kTknErrNoKey;
}

int TknDecryptSecret(TknContext* ctx) {
    if (ctx == nullptr) return kTknErrArgument;
    ZEL::FixedSecret<std::uint8_t[kBlock]> key;
    if (TknDeriveSecretKey(ctx, key.data(), ctx->KeyInput1, ctx->KeyInput2) != kTknOk) return kTknErrNoKey;
    // The bounded length keeps the scan inside Secret even when the field has no terminator.
    const int textLength = static_cast<int>(strnlen(ctx->Secret, sizeof ctx->Secret));
    static_cast<void>(TknBase64Decode(ctx->BatchSecret, kBlock, ctx->Secret, textLength));
    std::uint8_t counter[kBlock];
    // This block must match the one in TknEncryptSecret. A changed Name alters both the key and
    // the counter, so Secret no longer deciphers to the same bytes.
    counterBlock(counter, "Secret", ctx->Name);
    const int rc = ctrUnder(key.data(), ctx->BatchSecret, kBlock, counter);
    return rc == kTknOk ? kTknOk : kTknErrCrypto;
}

int TknEncryptSecret(TknContext* ctx) {
    if (ctx == nullptr) return kTknErrArgument;
    ZEL::FixedSecret<std::uint8_t[kBlock]> key;
    const int keyRc = TknDeriveSecretKey(ctx, key.data(), ctx->KeyInput1, ctx->KeyInput2);
    // The inputs are wiped after their only use here and before the result is checked, so they are
    // gone on failure too. They must be filled again before another call.
    ZEL::secureWipe(ctx->KeyInput1, sizeof ctx->KeyInput1);
    ZEL::secureWipe(ctx->KeyInput2, sizeof ctx->KeyInput2);
    if (keyRc != kTknOk) return kTknErrNoKey;
    // Enciphering works in place, so it runs on a copy; BatchSecret stays clear for TknDeriveKeys.
    ZEL::FixedSecret<std::uint8_t[kBlock]> copy;
    std::memcpy(copy.data(), ctx->BatchSecret, kBlock);
    std::uint8_t counter[kBlock];
    counterBlock(counter, "Secret", ctx->Name);
    int rc = ctrUnder(key.data(), copy.data(), kBlock, counter);
    char text[kSecretTextChars + 1];
    // Sixteen bytes make six base64 groups of four characters, hence exactly 24; another length
    // counts as a failure. Secret is replaced only after this check.
    if (rc == kTknOk && TknBase64Encode(text, kSecretTextChars, copy.data(), kBlock) != kSecretTextChars)
        rc = kTknErrCrypto;
    if (rc == kTknOk) {
        std::memcpy(ctx->Secret, text, kSecretTextChars);
        ctx->Secret[kSecretTextChars] = '\0';
    }
    return rc == kTknOk ? kTknOk : kTknErrCrypto;
}

int TknEncryptValue(char* out, int capacity, const std::uint8_t* bytes, int count, const std::uint8_t key[16],
                    const char* textA, const char* textB) {
    if (out == nullptr || capacity <= 0 || key == nullptr || count < 0 || (bytes == nullptr && count > 0)) return 0;
    out[0] = '\0';
    try {
        ZEL::SecretBytes work(bytes, bytes + count);
        std::uint8_t counter[kBlock];
        counterBlock(counter, textA, textB);
        if (ctrUnder(key, work.data(), count, counter) != kTknOk) return 0;
        // One place is held back for the terminator: 16 bytes become 24 characters and need a
        // capacity of 25.
        const int written = TknBase64Encode(out, capacity - 1, work.data(), count);
        out[written] = '\0';
        return written;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// The output is raw bytes without a terminator, so the returned length is the only guide to its
// end. Empty text also gives 0, the same as a failure.
int TknDecryptValue(std::uint8_t* out, int capacity, const char* text, const std::uint8_t key[16], const char* textA,
                    const char* textB) {
    if (out == nullptr || capacity <= 0 || text == nullptr || key == nullptr) return 0;
    try {
        ZEL::SecretBytes work(static_cast<std::size_t>(capacity));
        const int n = TknBase64Decode(work.data(), capacity, text, static_cast<int>(std::strlen(text)));
        std::uint8_t counter[kBlock];
        counterBlock(counter, textA, textB);
        if (ctrUnder(key, work.data(), n, counter) != kTknOk) return 0;
        // Copying last means that a failed call leaves `out` as it was.
        std::memcpy(out, work.data(), static_cast<std::size_t>(n));
        return n;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int TknElementLine(const TknXmlTree* tree, int index, char* out) {
    // `out` is written before any check, so it must not be null even for a bad index.
    out[0] = '\0';
    if (tree == nullptr || index < 0 || index >= tree->count) return 0;
    const TknXmlNode& e = tree->elements[index];
    if (e.text[0] == '\0') return 0;
    int n = TknXmlNodePath(&e, out);
    out[n++] = ' ';
    const std::size_t textLength = strnlen(e.text, kTknXmlTextLimit);
    std::memcpy(out + n, e.text, textLength);
    n += static_cast<int>(textLength);
    out[n++] = '\n';
    out[n] = '\0';
    return n;
}

int TknComputeMac(const TknXmlTree* tree, std::uint8_t out[16], const std::uint8_t key[16], const std::uint8_t iv[16]) {
    if (tree == nullptr || out == nullptr || key == nullptr) return kTknErrMac;
    Aes128Scope aes;
    int rc = aes.start(key);
    if (rc == kTknOk) rc = Aes128SetIv(aes.get(), iv);
    if (rc == kTknOk) rc = Aes128Reset(aes.get());
    std::unique_ptr<char[]> line(new (std::nothrow) char[kTknElementLineRoom]);
    if (!line) return kTknErrMac;
    for (int i = 0; i < tree->count && rc == kTknOk; ++i) {
        const int n = TknElementLine(tree, i, line.get());
        if (n == 0) continue;
        char path[kTknXmlPathLimit + 1];
        const int pathLength = TknXmlNodePath(&tree->elements[i], path);
        // The last three characters decide, so paths ending in HeaderMAC and TokenMAC are left
        // out: a MAC cannot cover its own value.
        if (pathLength >= 3 && std::strcmp(path + pathLength - 3, "MAC") == 0) continue;
        rc = Aes128MacUpdate(aes.get(), reinterpret_cast<const std::uint8_t*>(line.get()), n);
    }
    if (rc == kTknOk) rc = Aes128MacFinal(aes.get(), out);
    // The line buffer last held element text, so it is wiped before unique_ptr frees it.
    ZEL::secureWipe(line.get(), kTknElementLineRoom);
    return rc == kTknOk ? kTknOk : kTknErrMac;
}

namespace {

struct EntropyOverride {
    TknEntropySource source = nullptr;
    void* user = nullptr;
};
// Set by a test before it draws, never while a draw runs.
EntropyOverride g_entropyOverride;

}  // namespace

void TknSetEntropySource(TknEntropySource source, void* user) { g_entropyOverride = EntropyOverride{source, user}; }

int TknGatherEntropy(std::uint8_t* out, int count) {
    if (out == nullptr || count < 0) return kTknErrEntropy;
    // An installed source replaces the system one entirely; when it fails there is no fallback,
    // and whatever it wrote is wiped.
    if (g_entropyOverride.source != nullptr) {
        if (g_entropyOverride.source(out, count, g_entropyOverride.user) == 0) return kTknOk;
        ZEL::secureWipe(out, static_cast<std::size_t>(count));
        return kTknErrEntropy;
    }
    // A failed draw leaves the bytes zeroed.
    return Z_RAND_fresh_bytes(out, static_cast<std::size_t>(count)) == Z_OK ? kTknOk : kTknErrEntropy;
}

void TknScrambleWords(std::uint8_t block[72]) {
    for (int w = 0; w < kScrambleWords; ++w) {
        std::uint8_t* p = block + 4 * w;
        std::uint32_t x = (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
                          (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
        // Sixteen rounds rotate the word by 16 bits in all. Two passes rotate by 32 and XOR in all
        // 32 rotations of the mask, which cancel only if the mask has an even number of one bits;
        // a new mask must keep that, or the scramble stops being its own inverse.
        for (int r = 0; r < kScrambleRounds; ++r) {
            x ^= kTknScrambleMask;
            x = (x << 1) | (x >> 31);
        }
        p[0] = static_cast<std::uint8_t>(x >> 24);
        p[1] = static_cast<std::uint8_t>(x >> 16);
        p[2] = static_cast<std::uint8_t>(x >> 8);
        p[3] = static_cast<std::uint8_t>(x);
    }
}
