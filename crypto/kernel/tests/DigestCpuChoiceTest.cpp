// The processor-dependent choice of the x64 SHA records: on a table of synthetic processors
// (CPUID replaced for the test), SHA-1 takes "sha1 shani 64" where leaf 7 reports the SHA
// instructions (within the highest leaf) beside SSSE3 and SSE4.1, else "sha1 786p 64" only on
// Intel's family 15 from model 3 on and "sha1 k8 64" everywhere else; SHA-224 and SHA-256
// take their "shani 64" records on the same processors and their "k8 64 fast" records on the
// others, after running the probe.

#include "kernel/digest.h"
#include "base/cpu_features.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace zel::test {
namespace {

struct Processor {
    const char* label;
    const char* vendor;      // the 12 characters of leaf 0
    std::uint32_t maxLeaf;   // leaf 0's answer; 0 means no leaf 1
    std::uint32_t signature; // leaf 1 EAX: stepping, model, family, extended model and family
    const char* sha1;        // the expected SHA-1 record
    std::uint32_t leaf1Ecx = 0;  // SSSE3 and SSE4.1 among others
    std::uint32_t leaf7Ebx = 0;  // answered even beyond maxLeaf, which the probe must respect
};

void PrintTo(const Processor& p, std::ostream* os) { *os << p.label; }

constexpr const char* k786p = "sha1 786p 64";
constexpr const char* kK8 = "sha1 k8 64";
constexpr const char* kShani = "sha1 shani 64";
constexpr std::uint32_t kSsse3Sse41 = 1u << 9 | 1u << 19;
constexpr std::uint32_t kShaExtensions = 1u << 29;

const Processor kProcessors[] = {
    {"intel_family15_model2", "GenuineIntel", 2, 0x00000F29, kK8},
    {"intel_family15_model3", "GenuineIntel", 2, 0x00000F34, k786p},
    {"intel_family15_model4", "GenuineIntel", 5, 0x00000F41, k786p},
    {"intel_family15_model6", "GenuineIntel", 6, 0x00000F65, k786p},
    {"intel_family15_extended_model19", "GenuineIntel", 6, 0x00010F30, k786p},
    {"intel_family6", "GenuineIntel", 0xD, 0x000106A5, kK8},
    {"intel_family15_extended_family1", "GenuineIntel", 0xD, 0x00100F30, kK8},
    {"intel_family5", "GenuineIntel", 1, 0x00000543, kK8},
    {"amd_family15_model3", "AuthenticAMD", 1, 0x00000F30, kK8},
    {"amd_family23", "AuthenticAMD", 0xD, 0x00800F12, kK8},
    {"via_family6", "CentaurHauls", 1, 0x000006F2, kK8},
    {"via_family15_model3", "CentaurHauls", 1, 0x00000F30, kK8},
    {"no_leaf_1", "GenuineIntel", 0, 0x00000F34, kK8},
    {"intel_sha_extensions", "GenuineIntel", 0xD, 0x000906A3, kShani, kSsse3Sse41, kShaExtensions},
    {"amd_sha_extensions", "AuthenticAMD", 0xD, 0x00800F12, kShani, kSsse3Sse41, kShaExtensions},
    {"sha_extensions_without_sse41", "GenuineIntel", 0xD, 0x000906A3, kK8, 1u << 9, kShaExtensions},
    {"sha_bit_beyond_max_leaf", "GenuineIntel", 6, 0x000906A3, kK8, kSsse3Sse41, kShaExtensions},
    {"family15_model3_with_sha", "GenuineIntel", 0xD, 0x00000F34, kShani, kSsse3Sse41, kShaExtensions},
};

const Processor* g_processor = nullptr;
int g_cpuidCalls = 0;

ZI_CPUID_REGS syntheticCpuid(std::uint32_t leaf) {
    ++g_cpuidCalls;
    ZI_CPUID_REGS r{};
    if (leaf == 0) {
        r.eax = g_processor->maxLeaf;
        std::memcpy(&r.ebx, g_processor->vendor, 4);
        std::memcpy(&r.edx, g_processor->vendor + 4, 4);
        std::memcpy(&r.ecx, g_processor->vendor + 8, 4);
    } else if (leaf == 1 && g_processor->maxLeaf >= 1) {
        r.eax = g_processor->signature;
        r.edx = 1u << 26 | 1u << 25 | 1u << 23 | 1u << 15 | 1u << 4;  // SSE2, SSE, MMX, CMOV, TSC
        r.ecx = g_processor->leaf1Ecx;
    } else if (leaf == 7) {
        r.ebx = g_processor->leaf7Ebx;
    }
    return r;  // no extended leaves
}

class DigestCpuChoice : public ::testing::TestWithParam<Processor> {
protected:
    void SetUp() override {
        g_processor = &GetParam();
        g_cpuidCalls = 0;
        zi_cpu_set_cpuid_for_testing(syntheticCpuid);
        zi_cpu_reset_for_testing();
    }
    void TearDown() override {
        zi_cpu_set_cpuid_for_testing(nullptr);
        zi_cpu_reset_for_testing();
        g_processor = nullptr;
    }
};

TEST_P(DigestCpuChoice, Sha1FollowsTheProcessorClass) {
    const Z_DIGEST_METHOD* m = zi_digest_sha1_cpu_method();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, GetParam().sha1);
    EXPECT_GT(g_cpuidCalls, 0) << "the choice did not ask the processor";
}

TEST_P(DigestCpuChoice, Sha2FollowsTheShaInstructionsAfterProbing) {
    // The SHA-2 records follow the SHA-1 choice's instruction test; family 15 makes no difference.
    const bool shani = std::strcmp(GetParam().sha1, kShani) == 0;
    const Z_DIGEST_METHOD* sha256 = zi_digest_sha256_cpu_method();
    ASSERT_NE(sha256, nullptr);
    EXPECT_STREQ(sha256->name, shani ? "sha256 shani 64" : "sha256 k8 64 fast");
    EXPECT_GT(g_cpuidCalls, 0) << "the choice did not run the probe";

    zi_cpu_reset_for_testing();
    g_cpuidCalls = 0;
    const Z_DIGEST_METHOD* sha224 = zi_digest_sha224_cpu_method();
    ASSERT_NE(sha224, nullptr);
    EXPECT_STREQ(sha224->name, shani ? "sha224 shani 64" : "sha224 k8 64 fast");
    EXPECT_GT(g_cpuidCalls, 0) << "the choice did not run the probe";
}

INSTANTIATE_TEST_SUITE_P(Processors, DigestCpuChoice, ::testing::ValuesIn(kProcessors),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace zel::test
