// Probable primes on library-A numbers: the exponentiation through library B, Miller-Rabin
// with candidate-seeded bases, the Lucas test with P = 1, the Jacobi symbol, the perfect-square
// test the Lucas parameter search needs, and numbers below a bound from a seed generator.

#include "kernel/mpa/mpa_prime.h"

#include "base/mem.h"
#include "kernel/md/md_methods.h"
#include "kernel/mpb/mpb_mod.h"
#include "kernel/rand/seedgen.h"

#include <cstring>

namespace zi::mpa {

// One draw is reduced modulo p and not repeated, so a call takes a fixed number of bytes for a
// given size of p. A p of 70 bits takes 4 * 3 = 12 bytes. p must be nonzero, which
// zi_mpa_random_below checks for its callers.
template <class N>
ZiStatus randomBelow(Z_SEEDGEN* random, const N* p, N* out) {
    using W = WordOf<N>;
    const std::uint32_t bytes = 4 * ((static_cast<std::uint32_t>(numBits(p)) + 31) / 32);
    ZiMemBlock block(p->memory, ZiMemBlock::Contents::Secret);
    if (block.allocate(bytes)) return ZI_MPA_ST_NO_MEMORY;
    auto* drawn = block.get<std::uint8_t>();
    if (ZiStatus rc = zi_seedgen_output(random, drawn, bytes)) return rc;
    const auto words = static_cast<std::int32_t>((bytes + sizeof(W) - 1) / sizeof(W));
    Scratch<N> value(p->memory);
    if (ZiStatus rc = grow(words, value.get())) return rc;
    // The bytes are ORed in, and the top word may be filled only in part: 12 bytes leave the upper
    // half of the second 8-byte word unwritten.
    for (std::int32_t i = 0; i < words; ++i) value->words[i] = 0;
    for (std::uint32_t k = 0; k < bytes; ++k) {
        // Shifts place the bytes little-endian whatever the host's order. The inner cast widens
        // the byte first, since a shift of up to 56 would not fit an int.
        value->words[k / sizeof(W)] |= static_cast<W>(static_cast<W>(drawn[k]) << (8 * (k % sizeof(W))));
    }
    normalize(words - 1, value.get());
    return mod(value.get(), p, out);
}

template ZiStatus randomBelow<Z_MPA_INT>(Z_SEEDGEN*, const Z_MPA_INT*, Z_MPA_INT*);
template ZiStatus randomBelow<Z_MPA_INT32>(Z_SEEDGEN*, const Z_MPA_INT32*, Z_MPA_INT32*);

}  // namespace zi::mpa

using namespace zi::mpa;

namespace {

using Num = Scratch<Z_MPA_INT>;

// The Jacobi symbol polls the callback this often.
constexpr int kJacobiPollSteps = 32;
// Lucas parameters D tried at most: a number that is not a square meets a fitting D within a
// few dozen, so running past this means the candidate is not one the search can serve.
constexpr int kMaxLucasD = 1 << 20;

// n becomes a library-B copy of a's words (in n's own buffer).
[[nodiscard]] ZiStatus copyToMpb(const Z_MPA_INT* a, Z_MPB_CTX* ctx, Z_MPB_INT* n) {
    // Room must exist before the copy, which writes straight into n's buffer.
    if (ZiStatus rc = zi_mpb_grow(n, a->length, 0, ctx)) return rc;
    std::memcpy(n->words, a->words, static_cast<std::size_t>(a->length) * sizeof(std::uint64_t));
    n->used = a->length;
    n->sign = 0;
    zi_mpb_normalise(n);
    return ZI_ST_OK;
}

// 1 when the poll asks to stop. While the record's re-entrancy word holds its argument it is
// pointed at the record for the call, so a callback that runs a primality test itself is not
// polled again from inside it.
int pollOnce(Z_CANCEL_CB* callback) {
    if (callback == nullptr || callback->function == nullptr) return 0;
    // A record whose reentry does not equal its argument on entry is not polled; that is also how
    // a nested call recognises itself.
    if (callback->reentry != callback->argument) return 0;
    callback->reentry = callback;
    const int stop = callback->function(callback->argument) != 0 ? 1 : 0;
    callback->reentry = callback->argument;
    return stop;
}

// D's value modulo the candidate: |D| for D > 0, candidate - (|D| mod candidate) otherwise.
ZiStatus lucasD(std::int64_t d, const Z_MPA_INT* n, Z_MPA_INT* out) {
    // The search in zi_mpa_lucas_test keeps |d| near 2^21 at most, so the negation cannot
    // overflow.
    const auto magnitude = static_cast<std::uint64_t>(d < 0 ? -d : d);
    if (ZiStatus rc = setWord(magnitude, out)) return rc;
    if (ZiStatus rc = mod(out, n, out)) return rc;
    // A zero residue has to stay 0, because n - 0 would give n, which is not reduced. For n = 11
    // and D = -7 the last line gives 11 - 7 = 4.
    if (d > 0 || isZero(out)) return ZI_ST_OK;
    return sub(n, out, out);
}

}  // namespace

