// Fuzz target: byte strings as library-A numbers for division, the modular inverse and the
// square root, checked against a small big-integer reference written here (32-bit limbs,
// shift-and-subtract division). Input: a control byte (bit 0 the word size, bits 1 to 3 the
// prime of the square root), a length byte, then the dividend and the divisor.

#include "base/fuzz/FuzzMemory.h"
#include "harness/FuzzSeeds.h"

#include "kernel/mpa/mpa_generic.h"
#include "kernel/mpa/mpa_sqrt.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using zel::fuzz::Seed;
using namespace zi::mpa;

// ---- the reference: non-negative integers as 32-bit limbs, least significant first -----------

using Ref = std::vector<std::uint32_t>;

void trim(Ref& a) {
    while (!a.empty() && a.back() == 0) a.pop_back();
}

int refCmp(const Ref& a, const Ref& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

Ref refAdd(const Ref& a, const Ref& b) {
    Ref out(std::max(a.size(), b.size()) + 1, 0);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        carry += static_cast<std::uint64_t>(i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0);
        out[i] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
    trim(out);
    return out;
}

Ref refMul(const Ref& a, const Ref& b) {
    Ref out(a.size() + b.size() + 1, 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < b.size(); ++j) {
            carry += static_cast<std::uint64_t>(a[i]) * b[j] + out[i + j];
            out[i + j] = static_cast<std::uint32_t>(carry);
            carry >>= 32;
        }
        for (std::size_t k = i + b.size(); carry != 0; ++k) {
            carry += out[k];
            out[k] = static_cast<std::uint32_t>(carry);
            carry >>= 32;
        }
    }
    trim(out);
    return out;
}

// a mod m by shift and subtract, one bit at a time, in place over m's length plus a word.
Ref refMod(const Ref& a, const Ref& m) {
    const std::size_t n = m.size() + 1;
    Ref rest(n, 0);
    for (std::size_t i = a.size() * 32; i-- > 0;) {
        std::uint32_t carry = (a[i / 32] >> (i % 32)) & 1;
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint32_t next = rest[k] >> 31;
            rest[k] = rest[k] << 1 | carry;
            carry = next;
        }
        // rest >= m: subtract (rest is below 2m, so once is enough).
        bool notBelow = rest[n - 1] != 0;
        if (!notBelow) {
            notBelow = true;
            for (std::size_t k = m.size(); k-- > 0;) {
                if (rest[k] != m[k]) {
                    notBelow = rest[k] > m[k];
                    break;
                }
            }
        }
        if (notBelow) {
            std::int64_t borrow = 0;
            for (std::size_t k = 0; k < n; ++k) {
                const std::int64_t d = static_cast<std::int64_t>(rest[k]) - (k < m.size() ? m[k] : 0) - borrow;
                borrow = d < 0 ? 1 : 0;
                rest[k] = static_cast<std::uint32_t>(d + (borrow << 32));
            }
        }
    }
    trim(rest);
    return rest;
}

template <class N>
Ref refOf(const N* a) {
    Ref out;
    for (std::int32_t i = 0; i < a->length; ++i) {
        for (std::size_t h = 0; h < sizeof(WordOf<N>) / 4; ++h) {
            out.push_back(static_cast<std::uint32_t>(static_cast<std::uint64_t>(a->words[i]) >> (32 * h)));
        }
    }
    trim(out);
    return out;
}

// Every produced value is normalised: at least one word, no zero top word above the first.
template <class N>
void requireNormalised(const N* produced) {
    if (produced->length < 1 || (produced->length > 1 && produced->words[produced->length - 1] == 0)) {
        zel::fuzz::fail("a result is not normalised");
    }
}

// The square roots' primes: each class (3 mod 4, 5 mod 8, 1 mod 8 with P-224's prime on the
// Lucas road), small and large.
const char* const kPrimes[8] = {
    "07",
    "0d",
    "11",
    "65",
    "010001",
    "1fffffffffffffff",
    "ffffffffffffffffffffffffffffffff000000000000000000000001",
    "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed",
};

std::vector<std::uint8_t> bytesOfHex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

