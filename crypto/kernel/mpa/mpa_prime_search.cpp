// The search for a prime from a seed: the candidate is made of the seed, the 500 odd numbers
// from it are sieved with every odd prime below 64515 (found segment by segment with the 53
// odd primes up to 251), and the survivors go through the gcd filter and the probable-prime
// test in increasing order.

#include "kernel/mpa/mpa_prime.h"

#include "base/mem.h"

#include <array>
#include <cstring>

using namespace zi::mpa;

namespace {

using Num = Scratch<Z_MPA_INT>;

constexpr std::array<std::uint8_t, ZI_PRIME_TABLE_COUNT> kTablePrimes = {
    3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,  61,  67,
    71,  73,  79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157,
    163, 167, 173, 179, 181, 191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251};

// The odd numbers x, x + 2, ... tried from one candidate.
constexpr int kWindow = 500;
// Segments of the small-prime sieve: [3, 515), [515, 1027), ... up to 64515.
constexpr std::uint32_t kFirstSegment = 3;
constexpr int kSegments = 126;
// The first segment starts every prime but 3 at its own position.
constexpr std::uint8_t kFirstSegmentPhase = 3;

// Buffers owned by scope, zero-filled before they go back.
class Buffer {
public:
    Buffer(Z_MEM* mem, std::uint32_t size) : m_block(mem, ZiMemBlock::Contents::Secret) {
        if (m_block.allocate(size) == ZI_ST_OK) {
            m_bytes = m_block.get<std::uint8_t>();
            std::memset(m_bytes, 0, size);
        }
    }
    std::uint8_t* get() { return m_bytes; }

private:
    ZiMemBlock m_block;
    std::uint8_t* m_bytes = nullptr;
};

// Marks index i of the window for each x + 2i divisible by g.
ZiStatus sieveWith(std::uint64_t g, const Z_MPA_INT* x, std::uint8_t* window) {
    std::uint64_t r = 0;
    if (ZiStatus rc = modWord(x, g, &r)) return rc;
    std::uint64_t first = 0;
    if (r == 0) first = 0;
    else if ((r & 1) != 0) first = (g - r) / 2;
    else first = g - r / 2;
    for (std::uint64_t i = first; i < static_cast<std::uint64_t>(kWindow); i += g) window[i] = 1;
    return ZI_ST_OK;
}

ZiStatus candidateFromSeed(int inputForm, const std::uint8_t* seed, std::uint32_t seedLength, int bits, int secondBit,
                           Z_MPA_INT* x) {
    const auto bytes = static_cast<std::uint32_t>((bits + 7) / 8);
    if (inputForm == ZI_PRIME_SEED_UNITS) {
        if (ZiStatus rc = zi_seed_to_mpa_units(seed, seedLength, bits, x)) return rc;
    } else {
        if (seedLength < bytes) return ZI_MPA_ST_BUFFER_TOO_SMALL;
        if (ZiStatus rc = fromBytes(seed, bytes, x)) return rc;
    }
    if (secondBit == 1 && bits >= 2) {
        if (ZiStatus rc = setBit(bits - 2, x)) return rc;
    }
    if (ZiStatus rc = setBit(bits - 1, x)) return rc;
    const int limit = static_cast<int>(8 * bytes + 8);
    const int top = numBits(x);
    for (int bit = bits; bit < (top < limit ? top : limit); ++bit) clearBit(bit, x);
    return setBit(0, x);
}

}  // namespace

ZiStatus zi_prime_sieve_segment(int count, std::uint32_t start, std::uint32_t end, std::uint8_t* state,
                                std::uint8_t* sieve) {
    if (count < 0 || count > ZI_PRIME_TABLE_COUNT || end < start || end - start > ZI_PRIME_SEGMENT) {
        return ZI_MPA_ST_OUT_OF_RANGE;
    }
    // Position j stands for start + j (start odd): the odd positions are the even numbers.
    for (int j = 0; j < ZI_PRIME_SEGMENT; ++j) sieve[j] = static_cast<std::uint8_t>(j & 1);
    for (int i = 0; i < count; ++i) {
        const int a = kTablePrimes[static_cast<std::size_t>(i)];
        int j = state[i] == 0 ? 0 : a - state[i];
        for (; j < ZI_PRIME_SEGMENT; j += a) sieve[j] = 1;
        state[i] = static_cast<std::uint8_t>(j == ZI_PRIME_SEGMENT ? 0 : a - (j - ZI_PRIME_SEGMENT));
    }
    // The table primes are themselves marked in the first segment: they are prime.
    if (start == kFirstSegment) {
        for (int i = 0; i < count; ++i) sieve[kTablePrimes[static_cast<std::size_t>(i)] - kFirstSegment] = 0;
    }
    return ZI_ST_OK;
}

