// DSA domain parameters: the probable primes p and q from a seed (FIPS 186-2 and 186-3), the
// generators g (h = 2, 3, ... for FIPS 186-2; the verifiable canonical generator for 186-3)
// and the validations that recompute p and q from the seed.

#include "kernel/pk/dsa_params.h"

#include "kernel/digest.h"
#include "kernel/mpb/mpb_mod.h"
#include "kernel/mpb/mpb_scoped.h"
#include "kernel/mpb/word_method.h"

#include <cstring>
#include <vector>

namespace {

// Room for one digest output in the stack buffers of this file. A digest of more than 64 bytes
// would need this raised first.
constexpr int kMaxDigest = 64;
// Spelled as single characters so that sizeof gives 4: a string literal would bring its
// terminating zero into the hash and change the generator.
constexpr std::uint8_t kGgen[] = {'g', 'g', 'e', 'n'};

// One digest context for a run, freed on every way out.
class Hasher {
public:
    // A null method or a failed allocation leaves the context empty, and ready() is how the caller
    // learns of either.
    Hasher(const Z_DIGEST_METHOD* method, Z_MEM* mem) {
        if (method != nullptr && zi_digest_ctx_new(m_ctx.out(), method, mem) != ZI_ST_OK) m_ctx.reset();
    }
    bool ready() const { return m_ctx != nullptr; }
    // Reads through the context, so ready() must have answered true before.
    int length() const { return m_ctx->method->digestLength; }
    ZiStatus hash(const std::uint8_t* data, std::uint32_t length, std::uint8_t* out) {
        return zi_digest_oneshot(m_ctx.get(), data, length, out);
    }
    // begin, add and end hash a message given in pieces, as the canonical generator needs; hash()
    // does a whole message in one call.
    ZiStatus begin() { return zi_digest_init(m_ctx.get()); }
    ZiStatus add(const std::uint8_t* data, std::uint32_t length) { return zi_digest_update(m_ctx.get(), data, length); }
    ZiStatus end(std::uint8_t* out) { return zi_digest_final(m_ctx.get(), out); }

private:
    ZEL::UniquePtr<Z_DIGEST_CTX> m_ctx;
};

// seed + 1 modulo 2^(8 length), big-endian.
void increment(std::uint8_t* seed, std::uint32_t length) {
    // Walks from the last byte and stops at the first one that does not wrap to zero: 00 FF
    // becomes 01 00, and FF FF becomes 00 00 with the carry dropped.
    for (std::uint32_t i = length; i-- > 0;) {
        if (++seed[i] != 0) break;
    }
}

int bytesOf(int bits) { return (bits + 7) / 8; }

// Draws from the generator's random source, which zi_dsa_params_prepare hands over, so preparation
// has to come first.
ZiStatus randomSeed(ZI_DSA_PARAMS* s, std::uint8_t* seed, std::uint32_t length) {
    return zi_mpb_random_bytes(s->gen.random, seed, length, &s->ctx);
}

// The seed of an attempt: the given one on the first attempt (then forgotten), else random.
ZiStatus attemptSeed(ZI_DSA_PARAMS* s, std::uint32_t length) {
    // A given seed of another length is not used: it is dropped below and replaced by random bytes
    // of the wanted length.
    if (s->seedGiven && s->seedLength == length) {
        s->seedGiven = 0;
        return ZI_ST_OK;
    }
    // Clearing the flag makes each later attempt draw a new seed. If it stayed set, a given seed
    // whose q is composite would be tried again without end.
    s->seedGiven = 0;
    s->seedLength = length;
    return randomSeed(s, s->seed, length);
}

// p from the running seed copy: W = sum of H(++copy) x 2^(8 outlen j) for j = 0 .. n,
// X = (W mod 2^(bits - 1)) + 2^(bits - 1), p = X - ((X mod 2q) - 1).
ZiStatus candidateP(ZI_DSA_PARAMS* s, Hasher& hasher, std::uint8_t* copy, std::uint32_t seedLength, int n, int bits,
                    Z_MPB_INT* p) {
    // Each call moves the copy on by n + 1, so calls must follow one another from counter 0 with
    // none left out. Small example of the arithmetic: with q = 5, bits = 8 and X = 137, c = 137
    // mod 10 = 7 and p = 137 - 7 + 1 = 131, which is 1 modulo 2q.
    Z_MPB_CTX* ctx = &s->ctx;
    const int outlen = hasher.length();
    std::vector<std::uint8_t> w(static_cast<std::size_t>(n + 1) * outlen);
    for (int j = 0; j <= n; ++j) {
        increment(copy, seedLength);
        // V_j is the j-th digit in base 2^(8 outlen): it sits (n - j) blocks from the front.
        if (ZiStatus rc = hasher.hash(copy, seedLength, w.data() + static_cast<std::size_t>(n - j) * outlen)) return rc;
    }
    ZiMpbScoped twoQ(ctx->mem), c(ctx->mem);
    ZiStatus rc = zi_mpb_from_bytes(p, w.data(), static_cast<std::uint32_t>(w.size()), ctx);
    if (!rc) {
        // Clearing the bits from bits - 1 upward and then setting that one bit puts X between
        // 2^(bits - 1) and 2^bits - 1.
        zi_mpb_mask_bits(p, bits - 1);
        rc = zi_mpb_set_bit(p, bits - 1, ctx);
    }
    if (!rc) rc = zi_mpb_double(twoQ, &s->q, ctx);
    if (!rc) rc = zi_mpb_mod(c, p, twoQ, ctx);
    // The subtraction can drop p below 2^(bits - 1): with q = 5 and X = 128 the result is 121, a
    // 7-bit number. Callers therefore test the bit length before they test for primality.
    if (!rc) rc = zi_mpb_sub(p, p, c, ctx);
    if (!rc) rc = zi_mpb_add_word(p, 0, 1, ctx);
    return rc;
}

// Miller-Rabin rounds by the size of q: N = 160 takes 40, 224 and 256 take 56, anything larger 64.
int rounds186_3Q(int n) { return n <= 160 ? 40 : (n <= 256 ? 56 : 64); }
int rounds186_3P(int l) { return l <= 1024 ? 40 : (l <= 2048 ? 56 : 64); }

// Whether a small prime of the table divides n (n itself not being that prime): most
// candidates end here, before a Miller-Rabin round costs a full exponentiation.
ZiStatus hasSmallFactor(ZI_DSA_PARAMS* s, const Z_MPB_INT* n, bool* found) {
    *found = false;
    // No candidate needs a test for the factor 2: q has its low bit forced to 1, and p is 1 modulo
    // 2q.
    for (int i = 1; i < s->gen.count && !*found; ++i) {
        ZiWord r = 0;
        if (ZiStatus rc = zi_mpb_mod_word(&r, n, s->gen.primes[i], &s->ctx)) return rc;
        *found = r == 0 && zi_mpb_cmp_word(n, s->gen.primes[i], &s->ctx) != 0;
    }
    return ZI_ST_OK;
}

// The verdict is in *prime and the return value tells of failed arithmetic alone, so a composite n
// returns ZI_ST_OK with *prime false.
ZiStatus prime186_2(ZI_DSA_PARAMS* s, const Z_MPB_INT* n, bool* prime) {
    *prime = false;
    bool composite = false;
    if (ZiStatus rc = hasSmallFactor(s, n, &composite)) return rc;
    if (composite) return ZI_ST_OK;
    int flag = 0;
    ZiStatus rc = zi_mpb_mr_test_186_2(&flag, n, &s->gen, &s->ctx);
    *prime = flag == 1;
    return rc;
}

// Same contract as prime186_2, but the caller chooses the number of rounds.
ZiStatus prime186_3(ZI_DSA_PARAMS* s, const Z_MPB_INT* n, int rounds, bool* prime) {
    *prime = false;
    bool composite = false;
    if (ZiStatus rc = hasSmallFactor(s, n, &composite)) return rc;
    if (composite) return ZI_ST_OK;
    int flag = 0;
    ZiStatus rc = zi_mpb_mr_test(&s->gen, n, rounds, &s->ctx, &flag);
    *prime = flag == 1;
    return rc;
}

// FIPS 186-2 q: H(seed) xor H(seed + 1) with the top and low bits set, into `q`; the
// running copy is left at seed + 1.
ZiStatus q186_2(ZI_DSA_PARAMS* s, Hasher& hasher, std::uint8_t* copy, Z_MPB_INT* q) {
    // Callers have already checked that the digest gives exactly 20 bytes, the length that is
    // combined here.
    std::uint8_t a[kMaxDigest], b[kMaxDigest];
    std::memcpy(copy, s->seed, ZI_DSA_186_2_SEED_BYTES);
    ZiStatus rc = hasher.hash(copy, ZI_DSA_186_2_SEED_BYTES, a);
    increment(copy, ZI_DSA_186_2_SEED_BYTES);
    if (!rc) rc = hasher.hash(copy, ZI_DSA_186_2_SEED_BYTES, b);
    if (rc) return rc;
    for (int i = 0; i < ZI_DSA_186_2_SEED_BYTES; ++i) a[i] ^= b[i];
    // The top bit makes q exactly 160 bits long, the low bit makes it odd.
    a[0] |= 0x80;
    a[ZI_DSA_186_2_SEED_BYTES - 1] |= 0x01;
    return zi_mpb_from_bytes(q, a, ZI_DSA_186_2_SEED_BYTES, &s->ctx);
}

// FIPS 186-3 q: the last ceil(N/8) bytes of H(seed), top bit of the first and low bit of the
// last set.
ZiStatus q186_3(ZI_DSA_PARAMS* s, Hasher& hasher, int nBits, Z_MPB_INT* q) {
    std::uint8_t u[kMaxDigest];
    if (ZiStatus rc = hasher.hash(s->seed, s->seedLength, u)) return rc;
    const int nBytes = bytesOf(nBits);
    // With a 32-byte digest and N = 224, nBytes is 28 and the tail starts at u + 4. Callers make
    // sure that the digest is at least nBytes long, or the pointer would fall before u.
    std::uint8_t* tail = u + hasher.length() - nBytes;
    tail[0] |= 0x80;
    tail[nBytes - 1] |= 0x01;
    return zi_mpb_from_bytes(q, tail, static_cast<std::uint32_t>(nBytes), &s->ctx);
}

bool isOne(const Z_MPB_INT* a) { return a->used == 1 && a->words[0] == 1 && a->sign == 0; }

// e = (p - 1) / q.
ZiStatus cofactor(ZI_DSA_PARAMS* s, Z_MPB_INT* e) {
    // The remainder is not asked for: a p built by candidateP has p - 1 divisible by 2q, so the
    // division is exact. For p = 131 and q = 5, e = 130 / 5 = 26.
    ZiMpbScoped pm1(s->ctx.mem);
    ZiStatus rc = zi_mpb_copy(pm1, &s->p, &s->ctx);
    if (!rc) rc = zi_mpb_add_word(pm1, 1, 1, &s->ctx);
    if (!rc) rc = zi_mpb_div(e, nullptr, pm1, &s->q, &s->ctx);
    return rc;
}

// 1000 becomes 1024, while 1024 stays as it is.
int roundUp64(int bits) { return (bits + 63) / 64 * 64; }

}  // namespace

