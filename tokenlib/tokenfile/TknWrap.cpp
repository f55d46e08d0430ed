// Wrapped store files: the content enciphered with AES-128 in counter mode between two halves
// of 3096 fresh bytes of key material, from which the key is derived through a fixed offset
// table; the initial counter block comes from a second fixed table.

#include "tokenfile/Aes128.h"
#include "tokenfile/TknContext.h"
#include "tokenfile/TknCrypto.h"
#include "tokenfile/TknFormatConstants.h"
#include "tokenfile/TknFormatSteps.h"
#include "tokenfile/TknStatus.h"
#include "ZEL/SecretMemory.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <new>

namespace {

constexpr int kHalf = kTknWrapMaterialBytes / 2;
constexpr int kKeyBlock = 256;
constexpr int kModulus = 255;

// Counter mode over the bytes under the key the material gives.
int transform(const std::uint8_t* material, std::uint8_t* bytes, int length) {
    ZEL::FixedSecret<std::uint8_t[kKeyBlock]> key;
    ZEL::FixedSecret<std::uint8_t[16]> counter;
    TknWrapKey(material, key.data());
    TknWrapCounter(counter.data());
    Aes128Scope aes;
    int rc = aes.start(key.data());
    if (rc == kTknOk) rc = Aes128Ctr(aes.get(), bytes, length, counter.data());
    return rc == kTknOk ? kTknOk : kTknErrCrypto;
}

}  // namespace

// Table offsets pick material bytes, shifted by one position each round, and each is multiplied
// into the next key byte modulo 255. Every e + r must stay inside the material.
void TknWrapKey(const std::uint8_t material[3096], std::uint8_t key[256]) {
    std::memset(key, 0, kKeyBlock);
    int i = 0;
    for (int r = 0; r < kTknWrapRounds; ++r) {
        for (const std::int16_t e : kTknWrapOffsets) {
            // When i reaches 256 the current table entry is used up without touching the key.
            // Wrapped files depend on this skip; a plain wrap-around would give another key.
            if (i == kKeyBlock) {
                i = 0;
                continue;
            }
            const int x = material[e + r];
            // A zero byte takes x as it is, since a product would stay zero. Otherwise 200 and 3
            // give 600 % 255 = 90.
            key[i] = key[i] == 0 ? static_cast<std::uint8_t>(x) : static_cast<std::uint8_t>((key[i] * x) % kModulus);
            ++i;
        }
    }
}

void TknWrapCounter(std::uint8_t counter[16]) {
    std::memset(counter, 0, 16);
    // Neighbouring table entries are used as overlapping pairs, so the last k is two below the
    // table size.
    for (int k = 0; k + 1 < static_cast<int>(std::size(kTknWrapCounterTable)); ++k) {
        const int j = k % 16;
        const std::int64_t next = kTknWrapCounterTable[k + 1];
        const std::int64_t v = counter[j] != 0 ? next * counter[j] : next;
        // C's remainder: the sign of the dividend; the low 8 bits of it are kept.
        const std::int64_t remainder = (v * kTknWrapCounterTable[k]) % kModulus;
        // A negative remainder wraps: -45 becomes 211. Taking the absolute value instead would
        // change the counter block.
        counter[j] = static_cast<std::uint8_t>(remainder & 0xFF);
    }
}

int TknWrapBuffer(TknContext*, unsigned char* buffer, int* length, int capacity) {
    if (buffer == nullptr || length == nullptr || *length < 0) return kTknErrArgument;
    const int n = *length;
    if (n == 0) return kTknOk;
    // The comparison is strict: 100 bytes with 3096 of material need a capacity of at least 3197.
    if (n + kTknWrapMaterialBytes >= capacity) return kTknErrWrite;
    std::unique_ptr<std::uint8_t[]> work(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity)]);
    if (!work) return kTknErrMemory;
    ZEL::SecretBytes material;
    try {
        material.resize(kTknWrapMaterialBytes);
    } catch (const std::bad_alloc&) {
        return kTknErrMemory;
    }
    // The counter block is the same for every file, so reused material would repeat the keystream.
    // The work copy is filled only after this succeeds, so the early return leaves no content
    // behind in it.
    int rc = TknGatherEntropy(material.data(), kTknWrapMaterialBytes);
    if (rc != kTknOk) return rc;
    std::memcpy(work.get(), buffer, static_cast<std::size_t>(n));
    // Working on the copy keeps the caller's buffer and length unchanged if the cipher fails.
    rc = transform(material.data(), work.get(), n);
    if (rc == kTknOk) {
        std::memcpy(buffer, material.data(), kHalf);
        std::memcpy(buffer + kHalf, work.get(), static_cast<std::size_t>(n));
        std::memcpy(buffer + kHalf + n, material.data() + kHalf, kHalf);
        *length = n + kTknWrapMaterialBytes;
    }
    ZEL::secureWipe(work.get(), static_cast<std::size_t>(capacity));
    return rc;
}

int TknUnwrapBuffer(TknContext* ctx, unsigned char* buffer, int* length) {
    if (ctx == nullptr || buffer == nullptr || length == nullptr) return kTknErrArgument;
    const int n = *length;
    if (n == 0) return kTknOk;
    // A negative length is caught here too, as it is below the material size. A file of exactly
    // that size unwraps to empty content.
    if (n >= ctx->BufferSize || n < kTknWrapMaterialBytes) return kTknErrWrappedLength;
    ZEL::SecretBytes material;
    try {
        material.resize(kTknWrapMaterialBytes);
    } catch (const std::bad_alloc&) {
        return kTknErrMemory;
    }
    // Both halves must be saved before the move below, which overwrites the front of the buffer.
    std::memcpy(material.data(), buffer, kHalf);
    std::memcpy(material.data() + kHalf, buffer + n - kHalf, kHalf);
    const int content = n - kTknWrapMaterialBytes;
    std::memmove(buffer, buffer + kHalf, static_cast<std::size_t>(content));
    const int rc = transform(material.data(), buffer, content);
    // The buffer is already shifted here while *length still has the old value, so after a failure
    // its content cannot be used.
    if (rc != kTknOk) return rc;
    // Clears from the end of the content to the old end, where the second material half still
    // lies.
    ZEL::secureWipe(buffer + content, static_cast<std::size_t>(kTknWrapMaterialBytes));
    *length = content;
    return kTknOk;
}