ZiStatus zi_seed_to_mpa_units(const std::uint8_t* seed, std::uint32_t seedLength, int bits, Z_MPA_INT* out) {
    if (bits <= 0) return ZI_MPA_ST_OUT_OF_RANGE;
    const auto units = static_cast<std::uint32_t>((bits + 15) / 16);
    const int spare = bits % 16;
    const bool shortTop = spare >= 1 && spare <= 8;
    // The short top unit reads one byte only.
    if (seedLength < 2 * units - (shortTop ? 1 : 0)) return ZI_MPA_ST_BUFFER_TOO_SMALL;
    const auto words = static_cast<std::int32_t>((units + 3) / 4);
    if (ZiStatus rc = grow(words, out)) return ZI_MPA_ST_PRIME_NO_MEMORY;
    for (std::int32_t i = 0; i < words; ++i) out->words[i] = 0;
    for (std::uint32_t i = 0; i < units; ++i) {
        const bool top = i == units - 1;
        const std::uint64_t high = seed[2 * i];
        const std::uint64_t low = top && shortTop ? 0 : seed[2 * i + 1];
        out->words[i / 4] |= ((high << 8) | low) << (16 * (i % 4));
    }
    out->length = words;
    normalize(words - 1, out);
    return ZI_ST_OK;
}

ZiStatus zi_prime_search(int subtractOne, int secondBit, int inputForm, const std::uint8_t* seed,
                         std::uint32_t seedLength, int bits, const Z_MPA_INT* e, Z_MPA_INT* candidate,
                         Z_CANCEL_CB* callback) {
    if (bits < 2) return ZI_MPA_ST_OUT_OF_RANGE;
    Z_MEM* mem = candidate->memory;
    Buffer window(mem, kWindow), sieve(mem, ZI_PRIME_SEGMENT), state(mem, ZI_PRIME_TABLE_COUNT);
    if (window.get() == nullptr || sieve.get() == nullptr || state.get() == nullptr) return ZI_MPA_ST_PRIME_NO_MEMORY;
    Num x(mem), t(mem), g(mem);
    if (ZiStatus rc = candidateFromSeed(inputForm, seed, seedLength, bits, secondBit, x.get())) return rc;

    std::memset(state.get(), kFirstSegmentPhase, ZI_PRIME_TABLE_COUNT);
    state.get()[0] = 0;
    for (int s = 0; s < kSegments; ++s) {
        const std::uint32_t start = kFirstSegment + static_cast<std::uint32_t>(s) * ZI_PRIME_SEGMENT;
        if (ZiStatus rc =
                zi_prime_sieve_segment(ZI_PRIME_TABLE_COUNT, start, start + ZI_PRIME_SEGMENT, state.get(), sieve.get())) {
            return rc;
        }
        for (int j = 0; j < ZI_PRIME_SEGMENT; j += 2) {
            if (sieve.get()[j] != 0) continue;
            if (ZiStatus rc = sieveWith(start + static_cast<std::uint32_t>(j), x.get(), window.get())) return rc;
        }
    }

    std::int64_t at = 0;  // x's offset from the first candidate, in steps of 2
    for (int i = 0; i < kWindow; ++i) {
        if (window.get()[i] != 0) continue;
        if (ZiStatus rc = addWord(static_cast<std::uint64_t>(2 * (i - at)), x.get())) return rc;
        at = i;
        if (ZiStatus rc = copy(x.get(), t.get())) return rc;
        if (subtractOne == 1) {
            if (ZiStatus rc = subWord(std::uint64_t{1}, t.get())) return rc;
        }
        if (ZiStatus rc = gcd(t.get(), e, g.get())) return rc;
        if (!isOne(g.get())) continue;
        int prime = 0;
        if (ZiStatus rc = zi_mpa_is_probable_prime(x.get(), &prime, callback)) return rc;
        if (prime != 0) return copy(x.get(), candidate);
    }
    return ZI_MPA_ST_NO_PRIME_IN_WINDOW;
}
