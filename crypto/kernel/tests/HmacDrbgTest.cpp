// HMAC_DRBG against OpenSSL's own HMAC-DRBG fed the same entropy and nonce (EVP_RAND over a
// "TEST-RAND" parent), against a reference written from SP 800-90A (hmac_drbg_reference.py),
// and the rules this generator adds: the withheld first block, the strength and request
// limits, the reseed counter, the continuous test and the self-test with its error latch.

#include "RandTestSupport.h"

#include "base/status.h"
#include "z_data.h"
#include "kernel/mac/mac.h"
#include "kernel/rand/hmac_drbg.h"
#include "kernel/rand/hmac_drbg_vectors.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/sha/sha_methods.h"

#include "KernelTestSupport.h"
#include "harness/OpensslHmacDrbg.h"
#include "harness/Process.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

namespace {

using zel::test::Bytes;
using zel::test::draw;
using zel::test::LedgerMem;
using zel::test::OpensslHmacDrbg;
using zel::test::randomBytes;
using zel::test::RandStack;
using zel::test::TestMem;
using zel::test::toHex;

// strength is the highest the generator accepts for the digest and also the one the suite runs at.
// outLength is the digest's block of output, which is the amount withheld from the first request.
struct DrbgDigest {
    const char* name;  // OpenSSL's and the reference's digest name
    const char* python;
    const Z_DIGEST_METHOD* (*method)();
    std::uint32_t strength;
    std::uint32_t outLength;
};
void PrintTo(const DrbgDigest& d, std::ostream* os) { *os << d.name; }

// SHA256 appears twice for two implementations that must give identical results. Later tests pick
// rows by index (0, 1, 2 and 5), so new rows belong at the end.
const DrbgDigest kDigests[] = {
    {"SHA1", "sha1", zi_method_sha1_c_small32, 128, 20},
    {"SHA224", "sha224", zi_method_sha224_c_small, 192, 28},
    {"SHA256", "sha256", zi_method_sha256_c_small, 256, 32},
    {"SHA256", "sha256", zi_method_sha256_k8_64_fast, 256, 32},
    {"SHA384", "sha384", zi_method_sha384_c_small, 256, 48},
    {"SHA512", "sha512", zi_method_sha512_c_small, 256, 64},
};

// Bits rounded up to whole bytes: 128 gives 16, 192 gives 24, 256 gives 32.
std::uint32_t entropyLength(std::uint32_t strength) { return (strength + 7) / 8; }
// Half the strength in bytes, rounded up: 128 gives 8, 192 gives 12, 256 gives 16.
std::uint32_t nonceLength(std::uint32_t strength) { return (strength + 15) / 16; }

// Our generator over a one-time pad that holds the entropy it is to draw.
class OurDrbg {
public:
    // Two separate stacks keep the pad out of the generator's own chain; the generator reaches it
    // through the entropy setting alone. m_pads is declared before m_stack, so the generator is
    // destroyed before the pad it draws from.
    OurDrbg(const DrbgDigest& d, Z_MEM* mem) : m_pads(mem), m_stack(mem), m_digest(d) {
        m_pad = m_pads.push(zi_rand_otp_method());
        m_gen = m_stack.push(zi_rand_hmac_drbg_method());
        EXPECT_EQ(set(ZI_RAND_SUB_HMAC_METHOD, const_cast<Z_DIGEST_METHOD*>(zi_method_hmac())), ZI_ST_OK);
        std::uint32_t strength = d.strength;
        EXPECT_EQ(set(ZI_RAND_SUB_STRENGTH, &strength), ZI_ST_OK);
        EXPECT_EQ(set(ZI_RAND_SUB_DIGEST, const_cast<Z_DIGEST_METHOD*>(d.method())), ZI_ST_OK);
        EXPECT_EQ(zi_rand_ctx_ctrl(m_gen, ZI_RAND_CTRL_SET_ENTROPY, 0, m_pad), ZI_ST_OK);
    }
    Z_RAND_CTX* ctx() const { return m_gen; }
    ZiStatus set(std::int32_t sub, void* value) { return zi_rand_ctx_set_info(m_gen, ZI_RAND_CTRL_HMAC, sub, value); }
    // Feeding appends to the pad, and bytes leave it in the order they were fed. Anything a
    // refused call leaves behind is therefore served to the next draw. A failed ASSERT here ends
    // this helper but not its caller.
    void feed(const Bytes& entropy) { ASSERT_EQ(zi_rand_ctx_seed(m_pad, entropy.data(), entropy.size()), ZI_ST_OK); }
    // Entropy goes in before the nonce because the generator draws them in that order. The
    // personalisation travels in the additional-input slot, which instantiation reads.
    ZiStatus instantiate(const Bytes& entropy, const Bytes& nonce, const Bytes& pers) {
        feed(entropy);
        feed(nonce);
        setBytes(ZI_RAND_SUB_ADDITIONAL, pers);
        return zi_rand_ctx_ctrl(m_gen, ZI_RAND_CTRL_INSTANTIATE, 0, nullptr);
    }
    // The additional input stays in force until replaced, so it is set for every request.
    Bytes generate(std::uint32_t n, const Bytes& additional, ZiStatus* rc) {
        // The copy in a member keeps the bytes valid after the caller's vector is gone, since the
        // setting outlives the request.
        m_additional = additional;
        setBytes(ZI_RAND_SUB_ADDITIONAL, m_additional);
        return draw(m_gen, n, rc);
    }
    // Here the additional input goes straight to the seed call and not through the setting that
    // generate uses.
    ZiStatus reseed(const Bytes& entropy, const Bytes& additional) {
        feed(entropy);
        return zi_rand_ctx_seed(m_gen, additional.data(), static_cast<std::uint32_t>(additional.size()));
    }
    // Returns a copy, so a K or V read before a step can still be used after the generator has
    // moved on. A null answer becomes an empty vector.
    Bytes state(std::int32_t which) {
        Z_DATA d{0, nullptr};
        EXPECT_EQ(zi_rand_ctx_ctrl(m_gen, ZI_RAND_CTRL_HMAC, which, &d), ZI_ST_OK);
        return d.data ? Bytes(d.data, d.data + d.length) : Bytes();
    }

private:
    void setBytes(std::int32_t sub, const Bytes& bytes) {
        Z_DATA d{static_cast<std::uint32_t>(bytes.size()), const_cast<std::uint8_t*>(bytes.data())};
        // Empty input is passed as null, which clears whatever was set before. A non-null Z_DATA
        // of length 0 means something different for the nonce, as the seed-material test below
        // shows.
        EXPECT_EQ(set(sub, bytes.empty() ? nullptr : &d), ZI_ST_OK);
    }
    RandStack m_pads;
    RandStack m_stack;
    const DrbgDigest& m_digest;
    Z_RAND_CTX* m_pad = nullptr;
    Z_RAND_CTX* m_gen = nullptr;
    Bytes m_additional;
};

class HmacDrbg : public ::testing::TestWithParam<DrbgDigest> {
protected:
    TestMem mem;
};

// Random runs of instantiate, generate (with and without additional input and prediction
// resistance) and reseed. Our first request after instantiation computes one block that is
// withheld: OpenSSL's request of one block more, without its first block, is the same output.
TEST_P(HmacDrbg, MatchesOpensslOverRandomRuns) {
    const DrbgDigest& d = GetParam();
    std::mt19937 rng(0xD5B6);
    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        OurDrbg ours(d, mem.get());
        OpensslHmacDrbg theirs(d.name, d.strength);
        // Each piece of random input takes the next seed. A run uses at most 19 of them (3, then
        // up to 2 in each of 8 steps), so runs spaced 1000 apart never share input.
        std::uint64_t seed = static_cast<std::uint64_t>(run) * 1000 + d.outLength;
        const Bytes entropy = randomBytes(entropyLength(d.strength), seed++);
        const Bytes nonce = randomBytes(nonceLength(d.strength), seed++);
        const Bytes pers = randomBytes(rng() % 3 == 0 ? 0 : rng() % 48, seed++);
        ASSERT_EQ(ours.instantiate(entropy, nonce, pers), ZI_ST_OK);
        theirs.instantiate(entropy, nonce, pers);
        // True until a request has been served. A reseed leaves it alone, because the block is
        // withheld at the first request, however many reseeds come before it.
        bool first = true;
        for (int step = 0; step < 8; ++step) {
            const Bytes additional = randomBytes(rng() % 2 ? 0 : rng() % 40, seed++);
            const std::uint32_t n = 1 + rng() % 150;
            switch (rng() % 4) {
            case 0: {  // reseed
                const Bytes fresh = randomBytes(entropyLength(d.strength), seed++);
                ASSERT_EQ(ours.reseed(fresh, additional), ZI_ST_OK);
                theirs.reseed(fresh, additional);
                break;
            }
            case 1: {  // a request with prediction resistance
                const Bytes fresh = randomBytes(entropyLength(d.strength), seed++);
                // The entropy has to be in the pad before the request, because prediction
                // resistance draws it during the call.
                ours.feed(fresh);
                ASSERT_EQ(zi_rand_ctx_set_info(ours.ctx(), ZI_RAND_SET_PREDICTION, 1, nullptr), ZI_ST_OK);
                ZiStatus rc;
                Bytes got = ours.generate(n, additional, &rc);
                ASSERT_EQ(rc, ZI_ST_OK);
                // Switched off again so that a later plain request does not look for entropy in an
                // empty pad.
                ASSERT_EQ(zi_rand_ctx_set_info(ours.ctx(), ZI_RAND_SET_PREDICTION, 0, nullptr), ZI_ST_OK);
                // For SHA-256 and n = 10, OpenSSL is asked for 42 bytes and the first 32 are
                // dropped. Both sides then compute two blocks, so V has advanced equally and the
                // following steps stay in line.
                Bytes want = theirs.generate(n + (first ? d.outLength : 0), additional, true, fresh);
                if (first) want.erase(want.begin(), want.begin() + d.outLength);
                EXPECT_EQ(toHex(got), toHex(want)) << "step " << step;
                first = false;
                break;
            }
            default: {
                ZiStatus rc;
                Bytes got = ours.generate(n, additional, &rc);
                ASSERT_EQ(rc, ZI_ST_OK);
                Bytes want = theirs.generate(n + (first ? d.outLength : 0), additional, false, {});
                if (first) want.erase(want.begin(), want.begin() + d.outLength);
                EXPECT_EQ(toHex(got), toHex(want)) << "step " << step;
                first = false;
            }
            }
        }
    }
}