// The inputs are copied into library-B numbers before result is written, so result may be the same
// record as one of them. Library-B failures are folded into two codes, one for the preparation and
// one for the exponentiation itself.
ZiStatus zi_mpa_mod_exp(const Z_MPA_INT* base, const Z_MPA_INT* exponent, const Z_MPA_INT* modulus,
                        Z_MPA_INT* result) {
    Z_MEM* mem = modulus->memory;
    ZEL::Scoped<Z_MPB_CTX> ctx(mem);
    ZEL::Scoped<Z_MPB_INT> b(mem), e(mem), m(mem), r(mem);
    if (copyToMpb(base, ctx, b) || copyToMpb(exponent, ctx, e) || copyToMpb(modulus, ctx, m)) {
        return ZI_MPA_ST_EXP_SETUP;
    }
    ZEL::Scoped<Z_MPB_MODULUS> record(mem);
    if (zi_mpb_modulus_set(record, m, ctx) != ZI_ST_OK) return ZI_MPA_ST_EXP_SETUP;
    if (zi_mpb_mont_exp(r, b, e, record, ctx) != ZI_ST_OK) return ZI_MPA_ST_EXP_FAILED;
    const Z_MPB_INT* v = r.get();
    // Library B's zero has no words, while a library-A zero needs one zero word; copying the
    // length would produce an empty record.
    if (v->used == 0) return setWord(std::uint64_t{0}, result);
    if (ZiStatus grown = grow(v->used, result)) return grown;
    std::memcpy(result->words, v->words, static_cast<std::size_t>(v->used) * sizeof(std::uint64_t));
    result->length = v->used;
    normalize(v->used - 1, result);
    return ZI_ST_OK;
}

// A candidate of 1535 bits gets 8 rounds, one of 1536 bits gets 6.
int zi_mpa_prime_rounds(int bits) {
    return bits < ZI_MPA_LARGE_CANDIDATE_BITS ? ZI_MPA_ROUNDS_SMALL : ZI_MPA_ROUNDS_LARGE;
}

ZiStatus zi_mpa_is_probable_prime(const Z_MPA_INT* candidate, int* result, Z_CANCEL_CB* callback) {
    *result = 0;
    if (ZiStatus rc = zi_mpa_miller_rabin(zi_mpa_prime_rounds(numBits(candidate)), candidate, result, callback)) {
        return rc;
    }
    if (*result == 0) return ZI_ST_OK;
    // Runs only for numbers that passed Miller-Rabin, and clears *result before it starts, so a
    // final 1 means both tests agreed.
    return zi_mpa_lucas_test(candidate, result, callback);
}

