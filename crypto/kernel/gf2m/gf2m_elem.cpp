// Binary-field elements: the record's memory discipline (every buffer wiped before release),
// copying, addition, comparisons, byte conversion, word shifts and the bit length of a byte
// string.

#include "kernel/gf2m/gf2m.h"

#include "base/mem.h"

#include <bit>
#include <cstring>

namespace {

// Each element is a bit count with an array of 64-bit words, lowest coefficients in word 0, while
// its byte form puts the highest byte first. Initialise an element before allocating it, because
// allocation takes its memory object from the record; freeing returns it to the empty state.
// Conversion from bytes can leave stray bits above the element's length in the top word, and
// trimming or conversion to bytes masks them off. The word shifts and the byte-string bit length
// work on raw arrays and need no element.
constexpr int kWordBits = 64;
constexpr int kWordBytes = 8;
constexpr int kByteBits = 8;
// The most words an element may have: its byte size must fit the memory object's 32-bit sizes.
constexpr std::int32_t kMaxElemWords = 0x0FFFFFFF;

// The mask of the bits of the top word that belong to an element of `bits` bits.
std::uint64_t topWordMask(std::int32_t bits) {
    // For 163 bits, 163 % 64 = 35, so the mask keeps the low 35 bits of word 2.
    const int used = bits % kWordBits;
    // A full top word needs its own case: the formula would give (1 << 0) - 1 = 0 and erase all 64
    // bits.
    return used == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << used) - 1;
}

}  // namespace

void zi_gf2m_elem_init(Z_MEM* mem, Z_GF2M_ELEM* e) {
    e->bits = 0;
    e->words = nullptr;
    e->mem = mem;
}

void zi_gf2m_elem_free(Z_GF2M_ELEM* e) {
    // The size to wipe is worked out from the bit count, so nothing may change that count between
    // allocation and release.
    if (e->bits > 0 && e->words != nullptr) {
        zi_mem_free_wipe(e->mem, e->words,
                         static_cast<std::size_t>(zi_gf2m_words_for_bits(e->bits)) * sizeof(std::uint64_t));
    }
    e->bits = 0;
    e->words = nullptr;
}

ZiStatus zi_gf2m_elem_alloc(std::int32_t n, Z_GF2M_ELEM* e) {
    const std::int32_t count = zi_gf2m_words_for_bits(n);
    // The limit is tested before the byte size is formed: 0x0FFFFFFF words of 8 bytes make
    // 0x7FFFFFF8, which still fits 32 bits.
    if (count <= 0 || count > kMaxElemWords || e->mem == nullptr) return ZI_GF2M_ST_NO_MEMORY;
    void* block = nullptr;
    if (zi_mem_call_alloc(&block, static_cast<std::uint32_t>(count * sizeof(std::uint64_t)), e->mem, 0) ||
        block == nullptr) {
        return ZI_GF2M_ST_NO_MEMORY;
    }
    e->words = static_cast<std::uint64_t*>(block);
    // Only the top word is cleared here. A caller that needs a zero element must clear the rest,
    // as allocZeroed does.
    e->words[(n - 1) / kWordBits] = 0;
    e->bits = n;
    return ZI_ST_OK;
}

ZiStatus zi_gf2m_elem_copy(const Z_GF2M_ELEM* source, Z_GF2M_ELEM* target) {
    // The target must already be allocated with exactly the same bit count; copying never resizes
    // it.
    if (source->bits != target->bits) return ZI_GF2M_ST_SIZE_MISMATCH;
    if (source != target && source->bits > 0) {
        std::memcpy(target->words, source->words,
                    static_cast<std::size_t>(zi_gf2m_words_for_bits(source->bits)) * sizeof(std::uint64_t));
    }
    return ZI_ST_OK;
}

ZiStatus zi_gf2m_elem_add(const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b, Z_GF2M_ELEM* r) {
    // The length comes from the first operand alone, so the other two need at least as many words.
    // The result may be either operand, as each word is read before it is written.
    const std::int32_t count = zi_gf2m_words_for_bits(a->bits);
    for (std::int32_t i = 0; i < count; ++i) r->words[i] = a->words[i] ^ b->words[i];
    return ZI_ST_OK;
}

ZiStatus zi_gf2m_elem_cmp(const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b) {
    const std::int32_t count = zi_gf2m_words_for_bits(a->bits);
    // Word counts are compared, not bit counts, so 163 and 190 bits (three words each) go on to
    // the word comparison. Unused top bits take part in it too.
    if (count != zi_gf2m_words_for_bits(b->bits)) return ZI_GF2M_ST_SIZE_MISMATCH;
    for (std::int32_t i = 0; i < count; ++i) {
        if (a->words[i] != b->words[i]) return ZI_GF2M_ST_DIFFERENT;
    }
    return ZI_ST_OK;
}

// Returns 0 for equal, and an empty element is not one. The value tested is the one of a
// polynomial basis; in a normal basis one is all ones.
int zi_gf2m_elem_cmp_one(const Z_GF2M_ELEM* e) {
    const std::int32_t count = zi_gf2m_words_for_bits(e->bits);
    if (count == 0 || e->words[0] != 1) return 1;
    for (std::int32_t i = 1; i < count; ++i) {
        if (e->words[i] != 0) return 1;
    }
    return 0;
}