// With the continuous test off nothing is withheld: every request equals OpenSSL's.
TEST_P(HmacDrbg, WithTheTestOffNothingIsWithheld) {
    const DrbgDigest& d = GetParam();
    OurDrbg ours(d, mem.get());
    OpensslHmacDrbg theirs(d.name, d.strength);
    // The test must be off before the first request, the one that would withhold a block.
    ASSERT_EQ(zi_rand_ctx_set_info(ours.ctx(), ZI_RAND_SET_TEST, 0, nullptr), ZI_ST_OK);
    const Bytes entropy = randomBytes(entropyLength(d.strength), 7), nonce = randomBytes(nonceLength(d.strength), 8);
    ASSERT_EQ(ours.instantiate(entropy, nonce, {}), ZI_ST_OK);
    theirs.instantiate(entropy, nonce, {});
    // One byte, exactly one block, one byte over a block, and several blocks. Comparing them in
    // sequence also checks the state update between requests.
    for (std::uint32_t n : {1u, d.outLength, d.outLength + 1, 200u}) {
        ZiStatus rc;
        EXPECT_EQ(toHex(ours.generate(n, {}, &rc)), toHex(theirs.generate(n, {}, false, {}))) << n;
    }
}

// Runs the reference over JSON commands; each answer line is "K V OUT".
std::vector<std::vector<std::string>> reference(const std::string& commands) {
    return zel::test::pythonReference("hmac_drbg_reference", commands);
}

