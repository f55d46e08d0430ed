// Primality tests, the small-prime table and the sieving prime searches of library B.

#include "kernel/mpb/mpb_prime.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "kernel/mpb/mpb_mod.h"
#include "kernel/mpb/mpb_scoped.h"
#include "kernel/pk/pk_node.h"
#include "kernel/rand/rand_ctx.h"

#include <cstring>

namespace {

bool isOdd(const Z_MPB_INT* a) { return a->used > 0 && (a->words[0] & 1) != 0; }
bool isWord(const Z_MPB_INT* a, ZiWord w) { return a->used == 1 && a->words[0] == w && a->sign == 0; }

// The sizes to wipe come from count, so it is reset only after both tables are gone. A count of 0
// then marks the generator as not set up, which the searches check.
void freeTables(Z_MPB_PRIME_GEN* gen) {
    if (gen->primes != nullptr) zi_mem_free_wipe(gen->mem, gen->primes, sizeof(std::uint16_t) * gen->count);
    if (gen->residues != nullptr) zi_mem_free_wipe(gen->mem, gen->residues, sizeof(std::uint16_t) * gen->count);
    gen->primes = nullptr;
    gen->residues = nullptr;
    gen->count = 0;
}

// A missing callback counts as success. Any other status from it stops the operation, because the
// callers make it sticky in the context.
ZiStatus callProgress(Z_PROGRESS_CB* progress, std::int32_t phase, std::int32_t counter) {
    if (progress == nullptr || progress->call == nullptr) return ZI_ST_OK;
    return progress->call(progress, phase, counter, 0);
}

Z_RAND_CTX* randomOf(const Z_MPB_PRIME_GEN* gen, const Z_MPB_CTX* ctx) {
    return gen != nullptr && gen->random != nullptr ? gen->random : ctx->random;
}

// The Montgomery frame of one candidate: n - 1, one and n - 1 in Montgomery form.
struct MrFrame {
    // All members draw on one memory object and are released together when the frame goes out of
    // scope, on early returns too.
    explicit MrFrame(Z_MEM* mem)
        : modulus(mem), nMinusOne(mem), one(mem), minusOne(mem), base(mem), x(mem), y(mem) {}