ZiStatus zi_bits_trim_to_length(Z_GF2M_ELEM* e) {
    const std::int32_t count = zi_gf2m_words_for_bits(e->bits);
    if (count == 0) return ZI_ST_OK;
    e->words[count - 1] &= topWordMask(e->bits);
    std::uint64_t any = 0;
    for (std::int32_t i = 0; i < count; ++i) any |= e->words[i];
    // The not-zero status reports the value and is no failure, so callers that only want the
    // trimming discard it.
    return any == 0 ? ZI_ST_OK : ZI_GF2M_ST_NOT_ZERO;
}

ZiStatus zi_gf2m_elem_to_bytes(Z_GF2M_ELEM* e, std::uint32_t size, std::uint32_t* outLength,
                               std::uint8_t* buffer) {
    const auto length = static_cast<std::uint32_t>(zi_gf2m_bytes_for_bits(e->bits));
    // This test comes before the length is stored, so a refused call leaves the caller's length
    // unchanged.
    if (size < length) return ZI_GF2M_ST_BUFFER_TOO_SMALL;
    *outLength = length;
    const std::int32_t count = zi_gf2m_words_for_bits(e->bits);
    if (count == 0) return ZI_ST_OK;
    // Masks the element itself, so that stray high bits cannot reach the first output byte.
    e->words[count - 1] &= topWordMask(e->bits);
    std::uint32_t at = 0;
    for (std::int32_t w = count - 1; w >= 0; --w) {
        int bytes = kWordBytes;
        // For 163 bits the top word holds 35, giving (35 + 7) / 8 = 5 bytes, then 8 for each lower
        // word: 21 in all.
        if (w == count - 1 && e->bits % kWordBits != 0) bytes = (e->bits % kWordBits + kByteBits - 1) / kByteBits;
        for (int i = bytes - 1; i >= 0; --i) buffer[at++] = static_cast<std::uint8_t>(e->words[w] >> (kByteBits * i));
    }
    return ZI_ST_OK;
}

ZiStatus zi_gf2m_elem_from_bytes(const std::uint8_t* data, std::uint32_t length, Z_GF2M_ELEM* e) {
    if (length < static_cast<std::uint32_t>(zi_gf2m_bytes_for_bits(e->bits))) return ZI_GF2M_ST_BAD_INPUT;
    if (e->bits <= 0) return ZI_ST_OK;
    std::uint32_t left = length;  // input bytes not yet taken, counted from the front
    const std::int32_t count = zi_gf2m_words_for_bits(e->bits);
    for (std::int32_t w = 0; w < count; ++w) {
        std::uint64_t word = 0;
        for (int i = 0; i < kWordBytes && left > 0; ++i) {
            // Bytes are taken from the end of the input: with 21 of them, word 0 gets data[20]
            // down to data[13] and word 2 gets data[4] down to data[0]. Surplus leading bytes of a
            // longer input are ignored once the words are full.
            word |= std::uint64_t{data[--left]} << (kByteBits * i);
        }
        e->words[w] = word;
    }
    return ZI_ST_OK;
}

std::uint64_t zi_words_shl(const std::uint64_t* source, std::int32_t count, int s, std::uint64_t* target) {
    if (count <= 0) return 0;
    // A zero shift is handled apart because the general path would shift by 64, which is
    // undefined; s must stay within 0 to 63.
    if (s == 0) {
        std::memmove(target, source, static_cast<std::size_t>(count) * sizeof(std::uint64_t));
        return 0;
    }
    const std::uint64_t out = source[count - 1] >> (kWordBits - s);
    // Runs from the top word down, so source and target may be the same array.
    for (std::int32_t i = count - 1; i > 0; --i) target[i] = (source[i] << s) | (source[i - 1] >> (kWordBits - s));
    target[0] = source[0] << s;
    return out;
}

std::uint64_t zi_words_shr(const std::uint64_t* source, std::int32_t count, int s, std::uint64_t* target) {
    if (count <= 0) return 0;
    if (s == 0) {
        std::memmove(target, source, static_cast<std::size_t>(count) * sizeof(std::uint64_t));
        return 0;
    }
    // The bits shifted out come back at the high end of the word: shifting the value 1 right by
    // one returns 1 << 63.
    const std::uint64_t out = source[0] << (kWordBits - s);
    for (std::int32_t i = 0; i < count - 1; ++i) target[i] = (source[i] >> s) | (source[i + 1] << (kWordBits - s));
    target[count - 1] = source[count - 1] >> s;
    return out;
}

int zi_bytes_bit_length(const std::uint8_t* data, std::uint32_t length, std::int32_t* bits) {
    if (data == nullptr || bits == nullptr || length == 0) return 1;
    std::uint32_t first = 0;
    while (first < length && data[first] == 0) ++first;
    // An all-zero string has bit length 0 and must leave here, before data[first] would be read
    // past the end. Otherwise 00 05 FF gives 8 * (3 - 1 - 1) + 3 = 11.
    if (first == length) {
        *bits = 0;
        return 0;
    }
    *bits = static_cast<std::int32_t>(kByteBits * (length - first - 1)) + std::bit_width(data[first]);
    return 0;
}