// The same runs against the SP 800-90A reference, which also shows K and V after each step.
TEST_P(HmacDrbg, MatchesTheReferenceStepByStep) {
    const DrbgDigest& d = GetParam();
    std::mt19937 rng(0x5EED);
    std::ostringstream commands;
    struct Expected {
        Bytes out;
        Bytes K, V;
    };
    std::vector<std::pair<Bytes, Bytes>> ourStates;  // K, V after each command
    std::vector<Bytes> ourOutputs;
    OurDrbg ours(d, mem.get());
    const Bytes entropy = randomBytes(entropyLength(d.strength), 11), nonce = randomBytes(nonceLength(d.strength), 12);
    const Bytes pers = randomBytes(17, 13);
    // The digest is named in this command alone; the ones that follow continue the generator it
    // sets up.
    commands << R"({"digest": ")" << d.python << R"(", "op": "instantiate", "entropy": ")" << toHex(entropy)
             << R"(", "nonce": ")" << toHex(nonce) << R"(", "pers": ")" << toHex(pers) << "\"}\n";
    ASSERT_EQ(ours.instantiate(entropy, nonce, pers), ZI_ST_OK);
    ourStates.emplace_back(ours.state(ZI_RAND_SUB_K), ours.state(ZI_RAND_SUB_V));
    // Commands without output add an empty entry, so states, outputs and answers share one index.
    ourOutputs.emplace_back();
    for (int step = 0; step < 30; ++step) {
        const Bytes additional = randomBytes(rng() % 2 ? 0 : 1 + rng() % 30, 100 + step);
        if (rng() % 5 == 0) {
            const Bytes fresh = randomBytes(entropyLength(d.strength), 200 + step);
            commands << R"({"op": "reseed", "entropy": ")" << toHex(fresh) << R"(", "add": ")" << toHex(additional)
                     << "\"}\n";
            ASSERT_EQ(ours.reseed(fresh, additional), ZI_ST_OK);
            ourOutputs.emplace_back();
        } else {
            const std::uint32_t n = 1 + rng() % 100;
            // The flag accompanies every request although just the first one loses a block: it
            // tells the reference that the continuous test is on, not that this request withholds
            // something.
            commands << R"({"op": "generate", "n": )" << n << R"(, "add": ")" << toHex(additional)
                     << R"(", "withhold": true})" << "\n";
            ZiStatus rc;
            ourOutputs.push_back(ours.generate(n, additional, &rc));
            ASSERT_EQ(rc, ZI_ST_OK);
        }
        ourStates.emplace_back(ours.state(ZI_RAND_SUB_K), ours.state(ZI_RAND_SUB_V));
    }
    auto answers = reference(commands.str());
    ASSERT_EQ(answers.size(), ourStates.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        ASSERT_EQ(answers[i].size(), 3u);
        EXPECT_EQ(toHex(ourStates[i].first), answers[i][0]) << "K after command " << i;
        EXPECT_EQ(toHex(ourStates[i].second), answers[i][1]) << "V after command " << i;
        // A dash marks an answer without output, as for instantiate and reseed.
        if (answers[i][2] != "-") {
            EXPECT_EQ(toHex(ourOutputs[i]), answers[i][2]) << "output of command " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Digests, HmacDrbg, ::testing::ValuesIn(kDigests));

// ---- the generator's own rules -------------------------------------------------------------------

class HmacDrbgRules : public ::testing::Test {
protected:
    TestMem mem;
    const DrbgDigest& sha256 = kDigests[2];
    const DrbgDigest& sha1 = kDigests[0];

    // An instantiated SHA-256 generator.
    std::unique_ptr<OurDrbg> ready(const DrbgDigest& d) {
        auto g = std::make_unique<OurDrbg>(d, mem.get());
        EXPECT_EQ(g->instantiate(randomBytes(entropyLength(d.strength), 1), randomBytes(nonceLength(d.strength), 2), {}),
                  ZI_ST_OK);
        return g;
    }
};

TEST_F(HmacDrbgRules, StrengthLimitsFollowTheDigest) {
    struct Case {
        const DrbgDigest* digest;
        std::uint32_t strength;
        bool accepted;
    };
    // The ceiling is 128 bits for SHA-1, 192 for SHA-224 and 256 for SHA-256 and SHA-512; each
    // ceiling is tried, with a value just above it for the first three.
    const Case cases[] = {
        {&kDigests[0], 112, true},  {&kDigests[0], 128, true},  {&kDigests[0], 129, false},
        {&kDigests[0], 257, false}, {&kDigests[1], 192, true},  {&kDigests[1], 193, false},
        {&kDigests[2], 256, true},  {&kDigests[2], 257, false}, {&kDigests[5], 256, true},
    };
    for (const Case& c : cases) {
        OurDrbg g(*c.digest, mem.get());
        std::uint32_t strength = c.strength;
        EXPECT_EQ(g.set(ZI_RAND_SUB_STRENGTH, &strength) == 0, c.accepted) << c.digest->name << " " << c.strength;
        std::uint32_t kept = 0;
        ASSERT_EQ(zi_rand_ctx_get_info(g.ctx(), ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_STRENGTH, &kept), ZI_ST_OK);
        EXPECT_EQ(kept, c.strength) << "a refused strength is kept all the same";
    }
    OurDrbg g(sha256, mem.get());
    // The instantiated strength is bounded by the requested strength, 256 here, and not just by
    // the digest. A lower value is accepted and read back through its own control.
    std::uint32_t higher = 257;
    EXPECT_NE(g.set(ZI_RAND_SUB_INST_STRENGTH, &higher), ZI_ST_OK) << "above the requested strength";
    std::uint32_t lower = 128;
    EXPECT_EQ(g.set(ZI_RAND_SUB_INST_STRENGTH, &lower), ZI_ST_OK);
    std::uint32_t inst = 0;
    ASSERT_EQ(zi_rand_ctx_ctrl(g.ctx(), ZI_RAND_CTRL_INST_STRENGTH, 0, &inst), ZI_ST_OK);
    EXPECT_EQ(inst, 128u);
}

TEST_F(HmacDrbgRules, RequestsStopAt65536Bytes) {
    auto g = ready(sha256);
    ZiStatus rc;
    // Starts nonzero so that the zero checked below must have been written by the refused call.
    std::uint32_t reported = 1;
    draw(g->ctx(), 65537, &rc, &reported);
    EXPECT_EQ(rc, ZI_ST_FAILED);
    EXPECT_EQ(reported, 0u);
    // The limit itself is allowed, and the refusal before it did not put the generator into an
    // error state.
    EXPECT_EQ(draw(g->ctx(), 65536, &rc).size(), 65536u);
    EXPECT_EQ(rc, ZI_ST_OK);
}

TEST_F(HmacDrbgRules, ThePredictionResistantRequestNeedsEntropy) {
    auto g = ready(sha256);
    // Instantiation used up the 48 bytes that were fed, so the fresh entropy this request needs
    // cannot be drawn.
    ASSERT_EQ(zi_rand_ctx_set_info(g->ctx(), ZI_RAND_SET_PREDICTION, 1, nullptr), ZI_ST_OK);
    ZiStatus rc;
    std::uint32_t reported = 1;
    draw(g->ctx(), 20, &rc, &reported);
    EXPECT_EQ(rc, ZI_ST_FAILED) << "the pad is empty";
    EXPECT_EQ(reported, 0u);
    std::uint32_t flag = 0;
    ASSERT_EQ(zi_rand_ctx_get_info(g->ctx(), ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_PREDICTION, &flag), ZI_ST_OK);
    // The failed request leaves the setting on; it does not fall back to serving without
    // prediction resistance.
    EXPECT_EQ(flag, 1u);
}

TEST_F(HmacDrbgRules, TheReseedCounterForcesAReseedPast2To48Requests) {
    auto g = ready(sha256);
    // The counter is two 32-bit words, low word first. {5, 0xFFFF} is 2^48 - 2^32 + 5, still below
    // 2^48.
    std::uint32_t counter[2] = {5, 0xFFFF};
    ASSERT_EQ(g->set(ZI_RAND_SUB_RESEED_COUNTER, counter), ZI_ST_OK);
    ZiStatus rc;
    draw(g->ctx(), 16, &rc);
    EXPECT_EQ(rc, ZI_ST_OK) << "at the limit, no reseed yet";
    // A high word of 0x10000 with a zero low word is exactly 2^48, and at this value the request
    // has to reseed first.
    std::uint32_t past[2] = {0, 0x10000};
    ASSERT_EQ(g->set(ZI_RAND_SUB_RESEED_COUNTER, past), ZI_ST_OK);
    draw(g->ctx(), 16, &rc);
    EXPECT_EQ(rc, ZI_ST_FAILED) << "a reseed is due and no entropy is left";
    // Lack of entropy is not a lasting error: once the pad is filled, the same request reseeds and
    // succeeds.
    g->feed(randomBytes(32, 3));
    draw(g->ctx(), 16, &rc);
    EXPECT_EQ(rc, ZI_ST_OK) << "reseeded";
}

TEST_F(HmacDrbgRules, AReseedThatRepeatsTheSeedMaterialFails) {
    OurDrbg g(sha256, mem.get());
    // Seed material is entropy || nonce || personalisation and the reseed entropy is compared
    // with all of it: with an empty nonce and no personalisation the two can be equal.
    Bytes material = randomBytes(32, 4);
    // Length 0 with a non-null pointer counts as a nonce that was given, so none is drawn and the
    // seed material is the 32 bytes of entropy alone.
    Z_DATA nonce{0, material.data()};  // an empty nonce given by the caller
    ASSERT_EQ(g.set(ZI_RAND_SUB_NONCE, &nonce), ZI_ST_OK);
    g.feed(material);
    ASSERT_EQ(zi_rand_ctx_ctrl(g.ctx(), ZI_RAND_CTRL_INSTANTIATE, 0, nullptr), ZI_ST_OK);
    EXPECT_EQ(g.reseed(material, {}), ZI_ST_FAILED);
    // The refusal is not permanent; different entropy is accepted right away.
    EXPECT_EQ(g.reseed(randomBytes(32, 5), {}), ZI_ST_OK);
}

// The block the next request would output, computed outside: HMAC(K, V).
Bytes nextBlock(OurDrbg& g, const EVP_MD* md) {
    Bytes K = g.state(ZI_RAND_SUB_K), V = g.state(ZI_RAND_SUB_V);
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    HMAC(md, K.data(), static_cast<int>(K.size()), V.data(), V.size(), out.data(), &length);
    out.resize(length);
    return out;
}

TEST_F(HmacDrbgRules, ARepeatedBlockLatchesTheContinuousTest) {
    auto g = ready(sha256);
    ZiStatus rc;
    // This request also uses up the withheld first block, so the block predicted next is the first
    // one the following request computes.
    draw(g->ctx(), 8, &rc);  // primes the test
    ASSERT_EQ(rc, ZI_ST_OK);
    Bytes coming = nextBlock(*g, EVP_sha256());
    // A length with data plants those bytes as the previous block. The generator then computes the
    // same 32 bytes and has to treat them as a repeat.
    ASSERT_EQ(zi_rand_ctx_set_info(g->ctx(), ZI_RAND_SET_TEST, static_cast<std::int32_t>(coming.size()), coming.data()),
              ZI_ST_OK);
    std::uint32_t reported = 1;
    draw(g->ctx(), 8, &rc, &reported);
    EXPECT_EQ(rc, ZI_ST_FAILED);
    EXPECT_EQ(reported, 0u);
    EXPECT_TRUE(g->ctx()->flags & ZI_RAND_TEST_FAILED);
    draw(g->ctx(), 8, &rc);
    EXPECT_EQ(rc, ZI_ST_FAILED) << "the failure latches";
    // The last argument selects the action: 1 switches the test on and clears the failure, 2 marks
    // it failed.
    ASSERT_EQ(zi_rand_ctx_set_info(g->ctx(), ZI_RAND_SET_TEST, 1, nullptr), ZI_ST_OK);
    draw(g->ctx(), 8, &rc);
    EXPECT_EQ(rc, ZI_ST_OK) << "until the test is switched on again";
    ASSERT_EQ(zi_rand_ctx_set_info(g->ctx(), ZI_RAND_SET_TEST, 2, nullptr), ZI_ST_OK);
    draw(g->ctx(), 8, &rc);
    EXPECT_EQ(rc, ZI_ST_FAILED) << "argument 2 marks the test failed";
}

TEST_F(HmacDrbgRules, UninstantiateWipesAndStopsTheGenerator) {
    auto g = ready(sha256);
    ZiStatus rc;
    draw(g->ctx(), 40, &rc);  // its first block is withheld and kept by now
    ASSERT_EQ(rc, ZI_ST_OK);
    std::int32_t done = 0;
    ASSERT_EQ(zi_rand_ctx_ctrl(g->ctx(), ZI_RAND_CTRL_UNINSTANTIATE, 0, &done), ZI_ST_OK);
    EXPECT_EQ(done, 1);
    // K and V can still be read afterwards, at full digest length but zeroed.
    EXPECT_EQ(g->state(ZI_RAND_SUB_K), Bytes(32, 0));
    EXPECT_EQ(g->state(ZI_RAND_SUB_V), Bytes(32, 0));
    draw(g->ctx(), 8, &rc);
    EXPECT_EQ(rc, ZI_ST_FAILED);
    const Bytes unused = randomBytes(32, 6);  // the refused reseed leaves it in the pad
    EXPECT_EQ(g->reseed(unused, {}), ZI_ST_FAILED);
    // Instantiated again it is a fresh generator: the same seed gives the same bytes, the
    // first block withheld as by any new one.
    const Bytes entropy = randomBytes(32, 7), nonce = randomBytes(16, 8);
    ASSERT_EQ(g->instantiate(entropy, nonce, {}), ZI_ST_OK);
    OurDrbg fresh(sha256, mem.get());
    // The first generator's pad still holds the 32 unused bytes ahead of the new seed, so it takes
    // them as entropy and the first 16 bytes of entropy as nonce. The fresh one must be fed in the
    // same order to arrive at the same state.
    fresh.feed(unused);
    ASSERT_EQ(fresh.instantiate(entropy, nonce, {}), ZI_ST_OK);
    // 80 bytes span three 32-byte blocks, so more than the first block after the withheld one is
    // compared.
    const Bytes again = draw(g->ctx(), 80, &rc);
    EXPECT_EQ(rc, ZI_ST_OK) << "instantiated again";
    EXPECT_EQ(toHex(again), toHex(draw(fresh.ctx(), 80, &rc)));
}

// Every copy of K goes: the one the generator answers with, the one it keeps to know what the
// HMAC context is keyed with, and the HMAC context's key block and pad states.
TEST_F(HmacDrbgRules, UninstantiateLeavesNoCopyOfK) {
    // The ledger can search the memory it handed out for a byte pattern, which finds copies that
    // no query exposes.
    LedgerMem ledger;
    {
        auto g = std::make_unique<OurDrbg>(sha256, ledger.get());
        ASSERT_EQ(g->instantiate(randomBytes(32, 1), randomBytes(16, 2), {}), ZI_ST_OK);
        ZiStatus rc;
        draw(g->ctx(), 40, &rc);
        ASSERT_EQ(rc, ZI_ST_OK);
        const Bytes K = g->state(ZI_RAND_SUB_K);
        // A positive control: the search has to find K while the generator is live, or the
        // negative result below would prove nothing.
        ASSERT_TRUE(ledger.holds(K));
        ASSERT_EQ(zi_rand_ctx_ctrl(g->ctx(), ZI_RAND_CTRL_UNINSTANTIATE, 0, nullptr), ZI_ST_OK);
        EXPECT_FALSE(ledger.holds(K)) << "a copy of K outlives the uninstantiation";
    }
    // The generator is gone at the end of the inner scope, so nothing may remain allocated.
    EXPECT_EQ(ledger.live(), 0u);
}

// A failed instantiation, first or later, leaves the error state: no request is served from
// the reset K and V, nor from the state before it, until an instantiation succeeds.
TEST_F(HmacDrbgRules, AFailedInstantiationServesNothingUntilOneSucceeds) {
    auto g = ready(sha256);
    ZiStatus rc;
    draw(g->ctx(), 16, &rc);
    ASSERT_EQ(rc, ZI_ST_OK);
    const Bytes pers = randomBytes(20, 3);
    // Two empty feeds add nothing, and the first instantiation took all there was, so drawing
    // entropy fails.
    EXPECT_EQ(g->instantiate({}, {}, pers), ZI_ST_FAILED) << "the pad is empty";
    std::uint32_t reported = 1;
    // The generator worked before the failed attempt; this shows that its earlier state is not
    // used as a fallback.
    draw(g->ctx(), 16, &rc, &reported);
    EXPECT_EQ(rc, ZI_ST_FAILED);
    EXPECT_EQ(reported, 0u);
    const Bytes unused = randomBytes(32, 4);  // the refused reseed leaves it in the pad
    EXPECT_EQ(g->reseed(unused, {}), ZI_ST_FAILED);
    EXPECT_EQ(g->state(ZI_RAND_SUB_K), Bytes(32, 0));

    // Fed again it works, as a fresh generator does: the personalisation given for the failed
    // attempt is not used by the next one.
    const Bytes entropy = randomBytes(32, 5), nonce = randomBytes(16, 6);
    ASSERT_EQ(g->instantiate(entropy, nonce, {}), ZI_ST_OK);
    OurDrbg fresh(sha256, mem.get());
    // As in the uninstantiation test, the bytes left in the first generator's pad come ahead of
    // the new seed, so the fresh one needs them too.
    fresh.feed(unused);
    ASSERT_EQ(fresh.instantiate(entropy, nonce, {}), ZI_ST_OK);
    EXPECT_EQ(toHex(draw(g->ctx(), 48, &rc)), toHex(draw(fresh.ctx(), 48, &rc)));
}

// However low the strength asked (0 asks the default), a seed is drawn for at least 112 bits
// (SP 800-90A's lowest strength): 14 bytes of entropy and a 7-byte nonce.
TEST_F(HmacDrbgRules, EveryStrengthSeedsAtLeast112Bits) {
    struct Case {
        std::uint32_t strength;
        std::uint32_t drawn;  // entropy and nonce bytes taken from the pad
    };
    for (const Case& c : {Case{0, 32 + 16}, Case{1, 14 + 7}, Case{24, 14 + 7}, Case{112, 14 + 7}, Case{113, 16 + 8},
                          Case{192, 24 + 12}}) {
        SCOPED_TRACE(c.strength);
        RandStack pads(mem.get());
        // A pad of its own replaces the one inside OurDrbg, so its running total can be read. It
        // is declared before the generator and therefore outlives it.
        Z_RAND_CTX* pad = pads.push(zi_rand_otp_method());
        // 200 bytes is ample: the largest case takes 48 for the instantiation and 32 for the
        // reseed.
        const Bytes material = randomBytes(200, c.strength);
        ASSERT_EQ(zi_rand_ctx_seed(pad, material.data(), static_cast<std::uint32_t>(material.size())), ZI_ST_OK);
        OurDrbg g(sha256, mem.get());
        ASSERT_EQ(zi_rand_ctx_ctrl(g.ctx(), ZI_RAND_CTRL_SET_ENTROPY, 0, pad), ZI_ST_OK);
        std::uint32_t strength = c.strength;
        ASSERT_EQ(g.set(ZI_RAND_SUB_INST_STRENGTH, &strength), ZI_ST_OK);
        ASSERT_EQ(zi_rand_ctx_ctrl(g.ctx(), ZI_RAND_CTRL_INSTANTIATE, 0, nullptr), ZI_ST_OK);
        std::uint32_t total = 0;
        ASSERT_EQ(zi_rand_ctx_get_info(pad, ZI_RAND_SET_OTP, ZI_RAND_OTP_TOTAL, &total), ZI_ST_OK);
        EXPECT_EQ(total, c.drawn);
        ASSERT_EQ(zi_rand_ctx_seed(g.ctx(), nullptr, 0), ZI_ST_OK);
        ASSERT_EQ(zi_rand_ctx_get_info(pad, ZI_RAND_SET_OTP, ZI_RAND_OTP_TOTAL, &total), ZI_ST_OK);
        // A reseed draws entropy but no nonce, and entropy is two thirds of the first draw: 21
        // bytes drawn means 14 more, for a total of 35.
        EXPECT_EQ(total, c.drawn + (c.strength == 0 ? 32 : c.drawn * 2 / 3)) << "a reseed draws as much entropy";
    }
}

TEST_F(HmacDrbgRules, IdsAndNames) {
    auto g = ready(sha256);
    // The generator takes its entropy from a single random and not from a chain of sources, and a
    // dedicated status says so.
    EXPECT_EQ(zi_rand_ctx_ctrl(g->ctx(), ZI_RAND_CTRL_SET_SOURCES, 0, nullptr), ZI_RAND_ST_NOT_A_CHAIN_USER);
    const char* name = nullptr;
    ASSERT_EQ(zi_rand_ctx_get_info(g->ctx(), ZI_RAND_INFO_NAME, 0, &name), ZI_ST_OK);
    EXPECT_STREQ(name, "HMAC Random");
    std::uint32_t block = 0;
    ASSERT_EQ(zi_rand_ctx_get_info(g->ctx(), ZI_RAND_INFO_BLOCK_LENGTH, 0, &block), ZI_ST_OK);
    EXPECT_EQ(block, 32u);
    ASSERT_EQ(zi_rand_ctx_set_info(g->ctx(), ZI_RAND_SET_SELF_TEST, 1, nullptr), ZI_ST_OK);
    std::uint32_t selfTest = 0;
    ASSERT_EQ(zi_rand_ctx_get_info(g->ctx(), ZI_RAND_INFO_SELF_TEST, 0, &selfTest), ZI_ST_OK);
    EXPECT_EQ(selfTest, 1u);
}

// Under the block buffer the generator is asked for whole blocks only.
TEST_F(HmacDrbgRules, UnderTheBlockBufferShortRequestsComeFromTheBuffer) {
    auto g = ready(sha256);
    RandStack top(mem.get());
    // The lock is pushed last and sits on top, so the buffer is the element after it.
    top.push(zi_rand_buffer_method());
    top.push(zi_rand_lock_method());
    // The generator goes below the buffer for the test's length only (each stack frees its own).
    struct Link {
        Z_RAND_CTX* buffer;
        ~Link() { static_cast<void>(zi_rand_ctx_set_next(buffer, nullptr)); }
    } link{top.top()->next};
    static_cast<void>(zi_rand_ctx_set_next(link.buffer, g->ctx()));
    // Built from the same seeds as ready(), so it produces the same stream as the generator under
    // the buffer.
    OurDrbg twin(sha256, mem.get());
    ASSERT_EQ(twin.instantiate(randomBytes(32, 1), randomBytes(16, 2), {}), ZI_ST_OK);
    ZiStatus rc;
    Bytes viaBuffer;
    // The first three requests add up to 32 bytes, one whole block, and the last two to another
    // 32.
    for (std::uint32_t n : {5u, 7u, 20u, 1u, 31u}) {
        Bytes got = draw(top.top(), n, &rc);
        ASSERT_EQ(rc, ZI_ST_OK);
        viaBuffer.insert(viaBuffer.end(), got.begin(), got.end());
    }
    // The buffer asked the generator for one block at the first request and one at the
    // fourth; the twin makes the same two requests directly.
    Bytes direct;
    // Two requests of 32 bytes and not one of 64: the state is updated after each request, so a
    // single longer request would give a different second half.
    for (int i = 0; i < 2; ++i) {
        Bytes got = draw(twin.ctx(), 32, &rc);
        direct.insert(direct.end(), got.begin(), got.end());
    }
    EXPECT_EQ(toHex(viaBuffer), toHex(direct));
}

// ---- self-test --------------------------------------------------------------------------------

TEST(HmacDrbgSelfTest, TheBuiltInVectorsPass) {
    TestMem mem;
    RandStack stack(mem.get());
    Z_RAND_CTX* g = stack.push(zi_rand_hmac_drbg_method());
    EXPECT_EQ(zi_hmac_drbg_self_test(g, 0), ZI_ST_OK);
    // The ownership flag is masked out because it comes from the stack and not from the self-test.
    EXPECT_EQ(g->flags & ~ZI_RAND_CTX_OWNED, 0u) << "a passing run leaves nothing behind";
    EXPECT_EQ(zi_hmac_drbg_self_test(g, ZI_DRBG_TEST_NO_INSTANTIATE | ZI_DRBG_TEST_NO_GENERATE), ZI_ST_OK);
}

// The vectors are this system's own data: each row agrees with the SP 800-90A reference.
TEST(HmacDrbgSelfTest, TheVectorsAgreeWithTheReference) {
    std::size_t instantiateCount = 0, generateCount = 0;
    const ZI_HMAC_DRBG_KAT_INSTANTIATE* inst = zi_hmac_drbg_kat_instantiate_vectors(&instantiateCount);
    // Pinned counts, so a row added to or lost from the tables has to be acknowledged here.
    const ZI_HMAC_DRBG_KAT_GENERATE* gen = zi_hmac_drbg_kat_generate_vectors(&generateCount);
    EXPECT_EQ(instantiateCount, 8u);
    EXPECT_EQ(generateCount, 16u);
    auto hex = [](const ZI_KAT_BYTES& b) { return toHex(b.bytes(), b.length); };
    // The digest is recognised by its method pointer. Anything other than the SHA-1 and SHA-224
    // records is taken as SHA-256, so a row with a further digest needs its own branch.
    auto python = [](const Z_DIGEST_METHOD* m) {
        return m == zi_method_sha1_c_small32() ? "sha1" : m == zi_method_sha224_c_small() ? "sha224" : "sha256";
    };
    std::ostringstream commands;
    for (std::size_t i = 0; i < instantiateCount; ++i) {
        const auto& v = inst[i];
        // A row stores entropy and nonce as one run of bytes; the strength tells where the nonce
        // starts, such as byte 16 for 128 bits.
        const std::uint32_t e = entropyLength(v.strength);
        commands << R"({"digest": ")" << python(v.digest()) << R"(", "op": "instantiate", "entropy": ")"
                 << toHex(v.entropy.bytes(), e) << R"(", "nonce": ")" << toHex(v.entropy.bytes() + e, v.entropy.length - e)
                 << R"(", "pers": ")" << hex(v.personalisation) << "\"}\n";
    }
    for (std::size_t i = 0; i < generateCount; ++i) {
        const auto& v = gen[i];
        // Unlike in the step-by-step test, nothing is withheld here: the rows hold the output from
        // its first block on. A null pr_entropy marks a row without prediction resistance.
        commands << R"({"digest": ")" << python(v.digest()) << R"(", "op": "generate", "n": )" << v.output.length
                 << R"(, "add": ")" << hex(v.additional) << R"(", "withhold": false, "pr_entropy": )"
                 << (v.prediction ? "\"" + hex(v.entropy) + "\"" : std::string("null")) << "}\n";
    }
    auto answers = reference(commands.str());
    ASSERT_EQ(answers.size(), instantiateCount + generateCount);
    for (std::size_t i = 0; i < instantiateCount; ++i) {
        EXPECT_EQ(hex(inst[i].K), answers[i][0]) << inst[i].title;
        EXPECT_EQ(hex(inst[i].V), answers[i][1]) << inst[i].title;
    }
    for (std::size_t i = 0; i < generateCount; ++i) {
        // Generate answers follow the instantiate answers in the same batch, hence the offset.
        const auto& a = answers[instantiateCount + i];
        EXPECT_EQ(hex(gen[i].K), a[0]) << gen[i].title;
        EXPECT_EQ(hex(gen[i].V), a[1]) << gen[i].title;
        EXPECT_EQ(hex(gen[i].output), a[2]) << gen[i].title;
    }
}