    ZEL::Scoped<Z_MPB_MODULUS> modulus;
    ZiMpbScoped nMinusOne, one, minusOne, base, x, y;
};

// Prepares what depends only on n, so that it is computed once and shared by all rounds. Each step
// runs only if those before it succeeded.
ZiStatus mrFrameSet(MrFrame& f, const Z_MPB_INT* n, Z_MPB_CTX* ctx) {
    ZiStatus rc = zi_mpb_modulus_set(f.modulus, n, ctx);
    if (!rc) rc = zi_mpb_copy(f.nMinusOne, n, ctx);
    if (!rc) rc = zi_mpb_add_word(f.nMinusOne, 1, 1, ctx);
    // one = R mod n is 1 x R^2 x R^-1; minus one = n - one.
    if (!rc) rc = zi_mpb_mont_mul(f.one, &zi_mpb_one, &f.modulus->rSquared, f.modulus, ctx);
    if (!rc) rc = zi_mpb_sub(f.minusOne, n, f.one, ctx);
    return rc;
}

// The left-to-right witness: base^(n-1) mod n in Montgomery form; a square equal to one of a
// value other than plus or minus one, or a result other than one, proves n composite.
ZiStatus mrWitness(MrFrame& f, const Z_MPB_INT* base, Z_MPB_CTX* ctx, bool* composite) {
    *composite = false;
    // Multiplying by R^2 and dividing by R gives base x R mod n, the Montgomery form the loop
    // works in.
    ZiStatus rc = zi_mpb_mont_mul(f.base, base, &f.modulus->rSquared, f.modulus, ctx);
    if (!rc) rc = zi_mpb_copy(f.x, f.base, ctx);
    if (rc) return rc;
    const Z_MPB_INT* e = f.nMinusOne;
    // The top bit of the exponent is already used up by x = base, so the loop starts one below it.
    // For n = 13 the exponent is 12, binary 1100, and x runs through base^3, base^6 and base^12.
    for (int bit = zi_mpb_num_bits(e) - 2; bit >= 0; --bit) {
        if (ZiStatus r = zi_mpb_mont_mul(f.y, f.x, f.x, f.modulus, ctx)) return r;
        // Modulo a prime, only 1 and n - 1 square to 1, so another root of 1 proves n composite.
        // All three values are in Montgomery form, so they compare directly without converting
        // back.
        if (zi_mpb_cmp(f.y, f.one, ctx) == 0 && zi_mpb_cmp(f.x, f.one, ctx) != 0 &&
            zi_mpb_cmp(f.x, f.minusOne, ctx) != 0) {
            *composite = true;
            return ZI_ST_OK;
        }
        if (zi_mpb_test_bit(e, bit)) {
            if (ZiStatus r = zi_mpb_mont_mul(f.x, f.y, f.base, f.modulus, ctx)) return r;
        } else {
            if (ZiStatus r = zi_mpb_copy(f.x, f.y, ctx)) return r;
        }
    }
    *composite = zi_mpb_cmp(f.x, f.one, ctx) != 0;
    // Comparisons return 0 in a failed context, which would look like a pass; the status tells the
    // caller not to use the flag.
    return ctx->status;
}

// A base of bits(n) - 1 random bits; zero is drawn again (it would fail every prime).
ZiStatus drawBase(Z_MPB_INT* base, Z_RAND_CTX* random, const Z_MPB_INT* n, Z_MPB_CTX* ctx) {
    do {
        // One bit fewer than n keeps the base below n. The caller has already ruled out n below 3,
        // so at least one bit is requested and the redraw can end.
        if (ZiStatus rc = zi_mpb_random_bits(base, random, zi_mpb_num_bits(n) - 1, 0, 0, ctx)) return rc;
    } while (base->used == 0);
    return ZI_ST_OK;
}

// The rounds of the general and the FIPS 186-3 test (they differ in their callback only).
ZiStatus millerRabin(int* flag, Z_RAND_CTX* random, const Z_MPB_INT* n, int rounds, Z_PROGRESS_CB* progress,
                     Z_MPB_CTX* ctx) {
    *flag = 0;
    if (ctx->status) return ctx->status;
    if (isWord(n, 2)) {
        *flag = 1;
        return ZI_ST_OK;
    }
    // These are answers, not errors: the flag stays 0 and the status is success. The Montgomery
    // arithmetic below needs an odd modulus.
    if (!isOdd(n) || isWord(n, 1) || n->sign != 0) return ZI_ST_OK;
    if (random == nullptr) return zi_mpb_fail(ctx, ZI_MPB_ST_NO_RANDOM);
    MrFrame frame(ctx->mem);
    ZiMpbScoped base(ctx->mem);
    if (ZiStatus rc = mrFrameSet(frame, n, ctx)) return rc;
    for (int round = 0; round < rounds; ++round) {
        // Each round draws a fresh base, while the frame is reused since n does not change.
        if (ZiStatus rc = drawBase(base, random, n, ctx)) return rc;
        bool composite = false;
        if (ZiStatus rc = mrWitness(frame, base, ctx, &composite)) return rc;
        // One witness settles it; the flag is still 0 from the start.
        if (composite) return ZI_ST_OK;
        if (ZiStatus rc = callProgress(progress, ZI_PROGRESS_MR_ROUNDS, round)) return zi_mpb_fail(ctx, rc);
    }
    *flag = 1;
    return ZI_ST_OK;
}

// The return value says whether the calculation worked, and the answer itself goes to `square`. On
// false the context holds the reason.
bool isPerfectSquare(const Z_MPB_INT* n, Z_MPB_CTX* ctx, bool* square) {
    // Newton's integer square root from above.
    *square = false;
    ZiMpbScoped x(ctx->mem), y(ctx->mem), q(ctx->mem);
    if (n->used == 0) {
        *square = true;
        return true;
    }
    // The start must lie above the root, so that the values fall until they reach its integer
    // part. For n = 25, with 5 bits, bit 4 gives 16, and the steps are 16, 8, 5.
    if (zi_mpb_set_bit(x, (zi_mpb_num_bits(n) + 1) / 2 + 1, ctx)) return false;
    for (;;) {
        if (zi_mpb_div(q, nullptr, n, x, ctx) || zi_mpb_add(y, x, q, ctx) || zi_mpb_rshift1(y, y, ctx)) return false;
        // The first value that does not fall ends the search, and x is then the integer part of
        // the root. For n = 24 the steps are 16, 8, 5, 4, then 5 again, so x = 4 and 16 differs
        // from 24.
        if (zi_mpb_cmp(y, x, ctx) >= 0) break;
        if (zi_mpb_copy(x, y, ctx)) return false;
    }
    if (zi_mpb_sqr(y, x, ctx)) return false;
    *square = zi_mpb_cmp(y, n, ctx) == 0;
    return true;
}

// x / 2 modulo the odd c, for x in [0, c).
ZiStatus halveMod(Z_MPB_INT* x, const Z_MPB_INT* c, Z_MPB_CTX* ctx) {
    // An odd x becomes even by adding the odd c, which does not change it modulo c. With x = 5 and
    // c = 7, 12 / 2 = 6, and 2 x 6 = 12 is 5 modulo 7. The result stays below c.
    if (isOdd(x)) {
        if (ZiStatus rc = zi_mpb_add(x, x, c, ctx)) return rc;
    }
    return zi_mpb_rshift1(x, x, ctx);
}

// (a + b) mod c for a, b in [0, c).
ZiStatus addMod(Z_MPB_INT* r, const Z_MPB_INT* a, const Z_MPB_INT* b, const Z_MPB_INT* c, Z_MPB_CTX* ctx) {
    if (ZiStatus rc = zi_mpb_add(r, a, b, ctx)) return rc;
    // Both inputs are below c, so the sum is below 2c and one subtraction is enough.
    if (zi_mpb_cmp(r, c, ctx) >= 0) return zi_mpb_sub(r, r, c, ctx);
    return ZI_ST_OK;
}

// Works on the stored residues alone, without touching the big number, so zi_mpb_prime_residues
// must have run for the current start value.
bool acceptsOffset(const Z_MPB_PRIME_GEN* gen, std::uint32_t offset) {
    // Index 0, the prime 2, is skipped: the candidate is odd, so the number below it is always
    // even and would never pass.
    for (int i = 1; i < gen->count; ++i) {
        const std::uint32_t p = gen->primes[i];
        const std::uint32_t r = (gen->residues[i] + offset % p) % p;
        // Remainder 0 means p divides the candidate, and 1 means p divides the candidate minus
        // one. For p = 7, residue 5 and offset 2 the sum 7 leaves 0, so the offset is refused.
        if (r <= 1) return false;
    }
    return true;
}

}  // namespace

