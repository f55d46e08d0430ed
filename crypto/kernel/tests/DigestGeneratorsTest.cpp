// The digest-based generators: the hash-derivation random against Hash_df written from SP
// 800-90A, the digest random and the seed generator against the counter-and-offset
// construction written out here with OpenSSL's digests, and the FIPS 186-2 generator against
// the published example of its change notice and a reference written from FIPS 186-2
// Appendix 3 (fips186_reference.py).

#include "RandTestSupport.h"

#include "base/status.h"
#include "z_data.h"
#include "kernel/digest.h"
#include "kernel/md/md_methods.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/rand/seedgen.h"
#include "kernel/sha/sha_methods.h"

#include "KernelTestSupport.h"
#include "harness/Process.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

namespace {

using zel::test::Bytes;
using zel::test::draw;
using zel::test::fromHex;
using zel::test::randomBytes;
using zel::test::RandStack;
using zel::test::TestMem;
using zel::test::toHex;

// The buffer starts at the largest size libcrypto can produce and is then cut to the n bytes
// written, so the result's length is the digest's own: 16 for MD5, 20 for SHA-1, 32 for SHA-256.
Bytes digestOf(const EVP_MD* md, const Bytes& data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr);
    out.resize(n);
    return out;
}

Bytes concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// x + addend, big-endian of x's length, wrapping.
Bytes add(Bytes x, const Bytes& addend) {
    // Works from the last byte to the first. For x = 00 ff and addend = 00 01 the last sum is
    // 0x100, which stores 00 and carries 1, giving 01 00. The addend is indexed by x's positions,
    // so it must be at least as long as x.
    unsigned carry = 0;
    for (std::size_t i = x.size(); i-- > 0;) {
        unsigned sum = x[i] + addend[i] + carry;
        x[i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
    // A carry out of the first byte is dropped, which is the wrap: ff ff plus 00 01 gives 00 00.
    return x;
}

// The number 1 in big-endian form, sized to be an addend for add(). The length must not be zero,
// because back() needs a last byte.
Bytes one(std::size_t length) {
    Bytes b(length, 0);
    b.back() = 1;
    return b;
}

// ---- hash-derivation random ------------------------------------------------------------------

constexpr const char* kHashDf = R"(
import hashlib, sys
for line in sys.stdin:
    data, bits = line.split()
    data = bytes.fromhex(data); bits = int(bits)
    temp = b""; counter = 1
    while len(temp) * 8 < bits:
        temp += hashlib.sha1(bytes([counter]) + bits.to_bytes(4, "big") + data).digest()
        counter += 1
    value = int.from_bytes(temp, "big") >> (len(temp) * 8 - bits)
    print(value.to_bytes((bits + 7) // 8, "big").hex())
)";

// Each draw is stored in `ours` while its data and bit count go to `input` as one line. The Python
// reference then runs once over all the lines, so the two must be filled in the same order.
TEST(HashDfRandom, DerivesWhatWasSeededIntoTheBitsAsked) {
    TestMem mem;
    RandStack stack(mem.get());
    Z_RAND_CTX* g = stack.push(zi_rand_hashdf_method());
    ASSERT_EQ(zi_rand_ctx_set_info(g, ZI_RAND_HASHDF, ZI_RAND_SUB_DIGEST,
                                   const_cast<Z_DIGEST_METHOD*>(zi_method_sha1_c_small32())),
              ZI_ST_OK);
    const char* name = nullptr;
    ASSERT_EQ(zi_rand_ctx_get_info(g, ZI_RAND_INFO_NAME, 0, &name), ZI_ST_OK);
    EXPECT_STREQ(name, "Hash Deterministic Function Random");
    const Bytes a = randomBytes(30, 1), b = randomBytes(45, 2), c = randomBytes(7, 3);
    std::ostringstream input;
    std::vector<Bytes> ours;
    ZiStatus rc;
    // Two seeds accumulate; no bits asked: 8 x the length.
    ASSERT_EQ(zi_rand_ctx_seed(g, a.data(), 30), ZI_ST_OK);
    ASSERT_EQ(zi_rand_ctx_seed(g, b.data(), 45), ZI_ST_OK);
    ours.push_back(draw(g, 50, &rc));
    // 50 bytes are 400 bits. SHA-1 yields 160 bits a round, so the reference runs three rounds for
    // 480 bits and shifts the low 80 away.
    input << toHex(concat(a, b)) << " " << 400 << "\n";
    // 521 bits asked: 66 bytes, the leftmost 521 bits right-aligned.
    std::uint32_t bits = 521;
    ASSERT_EQ(zi_rand_ctx_seed(g, c.data(), 7), ZI_ST_OK);
    ASSERT_EQ(zi_rand_ctx_set_info(g, ZI_RAND_HASHDF, ZI_RAND_SUB_HASHDF_BITS, &bits), ZI_ST_OK);
    // (521 + 7) / 8 = 66 bytes. The reference makes four rounds, 640 bits, and shifts right by
    // 119.
    ours.push_back(draw(g, 66, &rc));
    input << toHex(c) << " " << 521 << "\n";
    // The input was consumed: a request without a new seed derives from nothing... the request
    // of bits was cleared as well.
    ASSERT_EQ(zi_rand_ctx_seed(g, a.data(), 30), ZI_ST_OK);
    ours.push_back(draw(g, 20, &rc));
    // 20 x 8 = 160 bits of `a` alone. A leftover `c` or a leftover request for 521 bits would give
    // a different answer here.
    input << toHex(a) << " " << 160 << "\n";
    std::istringstream answers(zel::test::runPython(kHashDf, input.str()));
    for (const Bytes& got : ours) {
        std::string expected;
        ASSERT_TRUE(std::getline(answers, expected));
        EXPECT_EQ(toHex(got), expected);
    }
    // 65 whole bytes hold 520 of the 521 bits, so the first byte can only be 0 or 1.
    EXPECT_LE(ours[1][0], 1) << "the first byte of a 521-bit output carries one bit";
    // More bits than the buffer holds are refused.
    bits = 200;
    ASSERT_EQ(zi_rand_ctx_set_info(g, ZI_RAND_HASHDF, ZI_RAND_SUB_HASHDF_BITS, &bits), ZI_ST_OK);
    // 200 bits need 25 bytes and the buffer has 20.
    draw(g, 20, &rc);
    EXPECT_EQ(rc, ZI_RAND_ST_SMALL_BUFFER);
}

// ---- digest random and the seed generator ------------------------------------------------------

// The construction written out: the first two seeds give X = H(s1 || s2), a later seed after
// output gives X = H(X || s); blocks are H(X), stepping X by 1 before the second seed and by
// C = H("") | 1 after it.
class CounterOffsetModel {
public:
    // m_length is declared before m_x, so it is already set when it sizes m_x. X starts as zeros,
    // which is what gets digested if output is asked for before any seed.
    explicit CounterOffsetModel(const EVP_MD* md) : m_md(md), m_length(EVP_MD_get_size(md)), m_x(m_length, 0) {
        m_c = digestOf(md, {});
        // Setting the low bit makes C odd, so repeated addition of C passes through every value of
        // X before one returns.
        m_c.back() |= 1;
    }
    // Seeds are only collected here; output() digests them. Seeding a then b with no output
    // between collects a || b. With output between them, the second seed finds nothing pending and
    // phase 0, so X goes in first and X || b is collected. The first seed never includes X, even
    // after earlier output.
    void seed(const Bytes& s) {
        if (m_phase > 0) --m_phase;
        if (m_phase == 0 && !m_pending) m_input = m_x;
        m_input.insert(m_input.end(), s.begin(), s.end());
        m_pending = true;
    }
    Bytes output(std::size_t n) {
        // New seed material takes effect at the next output. Bytes left over from the old X are
        // thrown away, so nothing drawn after a seed comes from the state before it.
        if (m_pending) {
            m_x = digestOf(m_md, m_input);
            m_input.clear();
            m_pending = false;
            m_unread.clear();
        }
        Bytes out;
        while (out.size() < n) {
            if (m_unread.empty()) {
                // The block is the digest of X before the step, so the first block after a seed is
                // H(X) itself.
                m_unread = digestOf(m_md, m_x);
                m_x = add(m_x, m_phase != 0 ? one(m_length) : m_c);
            }
            out.push_back(m_unread.front());
            // What is left of a block stays for the next call, so drawing 10 bytes twice gives the
            // same bytes as drawing 20 once.
            m_unread.erase(m_unread.begin());
        }
        return out;
    }

private:
    const EVP_MD* m_md;
    std::size_t m_length;
    Bytes m_x, m_c, m_input, m_unread;
    // Seeds still to come before the step changes from 1 to C: 2 with no seed, 1 after the first,
    // 0 from the second on.
    int m_phase = 2;
    bool m_pending = false;
};

// Runs the generator and the model side by side through the same random mix of seeds and draws,
// for digests of 16, 20 and 32 bytes. The fixed rng seed makes a failing step repeatable.
TEST(DigestRandom, FollowsTheCounterAndOffsetConstruction) {
    struct Case {
        const Z_DIGEST_METHOD* (*method)();
        const EVP_MD* (*md)();
    };
    std::mt19937 rng(77);
    for (const Case& c : {Case{zi_method_md5_c_small, EVP_md5}, Case{zi_method_sha1_c_small32, EVP_sha1},
                          Case{zi_method_sha256_c_small, EVP_sha256}}) {
        TestMem mem;
        RandStack stack(mem.get());
        Z_RAND_CTX* g = stack.push(zi_rand_digest_method());
        ASSERT_EQ(zi_rand_ctx_set_info(g, 0, ZI_RAND_SUB_DIGEST, const_cast<Z_DIGEST_METHOD*>(c.method())), ZI_ST_OK);
        CounterOffsetModel model(c.md());
        for (int step = 0; step < 20; ++step) {
            // About one step in three seeds, so runs of seeds, runs of draws and draws before the
            // first seed can all occur.
            if (rng() % 3 == 0) {
                const Bytes s = randomBytes(1 + rng() % 40, step);
                ASSERT_EQ(zi_rand_ctx_seed(g, s.data(), static_cast<std::uint32_t>(s.size())), ZI_ST_OK);
                model.seed(s);
            } else {
                // 1 to 70 bytes, so draws can end inside a block and leave unread bytes for the
                // next step, or span several blocks.
                const std::uint32_t n = 1 + rng() % 70;
                ZiStatus rc;
                EXPECT_EQ(toHex(draw(g, n, &rc)), toHex(model.output(n))) << "step " << step;
                ASSERT_EQ(rc, ZI_ST_OK);
            }
        }
        std::uint32_t block = 0;
        ASSERT_EQ(zi_rand_ctx_get_info(g, ZI_RAND_INFO_BLOCK_LENGTH, 0, &block), ZI_ST_OK);
        EXPECT_EQ(block, static_cast<std::uint32_t>(EVP_MD_get_size(c.md())));
    }
}

TEST(DigestRandom, OneSeedThenTwoBlocksStepsByOne) {
    TestMem mem;
    RandStack stack(mem.get());
    Z_RAND_CTX* g = stack.push(zi_rand_digest_method());
    ASSERT_EQ(zi_rand_ctx_set_info(g, 0, ZI_RAND_SUB_DIGEST, const_cast<Z_DIGEST_METHOD*>(zi_method_md5_c_small())), ZI_ST_OK);
    const Bytes seed = {'s', 'e', 'e', 'd'};
    ASSERT_EQ(zi_rand_ctx_seed(g, seed.data(), 4), ZI_ST_OK);
    ZiStatus rc;
    const Bytes x = digestOf(EVP_md5(), seed);
    // 32 bytes are two MD5 blocks, H(X) and H(X + 1), since after a single seed the step is still
    // 1.
    EXPECT_EQ(toHex(draw(g, 32, &rc)), toHex(concat(digestOf(EVP_md5(), x), digestOf(EVP_md5(), add(x, one(16))))));
}

// The generator must stay the first member: the callbacks receive a Z_SEEDGEN pointer and cast it
// back to the whole struct.
struct CountingOps {
    Z_SEEDGEN generator;
    int finals = 0;
    int updates = 0;
    std::uint8_t next = 0;
};

ZiStatus countUpdate(Z_SEEDGEN* g, const std::uint8_t*, std::uint32_t) {
    ++reinterpret_cast<CountingOps*>(g)->updates;
    return ZI_ST_OK;
}

ZiStatus countFinal(Z_SEEDGEN* g, std::uint8_t* out) {
    auto* c = reinterpret_cast<CountingOps*>(g);
    ++c->finals;
    // Fills the block with the running number of this final, starting at 1, so that an output byte
    // tells which final produced it.
    std::memset(out, ++c->next, g->length);
    return ZI_ST_OK;
}

// With L = 20 and one seed, 50 bytes take three output blocks and leave 10 unread. (The
// first final of the seed makes C; the first of the output makes X.)
TEST(SeedGenerator, FiftyBytesAfterOneSeedTakeThreeBlocks) {
    CountingOps ops;
    std::uint8_t buffer[60];
    zi_seedgen_init(&ops.generator, nullptr, 20, buffer);
    ops.generator.ops = {countUpdate, countFinal};
    const std::uint8_t seed[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(zi_seedgen_seed(&ops.generator, seed, 5), ZI_ST_OK);
    EXPECT_EQ(ops.finals, 1) << "C";
    Bytes out(50);
    ASSERT_EQ(zi_seedgen_output(&ops.generator, out.data(), 50), ZI_ST_OK);
    // One final for C, one for X and three for blocks. Three blocks of 20 make 60 bytes, of which
    // 50 are handed out and 10 stay unread.
    EXPECT_EQ(ops.finals, 1 + 1 + 3);
    EXPECT_EQ(ops.generator.unread, 10u);
    // The blocks are the third, fourth and fifth finals.
    EXPECT_EQ(out[0], 3);
    // Bytes 20 to 39 come from the second block and 40 to 59 from the third. C and X took finals 1
    // and 2, so the blocks carry 3, 4 and 5.
    EXPECT_EQ(out[20], 4);
    EXPECT_EQ(out[49], 5);
}

// Each round draws 37 bytes, which is three 16-byte blocks with 11 bytes left over, so the next
// seed has to discard them. The first round steps by 1; from the second on, X is carried into the
// new seed and the step is C.
TEST(SeedGenerator, TheDigestAdapterMatchesTheConstruction) {
    TestMem mem;
    Z_SEEDGEN* g = nullptr;
    ASSERT_EQ(zi_seedgen_digest_new(mem.get(), zi_method_md5_c_small(), &g), ZI_ST_OK);
    EXPECT_EQ(g->length, 16u);
    CounterOffsetModel model(EVP_md5());
    for (int i = 0; i < 3; ++i) {
        const Bytes s = randomBytes(12, i);
        ASSERT_EQ(zi_seedgen_seed(g, s.data(), 12), ZI_ST_OK);
        model.seed(s);
        Bytes out(37);
        ASSERT_EQ(zi_seedgen_output(g, out.data(), 37), ZI_ST_OK);
        EXPECT_EQ(toHex(out), toHex(model.output(37))) << i;
    }
    zi_seedgen_digest_free(g);
}

// ---- FIPS 186-2 ------------------------------------------------------------------------------

class Fips186 : public ::testing::Test {
protected:
    void SetUp() override {
        g = stack.push(zi_rand_fips186_method());
        ASSERT_EQ(zi_rand_ctx_set_info(g, ZI_RAND_FIPS186, ZI_RAND_SUB_DIGEST,
                                       const_cast<Z_DIGEST_METHOD*>(zi_method_sha1_c_small32())),
                  ZI_ST_OK);
    }
    // The const_cast is needed because the Z_DATA field takes a non-const pointer.
    ZiStatus setKey(const Bytes& key) {
        Z_DATA d{static_cast<std::uint32_t>(key.size()), const_cast<std::uint8_t*>(key.data())};
        return zi_rand_ctx_set_info(g, ZI_RAND_FIPS186, ZI_RAND_SUB_K, &d);
    }
    // Declared before the stack that uses it, so it is built first and destroyed last.
    TestMem mem;
    RandStack stack{mem.get()};
    Z_RAND_CTX* g = nullptr;
};

// The example of FIPS 186-2 Change Notice 1 (general-purpose generator, b = 160, no XSEED).
TEST_F(Fips186, MatchesThePublishedExample) {
    // With the continuous test on, the first block would be held back and the draw would start at
    // the second, so the test is turned off to see the published first 40 bytes.
    ASSERT_EQ(zi_rand_ctx_set_info(g, ZI_RAND_SET_TEST, 0, nullptr), ZI_ST_OK);
    ASSERT_EQ(setKey(fromHex("bd029bbe7f51960bcf9edb2b61f06f0feb5a38b6")), ZI_ST_OK);
    ZiStatus rc;
    EXPECT_EQ(toHex(draw(g, 40, &rc)),
              "2070b3223dba372fde1c0ffc7b2e3b498b260614"
              "3c6c18bacb0f6c55babb13788e20d737a3275116");
}

// Runs the reference over "key xseed-or-dash n" lines (the continuous test off).
std::vector<std::string> fipsReference(const std::string& input) {
    const char* root = std::getenv("ZEL_SOURCE_DIR");
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
    // that returns a value. The run goes on with "." as the root.
    EXPECT_NE(root, nullptr);
    std::string script = "import sys\nsys.path.insert(0, '" + std::string(root ? root : ".") +
                         "/crypto/kernel/tests')\nimport fips186_reference\nfips186_reference.main()\n";
    std::istringstream lines(zel::test::runPython(script, input));
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
}

// Compares 30 random cases with the reference in one Python run. Each case has a generator of its
// own, so no key, seed or unread output passes from one to the next.
TEST_F(Fips186, MatchesTheReferenceForKeysAndSeeds) {
    std::mt19937 rng(186);
    std::ostringstream input;
    std::vector<Bytes> ours;
    for (int i = 0; i < 30; ++i) {
        TestMem caseMem;
        RandStack s(caseMem.get());
        Z_RAND_CTX* gen = s.push(zi_rand_fips186_method());
        ASSERT_EQ(zi_rand_ctx_set_info(gen, ZI_RAND_FIPS186, ZI_RAND_SUB_DIGEST,
                                       const_cast<Z_DIGEST_METHOD*>(zi_method_sha1_c_small32())),
                  ZI_ST_OK);
        ASSERT_EQ(zi_rand_ctx_set_info(gen, ZI_RAND_SET_TEST, 0, nullptr), ZI_ST_OK);
        // Key lengths from 20 to 64 bytes.
        const std::uint32_t b = 20 + rng() % 45;
        const Bytes key = randomBytes(b, i);
        Z_DATA d{b, const_cast<std::uint8_t*>(key.data())};
        ASSERT_EQ(zi_rand_ctx_set_info(gen, ZI_RAND_FIPS186, ZI_RAND_SUB_K, &d), ZI_ST_OK);
        // About half of the cases have no XSEED, written as "-" for the reference. The others have
        // 1 to b bytes, never longer than the key; longer seeds have their own test below.
        const Bytes xseed = randomBytes(rng() % 2 ? 0 : 1 + rng() % b, 100 + i);
        EXPECT_EQ(xseed.empty() ? ZI_ST_OK : zi_rand_ctx_seed(gen, xseed.data(), static_cast<std::uint32_t>(xseed.size())), ZI_ST_OK);
        // 1 to 130 bytes, so from part of one 40-byte block up to part of a fourth.
        const std::uint32_t n = 1 + rng() % 130;
        ZiStatus rc;
        ours.push_back(draw(gen, n, &rc));
        ASSERT_EQ(rc, ZI_ST_OK);
        input << toHex(key) << " " << (xseed.empty() ? "-" : toHex(xseed)) << " " << n << "\n";
    }
    auto answers = fipsReference(input.str());
    // A fatal check, since the loop below indexes both lists by the same i.
    ASSERT_EQ(answers.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(toHex(ours[i]), answers[i]) << i;
}

TEST_F(Fips186, TheFirstBlockOnlyPrimesTheTest) {
    const Bytes key = randomBytes(40, 9);
    ASSERT_EQ(setKey(key), ZI_ST_OK);
    ZiStatus rc;
    const Bytes got = draw(g, 10, &rc);
    ASSERT_EQ(rc, ZI_ST_OK);
    auto answers = fipsReference(toHex(key) + " - 80\n");
    ASSERT_EQ(answers.size(), 1u);
    // The reference runs without the continuous test, so its answer includes the first block. Its
    // 40 bytes are 80 hex digits; the 20 digits after them are the 10 bytes drawn here.
    EXPECT_EQ(toHex(got), answers[0].substr(80, 20)) << "bytes 0 to 9 of the second block";
}

// The steps share one generator and depend on their order: each status follows from the key, the
// seed and the check setting left by the steps before.
TEST_F(Fips186, KeyRulesAndChecks) {
    ZiStatus rc;
    draw(g, 4, &rc);
    EXPECT_EQ(rc, ZI_RAND_ST_NOTHING_NEW) << "no key";
    const Bytes key = randomBytes(20, 10);
    ASSERT_EQ(setKey(key), ZI_ST_OK);
    // An XSEED equal to the key is refused while the key check is on.
    ASSERT_EQ(zi_rand_ctx_seed(g, key.data(), 20), ZI_ST_OK);
    draw(g, 4, &rc);
    EXPECT_EQ(rc, ZI_ST_FAILED);
    ASSERT_EQ(zi_rand_ctx_set_info(g, ZI_RAND_SET_KEY_CHECK, 0, nullptr), ZI_ST_OK);
    // The same key and seed now pass, which shows that the refusal came from the check and that
    // the generator can still be used after it.
    draw(g, 4, &rc);
    EXPECT_EQ(rc, ZI_ST_OK);
    ASSERT_EQ(zi_rand_ctx_set_info(g, ZI_RAND_SET_KEY_CHECK, 1, nullptr), ZI_ST_OK);
    // 1 turns the check back on and 2 makes the next one fail whatever the key and seed are.
    ASSERT_EQ(zi_rand_ctx_set_info(g, ZI_RAND_SET_KEY_CHECK, 2, nullptr), ZI_ST_OK);
    draw(g, 4, &rc);
    EXPECT_EQ(rc, ZI_ST_FAILED) << "forced failure";
    // A new block length takes the key away.
    ASSERT_EQ(zi_rand_ctx_set_info(g, ZI_RAND_SET_KEY_CHECK, 0, nullptr), ZI_ST_OK);
    // The key above is also 20 bytes long, so it is setting the length that drops the key, not a
    // mismatch in size. The check was turned off first so that the forced failure cannot hide the
    // missing key.
    ASSERT_EQ(zi_rand_ctx_set_info(g, ZI_RAND_SET_BLOCK_LENGTH, 20, nullptr), ZI_ST_OK);
    draw(g, 4, &rc);
    EXPECT_EQ(rc, ZI_RAND_ST_NOTHING_NEW);
    std::uint32_t setting = 0;
    ASSERT_EQ(zi_rand_ctx_get_info(g, ZI_RAND_INFO_BLOCK_LENGTH, 0, &setting), ZI_ST_OK);
    EXPECT_EQ(setting, 20u);
    // Only a 20-byte digest will do.
    EXPECT_EQ(zi_rand_ctx_set_info(g, ZI_RAND_FIPS186, ZI_RAND_SUB_DIGEST,
                                   const_cast<Z_DIGEST_METHOD*>(zi_method_md5_c_small())),
              ZI_ST_BAD_PARAMETER);
}

TEST_F(Fips186, ARepeatedBlockLatchesTheContinuousTest) {
    const Bytes key = fromHex("bd029bbe7f51960bcf9edb2b61f06f0feb5a38b6");
    ASSERT_EQ(setKey(key), ZI_ST_OK);
    ZiStatus rc;
    // The reference gives 80 bytes as 160 hex digits; dropping the first 80 leaves the second
    // block. Drawing all 40 of its bytes leaves nothing unread, so the next draw has to make a new
    // block.
    EXPECT_EQ(toHex(draw(g, 40, &rc)), fipsReference(toHex(key) + " - 80\n")[0].substr(80)) << "the second block";
    // Hand in the third block as the last one: the next block repeats it.
    const Bytes third = fromHex(fipsReference(toHex(key) + " - 120\n")[0].substr(160));
    // Given a length and data instead of 0 and null, this setting supplies the block that the next
    // one is compared with.
    ASSERT_EQ(zi_rand_ctx_set_info(g, ZI_RAND_SET_TEST, static_cast<std::int32_t>(third.size()),
                                   const_cast<std::uint8_t*>(third.data())),
              ZI_ST_OK);
    // One byte is enough, because a whole block is made and compared before any of it is handed
    // out.
    draw(g, 1, &rc);
    EXPECT_EQ(rc, ZI_ST_FAILED);
    draw(g, 1, &rc);
    EXPECT_EQ(rc, ZI_ST_FAILED) << "latched";
}

TEST_F(Fips186, LongSeedsAreAbsorbedRoundByRound) {
    // Bytes beyond a full XSEED buffer are taken in rounds that generate and drop 64 bytes.
    const Bytes key = randomBytes(20, 11);
    ASSERT_EQ(setKey(key), ZI_ST_OK);
    ASSERT_EQ(zi_rand_ctx_set_info(g, ZI_RAND_SET_TEST, 0, nullptr), ZI_ST_OK);
    // 50 bytes against a 20-byte key, so the seed cannot be taken in one go.
    const Bytes seed = randomBytes(50, 12);
    ASSERT_EQ(zi_rand_ctx_seed(g, seed.data(), 50), ZI_ST_OK);
    ZiStatus rc;
    const Bytes got = draw(g, 40, &rc);
    // The reference gets the whole seed on one line and splits it itself, so a difference in how
    // the rounds are cut or how much output they drop shows in the result.
    auto answers = fipsReference(toHex(key) + " " + toHex(seed) + " 40\n");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(toHex(got), answers[0]);
}

}  // namespace