// A copy of the built-in vectors with one expected output byte changed.
class CorruptedVectors {
public:
    CorruptedVectors() {
        std::size_t count = 0;
        const ZI_HMAC_DRBG_KAT_INSTANTIATE* inst = zi_hmac_drbg_kat_instantiate_vectors(&count);
        // This copies the rows but not the byte strings they point to. Only the output of generate
        // row 5 is redirected, so the built-in data stays untouched.
        m_instantiate.assign(inst, inst + count);
        const ZI_HMAC_DRBG_KAT_GENERATE* gen = zi_hmac_drbg_kat_generate_vectors(&count);
        m_generate.assign(gen, gen + count);
        const ZI_KAT_BYTES& out = m_generate[5].output;
        m_wrong.assign(out.data, out.data + out.length);
        m_wrong[3] ^= 0x01;
        // The row now points into m_wrong, and m_set points into both vectors, so none of them may
        // be resized while the set is installed.
        m_generate[5].output = {m_wrong.data(), out.length};
        m_set = {m_instantiate.data(), m_instantiate.size(), m_generate.data(), m_generate.size()};
        zi_hmac_drbg_kat_replace(&m_set);
    }
    // Null brings the built-in vectors back. The replacement is global, so the object's scope
    // decides which self-tests see the wrong answer.
    ~CorruptedVectors() { zi_hmac_drbg_kat_replace(nullptr); }

private:
    std::vector<ZI_HMAC_DRBG_KAT_INSTANTIATE> m_instantiate;
    std::vector<ZI_HMAC_DRBG_KAT_GENERATE> m_generate;
    std::string m_wrong;
    ZI_HMAC_DRBG_KAT_SET m_set{};
};

