// Math library A against OpenSSL's BIGNUM on the same numbers: Montgomery multiplication
// modulo the 256- and 521-bit NIST primes ("mpa_mont_mul", set-up outside the loop, operands
// already in Montgomery form on both sides), the modular inverse modulo the same primes
// ("mpa_inverse" the generic one, "mpa_inverse_curve" the per-curve copy), and the division of
// an 8192-bit number by a 4096-bit one ("mpa_divmod").

#include "base/mem.h"
#include "kernel/mpa/mpa.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

// Compares big-number primitives of math library A with OpenSSL's BIGNUM. The operands come from
// seeded generators and the two primes below, and both sides of a pair use the same seeds, so they
// work on equal values. On the library side a small owner class creates the numbers and remembers
// the first failure; the OpenSSL side frees its objects by hand. Each benchmark prepares its
// inputs first, loops over the single operation while gathering its status, and marks the run as
// skipped if something failed.
const char* const kP256 = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";
const char* const kP521 =
    "01ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
    "ffffffffffffffffff";

// Turns each pair of digits into one byte, most significant first, so "01ff" gives 0x01, 0xff. A
// lone last digit would be ignored, which is why the 521-bit prime is written with a leading zero.
std::vector<std::uint8_t> bytesOfHex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Seeded random bytes, the same on both sides: `bytes` bytes with the top byte below `top`.
std::vector<std::uint8_t> randomBytes(std::size_t bytes, std::uint64_t seed, std::uint8_t top) {
    std::mt19937_64 rng(seed);
    std::vector<std::uint8_t> out(bytes);
    for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(rng());
    // Needs at least one byte and a nonzero top. With top 0x7f the first byte ends up between 0
    // and 0x7e; with top 1 it is always 0.
    out[0] = static_cast<std::uint8_t>(out[0] % top);
    return out;
}

// Every size other than 256 selects the 521-bit prime.
std::vector<std::uint8_t> primeOf(int bits) { return bytesOfHex(bits == 256 ? kP256 : kP521); }

// Operands below the prime: the prime's length with a smaller top byte.
std::vector<std::uint8_t> below(const std::vector<std::uint8_t>& prime, std::uint64_t seed) {
    // The 521-bit prime starts with 0x01, so a first byte of 0 puts the operand below it. The
    // 256-bit prime starts with 0xff, and a first byte of at most 0x7e does the same.
    return randomBytes(prime.size(), seed, prime[0] == 0x01 ? 1 : 0x7f);
}

// Numbers of library A over one memory object, freed at the end.
class Numbers {
public:
    Numbers() { ok = zi_mem_new_default(&mem) == 0; }
    // The numbers were initialised on the memory object, so they are released before it is
    // destroyed.
    ~Numbers() {
        for (Z_MPA_INT& n : values) zi_mpa_free(&n);
        zi_mem_destroy(mem);
    }
    // A copy would hold the same memory object and number storage, and both destructors would
    // release them.
    Numbers(const Numbers&) = delete;
    Numbers& operator=(const Numbers&) = delete;
    // Appends a number and loads it from big-endian bytes; an empty vector leaves it just
    // initialised, ready to receive a result. The pointer stays valid as long as this object
    // lives. After a failure ok remains false and later loads are skipped, so callers check it
    // once after making all their numbers.
    Z_MPA_INT* make(const std::vector<std::uint8_t>& bytes) {
        Z_MPA_INT* n = &values.emplace_back();
        zi_mpa_init(mem, n);
        if (!bytes.empty())
            ok = ok && zi_mpa_from_bytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()), n) == 0;
        return n;
    }

    Z_MEM* mem = nullptr;
    bool ok = false;

private:
    std::deque<Z_MPA_INT> values;  // the numbers stay where they are as more are made
};