// Writes candidate - 1 as 2^k q with q odd, then checks b^q and its repeated squares for random
// bases b. The candidate must have at least one word. *result follows the last finished round, so
// it counts only together with ZI_ST_OK.
ZiStatus zi_mpa_miller_rabin(int rounds, const Z_MPA_INT* candidate, int* result, Z_CANCEL_CB* callback) {
    *result = 0;
    if (pollOnce(callback)) return ZI_MPA_ST_CANCELLED;
    const std::uint64_t low = candidate->words[0];
    if (candidate->length == 1 && low == 2) {
        *result = 1;
        return ZI_ST_OK;
    }
    // 1 has no 2^k q form to test, and would loop for ever below.
    if ((low & 1) == 0 || isOne(candidate)) return ZI_ST_OK;

    Z_MEM* mem = candidate->memory;
    Num minusOne(mem), q(mem), b(mem), y(mem), next(mem), two(mem);
    if (ZiStatus rc = copy(candidate, minusOne.get())) return rc;
    // The candidate is odd and above 1, so this is even and nonzero, and the search for its lowest
    // set bit ends. For 13 it is 12, giving k = 2 and q = 3.
    if (ZiStatus rc = subWord(std::uint64_t{1}, minusOne.get())) return rc;
    int k = 0;
    while (testBit(k, minusOne.get()) == 0) ++k;
    if (ZiStatus rc = copy(minusOne.get(), q.get())) return rc;
    rshift(k, q.get());
    if (ZiStatus rc = setWord(std::uint64_t{2}, two.get())) return rc;

    // The bases depend on the candidate alone: the generator is seeded with its w lowest bytes.
    Z_SEEDGEN* generator = nullptr;
    // Set up before the generator exists and bound by reference, so it covers the returns below;
    // the free function accepts the null left by a failed init.
    const ZEL::ScopeExit releaseGenerator([&generator] { zi_md5_seedgen_free(generator); });
    if (ZiStatus rc = zi_md5_seedgen_init(&generator, mem)) return rc;
    const auto w = static_cast<std::uint32_t>(candidate->length);
    if (ZiStatus rc = zi_seedgen_seed(generator, reinterpret_cast<const std::uint8_t*>(candidate->words), w)) {
        return rc;
    }
    const int bits = numBits(candidate);
    const std::int32_t words = candidate->length;
    for (int round = 0; round < rounds; ++round) {
        bool drawn = false;
        // Draws are repeated until one lands in 2 .. candidate - 1. Running out of tries is an
        // error, not a verdict on the candidate.
        for (int draw = 0; draw < ZI_MPA_MAX_DRAWS && !drawn; ++draw) {
            if (ZiStatus rc = grow(words, b.get())) return rc;
            const auto size = static_cast<std::uint32_t>(words) * sizeof(std::uint64_t);
            if (ZiStatus rc = zi_seedgen_output(generator, reinterpret_cast<std::uint8_t*>(b->words), size)) {
                return rc;
            }
            // Must precede the clearing, since clearBit ignores bits beyond length.
            b->length = words;
            // Trims the draw to the candidate's bit length, which makes a fitting base far
            // likelier: for 1000 bits in 16 words, bits 1000 to 1023 go.
            for (int bit = bits; bit < words * 64; ++bit) clearBit(bit, b.get());
            // Still needed when the candidate fills its top word, because then the loop above does
            // not run.
            normalize(words - 1, b.get());
            drawn = cmp(b.get(), two.get()) >= 0 && cmp(b.get(), minusOne.get()) <= 0;
        }
        if (!drawn) return ZI_MPA_ST_EXP_FAILED;
        if (ZiStatus rc = zi_mpa_mod_exp(b.get(), q.get(), candidate, y.get())) return rc;
        int verdict = 0;
        // Here y is b^(q 2^c). For 13 and b = 2, y is 8, then 64 mod 13 = 12 = -1, and the round
        // passes. If -1 does not turn up within k steps, the verdict stays 0.
        for (int c = 0; c < k; ++c) {
            if (isOne(y.get())) {
                // A 1 at the start passes. A 1 reached by squaring comes from a root of 1 that is
                // neither 1 nor -1, which a prime modulus does not have.
                verdict = c == 0 ? 1 : 0;
                break;
            }
            if (cmp(y.get(), minusOne.get()) == 0) {
                verdict = 1;
                break;
            }
            if (ZiStatus rc = modMul(y.get(), y.get(), candidate, next.get())) return rc;
            if (ZiStatus rc = copy(next.get(), y.get())) return rc;
        }
        *result = verdict;
        // One failed base proves the number composite, so further rounds add nothing.
        if (verdict == 0) break;
    }
    return ZI_ST_OK;
}