TEST(HmacDrbgSelfTest, AWrongAnswerFailsTheRunAndMarksTheContext) {
    TestMem mem;
    RandStack stack(mem.get());
    Z_RAND_CTX* g = stack.push(zi_rand_hmac_drbg_method());
    CorruptedVectors corrupted;
    EXPECT_EQ(zi_hmac_drbg_self_test(g, 0), ZI_ST_FAILED);
    EXPECT_TRUE(g->flags & ZI_RAND_ERROR);
    // A second context is needed because the first already carries the error flag. Row 5 is a
    // generate vector, so skipping that family leaves nothing to fail.
    Z_RAND_CTX* skipped = stack.push(zi_rand_hmac_drbg_method());
    EXPECT_EQ(zi_hmac_drbg_self_test(skipped, ZI_DRBG_TEST_NO_GENERATE), ZI_ST_OK) << "the corrupted row is not run";
}

// Self-test before use: a reseed runs the test first, and a failure is for good.
TEST(HmacDrbgSelfTest, AFailureBeforeAReseedLatchesTheGenerator) {
    TestMem mem;
    OurDrbg g(kDigests[2], mem.get());
    ASSERT_EQ(g.instantiate(randomBytes(32, 1), randomBytes(16, 2), {}), ZI_ST_OK);
    ASSERT_EQ(zi_rand_ctx_set_info(g.ctx(), ZI_RAND_SET_SELF_TEST, 1, nullptr), ZI_ST_OK);
    EXPECT_EQ(g.reseed(randomBytes(32, 3), {}), ZI_ST_OK) << "the built-in vectors pass";
    {
        CorruptedVectors corrupted;
        // With the switch on, the test runs ahead of the reseed, so the wrong vector is met before
        // the state is refreshed.
        EXPECT_EQ(g.reseed(randomBytes(32, 4), {}), ZI_ST_FAILED);
    }
    EXPECT_EQ(g.ctx()->flags & ~ZI_RAND_CTX_OWNED, ZI_RAND_ERROR) << "nothing but the error flag is left";
    ZiStatus rc;
    draw(g.ctx(), 8, &rc);
    // The corrupted set is already uninstalled here, so the refusal comes from the latched flag
    // and not from another failing run.
    EXPECT_EQ(rc, ZI_ST_FAILED);
    EXPECT_EQ(g.reseed(randomBytes(32, 5), {}), ZI_ST_FAILED);
    // 48 bytes cover the entropy and the nonce, so the refusal below cannot be blamed on an empty
    // pad.
    g.feed(randomBytes(48, 6));
    EXPECT_EQ(zi_rand_ctx_ctrl(g.ctx(), ZI_RAND_CTRL_INSTANTIATE, 0, nullptr), ZI_ST_FAILED)
        << "a failed self-test is permanent";
    draw(g.ctx(), 8, &rc);
    EXPECT_EQ(rc, ZI_ST_FAILED);
}