// ---- the generator ---------------------------------------------------------------------------------

void zi_mpb_prime_gen_init(Z_MPB_PRIME_GEN* gen, Z_MEM* mem) {
    // The old contents are overwritten, not freed, so this is for fresh records and not for one
    // that still owns tables.
    std::memset(static_cast<void*>(gen), 0, sizeof(*gen));
    gen->mem = mem;
}

ZiStatus zi_mpb_prime_gen_setup(Z_MPB_PRIME_GEN* gen, Z_RAND_CTX* random, int count, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    // Makes a repeated set-up possible without leaking the tables of the last one. If an
    // allocation below fails, the generator is left with no tables and a count of 0.
    freeTables(gen);
    gen->progress = ctx->progress;
    gen->random = random != nullptr ? random : ctx->random;
    gen->rounds = ZI_MPB_PRIME_GEN_ROUNDS;
    if (count > ZI_MPB_PRIME_TABLE_MAX) count = ZI_MPB_PRIME_TABLE_MAX;
    // The first four primes are stored without a check below, so the table must have at least four
    // entries. Requests from 4 to 255 are kept as they are.
    if (count < 4) count = ZI_MPB_PRIME_TABLE_MIN;
    if (gen->mem == nullptr) return zi_mpb_fail(ctx, ZI_MPB_ST_NO_MEMORY_OBJECT);
    const auto bytes = static_cast<std::uint32_t>(sizeof(std::uint16_t) * count);
    void* primes = nullptr;
    void* residues = nullptr;
    if (ZiStatus rc = zi_mem_call_alloc(&primes, bytes, gen->mem, ZI_MEM_ZERO)) return zi_mpb_fail(ctx, rc);
    if (ZiStatus rc = zi_mem_call_alloc(&residues, bytes, gen->mem, ZI_MEM_ZERO)) {
        zi_mem_free(gen->mem, primes);
        return zi_mpb_fail(ctx, rc);
    }
    gen->primes = static_cast<std::uint16_t*>(primes);
    gen->residues = static_cast<std::uint16_t*>(residues);
    gen->count = count;
    const std::uint16_t first[] = {2, 3, 5, 7};
    for (int i = 0; i < 4; ++i) gen->primes[i] = first[i];
    int stored = 4;
    // Trial division of odd numbers by the primes found so far. It starts at 9 because 3, 5 and 7
    // are already in.
    for (std::uint32_t candidate = 9; stored < count; candidate += 2) {
        bool prime = true;
        for (int i = 1; i < stored; ++i) {
            const std::uint32_t p = gen->primes[i];
            // A composite number has a prime factor no larger than its root, so the search can
            // stop here. For 29, 3 and 5 do not divide, and 7 x 7 = 49 ends it.
            if (p * p > candidate) break;
            if (candidate % p == 0) {
                prime = false;
                break;
            }
        }
        // The cast loses nothing: there are 6542 primes below 2^16, more than the 6144 the table
        // may hold.
        if (prime) gen->primes[stored++] = static_cast<std::uint16_t>(candidate);
    }
    return ZI_ST_OK;
}