ZiStatus zi_mpa_is_square(const Z_MPA_INT* a, int* result) {
    *result = 0;
    Z_MEM* mem = a->memory;
    // Zero has to leave here: the iteration below would fall 2, 1, 0 and then divide by 0.
    if (isZero(a) || isOne(a)) {
        *result = 1;
        return ZI_ST_OK;
    }
    // Newton from above: x = 2^ceil(bits / 2) >= sqrt(a), then x = (x + a / x) / 2 while it falls.
    Num x(mem), quotient(mem), rest(mem), next(mem);
    if (ZiStatus rc = setPow2((numBits(a) + 1) / 2, x.get())) return rc;
    for (;;) {
        if (ZiStatus rc = divmod(a, x.get(), quotient.get(), rest.get())) return rc;
        if (ZiStatus rc = add(x.get(), quotient.get(), next.get())) return rc;
        rshift(1, next.get());
        // The next value may rise again and not just repeat. For 35, x goes 8, 6, 5 and then 6
        // comes up, so it stops at 5, and 25 differs from 35. For 36 it stops at 6, and 36
        // matches.
        if (cmp(next.get(), x.get()) >= 0) break;
        if (ZiStatus rc = copy(next.get(), x.get())) return rc;
    }
    if (ZiStatus rc = square(x.get(), next.get())) return rc;
    *result = cmp(next.get(), a) == 0 ? 1 : 0;
    return ZI_ST_OK;
}

// Computes U(n+1) modulo the candidate n by doubling along the bits of n + 1, and accepts when it
// is 0. For n = 7, D = 5 fits, and (U, V) goes (1, 1), (1, 3), (3, 0), with U = 0 after the last
// doubling.
ZiStatus zi_mpa_lucas_test(const Z_MPA_INT* candidate, int* result, Z_CANCEL_CB* callback) {
    *result = 0;
    if (pollOnce(callback)) return ZI_MPA_ST_CANCELLED;
    if (candidate->length == 1 && candidate->words[0] == 2) {
        *result = 1;
        return ZI_ST_OK;
    }
    if ((candidate->words[0] & 1) == 0 || isOne(candidate)) return ZI_ST_OK;
    // No D has (D / n) = -1 for a perfect square n: the search below would never end.
    int square = 0;
    if (ZiStatus rc = zi_mpa_is_square(candidate, &square)) return rc;
    if (square != 0) return ZI_ST_OK;

    Z_MEM* mem = candidate->memory;
    Num d(mem), u(mem), v(mem), half(mem), k(mem), t(mem), nu(mem), nv(mem);
    // D = 5, -7, 9, -11, ...: the first with (D / n) = -1.
    std::int64_t value = 5;
    for (int tried = 0;; ++tried) {
        if (tried == kMaxLucasD) return ZI_MPA_ST_LUCAS_DEGENERATE;
        if (ZiStatus rc = lucasD(value, candidate, d.get())) return rc;
        int symbol = 0;
        if (ZiStatus rc = zi_mpa_jacobi(&symbol, d.get(), candidate, callback)) return rc;
        // A symbol of 0 also moves on to the next D. For n = 5, D = 5 gives 0, and then -7, which
        // is 3 modulo 5, gives -1.
        if (symbol == -1) break;
        value = value > 0 ? -(value + 2) : -value + 2;
    }
    if (ZiStatus rc = copy(candidate, half.get())) return rc;
    if (ZiStatus rc = addWord(std::uint64_t{1}, half.get())) return rc;
    // Taken before the shift below. Halved, n + 1 becomes the inverse of 2 modulo n: for 7 it is
    // 4, and 2 * 4 = 8 = 1.
    if (ZiStatus rc = copy(half.get(), k.get())) return rc;  // n + 1
    rshift(1, half.get());
    if (ZiStatus rc = setWord(std::uint64_t{1}, u.get())) return rc;
    if (ZiStatus rc = setWord(std::uint64_t{1}, v.get())) return rc;
    // U = V = 1 already stands for the top bit of n + 1, so the loop starts one below it.
    for (int bit = numBits(k.get()) - 2; bit >= 0; --bit) {
        // U, V = U V, (V^2 + D U^2) / 2
        if (ZiStatus rc = modMul(u.get(), v.get(), candidate, nu.get())) return rc;
        if (ZiStatus rc = modMul(u.get(), u.get(), candidate, t.get())) return rc;
        if (ZiStatus rc = modMul(t.get(), d.get(), candidate, t.get())) return rc;
        if (ZiStatus rc = modMul(v.get(), v.get(), candidate, nv.get())) return rc;
        if (ZiStatus rc = modAdd(nv.get(), t.get(), candidate, nv.get())) return rc;
        // Multiplying by the inverse of 2 halves modulo n even when the sum is odd.
        if (ZiStatus rc = modMul(nv.get(), half.get(), candidate, v.get())) return rc;
        // The new U waits in nu until here because the V formula still needs the old one; the
        // odd-bit step below does the same.
        if (ZiStatus rc = copy(nu.get(), u.get())) return rc;
        if (testBit(bit, k.get()) == 0) continue;
        // U, V = (U + V) / 2, (V + D U) / 2
        if (ZiStatus rc = modAdd(u.get(), v.get(), candidate, nu.get())) return rc;
        if (ZiStatus rc = modMul(nu.get(), half.get(), candidate, nu.get())) return rc;
        if (ZiStatus rc = modMul(d.get(), u.get(), candidate, t.get())) return rc;
        if (ZiStatus rc = modAdd(v.get(), t.get(), candidate, nv.get())) return rc;
        if (ZiStatus rc = modMul(nv.get(), half.get(), candidate, v.get())) return rc;
        if (ZiStatus rc = copy(nu.get(), u.get())) return rc;
    }
    *result = isZero(u.get()) ? 1 : 0;
    return ZI_ST_OK;
}