void oursMontMul(benchmark::State& state) {
    const auto prime = primeOf(static_cast<int>(state.range(0)));
    Numbers n;
    Z_MPA_INT* p = n.make(prime);
    Z_MPA_INT* a = n.make(below(prime, 1));
    Z_MPA_INT* b = n.make(below(prime, 2));
    Z_MPA_INT* am = n.make({});
    Z_MPA_INT* bm = n.make({});
    Z_MPA_INT* r = n.make({});
    // Montgomery reduction needs the negated inverse of the modulus modulo the word size. It
    // depends only on the prime, so it is computed once.
    std::uint64_t nInv = 0;
    bool ok =
        n.ok && zi_mpa_mont_neg_inv(p, &nInv) == 0 && zi_mpa_to_mont(a, p, am) == 0 && zi_mpa_to_mont(b, p, bm) == 0;
    if (ok) {
        for (auto _ : state) {
            // Both inputs carry the Montgomery factor and so does the product, which is never
            // converted back because only the multiplication is timed.
            ok &= zi_mpa_mont_mul(am, bm, p, nInv, r) == 0;
            benchmark::DoNotOptimize(r->words);
        }
    }
    if (!ok) state.SkipWithError("library A failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void opensslMontMul(benchmark::State& state) {
    const auto prime = primeOf(static_cast<int>(state.range(0)));
    // Seeds 1 and 2 match those in oursMontMul, so both sides multiply the same two numbers.
    const auto aBytes = below(prime, 1), bBytes = below(prime, 2);
    BN_CTX* ctx = BN_CTX_new();
    BN_MONT_CTX* mont = BN_MONT_CTX_new();
    BIGNUM* p = BN_bin2bn(prime.data(), static_cast<int>(prime.size()), nullptr);
    BIGNUM* a = BN_bin2bn(aBytes.data(), static_cast<int>(aBytes.size()), nullptr);
    BIGNUM* b = BN_bin2bn(bBytes.data(), static_cast<int>(bBytes.size()), nullptr);
    BIGNUM* am = BN_new();
    BIGNUM* bm = BN_new();
    BIGNUM* r = BN_new();
    bool ok = BN_MONT_CTX_set(mont, p, ctx) == 1 && BN_to_montgomery(am, a, mont, ctx) == 1 &&
              BN_to_montgomery(bm, b, mont, ctx) == 1;
    if (ok) {
        for (auto _ : state) {
            ok &= BN_mod_mul_montgomery(r, am, bm, mont, ctx) == 1;
            benchmark::DoNotOptimize(r);
        }
    }
    if (!ok) state.SkipWithError("OpenSSL failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    for (BIGNUM* x : {p, a, b, am, bm, r}) BN_free(x);
    BN_MONT_CTX_free(mont);
    BN_CTX_free(ctx);
}

void oursInverse(benchmark::State& state, bool perCurve) {
    const int bits = static_cast<int>(state.range(0));
    const auto prime = primeOf(bits);
    Numbers n;
    Z_MPA_INT* p = n.make(prime);
    Z_MPA_INT* a = n.make(below(prime, 3));
    Z_MPA_INT* r = n.make({});
    // The choice is made once, before the loop. The per-curve functions are tied to their primes,
    // so this must agree with primeOf.
    auto inverse = !perCurve ? zi_mpa_mod_inv : bits == 256 ? zi_mpa_mod_inv_p256 : zi_mpa_mod_inv_p521;
    bool ok = n.ok;
    if (ok) {
        for (auto _ : state) {
            ok &= inverse(a, p, r) == 0;
            benchmark::DoNotOptimize(r->words);
        }
    }
    if (!ok) state.SkipWithError("library A failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void opensslInverse(benchmark::State& state) {
    const auto prime = primeOf(static_cast<int>(state.range(0)));
    const auto aBytes = below(prime, 3);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* p = BN_bin2bn(prime.data(), static_cast<int>(prime.size()), nullptr);
    BIGNUM* a = BN_bin2bn(aBytes.data(), static_cast<int>(aBytes.size()), nullptr);
    BIGNUM* r = BN_new();
    bool ok = ctx != nullptr && r != nullptr;
    if (ok) {
        for (auto _ : state) {
            // BN_mod_inverse returns null on failure and otherwise the result it was given;
            // passing r avoids a new BIGNUM per iteration.
            ok &= BN_mod_inverse(r, a, p, ctx) != nullptr;
            benchmark::DoNotOptimize(r);
        }
    }
    if (!ok) state.SkipWithError("OpenSSL failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    for (BIGNUM* x : {p, a, r}) BN_free(x);
    BN_CTX_free(ctx);
}

constexpr std::size_t kDivisorBytes = 512;  // 4096 bits

void oursDivmod(benchmark::State& state) {
    Numbers n;
    // The dividend has 2 * 512 = 1024 bytes, or 8192 bits, and the divisor half of that, so the
    // quotient is about as long as the divisor.
    Z_MPA_INT* a = n.make(randomBytes(2 * kDivisorBytes, 4, 0xff));
    Z_MPA_INT* d = n.make(randomBytes(kDivisorBytes, 5, 0xff));
    Z_MPA_INT* q = n.make({});
    Z_MPA_INT* r = n.make({});
    bool ok = n.ok;
    if (ok) {
        for (auto _ : state) {
            ok &= zi_mpa_divmod(a, d, q, r) == 0;
            benchmark::DoNotOptimize(r->words);
        }
    }
    if (!ok) state.SkipWithError("library A failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void opensslDivmod(benchmark::State& state) {
    const auto aBytes = randomBytes(2 * kDivisorBytes, 4, 0xff), dBytes = randomBytes(kDivisorBytes, 5, 0xff);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* a = BN_bin2bn(aBytes.data(), static_cast<int>(aBytes.size()), nullptr);
    BIGNUM* d = BN_bin2bn(dBytes.data(), static_cast<int>(dBytes.size()), nullptr);
    BIGNUM* q = BN_new();
    BIGNUM* r = BN_new();
    bool ok = ctx != nullptr && q != nullptr && r != nullptr;
    if (ok) {
        for (auto _ : state) {
            // BN_div takes the quotient and remainder first and the operands after them, the
            // reverse of zi_mpa_divmod.
            ok &= BN_div(q, r, a, d, ctx) == 1;
            benchmark::DoNotOptimize(r);
        }
    }
    if (!ok) state.SkipWithError("OpenSSL failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    for (BIGNUM* x : {a, d, q, r}) BN_free(x);
    BN_CTX_free(ctx);
}

}  // namespace

BENCHMARK(oursMontMul)->Name("mpa_mont_mul/ours")->Arg(256)->Arg(521);
BENCHMARK(opensslMontMul)->Name("mpa_mont_mul/openssl")->Arg(256)->Arg(521);
// The captured flag selects the generic inverse here and the per-curve one in the later
// registration.
BENCHMARK_CAPTURE(oursInverse, generic, false)->Name("mpa_inverse/ours")->Arg(256)->Arg(521);
BENCHMARK(opensslInverse)->Name("mpa_inverse/openssl")->Arg(256)->Arg(521);
BENCHMARK_CAPTURE(oursInverse, curve, true)->Name("mpa_inverse_curve/ours")->Arg(256)->Arg(521);
// The same OpenSSL function is registered again so that the per-curve variant has a partner under
// its own name.
BENCHMARK(opensslInverse)->Name("mpa_inverse_curve/openssl")->Arg(256)->Arg(521);
BENCHMARK(oursDivmod)->Name("mpa_divmod/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(opensslDivmod)->Name("mpa_divmod/openssl")->Unit(benchmark::kMicrosecond);