// Sets up the context, the prime generator and the four numbers. Plain fields such as N, prepared
// and seedGiven are not written here, yet later calls read them, so they must hold meaningful
// values by then.
void zi_dsa_params_init(ZI_DSA_PARAMS* s, Z_MEM* mem) {
    zi_mpb_ctx_init(&s->ctx, mem);
    zi_mpb_prime_gen_init(&s->gen, mem);
    zi_mpb_init(&s->p, mem);
    zi_mpb_init(&s->q, mem);
    zi_mpb_init(&s->g, mem);
    zi_mpb_init(&s->h, mem);
}

// The digest, random, progress and selector pointers are not released here; they remain the
// caller's.
void zi_dsa_params_free(ZI_DSA_PARAMS* s) {
    zi_mpb_prime_gen_free(&s->gen);
    zi_mpb_free(&s->p, ZI_MPB_WIPE);
    zi_mpb_free(&s->q, ZI_MPB_WIPE);
    zi_mpb_free(&s->g, ZI_MPB_WIPE);
    zi_mpb_free(&s->h, ZI_MPB_WIPE);
    zi_mpb_ctx_free(&s->ctx, ZI_MPB_WIPE);
}

ZiStatus zi_dsa_params_prepare(ZI_DSA_PARAMS* s) {
    // Stands before the early return, so an N set back to 0 after preparation still becomes 160 on
    // the next call.
    if (s->N == 0) s->N = ZI_DSA_DEFAULT_N;
    if (s->prepared) return ZI_ST_OK;
    ZiStatus rc = zi_mpb_ctx_set_word_method(&s->ctx, s->selector);
    // Copied into the context during preparation alone. A callback set later reaches
    // reportCandidate, which reads it from the state, but not the context.
    if (s->progress != nullptr) s->ctx.progress = s->progress;
    if (!rc) rc = zi_mpb_prime_gen_setup(&s->gen, s->random, ZI_DSA_PRIME_TABLE, &s->ctx);
    if (rc) return rc;
    // Set after both steps have succeeded, so a failed preparation can be tried again.
    s->prepared = 1;
    return ZI_ST_OK;
}

