// Library B's prime table, round counts, sieve and prime searches against sympy, and the
// auxiliary-prime starting points of the CAVP X9.31 key-generation file. The random tables
// against sympy and openssl are in MpbPrimeTableTest.cpp.

#include "MpbTestSupport.h"

#include "harness/Process.h"
#include "harness/Vectors.h"
#include "kernel/mpb/mpb_prime.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace zel::test {
namespace {

// One interpreter run supplies the five expected primes. sympy counts primes from 1 and the table
// counts from 0, so `sympy.prime(256)` is compared with `primes[255]`.
TEST_F(PrimeTest, TableSizesAndContents) {
    std::istringstream expected(
        runPython("import sympy\nprint(*(format(sympy.prime(i), 'x') for i in (1, 2, 256, 4096, 6144)))"));
    std::string p1, p2, p256, p4096, p6144;
    expected >> p1 >> p2 >> p256 >> p4096 >> p6144;
    EXPECT_EQ(m_gen.count, 4096);
    EXPECT_EQ(hexOf(std::vector<ZiWord>{m_gen.primes[0]}), p1);
    EXPECT_EQ(hexOf(std::vector<ZiWord>{m_gen.primes[1]}), p2);
    EXPECT_EQ(hexOf(std::vector<ZiWord>{m_gen.primes[255]}), p256);
    EXPECT_EQ(hexOf(std::vector<ZiWord>{m_gen.primes[4095]}), p4096);
    // Requests outside the supported range are clamped: 2 gives 256 primes and 10000 gives 6144.
    // The record already holds the fixture's 4096 primes, so this also covers setup replacing a
    // table. A null random is enough here because the table alone is read.
    for (auto [requested, held, last] : {std::tuple{2, 256, p256}, std::tuple{10000, 6144, p6144}}) {
        ASSERT_EQ(zi_mpb_prime_gen_setup(&m_gen, nullptr, requested, f.ctx()), ZI_ST_OK);
        EXPECT_EQ(m_gen.count, held) << "requested " << requested;
        EXPECT_EQ(hexOf(std::vector<ZiWord>{m_gen.primes[held - 1]}), last);
    }
}

TEST_F(PrimeTest, SmallAndEvenNumbers) {
    struct Row {
        const char* hex;
        int flag;
    };
    // The last row is 2^68: its low word is zero and its single set bit lies in the second word,
    // so a check of the low word alone would take it for zero.
    for (const Row& row : {Row{"2", 1}, Row{"4", 0}, Row{"0", 0}, Row{"1", 0}, Row{"3", 1}, Row{"9", 0},
                           Row{"100000000000000000", 0}}) {
        int flag = -1;
        EXPECT_EQ(zi_mpb_is_probable_prime(&flag, &m_gen, f.number(row.hex), 5, f.ctx()), ZI_ST_OK);
        EXPECT_EQ(flag, row.flag) << row.hex;
    }
    // 561 = 3 * 11 * 17, and a^560 is 1 modulo 561 for every a coprime to it, so a plain Fermat
    // test would accept it for those bases.
    int flag = -1;
    EXPECT_EQ(zi_mpb_is_probable_prime(&flag, &m_gen, f.number("231"), 5, f.ctx()), ZI_ST_OK);
    EXPECT_EQ(flag, 0) << "561, a Carmichael number";
}

// The sizes sit in pairs on both sides of a step, so an off-by-one comparison shows: 1023 bits
// still needs 7 rounds where 1024 needs 4, and the auxiliary count drops at 140 and again at 170.
TEST_F(PrimeTest, RoundCounts) {
    EXPECT_EQ(zi_mpb_mr_rounds_rsa(1023), 7);
    EXPECT_EQ(zi_mpb_mr_rounds_rsa(1024), 4);
    EXPECT_EQ(zi_mpb_mr_rounds_rsa(1535), 4);
    EXPECT_EQ(zi_mpb_mr_rounds_rsa(1536), 3);
    EXPECT_EQ(zi_mpb_mr_rounds_aux(139), 38);
    EXPECT_EQ(zi_mpb_mr_rounds_aux(140), 32);
    EXPECT_EQ(zi_mpb_mr_rounds_aux(169), 32);
    EXPECT_EQ(zi_mpb_mr_rounds_aux(170), 27);
}

TEST_F(PrimeTest, SievedCandidatesAvoidZeroAndOneModuloEveryOddTablePrime) {
    for (int bits : {64, 100, 257, 512, 1024}) {
        for (int i = 0; i < 10; ++i) {
            Z_MPB_INT* r = f.number();
            ASSERT_EQ(zi_mpb_sieve_candidate(&m_gen, r, bits, f.ctx()), ZI_ST_OK);
            EXPECT_EQ(zi_mpb_num_bits(r), bits);
            // With both top bits set the number is at least 0.75 * 2^bits, so the product of two
            // such numbers is at least 0.5625 * 2^(2 * bits) and keeps its full length.
            EXPECT_EQ(zi_mpb_test_bit(r, bits - 2), 1) << "the two top bits are set";
            // Starts at 1 to skip the prime 2: an odd candidate always leaves 1 modulo 2, which
            // the check below would reject.
            for (int k = 1; k < m_gen.count; ++k) {
                ZiWord residue = 0;
                ASSERT_EQ(zi_mpb_mod_word(&residue, r, m_gen.primes[k], f.ctx()), ZI_ST_OK);
                // Residue 0 means the table prime divides r, and residue 1 means it divides r - 1.
                // Both must be absent, so the smallest residue allowed is 2.
                ASSERT_GT(residue, 1u) << "modulo " << m_gen.primes[k] << " at " << bits << " bits";
            }
        }
    }
}

TEST_F(PrimeTest, GeneratedPrimesArePrime) {
    std::vector<std::vector<std::string>> rows;
    for (int bits : {128, 256, 512, 1024}) {
        Z_MPB_INT* r = f.number();
        ASSERT_EQ(zi_mpb_generate_prime(&m_gen, r, bits, f.ctx()), ZI_ST_OK);
        EXPECT_EQ(zi_mpb_num_bits(r), bits);
        rows.push_back({hexOf(r)});
    }
    for (const std::string& verdict : python("int(__import__('sympy').isprime(a))", rows)) EXPECT_EQ(verdict, "1");
}

TEST_F(PrimeTest, AuxiliaryPrimesFromTheCavpStartingPoints) {
    // The smallest prime at or above each xp1, xp2, xq1, xq2 of the file, by sympy.
    const auto records = loadVectors("asymmetric/RSA/FIPS_186-2/KeyGenRSA.rsp");
    std::vector<std::vector<std::string>> rows;
    std::vector<Bytes> starts;
    for (const auto& record : records) {
        for (const char* key : {"xp1", "xp2", "xq1", "xq2"}) {
            // Takes at most 24 starting points, since each one costs a full prime search.
            if (!record.has(key) || starts.size() >= 24) continue;
            starts.push_back(record.bytes(key));
            rows.push_back({record.text(key)});
        }
    }
    ASSERT_FALSE(starts.empty());
    // `nextprime` is strictly greater than its argument, so a - 1 lets the starting point itself
    // count: for a = 7, nextprime(6) is 7 while nextprime(7) would be 11.
    const auto expected = python("int(__import__('sympy').nextprime(a - 1))", rows);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // One start is queued per search. With all of them queued at once, another draw of the
        // same length within a search could consume the next start.
        m_random.script(starts[i]);
        Z_MPB_INT* r = f.number();
        ASSERT_EQ(zi_mpb_generate_aux_prime(&m_gen, r, 101, f.ctx()), ZI_ST_OK);
        EXPECT_EQ(hexOf(r), expected[i]) << "from " << rows[i][0];
    }
    // A start whose length never matched a request would still be in the queue, and the search
    // would have begun from the seeded stream instead.
    EXPECT_EQ(m_random.scriptedLeft(), 0u);
}