// Works on copies and collects the sign in *result, which is final only with ZI_ST_OK. n must be
// odd. For (5 / 7) the pair goes (5, 7), (2, 5), (0, 1), and the factor 2 over 5 flips the sign to
// -1.
ZiStatus zi_mpa_jacobi(int* result, const Z_MPA_INT* a, const Z_MPA_INT* n, const Z_CANCEL_CB* callback) {
    *result = 1;
    Z_MEM* mem = n->memory;
    Num x(mem), y(mem), r(mem);
    if (ZiStatus rc = copy(a, x.get())) return rc;
    if (ZiStatus rc = copy(n, y.get())) return rc;
    for (int step = 1;; ++step) {
        if (step % kJacobiPollSteps == 0 && zi_cancel_cb_poll(callback)) return ZI_MPA_ST_CANCELLED;
        // Must come before the zero check: the pair (0, 1) means the symbol is settled, while 0
        // over a larger number means a common factor and gives 0.
        if (isOne(x.get()) || isOne(y.get())) return ZI_ST_OK;
        if (isZero(x.get())) {
            *result = 0;
            return ZI_ST_OK;
        }
        int twos = 0;
        while (testBit(twos, x.get()) == 0) ++twos;
        rshift(twos, x.get());
        const std::uint64_t n8 = y->words[0] & 7;
        // (2 / y) is -1 when y is 3 or 5 modulo 8, and an even number of twos cancels out.
        if ((twos & 1) != 0 && (n8 == 3 || n8 == 5)) *result = -*result;
        // Quadratic reciprocity: swapping two odd numbers changes the sign when both are 3 modulo
        // 4.
        if ((x->words[0] & 3) == 3 && (y->words[0] & 3) == 3) *result = -*result;
        if (ZiStatus rc = mod(y.get(), x.get(), r.get())) return rc;
        // x is odd after the shift, so the new lower number stays odd, as the next step requires.
        if (ZiStatus rc = copy(x.get(), y.get())) return rc;
        if (ZiStatus rc = copy(r.get(), x.get())) return rc;
    }
}

ZiStatus zi_mpa_random_below(Z_SEEDGEN* generator, Z_MPA_INT* out, const Z_MPA_INT* n) {
    // Checked first because the reduction would divide by n.
    if (isZero(n)) return ZI_MPA_ST_ZERO_BOUND;
    return randomBelow(generator, n, out);
}

// On failure *generator is null, so zi_md5_seedgen_free may be called whatever the outcome.
ZiStatus zi_md5_seedgen_init(Z_SEEDGEN** generator, Z_MEM* mem) {
    *generator = nullptr;
    const Z_DIGEST_METHOD* md5 = zi_method_md5_c_small();
    if (md5 == nullptr || zi_seedgen_digest_new(mem, md5, generator) || *generator == nullptr) {
        *generator = nullptr;
        return ZiStatus{1};
    }
    return ZI_ST_OK;
}

void zi_md5_seedgen_free(Z_SEEDGEN* generator) {
    if (generator != nullptr) zi_seedgen_digest_free(generator);
}