namespace {

// The primality tests of DSA generation take no callback; the generation itself tells its
// progress once per candidate p (phase 0 with the counter), and a non-zero answer stops it
// with that status, as every long generation of library B may be stopped.
ZiStatus reportCandidate(ZI_DSA_PARAMS* s, int counter) {
    if (s->progress == nullptr || s->progress->call == nullptr) return ZI_ST_OK;
    if (ZiStatus rc = s->progress->call(s->progress, ZI_PROGRESS_CANDIDATES, counter, 0)) return zi_mpb_fail(&s->ctx, rc);
    return ZI_ST_OK;
}

}  // namespace

// The outer loop turns a seed into q, the inner one searches for p from the same running copy. A
// composite q, or 4096 counters without a prime p, leads to a new random seed. The state must be
// prepared, since the prime tests use its table.
ZiStatus zi_dsa_params_generate_186_2(ZI_DSA_PARAMS* s) {
    Z_MPB_CTX* ctx = &s->ctx;
    Hasher hasher(s->digest, ctx->mem);
    if (!hasher.ready() || hasher.length() != ZI_DSA_186_2_SEED_BYTES) return ZI_DSA_ST_DIGEST_TOO_SHORT;
    if (s->L < 2 || s->L > ZI_DSA_MAX_L) return ZI_MPB_ST_BAD_VALUE;
    // p gets the rounded length: L = 1000 yields a p of 1024 bits. s->L itself is not changed.
    const int bits = roundUp64(s->L);
    // For 1024 bits n = 1023 / 160 = 6, so W is made of 7 blocks, 1120 bits, enough to cover p.
    const int n = (bits - 1) / 160;
    std::uint8_t copy[ZI_DSA_186_2_SEED_BYTES];
    for (;;) {
        if (ZiStatus rc = attemptSeed(s, ZI_DSA_186_2_SEED_BYTES)) return rc;
        bool prime = false;
        if (ZiStatus rc = q186_2(s, hasher, copy, &s->q)) return rc;
        if (ZiStatus rc = prime186_2(s, &s->q, &prime)) return rc;
        if (!prime) continue;
        for (int counter = 0; counter < ZI_DSA_186_2_COUNTER_LIMIT; ++counter) {
            if (ZiStatus rc = reportCandidate(s, counter)) return rc;
            if (ZiStatus rc = candidateP(s, hasher, copy, ZI_DSA_186_2_SEED_BYTES, n, bits, &s->p)) return rc;
            // The counter still advances for a candidate that came out too short, since its hashes
            // have moved the seed copy.
            if (zi_mpb_num_bits(&s->p) < bits) continue;
            if (ZiStatus rc = prime186_2(s, &s->p, &prime)) return rc;
            if (!prime) continue;
            // Kept because validation repeats the search up to exactly this counter.
            s->counter = counter;
            // g = h^((p - 1)/q) mod p for the first h from 2 that gives more than 1.
            ZiMpbScoped e(ctx->mem);
            if (ZiStatus rc = cofactor(s, e)) return rc;
            // h = 1 would give 1 for every exponent, hence the start at 2. With p = 131, q = 5 and
            // e = 26, h = 2 gives g = 2^26 mod 131 = 53, and 53^5 mod 131 = 1.
            for (std::uint32_t h = 2;; ++h) {
                ZiStatus rc = zi_mpb_set_word(&s->h, h, ctx);
                if (!rc) rc = zi_mpb_mod_exp_any(&s->g, &s->h, e, &s->p, ctx);
                if (rc) return rc;
                if (zi_mpb_cmp_word(&s->g, 1, ctx) > 0) return ctx->status;
            }
        }
    }
}

