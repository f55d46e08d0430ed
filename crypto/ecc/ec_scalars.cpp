// Residues modulo the order on the Montgomery field.

#include "ecc/ec_scalars.h"

#include "base/secure_mem.h"
#include "ecc/ec_status.h"

#include <cstring>

namespace zi::ecc {

bool wordsFromBytes(const std::uint8_t* bytes, std::uint32_t length, std::uint64_t* out, int words) {
    // Clearing comes first because the loop only ORs bytes in, and a short input leaves the upper
    // words at zero.
    std::memset(out, 0, sizeof(std::uint64_t) * static_cast<std::size_t>(words));
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint32_t byte = length - 1 - i;  // from the least significant end
        const std::uint8_t value = bytes[i];
        if (byte / 8 >= static_cast<std::uint32_t>(words)) {
            // Zero bytes above the top word are harmless padding: 40 bytes with 8 leading zeros
            // still fit 4 words.
            if (value != 0) return false;
            continue;
        }
        // With length 10, the first byte has `byte` = 9 and lands in word 1, shifted by 8.
        out[byte / 8] |= static_cast<std::uint64_t>(value) << (8 * (byte % 8));
    }
    return true;
}

int byteStringBits(const std::uint8_t* bytes, std::uint32_t length) {
    std::uint32_t i = 0;
    while (i < length && bytes[i] == 0) ++i;
    // An empty or all-zero string has 0 bits; `__builtin_clz` is undefined for zero, so it must
    // not be reached.
    if (i == length) return 0;
    // The bytes 01 00 give 1 * 8 + 32 - 31 = 9 bits.
    return static_cast<int>((length - i - 1) * 8) + 32 - __builtin_clz(bytes[i]);
}

std::int32_t binaryFieldDegree(const Z_EC_CURVE_PART& curve) {
    const ZI_EC_BYTES& f = curve.field;
    constexpr std::int32_t kNormalBasis = 1;
    if (curve.fieldType == kNormalBasis) {
        if (f.length > 4) return 0;
        std::int32_t m = 0;
        for (std::uint32_t i = 0; i < f.length; ++i) m = m << 8 | f.data[i];
        return m;
    }
    // A polynomial of degree m has m + 1 bits: 0x13, x^4 + x + 1, has 5 bits and degree 4.
    return byteStringBits(f.data, f.length) - 1;
}

int scalarFieldSetup(Z_MEM* mem, const ZI_EC_BYTES& order, ScalarField* s) {
    *s = ScalarField{};
    if (order.data == nullptr || order.length == 0) return ZI_EC_ST_WRONG_FIELD;
    Z_MPA_INT n{};
    zi_mpa_init(mem, &n);
    int rc = zi_mpa_from_bytes(order.data, order.length, &n) == ZI_ST_OK ? 0 : ZI_EC_ST_WRONG_FIELD;
    if (rc == 0 && zi::ecp::fieldSetup(&n, &s->f) != ZI_ST_OK) rc = ZI_EC_ST_WRONG_FIELD;
    if (rc == 0) {
        // Sizes come from the number, not from the string's length, so leading zero bytes in the
        // order do not widen the scalars.
        s->bits = zi_mpa_num_bits(&n);
        s->bytes = (s->bits + 7) / 8;
    }
    zi_mpa_free(&n);
    return rc;
}

namespace {

// 1 when a < b, from the borrow of a - b taken through every word: a nonce or private value
// compared with n leaves no trace of where it first differs.
std::uint64_t below(const std::uint64_t* a, const std::uint64_t* b, int words) {
    constexpr int kWordBits = 64;
    std::uint64_t borrow = 0;
    for (int i = 0; i < words; ++i) {
        const unsigned __int128 difference =
            static_cast<unsigned __int128>(a[i]) - static_cast<unsigned __int128>(b[i]) - borrow;
        // A negative difference wraps around in 128 bits and sets bit 64: 3 - 5 leaves a borrow of
        // 1, 5 - 3 leaves 0.
        borrow = static_cast<std::uint64_t>(difference >> kWordBits) & 1U;
    }
    return borrow;
}

}  // namespace

int scalarFromBytes(Z_MEM* mem, const ScalarField& s, const std::uint8_t* bytes, std::uint32_t length,
                    std::uint64_t* out) {
    std::uint64_t plain[zi::ecp::kMaxFieldWords] = {};
    // A value already below n, an empty string (zero) included, is converted directly without a
    // general division. Anything else, even a value of n's own width, is reduced below.
    if (wordsFromBytes(bytes, length, plain, s.f.words) && below(plain, s.f.p, s.f.words) != 0) {
        zi::ecp::fieldIn(s.f, plain, out);
        zi_mem_wipe(plain, sizeof plain);
        return 0;
    }
    // Wider than n: only public values (digests, coordinates) come this way.
    Z_MPA_INT a{}, n{};
    zi_mpa_init(mem, &a);
    zi_mpa_init(mem, &n);
    ZiStatus st = length == 0 ? ZiStatus{} : zi_mpa_from_bytes(bytes, length, &a);
    if (st == ZI_ST_OK) st = zi_mpa_ensure_words(s.f.words, &n);
    if (st == ZI_ST_OK) {
        // `ScalarField` keeps the modulus only as raw words, so n is rebuilt as a number for the
        // division. Its room must be ensured before this copy.
        std::memcpy(n.words, s.f.p, sizeof(std::uint64_t) * static_cast<std::size_t>(s.f.words));
        n.length = s.f.words;
        st = zi_mpa_normalize(s.f.words - 1, &n);
    }
    if (st == ZI_ST_OK) st = zi_mpa_mod(&a, &n, &a);
    if (st == ZI_ST_OK) st = zi::ecp::fieldFromNumber(s.f, &a, out);
    zi_mpa_free(&a);
    zi_mpa_free(&n);
    zi_mem_wipe(plain, sizeof plain);
    // Each failure on this path is reported as lack of memory, whichever step it came from.
    return st == ZI_ST_OK ? 0 : ZI_EC_ST_NO_MEMORY;
}

void scalarToBytes(const ScalarField& s, const std::uint64_t* element, std::uint8_t* out) {
    std::uint64_t plain[zi::ecp::kMaxFieldWords];
    zi::ecp::fieldOut(s.f, element, plain);
    // The length is fixed, so small values get leading zeros and `out` needs room for `s.bytes`.
    // For 66 bytes, i = 0 takes byte 65: word 8, shifted by 8.
    for (int i = 0; i < s.bytes; ++i) {
        const int byte = s.bytes - 1 - i;
        out[i] = static_cast<std::uint8_t>(plain[byte / 8] >> (8 * (byte % 8)));
    }
    zi_mem_wipe(plain, sizeof plain);
}

}  // namespace zi::ecc