TEST_F(PrimeTest, WithoutRandomTheTestsFail) {
    Z_MPB_PRIME_GEN bare{};
    zi_mpb_prime_gen_init(&bare, f.ledger().get());
    ASSERT_EQ(zi_mpb_prime_gen_setup(&bare, nullptr, 256, f.ctx()), ZI_ST_OK);
    int flag = -1;
    // The number is 2^64 - 59, a prime far above the table, so the answer has to come from the
    // rounds, which need random bases.
    EXPECT_EQ(zi_mpb_mr_test(&bare, f.number("ffffffffffffffc5"), 5, f.ctx(), &flag), ZiStatus{10016});
    zi_mpb_prime_gen_free(&bare);
    // The status is sticky. Without this reset the next call could return the 10016 left over from
    // this one, and its check would prove nothing.
    f.ctx()->status = ZI_ST_OK;
    EXPECT_EQ(zi_mpb_is_probable_prime(&flag, nullptr, f.number("ffffffffffffffc5"), 5, f.ctx()), ZiStatus{10016});
    f.ctx()->status = ZI_ST_OK;
}

// Counts the reports of each phase in the map behind `user`. Counters start at 0, so the value 2
// marks the third report of the rounds phase, the one answered with 777.
ZiStatus stopAtThird(Z_PROGRESS_CB* record, std::int32_t phase, std::int32_t counter, std::int32_t) {
    auto* seen = static_cast<std::map<std::int32_t, int>*>(record->user);
    ++(*seen)[phase];
    return phase == ZI_PROGRESS_MR_ROUNDS && counter == 2 ? ZiStatus{777} : ZI_ST_OK;
}

TEST_F(PrimeTest, ProgressCallbackStopsTheTest) {
    std::map<std::int32_t, int> seen;
    Z_PROGRESS_CB progress{&seen, stopAtThird};
    m_gen.progress = &progress;
    int flag = -1;
    EXPECT_EQ(zi_mpb_is_probable_prime(&flag, &m_gen, f.number("ffffffffffffffc5"), 5, f.ctx()), ZiStatus{777});
    // The flag started at -1, so 0 shows that the stopped test still wrote "not prime" for a
    // number that is prime.
    EXPECT_EQ(flag, 0);
    // Five rounds were asked for; three reports mean that the loop ended at the refusal.
    EXPECT_EQ(seen[ZI_PROGRESS_MR_ROUNDS], 3);
    EXPECT_EQ(f.ctx()->status, ZiStatus{777}) << "the answer becomes the sticky status";
    f.ctx()->status = ZI_ST_OK;
    // The record and its map are locals of this test, while `m_gen` lives on into TearDown, so the
    // pointer must not outlast them.
    m_gen.progress = nullptr;
}

}  // namespace
}  // namespace zel::test