// Repeats the generation from the stored seed. Parameters that do not match give ZI_ST_OK with
// *result 0; another status means that the check itself could not be carried out.
ZiStatus zi_dsa_params_validate_186_2(ZI_DSA_PARAMS* s, std::int32_t* result) {
    *result = 0;
    Z_MPB_CTX* ctx = &s->ctx;
    if (s->counter < 0 || s->counter >= ZI_DSA_186_2_COUNTER_LIMIT || s->seedLength < ZI_DSA_186_2_SEED_BYTES)
        return ZI_ST_OK;
    Hasher hasher(s->digest, ctx->mem);
    if (!hasher.ready() || hasher.length() != ZI_DSA_186_2_SEED_BYTES) return ZI_DSA_ST_DIGEST_TOO_SHORT;
    const int pBits = zi_mpb_num_bits(&s->p);
    if (pBits < 2 || pBits > ZI_DSA_MAX_L || s->q.used == 0) return ZI_ST_OK;
    std::uint8_t copy[ZI_DSA_186_2_SEED_BYTES];
    ZiMpbScoped q(ctx->mem), p(ctx->mem);
    bool prime = false;
    // Leaves the copy at seed + 1, where the generation also starts its search for p.
    if (ZiStatus rc = q186_2(s, hasher, copy, q)) return rc;
    if (ZiStatus rc = prime186_2(s, q, &prime)) return rc;
    if (!prime || zi_mpb_cmp(q, &s->q, ctx) != 0) return ctx->status;
    // Generated primes already have a multiple of 64 bits. A stored p of 1000 bits would be
    // compared with 1024-bit candidates and so cannot match.
    const int bits = roundUp64(pBits);
    const int n = (bits - 1) / 160;
    // Runs through the earlier counters as well: they bring the seed copy to the right place, and
    // a prime found at one of them means the generation would have stopped there, so the stored
    // counter is refused.
    for (int counter = 0; counter <= s->counter; ++counter) {
        if (ZiStatus rc = candidateP(s, hasher, copy, ZI_DSA_186_2_SEED_BYTES, n, bits, p)) return rc;
        if (zi_mpb_num_bits(p) < bits) continue;
        if (ZiStatus rc = prime186_2(s, p, &prime)) return rc;
        if (!prime) continue;
        if (counter == s->counter && zi_mpb_cmp(p, &s->p, ctx) == 0) *result = 1;
        break;
    }
    return ctx->status;
}