void zi_mpb_prime_gen_free(Z_MPB_PRIME_GEN* gen) {
    if (gen == nullptr) return;
    freeTables(gen);
    if ((gen->owned & 1) != 0) {
        // Kept aside because the wipe clears the record that holds it.
        Z_MEM* mem = gen->mem;
        zi_mem_wipe(gen, sizeof(*gen));
        zi_mem_free(mem, gen);
    }
}

// The tables describe whichever number was passed last, so this has to run again whenever the
// start value of a search changes.
ZiStatus zi_mpb_prime_residues(Z_MPB_PRIME_GEN* gen, const Z_MPB_INT* n, Z_MPB_CTX* ctx) {
    for (int i = 0; i < gen->count; ++i) {
        ZiWord r = 0;
        if (ZiStatus rc = zi_mpb_mod_word(&r, n, gen->primes[i], ctx)) return rc;
        // A remainder is smaller than its 16-bit prime, so it fits.
        gen->residues[i] = static_cast<std::uint16_t>(r);
    }
    return ZI_ST_OK;
}

ZiStatus zi_mpb_random_bytes(Z_RAND_CTX* random, std::uint8_t* out, std::uint32_t length, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (random == nullptr) return zi_mpb_fail(ctx, ZI_MPB_ST_NO_RANDOM);
    std::uint32_t got = 0;
    if (ZiStatus rc = zi_rand_ctx_generate(random, out, &got, length)) return zi_mpb_fail(ctx, rc);
    // A short delivery is an error, so a caller never goes on with a buffer that is only partly
    // random.
    if (got < length) return zi_mpb_fail(ctx, ZI_MPB_ST_OVERFLOW);
    return ZI_ST_OK;
}

