// The SHA compressions leave no message schedule on the stack: after a digest of one block,
// the stack below the caller holds no run of consecutive schedule words (as computed, or with
// their round constants added). For HMAC the first block is the key xor the pad. (The MD
// compressions wipe their words as well; theirs are the message's own bytes, which copies of
// the input made anywhere would match, so they are not searched for.)

#include "KernelTestSupport.h"

#include "base/mem.h"
#include "kernel/digest.h"
#include "kernel/sha/sha_methods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace zel::test {
namespace {

// How many consecutive schedule words make a finding, and how deep below the scanner's frame
// the stack is searched.
constexpr std::size_t kRun = 8;
constexpr std::size_t kDepth = 32 * 1024;

std::uint32_t rotr(std::uint32_t x, unsigned n) { return x >> n | x << (32 - n); }
std::uint32_t rotl(std::uint32_t x, unsigned n) { return x << n | x >> (32 - n); }
std::uint64_t rotr64(std::uint64_t x, unsigned n) { return x >> n | x << (64 - n); }

std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
std::uint64_t be64(const std::uint8_t* p) { return static_cast<std::uint64_t>(be32(p)) << 32 | be32(p + 4); }

// FIPS 180 schedules of one block, in the words' native byte order.
std::vector<std::uint32_t> sha1Schedule(const Bytes& block) {
    std::vector<std::uint32_t> w(80);
    for (int t = 0; t < 16; ++t) w[t] = be32(block.data() + 4 * t);
    for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    return w;
}

std::vector<std::uint32_t> sha256Schedule(const Bytes& block) {
    std::vector<std::uint32_t> w(64);
    for (int t = 0; t < 16; ++t) w[t] = be32(block.data() + 4 * t);
    for (int t = 16; t < 64; ++t) {
        std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    return w;
}

std::vector<std::uint64_t> sha512Schedule(const Bytes& block) {
    std::vector<std::uint64_t> w(80);
    for (int t = 0; t < 16; ++t) w[t] = be64(block.data() + 8 * t);
    for (int t = 16; t < 80; ++t) {
        std::uint64_t s0 = rotr64(w[t - 15], 1) ^ rotr64(w[t - 15], 8) ^ (w[t - 15] >> 7);
        std::uint64_t s1 = rotr64(w[t - 2], 19) ^ rotr64(w[t - 2], 61) ^ (w[t - 2] >> 6);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    return w;
}

// The SHA-256 round constants of FIPS 180: the first 32 bits of the fractional parts of the
// cube roots of the first 64 primes, computed here from the primes.
std::vector<std::uint32_t> sha256Constants() {
    std::vector<std::uint32_t> k;
    for (unsigned p = 2; k.size() < 64; ++p) {
        bool prime = true;
        for (unsigned q = 2; q * q <= p; ++q) prime = prime && p % q != 0;
        if (!prime) continue;
        // The integer cube root of p * 2^96, whose low 32 bits are the fraction's first 32.
        const unsigned __int128 target = static_cast<unsigned __int128>(p) << 96;
        unsigned __int128 lo = 0, hi = static_cast<unsigned __int128>(1) << 36;
        while (lo + 1 < hi) {
            unsigned __int128 mid = (lo + hi) / 2;
            if (mid * mid * mid <= target) lo = mid; else hi = mid;
        }
        k.push_back(static_cast<std::uint32_t>(lo));
    }
    return k;
}

// The SHA-512 round constants as FIPS 180-4 section 4.2.3 lists them.
const std::vector<std::uint64_t> kSha512Constants = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

// Every run of kRun consecutive words of the schedule, as computed and with the round
// constants added (the compressions keep either), as the bytes they have in memory.
template <typename Word>
std::vector<Bytes> runsOf(const std::vector<Word>& w, const std::vector<Word>& k) {
    std::vector<Bytes> runs;
    for (bool withConstants : {false, true}) {
        if (withConstants && k.empty()) continue;
        for (std::size_t t = 0; t + kRun <= w.size(); ++t) {
            Bytes run(kRun * sizeof(Word));
            for (std::size_t i = 0; i < kRun; ++i) {
                Word word = w[t + i] + (withConstants ? k[t + i] : 0);
                std::memcpy(run.data() + i * sizeof(Word), &word, sizeof(Word));
            }
            runs.push_back(run);
        }
    }
    return runs;
}

// Overwrites the stack below the caller, so that nothing found later is older than the digest.
__attribute__((noinline)) void scrubStack() {
    volatile std::uint8_t area[kDepth + 4096];
    for (std::size_t i = 0; i < sizeof area; ++i) area[i] = 0;
}

__attribute__((noinline)) void digestOneBlock(const Z_DIGEST_METHOD* method, const Bytes& block, Z_MEM* mem) {
    Z_DIGEST_CTX* ctx = nullptr;
    ASSERT_EQ(zi_digest_ctx_new(&ctx, method, mem), ZI_ST_OK);
    ASSERT_EQ(zi_digest_update(ctx, block.data(), static_cast<std::uint32_t>(block.size())), ZI_ST_OK);
    zi_release_done(zi_digest_ctx_free(ctx));
}

// Copies the stack below this frame (where the digest's frames were) into `out`; reading it
// is reading memory that no live object owns, so the address sanitizer is told to look away.
__attribute__((noinline, no_sanitize_address)) void copyStackBelow(Bytes& out) {
    const auto top = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const auto* bottom = reinterpret_cast<const volatile std::uint8_t*>(top - kDepth);
    out.resize(kDepth);
    for (std::size_t i = 0; i < kDepth; ++i) out[i] = bottom[i];
}

bool holdsAnyRun(const Bytes& stack, const std::vector<Bytes>& runs) {
    for (const Bytes& run : runs) {
        if (std::search(stack.begin(), stack.end(), run.begin(), run.end()) != stack.end()) return true;
    }
    return false;
}

struct ScheduleCase {
    const char* name;
    const Z_DIGEST_METHOD* (*method)();
    std::size_t blockLength;
    std::vector<Bytes> (*runs)(const Bytes& block);
};

void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.name; }

std::vector<Bytes> sha1Runs(const Bytes& block) {
    const std::vector<std::uint32_t> w = sha1Schedule(block);
    std::vector<std::uint32_t> k(80);
    for (int t = 0; t < 80; ++t) k[t] = t < 20 ? 0x5A827999 : t < 40 ? 0x6ED9EBA1 : t < 60 ? 0x8F1BBCDC : 0xCA62C1D6;
    return runsOf(w, k);
}
std::vector<Bytes> sha256Runs(const Bytes& block) { return runsOf(sha256Schedule(block), sha256Constants()); }
std::vector<Bytes> sha512Runs(const Bytes& block) { return runsOf(sha512Schedule(block), kSha512Constants); }
const ScheduleCase kCases[] = {
    {"sha1_c_small32", zi_method_sha1_c_small32, 64, sha1Runs},
    {"sha1_k8_64", zi_method_sha1_k8_64, 64, sha1Runs},
    {"sha256_c_small", zi_method_sha256_c_small, 64, sha256Runs},
    {"sha256_k8_64_fast", zi_method_sha256_k8_64_fast, 64, sha256Runs},
    {"sha512_c_small", zi_method_sha512_c_small, 128, sha512Runs},
};

class ScheduleWipe : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(ScheduleWipe, NoScheduleWordsStayOnTheStack) {
#ifndef __OPTIMIZE__
    // Unoptimised, every temporary of a compression (each vector of four schedule words, each
    // intermediate sum) has a stack slot of its own that no wipe names; the test speaks of
    // the built product, whose temporaries live in registers.
    GTEST_SKIP() << "meaningful in optimised builds only";
#endif
    const ScheduleCase& c = GetParam();
    const Bytes block = randomBytes(c.blockLength, 77);
    TestMem mem;
    scrubStack();
    digestOneBlock(c.method(), block, mem.get());
    Bytes stack;
    copyStackBelow(stack);
    // The words are computed only now, so that no copy of them made here is on the stack.
    EXPECT_FALSE(holdsAnyRun(stack, c.runs(block))) << "schedule words left on the stack";
}

INSTANTIATE_TEST_SUITE_P(Records, ScheduleWipe, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScheduleCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zel::test