// Needs p, q and the seed in place. Hashes seed, "ggen", index and count, raises the result to (p
// - 1)/q modulo p, and takes the first value above 1.
ZiStatus zi_dsa_canonical_g(ZI_DSA_PARAMS* s, Z_MPB_INT* g) {
    Z_MPB_CTX* ctx = &s->ctx;
    Hasher hasher(s->digest, ctx->mem);
    if (!hasher.ready()) return ZI_MPB_ST_NO_DIGEST;
    ZiMpbScoped e(ctx->mem), w(ctx->mem);
    if (ZiStatus rc = cofactor(s, e)) return rc;
    // One byte goes into the hash, so an index of 257 gives the same generator as 1.
    const std::uint8_t index = static_cast<std::uint8_t>(s->index);
    std::uint8_t digest[kMaxDigest];
    for (std::uint32_t count = 1; count <= 0xFFFF; ++count) {
        // The count is hashed as two bytes, high byte first: 258 becomes 01 02. This is why the
        // loop ends at 0xFFFF.
        const std::uint8_t countBytes[2] = {static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
        ZiStatus rc = hasher.begin();
        if (!rc) rc = hasher.add(s->seed, s->seedLength);
        if (!rc) rc = hasher.add(kGgen, sizeof kGgen);
        if (!rc) rc = hasher.add(&index, 1);
        if (!rc) rc = hasher.add(countBytes, 2);
        if (!rc) rc = hasher.end(digest);
        if (!rc) rc = zi_mpb_from_bytes(w, digest, static_cast<std::uint32_t>(hasher.length()), ctx);
        if (!rc) rc = zi_mpb_mod_exp_any(g, w, e, &s->p, ctx);
        if (rc) return rc;
        if (zi_mpb_cmp_word(g, 1, ctx) > 0) return ctx->status;
    }
    return zi_mpb_fail(ctx, ZI_MPB_ST_OVERFLOW);
}

// Like the 186-2 generation, but q comes from one hash, the digest may be of any length that
// covers N bits, and g is derived from the seed too, so it can be verified later.
ZiStatus zi_dsa_params_generate_186_3(ZI_DSA_PARAMS* s) {
    Z_MPB_CTX* ctx = &s->ctx;
    Hasher hasher(s->digest, ctx->mem);
    if (!hasher.ready()) return ZI_MPB_ST_NO_DIGEST;
    const int nBits = s->N;
    if (hasher.length() * 8 < nBits) return ZI_DSA_ST_DIGEST_TOO_SHORT;
    if (s->L < 2 || s->L > ZI_DSA_MAX_L || nBits < 2) return ZI_MPB_ST_BAD_VALUE;
    const int outBits = hasher.length() * 8;
    // One less than the number of digest blocks needed for L bits: L = 2048 with a 256-bit digest
    // gives 8 - 1 = 7.
    const int n = (s->L + outBits - 1) / outBits - 1;
    // Fixed before the loop because attemptSeed clears seedGiven: if a given 32-byte seed fails,
    // the random ones after it are 32 bytes long as well.
    const std::uint32_t seedLength =
        s->seedGiven ? s->seedLength : static_cast<std::uint32_t>(bytesOf(nBits));
    std::uint8_t copy[ZI_DSA_SEED_MAX];
    for (;;) {
        if (ZiStatus rc = attemptSeed(s, seedLength)) return rc;
        bool prime = false;
        if (ZiStatus rc = q186_3(s, hasher, nBits, &s->q)) return rc;
        if (ZiStatus rc = prime186_3(s, &s->q, rounds186_3Q(nBits), &prime)) return rc;
        if (!prime) continue;
        // q used the seed itself, so the first block of W hashes seed + 1. Working on a copy
        // leaves s->seed intact for the generator and for validation.
        std::memcpy(copy, s->seed, seedLength);
        // 4L counters per seed, 8192 for L = 2048; after that a new seed and a new q are taken.
        for (int counter = 0; counter < 4 * s->L; ++counter) {
            if (ZiStatus rc = reportCandidate(s, counter)) return rc;
            if (ZiStatus rc = candidateP(s, hasher, copy, seedLength, n, s->L, &s->p)) return rc;
            if (zi_mpb_num_bits(&s->p) < s->L) continue;
            if (ZiStatus rc = prime186_3(s, &s->p, rounds186_3P(s->L), &prime)) return rc;
            if (!prime) continue;
            s->counter = counter;
            if (ZiStatus rc = zi_dsa_canonical_g(s, &s->g)) return rc;
            return ctx->status;
        }
    }
}

ZiStatus zi_dsa_check_canonical_g(ZI_DSA_PARAMS* s, std::int32_t* result) {
    *result = 0;
    Z_MPB_CTX* ctx = &s->ctx;
    if (s->p.used == 0 || s->q.used == 0 || s->seedLength == 0) return ZI_ST_OK;
    if (zi_mpb_cmp_word(&s->g, 1, ctx) <= 0 || zi_mpb_cmp(&s->g, &s->p, ctx) >= 0) return ctx->status;
    ZiMpbScoped t(ctx->mem);
    // g^q = 1 with g above 1 shows that the order of g is q when q is prime. The primality of p
    // and q is not tested here.
    if (ZiStatus rc = zi_mpb_mod_exp_any(t, &s->g, &s->q, &s->p, ctx)) return rc;
    if (!isOne(t)) return ctx->status;
    // Recomputed into t, so the stored g stays as it was for the comparison.
    if (ZiStatus rc = zi_dsa_canonical_g(s, t)) return rc;
    if (zi_mpb_cmp(t, &s->g, ctx) == 0) *result = 1;
    return ctx->status;
}

ZiStatus zi_dsa_params_validate_186_3(ZI_DSA_PARAMS* s, std::int32_t* result) {
    *result = 0;
    Z_MPB_CTX* ctx = &s->ctx;
    Hasher hasher(s->digest, ctx->mem);
    if (!hasher.ready()) return ZI_MPB_ST_NO_DIGEST;
    // Sizes come from the stored p and q, not from s->N and s->L, so the check works on imported
    // parameters without those fields.
    const int nBits = zi_mpb_num_bits(&s->q);
    const int lBits = zi_mpb_num_bits(&s->p);
    if (nBits < 2 || lBits < 2 || lBits > ZI_DSA_MAX_L) return ZI_ST_OK;
    if (hasher.length() < bytesOf(nBits)) return ZI_ST_OK;
    // Every stored counter is checked, 0 included: without a seed there is nothing that shows
    // where p and q came from, and parameters nobody checked are not valid.
    if (s->counter < 0 || s->counter >= 4 * lBits || s->seedLength < static_cast<std::uint32_t>(bytesOf(nBits)))
        return ZI_ST_OK;
    ZiMpbScoped q(ctx->mem), p(ctx->mem);
    bool prime = false;
    if (ZiStatus rc = q186_3(s, hasher, nBits, q)) return rc;
    // Comparing first spares the Miller-Rabin rounds for a q that does not come from this seed.
    if (zi_mpb_cmp(q, &s->q, ctx) != 0) return ctx->status;
    if (ZiStatus rc = prime186_3(s, q, rounds186_3Q(nBits), &prime)) return rc;
    if (!prime) return ctx->status;
    const int outBits = hasher.length() * 8;
    const int n = (lBits + outBits - 1) / outBits - 1;
    std::uint8_t copy[ZI_DSA_SEED_MAX];
    std::memcpy(copy, s->seed, s->seedLength);
    bool found = false;
    for (int counter = 0; counter <= s->counter && !found; ++counter) {
        if (ZiStatus rc = candidateP(s, hasher, copy, s->seedLength, n, lBits, p)) return rc;
        if (zi_mpb_num_bits(p) < lBits) continue;
        if (ZiStatus rc = prime186_3(s, p, rounds186_3P(lBits), &prime)) return rc;
        if (!prime) continue;
        // The first prime met must be the stored p at the stored counter; a prime at an earlier
        // counter ends the check with *result 0.
        if (counter != s->counter || zi_mpb_cmp(p, &s->p, ctx) != 0) return ctx->status;
        found = true;
    }
    if (!found) return ctx->status;
    // Without a g, the match of p and q decides alone.
    if (s->g.used == 0) {
        *result = 1;
        return ctx->status;
    }
    return zi_dsa_check_canonical_g(s, result);
}