// ---- the tests -------------------------------------------------------------------------------------

ZiStatus zi_mpb_is_probable_prime(int* flag, Z_MPB_PRIME_GEN* gen, const Z_MPB_INT* n, int rounds, Z_MPB_CTX* ctx) {
    // A null generator is allowed: random and callback then come from the context.
    return millerRabin(flag, randomOf(gen, ctx), n, rounds, gen != nullptr ? gen->progress : ctx->progress, ctx);
}

ZiStatus zi_mpb_mr_test(Z_MPB_PRIME_GEN* gen, const Z_MPB_INT* n, int rounds, Z_MPB_CTX* ctx, int* flag) {
    *flag = 0;
    if (ctx->status) return ctx->status;
    // Comes before the check for a random, so zero and even numbers get their answer even without
    // one.
    if (n->used == 0 || !isOdd(n)) return ZI_ST_OK;
    if (gen == nullptr || gen->random == nullptr) return zi_mpb_fail(ctx, ZI_MPB_ST_NO_RANDOM);
    // No callback is passed, so these rounds report no progress.
    return millerRabin(flag, gen->random, n, rounds, nullptr, ctx);
}

ZiStatus zi_mpb_mr_test_186_2(int* flag, const Z_MPB_INT* n, Z_MPB_PRIME_GEN* gen, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    if (!isOdd(n)) return ZI_ST_OK;
    *flag = 0;
    if (isWord(n, 1)) return ZI_ST_OK;
    Z_RAND_CTX* random = randomOf(gen, ctx);
    if (random == nullptr) return zi_mpb_fail(ctx, ZI_MPB_ST_NO_RANDOM);
    const int bits = zi_mpb_num_bits(n);
    if (bits < 4) {
        *flag = 1;  // 3, 5 and 7: no base of bits(n) - 2 bits with its two top bits set exists
        return ZI_ST_OK;
    }
    ZiMpbScoped m(ctx->mem), nMinusOne(ctx->mem), base(ctx->mem), z(ctx->mem);
    ZiStatus rc = zi_mpb_copy(nMinusOne, n, ctx);
    if (!rc) rc = zi_mpb_add_word(nMinusOne, 1, 1, ctx);
    // Counts the trailing zero bits of n - 1. For n = 13, 12 = 2^2 x 3 gives a = 2 and m = 3.
    // Since n is odd and not 1, a set bit exists and the loop ends.
    int a = 0;
    while (!rc && !zi_mpb_test_bit(nMinusOne, a)) ++a;
    if (!rc) rc = zi_mpb_rshift(m, nMinusOne, a, ctx);
    if (rc) return rc;
    for (int round = 0; round < ZI_MPB_MR_186_2_ROUNDS; ++round) {
        if (ZiStatus r = zi_mpb_random_bits(base, random, bits - 2, 1, 0, ctx)) return r;
        if (ZiStatus r = zi_mpb_mod_exp_any(z, base, m, n, ctx)) return r;
        // base^m equal to 1 or n - 1 passes the round at once, with no squaring.
        if (isWord(z, 1) || zi_mpb_cmp(z, nMinusOne, ctx) == 0) continue;
        bool passed = false;
        // At most a - 1 squarings: n - 1 must appear before the exponent reaches (n - 1) / 2 x 2.
        // Once z is 1, further squares stay 1 and can no longer become n - 1, so the round fails.
        for (int j = 1; j < a && !passed; ++j) {
            if (ZiStatus r = zi_mpb_mod_mul(z, z, z, n, ctx)) return r;
            if (zi_mpb_cmp(z, nMinusOne, ctx) == 0) passed = true;
            else if (isWord(z, 1)) break;
        }
        if (!passed) return ZI_ST_OK;
    }
    *flag = 1;
    return ZI_ST_OK;
}