template <class N>
void run(const std::uint8_t* data, std::size_t size, int primeIndex) {
    Z_MEM* mem = zel::fuzz::defaultMemory();
    const std::size_t split = data[0] % (size + 1);
    Scratch<N> a(mem), d(mem), q(mem), r(mem), p(mem), y(mem);
    if (split == 0 || split == size) return;
    if (fromBytes(data, static_cast<std::uint32_t>(split), a.get()) != 0) zel::fuzz::fail("from bytes");
    if (fromBytes(data + split, static_cast<std::uint32_t>(size - split), d.get()) != 0) zel::fuzz::fail("from bytes");
    const Ref ra = refOf(a.get()), rd = refOf(d.get());

    // Division: q d + r = a with r < d, or 262 for a zero divisor.
    const ZiStatus divided = divmod(a.get(), d.get(), q.get(), r.get());
    if (rd.empty()) {
        if (divided != ZI_MPA_ST_DIVIDE_BY_ZERO) zel::fuzz::fail("division by zero accepted");
    } else {
        if (divided != 0) zel::fuzz::fail("division failed");
        requireNormalised(q.get());
        requireNormalised(r.get());
        if (refCmp(refAdd(refMul(refOf(q.get()), rd), refOf(r.get())), ra) != 0) zel::fuzz::fail("q d + r != a");
        if (refCmp(refOf(r.get()), rd) >= 0) zel::fuzz::fail("r >= d");
    }

    // Inverse modulo d (made odd and above 1): a x = 1, or no inverse when gcd(a, d) != 1.
    d->words[0] |= 1;
    if (d->length == 1 && d->words[0] == 1) return;
    const Ref m = refOf(d.get());
    const ZiStatus inverted = modInv(a.get(), d.get(), y.get());
    if (inverted == 0) {
        requireNormalised(y.get());
        if (refCmp(refOf(y.get()), m) >= 0) zel::fuzz::fail("inverse not below the modulus");
        if (refCmp(refMod(refMul(ra, refOf(y.get())), m), Ref{1}) != 0) zel::fuzz::fail("a x != 1");
    } else if (inverted != ZI_MPA_ST_NO_INVERSE && inverted != ZI_MPA_ST_INVERSE_OF_MODULUS) {
        zel::fuzz::fail("inverse: unexpected status");
    } else {
        // No inverse: a common factor must exist; the reference gcd by remainders.
        Ref x = refMod(ra, m), z = m;
        while (!x.empty()) {
            Ref t = refMod(z, x);
            z = x;
            x = t;
        }
        if (refCmp(z, Ref{1}) == 0) zel::fuzz::fail("an inverse exists but was refused");
    }

    // Square root of a modulo the chosen prime, checked by squaring.
    const auto prime = bytesOfHex(kPrimes[primeIndex]);
    if (fromBytes(prime.data(), static_cast<std::uint32_t>(prime.size()), p.get()) != 0) zel::fuzz::fail("prime");
    const Ref rp = refOf(p.get());
    const ZiStatus rooted = sqrtMod(a.get(), p.get(), y.get());
    if (rooted == 0) {
        requireNormalised(y.get());
        if (refCmp(refMod(refMul(refOf(y.get()), refOf(y.get())), rp), refMod(ra, rp)) != 0) {
            zel::fuzz::fail("y^2 != a mod p");
        }
    } else if (rooted != ZI_MPA_ST_NOT_A_SQUARE) {
        zel::fuzz::fail("square root: unexpected status");
    } else if (prime.size() <= 8) {
        // A claimed non-residue modulo a small prime: no x below p squares to it.
        std::uint64_t small = 0;
        for (std::uint8_t b : prime) small = small << 8 | b;
        if (small < 2000) {
            const Ref target = refMod(ra, rp);
            const std::uint64_t g = target.empty() ? 0 : target[0];
            for (std::uint64_t x = 1; x < small; ++x) {
                if (x * x % small == g) zel::fuzz::fail("a square called a non-residue");
            }
        }
    }
}

std::vector<Seed> seeds() {
    return {zel::fuzz::hexSeed("0008ffffffffffffffff0000000000000001"),
            zel::fuzz::hexSeed("0d10010000000000000000000000000000000000000000000000000000000001ffffffff"),
            zel::fuzz::hexSeed("0c0304050607"), zel::fuzz::hexSeed("0204090a0b0c0d0e")};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3 || size > 300) return 0;
    const int control = data[0];
    const int primeIndex = (control >> 1) & 7;
    if ((control & 1) == 0) {
        run<Z_MPA_INT>(data + 1, size - 1, primeIndex);
    } else {
        run<Z_MPA_INT32>(data + 1, size - 1, primeIndex);
    }
    return 0;
}
