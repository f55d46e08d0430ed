// Library-A numbers: the record's memory discipline (capacity only grows, every buffer wiped
// over its whole capacity before it is released), copying, comparison, bits and bytes.

#include "kernel/mpa/mpa_generic.h"

#include "base/mem.h"
#include "base/secure_mem.h"

#include <bit>
#include <cstring>

namespace zi::mpa {

namespace {

// The most words a buffer may have: its byte size must fit the memory object's 32-bit sizes.
template <class N>
constexpr std::int32_t kMaxWords = static_cast<std::int32_t>(0x7FFFFFFFu / sizeof(WordOf<N>));

// The wipe covers the whole capacity because words above length can still hold parts of earlier,
// longer values. The memory pointer stays, so the emptied record can allocate again, and a second
// release finds a null buffer and skips the free.
template <class N>
void releaseWords(N* a) {
    if (a->words != nullptr) {
        zi_mem_free_wipe(a->memory, a->words, static_cast<std::size_t>(a->capacity) * sizeof(WordOf<N>));
    }
    a->words = nullptr;
    a->capacity = 0;
    a->length = 0;
}

// Leaves the record itself untouched, so the caller decides what becomes of the old buffer; *out
// stays null on failure.
template <class N>
ZiStatus allocateWords(const N* a, std::int32_t n, WordOf<N>** out) {
    *out = nullptr;
    // The upper bound keeps the byte count below 2^31, so the 32-bit cast loses nothing: with
    // 8-byte words it admits 268435455 of them. A request for zero words fails here too.
    if (n <= 0 || n > kMaxWords<N> || a->memory == nullptr) return ZI_MPA_ST_NO_MEMORY;
    void* block = nullptr;
    if (zi_mem_call_alloc(&block, static_cast<std::uint32_t>(n * sizeof(WordOf<N>)), a->memory, 0) ||
        block == nullptr) {
        return ZI_MPA_ST_NO_MEMORY;
    }
    *out = static_cast<WordOf<N>*>(block);
    return ZI_ST_OK;
}

// A zero word counts as one bit, which makes the number zero one bit, and so one byte, long in
// numBits and toBytesFixed.
template <class N>
int wordBitLength(WordOf<N> w) {
    return w == 0 ? 1 : static_cast<int>(std::bit_width(w));
}

}  // namespace

// Overwrites the fields without releasing anything, so a record that owns a buffer has to go
// through numberFree first. The buffer comes with the first write that needs one.
template <class N>
void numberInit(Z_MEM* memory, N* a) {
    a->capacity = 0;
    a->length = 0;
    a->words = nullptr;
    a->memory = memory;
}

template <class N>
void numberFree(N* a) {
    releaseWords(a);
}

// Growth that keeps the value, for callers that change a number in place; grow saves the copying
// when the old value is not needed. Words above length are left unset.
template <class N>
ZiStatus ensureWords(std::int32_t n, N* a) {
    if (a->capacity >= n) return ZI_ST_OK;
    WordOf<N>* fresh = nullptr;
    if (ZiStatus rc = allocateWords(a, n, &fresh)) {
        releaseWords(a);  // the value is lost, and wiped on its way out
        return rc;
    }
    if (a->words != nullptr && a->length > 0) {
        std::memcpy(fresh, a->words, static_cast<std::size_t>(a->length) * sizeof(WordOf<N>));
    }
    // Saved first because releaseWords sets the length to 0.
    const std::int32_t length = a->length;
    releaseWords(a);
    a->words = fresh;
    a->capacity = n;
    a->length = length;
    return ZI_ST_OK;
}

// Growth that gives up the value: after a reallocation length is 0 and the words are unset, so the
// caller must write both. When the capacity already suffices nothing changes, not even the old
// length.
template <class N>
ZiStatus grow(std::int32_t n, N* a) {
    if (a->capacity >= n) return ZI_ST_OK;
    WordOf<N>* fresh = nullptr;
    const ZiStatus rc = allocateWords(a, n, &fresh);
    // Comes before the status check, so the old value is wiped and the record left empty on
    // failure as well.
    releaseWords(a);
    if (rc) return rc;
    a->words = fresh;
    a->capacity = n;
    return ZI_ST_OK;
}

// Sets length from the highest nonzero word at or below top; words 0 to top must be written and
// within capacity. {5, 0, 0} with top 2 gets length 1. Zero keeps one word, the form that toBytes
// accepts as zero.
template <class N>
void normalize(std::int32_t top, N* a) {
    for (std::int32_t i = top; i >= 0; --i) {
        if (a->words[i] != 0) {
            a->length = i + 1;
            return;
        }
    }
    a->length = 1;
}

// Reuses the target's buffer when it is large enough; if growing it fails, the target ends up
// empty.
template <class N>
ZiStatus copy(const N* source, N* target) {
    if (source == target) return ZI_ST_OK;
    if (ZiStatus rc = grow(source->length, target)) return rc;
    // An empty source may have no buffer at all, so there is nothing to pass to memcpy.
    if (source->length > 0) {
        std::memcpy(target->words, source->words, static_cast<std::size_t>(source->length) * sizeof(WordOf<N>));
    }
    target->length = source->length;
    return ZI_ST_OK;
}

template <class N>
int cmp(const N* a, const N* b) {
    // Both are normalised, so a longer number is the larger one.
    if (a->length != b->length) return a->length > b->length ? 1 : -1;
    for (std::int32_t i = a->length - 1; i >= 0; --i) {
        if (a->words[i] != b->words[i]) return a->words[i] > b->words[i] ? 1 : -1;
    }
    return 0;
}

// An empty record has 0 bits, the value zero has 1. With 64-bit words {0, 1} gives 64 + 1 = 65.
template <class N>
int numBits(const N* a) {
    if (a->words == nullptr || a->length < 1) return 0;
    return (a->length - 1) * kWordBits<N> + wordBitLength<N>(a->words[a->length - 1]);
}

// Bits outside the number read as 0, so a loop that looks for the lowest set bit ends only if the
// number is nonzero.
template <class N>
int testBit(std::int32_t bit, const N* a) {
    if (bit < 0 || bit / kWordBits<N> >= a->length) return 0;
    return static_cast<int>((a->words[bit / kWordBits<N>] >> (bit % kWordBits<N>)) & 1);
}

template <class N>
ZiStatus setBit(std::int32_t bit, N* a) {
    if (bit < 0) return ZI_MPA_ST_OUT_OF_RANGE;
    using W = WordOf<N>;
    const std::int32_t w = bit / kWordBits<N>;
    const W mask = static_cast<W>(1) << (bit % kWordBits<N>);
    if (w < a->length) {
        a->words[w] |= mask;
        return ZI_ST_OK;
    }
    // The existing value must survive, hence ensureWords and not grow. One spare word is requested
    // beyond the one needed.
    if (a->capacity < w + 1) {
        if (ZiStatus rc = ensureWords(w + 2, a)) return rc;
    }
    // Words above length are unset or left over from older values, and those up to w are about to
    // become part of the number. With 64-bit words, setting bit 130 in the value 5 clears words 1
    // to 3, puts 4 into word 2 and gives length 3.
    for (std::int32_t i = a->length; i < a->capacity; ++i) a->words[i] = 0;
    a->words[w] |= mask;
    normalize(w, a);
    return ZI_ST_OK;
}

template <class N>
void clearBit(std::int32_t bit, N* a) {
    if (bit < 0 || bit / kWordBits<N> >= a->length) return;
    a->words[bit / kWordBits<N>] &= ~(static_cast<WordOf<N>>(1) << (bit % kWordBits<N>));
    // Clearing the top bit can leave leading zero words, which would break the length comparison
    // in cmp. Clearing bit 64 of {0, 1} shortens it to length 1.
    normalize(a->length - 1, a);
}

// Older words above the first stay in the buffer, outside the value, until they are overwritten or
// wiped on release.
template <class N>
ZiStatus setWord(WordOf<N> word, N* a) {
    if (a->capacity < 1) {
        if (ZiStatus rc = grow(2, a)) return rc;
    }
    a->words[0] = word;
    a->length = 1;
    return ZI_ST_OK;
}

template <class N>
ZiStatus setPow2(std::int32_t exponent, N* a) {
    if (exponent < 0) return ZI_MPA_ST_OUT_OF_RANGE;
    const std::int32_t w = exponent / kWordBits<N>;
    if (a->capacity < w + 1) {
        if (ZiStatus rc = grow(w + 2, a)) return rc;
    }
    // These words hold old or unset data. For exponent 130 and 64-bit words, words 0 and 1 become
    // 0 and word 2 becomes 4.
    for (std::int32_t i = 0; i < w; ++i) a->words[i] = 0;
    a->words[w] = static_cast<WordOf<N>>(1) << (exponent % kWordBits<N>);
    a->length = w + 1;
    return ZI_ST_OK;
}

// Reads a big-endian string of any nonzero length; leading zero bytes are dropped by normalize.
template <class N>
ZiStatus fromBytes(const std::uint8_t* bytes, std::uint32_t count, N* a) {
    using W = WordOf<N>;
    constexpr std::uint32_t kBytes = sizeof(W);
    if (count == 0) return ZI_MPA_ST_EMPTY_INPUT;
    // Rounds up without adding to count first, so a count near 2^32 cannot wrap.
    const std::uint32_t k = count / kBytes + (count % kBytes != 0 ? 1 : 0);
    // Equality is refused as well because one word more than k may be requested below.
    if (k >= static_cast<std::uint32_t>(kMaxWords<N>)) return ZI_MPA_ST_NO_MEMORY;
    const auto words = static_cast<std::int32_t>(k);
    if (a->capacity < words) {
        if (ZiStatus rc = grow(words + 1, a)) return rc;
    }
    // The last bytes of the string are the least significant word.
    std::uint32_t end = count;
    for (std::int32_t i = 0; i < words; ++i) {
        // The most significant word may have fewer bytes. Nine bytes with 8-byte words give bytes
        // 1 to 8 as word 0 and byte 0 alone as word 1.
        const std::uint32_t start = end >= kBytes ? end - kBytes : 0;
        W w = 0;
        for (std::uint32_t j = start; j < end; ++j) w = static_cast<W>(w << 8) | bytes[j];
        a->words[i] = w;
        end = start;
    }
    normalize(words - 1, a);
    return ZI_ST_OK;
}

// Writes the shortest big-endian form. *outLength is set before the size check, so a call with
// size 0 can ask for the length, and a buffer that is too small stays untouched.
template <class N>
ZiStatus toBytes(const N* a, std::uint32_t size, std::uint32_t* outLength, std::uint8_t* buffer) {
    using W = WordOf<N>;
    constexpr std::uint32_t kBytes = sizeof(W);
    if (a->length < 1 || a->words == nullptr) return ZI_MPA_ST_OUT_OF_RANGE;
    const W top = a->words[a->length - 1];
    if (top == 0) {
        // A zero top word above other words means the number is not normalised, and its byte
        // length would be wrong.
        if (a->length != 1) return ZI_MPA_ST_OUT_OF_RANGE;
        *outLength = 1;
        if (size == 0) return ZI_MPA_ST_BUFFER_TOO_SMALL;
        buffer[0] = 0;
        return ZI_ST_OK;
    }
    // The top word contributes just its significant bytes: 0x1FF has 9 bits and takes 2.
    const std::uint32_t topBytes = (static_cast<std::uint32_t>(std::bit_width(top)) + 7) / 8;
    const std::uint64_t total = static_cast<std::uint64_t>(a->length - 1) * kBytes + topBytes;
    *outLength = static_cast<std::uint32_t>(total);
    if (total > size) return ZI_MPA_ST_BUFFER_TOO_SMALL;
    std::uint8_t* out = buffer;
    for (std::uint32_t j = topBytes; j-- > 0;) *out++ = static_cast<std::uint8_t>(top >> (8 * j));
    for (std::int32_t i = a->length - 2; i >= 0; --i) {
        const W w = a->words[i];
        for (std::uint32_t j = kBytes; j-- > 0;) *out++ = static_cast<std::uint8_t>(w >> (8 * j));
    }
    return ZI_ST_OK;
}

// Left-pads the minimal form with zeros to exactly width bytes: 0x1FF in width 4 becomes 00 00 01
// FF. Zero still needs one byte, so width 0 is refused for it.
template <class N>
ZiStatus toBytesFixed(const N* a, std::uint32_t width, std::uint32_t size, std::uint32_t* outLength,
                      std::uint8_t* buffer) {
    if (size < width) return ZI_MPA_ST_TOO_WIDE;
    const auto minimal = static_cast<std::uint32_t>((numBits(a) + 7) / 8);
    if (minimal > width) return ZI_MPA_ST_TOO_WIDE;
    const std::uint32_t pad = width - minimal;
    std::uint32_t written = 0;
    // Goes before the padding, so a number toBytes rejects, such as an empty record, leaves the
    // buffer unwritten.
    if (ZiStatus rc = toBytes(a, minimal, &written, buffer + pad)) return rc;
    std::memset(buffer, 0, pad);
    *outLength = width;
    return ZI_ST_OK;
}

// The template bodies are in this source, so other sources link against these instantiations. A
// new template that they call needs its own entry here.
#define ZI_MPA_INSTANTIATE(N)                                                             \
    template void numberInit<N>(Z_MEM*, N*);                                              \
    template void numberFree<N>(N*);                                                      \
    template ZiStatus ensureWords<N>(std::int32_t, N*);                                   \
    template ZiStatus grow<N>(std::int32_t, N*);                                          \
    template void normalize<N>(std::int32_t, N*);                                         \
    template ZiStatus copy<N>(const N*, N*);                                              \
    template int cmp<N>(const N*, const N*);                                              \
    template int numBits<N>(const N*);                                                    \
    template int testBit<N>(std::int32_t, const N*);                                      \
    template ZiStatus setBit<N>(std::int32_t, N*);                                        \
    template void clearBit<N>(std::int32_t, N*);                                          \
    template ZiStatus setWord<N>(WordOf<N>, N*);                                          \
    template ZiStatus setPow2<N>(std::int32_t, N*);                                       \
    template ZiStatus fromBytes<N>(const std::uint8_t*, std::uint32_t, N*);               \
    template ZiStatus toBytes<N>(const N*, std::uint32_t, std::uint32_t*, std::uint8_t*); \
    template ZiStatus toBytesFixed<N>(const N*, std::uint32_t, std::uint32_t, std::uint32_t*, std::uint8_t*);
ZI_MPA_INSTANTIATE(Z_MPA_INT)
ZI_MPA_INSTANTIATE(Z_MPA_INT32)
#undef ZI_MPA_INSTANTIATE

}  // namespace zi::mpa