// Has no limit of its own: for a perfect square the symbol is never -1, so the caller must exclude
// squares first.
ZiStatus zi_mpb_lucas_find_d(Z_MPB_INT* d, const Z_MPB_INT* n, Z_MPB_CTX* ctx, int* found) {
    *found = 0;
    ZiMpbScoped candidate(ctx->mem);
    for (ZiWord magnitude = 5;; magnitude += 2) {
        const bool negative = ((magnitude - 5) / 2) % 2 == 1;  // 5, -7, 9, -11, ...
        if (ZiStatus rc = zi_mpb_set_word_ctx(candidate, magnitude, ctx)) return rc;
        candidate.get()->sign = negative ? 1 : 0;
        int symbol = 0;
        if (ZiStatus rc = zi_mpb_jacobi(candidate, n, ctx, &symbol)) return rc;
        if (symbol == -1) {
            *found = 1;
            // The sign is folded in here, so the Lucas steps work with a value in [0, n) only.
            return zi_mpb_residue(d, candidate, n, ctx);
        }
        // A D that shares a factor with n below n: n is composite, no D will do.
        if (symbol == 0 && zi_mpb_cmp_word(n, magnitude, ctx) > 0) return ZI_ST_OK;
    }
}

ZiStatus zi_mpb_lucas_test(Z_MPB_PRIME_GEN*, const Z_MPB_INT* c, int, Z_MPB_CTX* ctx, int* flag) {
    *flag = 0;
    if (ctx->status) return ctx->status;
    if (!isOdd(c) || c->sign != 0 || isWord(c, 1)) return ZI_ST_OK;
    // A perfect square has no D with (D / c) = -1: the search would never end.
    bool square = false;
    if (!isPerfectSquare(c, ctx, &square)) return ctx->status;
    if (square) return ZI_ST_OK;
    ZiMpbScoped d(ctx->mem), k(ctx->mem), u(ctx->mem), v(ctx->mem), u2(ctx->mem), v2(ctx->mem), t(ctx->mem);
    int found = 0;
    if (ZiStatus rc = zi_mpb_lucas_find_d(d, c, ctx, &found)) return rc;
    if (found == 0) return ZI_ST_OK;
    // The index of the Lucas number to test is c + 1.
    ZiStatus rc = zi_mpb_copy(k, c, ctx);
    if (!rc) rc = zi_mpb_add_word(k, 0, 1, ctx);
    // U and V start at index 1, both 1. This uses up the top bit of k, so the loop begins one bit
    // lower.
    if (!rc) rc = zi_mpb_set_word(u, 1, ctx);
    if (!rc) rc = zi_mpb_set_word(v, 1, ctx);
    for (int bit = zi_mpb_num_bits(k) - 2; !rc && bit >= 0; --bit) {
        // U' = U V, V' = (V^2 + D U^2) / 2
        rc = zi_mpb_mod_mul(u2, u, v, c, ctx);
        if (!rc) rc = zi_mpb_mod_mul(v2, v, v, c, ctx);
        if (!rc) rc = zi_mpb_mod_mul(t, u, u, c, ctx);
        if (!rc) rc = zi_mpb_mod_mul(t, t, d, c, ctx);
        if (!rc) rc = addMod(v2, v2, t, c, ctx);
        if (!rc) rc = halveMod(v2, c, ctx);
        if (rc) break;
        // Squaring has doubled the index, and a set bit adds one to it. For c = 7, D = 5 and k = 8
        // no lower bit is set, and U at indices 1, 2, 4, 8 is 1, 1, 3, 0 modulo 7, so 7 passes.
        if (zi_mpb_test_bit(k, bit)) {
            // U = (U' + V') / 2, V = (V' + D U') / 2
            rc = addMod(u, u2, v2, c, ctx);
            if (!rc) rc = halveMod(u, c, ctx);
            if (!rc) rc = zi_mpb_mod_mul(t, d, u2, c, ctx);
            if (!rc) rc = addMod(v, v2, t, c, ctx);
            if (!rc) rc = halveMod(v, c, ctx);
        } else {
            rc = zi_mpb_copy(u, u2, ctx);
            if (!rc) rc = zi_mpb_copy(v, v2, ctx);
        }
    }
    if (rc) return rc;
    *flag = u.get()->used == 0 ? 1 : 0;
    return ZI_ST_OK;
}