TEST(HmacDrbgSelfTest, FlagsSelectTheVectors) {
    TestMem mem;
    CorruptedVectors corrupted;  // row 5 is a SHA-1 128-bit generate vector with prediction resistance
    OurDrbg g(kDigests[2], mem.get());  // strength 256
    // Row 5 has strength 128 and this generator 256, so the filter leaves the corrupted row out.
    EXPECT_EQ(zi_hmac_drbg_self_test(g.ctx(), ZI_DRBG_TEST_SAME_STRENGTH), ZI_ST_OK) << "only 256-bit vectors run";
    OurDrbg sha1(kDigests[0], mem.get());  // strength 128, no prediction resistance
    // The strength now matches row 5 but the prediction setting does not, so the row is still left
    // out. Switching prediction resistance on below makes both match, and the same flags then
    // reach the wrong answer.
    EXPECT_EQ(zi_hmac_drbg_self_test(sha1.ctx(), ZI_DRBG_TEST_SAME_STRENGTH | ZI_DRBG_TEST_SAME_PREDICTION), ZI_ST_OK);
    ASSERT_EQ(zi_rand_ctx_set_info(sha1.ctx(), ZI_RAND_SET_PREDICTION, 1, nullptr), ZI_ST_OK);
    EXPECT_EQ(zi_hmac_drbg_self_test(sha1.ctx(), ZI_DRBG_TEST_SAME_STRENGTH | ZI_DRBG_TEST_SAME_PREDICTION),
              ZI_ST_FAILED);
}

}  // namespace