using namespace zi::mpa;

void zi_mpa_init(Z_MEM* memory, Z_MPA_INT* a) { numberInit(memory, a); }
void zi_mpa_free(Z_MPA_INT* a) { numberFree(a); }
ZiStatus zi_mpa_ensure_words(std::int32_t n, Z_MPA_INT* a) { return ensureWords(n, a); }
ZiStatus zi_mpa_grow(std::int32_t n, Z_MPA_INT* a) { return grow(n, a); }
// Reports success in every case; the caller answers for top being within the buffer.
ZiStatus zi_mpa_normalize(std::int32_t top, Z_MPA_INT* a) {
    normalize(top, a);
    return ZI_ST_OK;
}
ZiStatus zi_mpa_copy(const Z_MPA_INT* source, Z_MPA_INT* target) { return copy(source, target); }
int zi_mpa_cmp(const Z_MPA_INT* a, const Z_MPA_INT* b) { return cmp(a, b); }
int zi_mpa_num_bits(const Z_MPA_INT* a) { return numBits(a); }
// A negative or too high bit gives 0 with ZI_ST_OK, whereas zi_mpa_set_bit refuses a negative one.
ZiStatus zi_mpa_test_bit(std::int32_t bit, const Z_MPA_INT* a, int* out) {
    *out = testBit(bit, a);
    return ZI_ST_OK;
}
ZiStatus zi_mpa_set_bit(std::int32_t bit, Z_MPA_INT* a) { return setBit(bit, a); }
ZiStatus zi_mpa_clear_bit(std::int32_t bit, Z_MPA_INT* a) {
    clearBit(bit, a);
    return ZI_ST_OK;
}
ZiStatus zi_mpa_set_word(std::uint64_t word, Z_MPA_INT* a) { return setWord(word, a); }
ZiStatus zi_mpa_set_pow2(std::int32_t exponent, Z_MPA_INT* a) { return setPow2(exponent, a); }
ZiStatus zi_mpa_from_bytes(const std::uint8_t* bytes, std::uint32_t count, Z_MPA_INT* a) {
    return fromBytes(bytes, count, a);
}
ZiStatus zi_mpa_to_bytes(const Z_MPA_INT* a, std::uint32_t size, std::uint32_t* outLength, std::uint8_t* buffer) {
    return toBytes(a, size, outLength, buffer);
}
ZiStatus zi_mpa_to_bytes_fixed(const Z_MPA_INT* a, std::uint32_t width, std::uint32_t size, std::uint32_t* outLength,
                               std::uint8_t* buffer) {
    return toBytesFixed(a, width, size, outLength, buffer);
}