int zi_mpb_mr_rounds_rsa(int bits) {
    if (bits >= 1536) return 3;
    if (bits < 1024) return 7;
    return 4;
}

int zi_mpb_mr_rounds_aux(int bits) {
    if (bits >= 170) return 27;
    if (bits < 140) return 38;
    return 32;
}

// ---- the searches ------------------------------------------------------------------------------------

ZiStatus zi_mpb_sieve_candidate(Z_MPB_PRIME_GEN* gen, Z_MPB_INT* r, int bits, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    // Without a table the offset check would accept everything, so a generator that was not set up
    // is refused.
    if (gen->count == 0) return zi_mpb_fail(ctx, ZI_MPB_ST_NULL);
    for (;;) {
        if (ZiStatus rc = zi_mpb_random_bits(r, gen->random, bits, 1, 1, ctx)) return rc;
        // Each newly drawn number needs its own residues before any offset is judged.
        if (ZiStatus rc = zi_mpb_prime_residues(gen, r, ctx)) return rc;
        // The counter runs over even offsets until it wraps; then a new number is drawn.
        for (std::uint32_t offset = 0;; offset += 2) {
            if (acceptsOffset(gen, offset)) return zi_mpb_add_word(r, 0, offset, ctx);
            // Stops before the next step of 2 would wrap the 32-bit offset back to 0 and repeat
            // the same candidates.
            if (offset > 0xFFFFFFFFu - 2) break;
        }
    }
}

ZiStatus zi_mpb_generate_prime(Z_MPB_PRIME_GEN* gen, Z_MPB_INT* r, int bits, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    for (std::int32_t tried = 0;; ++tried) {
        // Every failed candidate is replaced by a new random draw rather than by the next offset.
        if (ZiStatus rc = zi_mpb_sieve_candidate(gen, r, bits, ctx)) return rc;
        // The callback runs before the test, so `tried` is the number of candidates rejected so
        // far, starting at 0. An error from it ends the search.
        if (ZiStatus rc = callProgress(gen->progress, ZI_PROGRESS_CANDIDATES, tried)) return zi_mpb_fail(ctx, rc);
        int prime = 0;
        if (ZiStatus rc = zi_mpb_is_probable_prime(&prime, gen, r, gen->rounds, ctx)) return rc;
        if (prime != 0) {
            r->sign = 0;
            return ZI_ST_OK;
        }
    }
}

ZiStatus zi_mpb_generate_aux_prime(Z_MPB_PRIME_GEN* gen, Z_MPB_INT* r, int bits, Z_MPB_CTX* ctx) {
    if (ctx->status) return ctx->status;
    // From 2 bits on, the top and the low bit are different bits. An empty table is refused since
    // both sieving steps need it.
    if (bits < 2 || gen->count == 0) return zi_mpb_fail(ctx, ZI_MPB_ST_BAD_VALUE);
    const auto length = static_cast<std::uint32_t>((bits + 7) / 8);
    ZiMemBlock bytes(ctx->mem, ZiMemBlock::Contents::Secret);
    if (ZiStatus rc = bytes.allocate(length)) return zi_mpb_fail(ctx, rc);
    if (ZiStatus rc = zi_mpb_random_bytes(gen->random, bytes.get<std::uint8_t>(), length, ctx)) return rc;
    ZiMpbScoped x(ctx->mem);
    ZiStatus rc = zi_mpb_from_bytes(x, bytes.get<std::uint8_t>(), length, ctx);
    // Setting the top bit first guarantees a word for the low-bit write below. The mask then
    // removes surplus random bits: with bits = 130, 17 bytes give 136 bits, and the upper 6 are
    // dropped.
    if (!rc) rc = zi_mpb_set_bit(x, bits - 1, ctx);
    if (rc) return rc;
    zi_mpb_mask_bits(x, bits);
    x.get()->words[0] |= 1;
    std::int32_t phase = ZI_RAND_PRIME_SEARCH_START;
    // The phase is only a notice to the random generator; its status is ignored, so a refusal does
    // not stop the search.
    static_cast<void>(zi_rand_ctx_set_info(gen->random, ZI_RAND_INFO_PRIME_PHASE, phase, nullptr));

    // A bit per even offset 2e for the first bits(x) offsets: set when x + 2e has an odd table
    // prime as a factor. Every offset is judged by the residues again before its test.
    const std::uint32_t span = static_cast<std::uint32_t>(zi_mpb_num_bits(x));
    ZiMemBlock sieve(ctx->mem, ZiMemBlock::Contents::Secret);
    if (ZiStatus s = sieve.allocate((span + 7) / 8)) return zi_mpb_fail(ctx, s);
    auto* marks = sieve.get<std::uint8_t>();
    // Taken once for x. Later candidates are x plus an offset, so their remainders follow from
    // these without another big division.
    if (ZiStatus s = zi_mpb_prime_residues(gen, x, ctx)) return s;
    for (int i = 1; i < gen->count; ++i) {
        const std::uint32_t p = gen->primes[i];
        // x + 2e = 0 mod p for 2e = -residue mod p, taken even: e = (p - residue) / 2 mod p.
        std::uint32_t need = (p - gen->residues[i]) % p;
        // For p = 7 and residue 4, need is 3, which is odd, so e = (3 + 7) / 2 = 5. The offset 10
        // then gives 4 + 10 = 14, a multiple of 7.
        std::uint32_t e = need % 2 == 0 ? need / 2 : (need + p) / 2;
        // Raising e by p raises the offset by 2p, so every further hit of this prime is reached.
        for (; e < span; e += p) marks[e / 8] |= static_cast<std::uint8_t>(1u << (e % 8));
    }
    ZiMpbScoped candidate(ctx->mem);
    for (std::uint64_t e = 0;; ++e) {
        // The marks cover only the first `span` offsets, and the bound check keeps later ones from
        // reading past them. From there on the residue loop below does the sieving alone.
        if (e < span && (marks[e / 8] & (1u << (e % 8))) != 0) continue;
        const std::uint64_t d = 2 * e;  // a prime gap of 2^64 does not occur at these sizes
        bool divisible = false;
        for (int i = 1; i < gen->count && !divisible; ++i) {
            // Reducing d first keeps the sum small, whatever the size of the offset.
            divisible = (gen->residues[i] + d % gen->primes[i]) % gen->primes[i] == 0;
        }
        if (divisible) continue;
        // Each candidate is built from the unchanged x, because d counts from x and not from the
        // last candidate.
        if (ZiStatus s = zi_mpb_copy(candidate, x, ctx)) return s;
        if (ZiStatus s = zi_mpb_add_word(candidate, 0, static_cast<ZiWord>(d), ctx)) return s;
        int prime = 0;
        // The round count follows the requested size, not the generator's own `rounds` field.
        if (ZiStatus s = zi_mpb_mr_test(gen, candidate, zi_mpb_mr_rounds_aux(bits), ctx, &prime)) return s;
        if (prime != 0) {
            phase = ZI_RAND_PRIME_SEARCH_END;
            static_cast<void>(zi_rand_ctx_set_info(gen->random, ZI_RAND_INFO_PRIME_PHASE, phase, nullptr));
            // The result goes to r only after a candidate has passed, so r is untouched while the
            // search runs.
            if (ZiStatus s = zi_mpb_copy(r, candidate, ctx)) return s;
            r->sign = 0;
            return ZI_ST_OK;
        }
    }
}
