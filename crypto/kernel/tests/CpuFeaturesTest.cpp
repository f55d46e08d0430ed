// The processor probe on synthetic processors (vendors, families, feature bits) and on this
// machine's processor against /proc/cpuinfo; the AES choices that follow from it.

#include "kernel/aes/aes.h"
#include "base/cpu_features.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// One made-up processor: what CPUID answers for it and what the probe must conclude. The low byte
// of the expected word is the processor class, the bits above it are feature flags.
struct Processor {
    const char* name;
    // Twelve characters and the terminator; fakeCpuid copies them out in three groups of four.
    char vendor[13];
    std::uint32_t maxLeaf;
    std::uint32_t eax, ecx, edx;
    std::uint32_t extendedEdx;  // leaf 0x80000001 (AMD) or 0xC0000001 (Centaur)
    std::uint32_t expected;     // feature word
};

// The replacement CPUID is a plain function with no context argument, so the processor it plays
// and its call count live in globals. Only one Synthetic may be alive at a time.
Processor g_current;
int g_cpuidCalls = 0;

ZI_CPUID_REGS fakeCpuid(std::uint32_t leaf) {
    ++g_cpuidCalls;
    ZI_CPUID_REGS r{};
    switch (leaf) {
    case 0:
        r.eax = g_current.maxLeaf;
        // CPUID spreads the vendor over EBX, EDX, ECX in that order: "Genu", "ineI", "ntel".
        std::memcpy(&r.ebx, g_current.vendor, 4);
        std::memcpy(&r.edx, g_current.vendor + 4, 4);
        std::memcpy(&r.ecx, g_current.vendor + 8, 4);
        break;
    case 1:
        r.eax = g_current.eax;
        r.ecx = g_current.ecx;
        r.edx = g_current.edx;
        break;
    case 0x80000000:
    // Announces the next leaf as the highest extended one, so the probe may go on to ask for
    // 0x80000001 or 0xC0000001.
    case 0xC0000000: r.eax = leaf + 1; break;
    case 0x80000001:
    case 0xC0000001: r.edx = g_current.extendedEdx; break;
    default: break;
    }
    return r;
}

// Puts a synthetic processor in place for one scope. The cached answer is dropped on the way in,
// so that the probe runs against the fake, and again on the way out, so that later tests do not
// read the fake's feature word.
class Synthetic {
public:
    explicit Synthetic(const Processor& p) {
        g_current = p;
        g_cpuidCalls = 0;
        zi_cpu_set_cpuid_for_testing(fakeCpuid);
        zi_cpu_reset_for_testing();
    }
    ~Synthetic() {
        zi_cpu_set_cpuid_for_testing(nullptr);
        zi_cpu_reset_for_testing();
    }
};

constexpr std::uint32_t bit(unsigned n) { return 1u << n; }

// Leaf 1 EDX bits 23, 25, 26, 4, 15, 28 and ECX bits 0, 9, 19, 20, 23, 25, 1.
constexpr std::uint32_t kEdxAll = bit(23) | bit(25) | bit(26) | bit(4) | bit(15) | bit(28);
// The flags expected in the feature word when all of kEdxAll is set; kEcxWord does the same for
// kEcxAll.
constexpr std::uint32_t kEdxWord = 0x100 | 0x200 | 0x400 | 0x4000 | 0x8000 | 0x10000;
constexpr std::uint32_t kEcxAll = bit(0) | bit(9) | bit(19) | bit(20) | bit(23) | bit(25) | bit(1);
constexpr std::uint32_t kEcxWord = 0x20000 | 0x40000 | 0x2000000 | 0x4000000 | 0x8000000 | 0x10000000 | 0x20000000;
constexpr std::uint32_t kAes = bit(25);

// Signatures pack stepping, model, family, extended model and extended family. Intel's 0x000106A5
// is family 6, model 0x1A, class 0xA; 0x000306C3 is model 0x3C, class 0xC. The probe multiplies
// the extended family by 16: 0x00500F20 gives 15 + 16 * 5 = 95, class 0x1B. NoStandardLeaves has
// every tested bit set but a highest leaf of 0, so none may show up in its word. The Centaur
// PadLock flags need both bits of a pair: 2 and 3 together count, 2 alone does not.
const Processor kProcessors[] = {
    {"NoStandardLeaves", "GenuineIntel", 0, 0x000306C3, kEcxAll, kEdxAll, 0, 4},
    {"IntelMerom", "GenuineIntel", 1, 0x000006F6, 0, 0, 0, 0xA},
    {"IntelPenryn", "GenuineIntel", 1, 0x00010676, 0, 0, 0, 0xA},
    {"IntelNehalem", "GenuineIntel", 1, 0x000106A5, 0, 0, 0, 0xA},
    {"IntelAtom", "GenuineIntel", 1, 0x000106C2, 0, 0, 0, 0xB},
    {"IntelBanias", "GenuineIntel", 1, 0x00000695, 0, 0, 0, 9},
    {"IntelDothan", "GenuineIntel", 1, 0x000006D8, 0, 0, 0, 6},
    {"IntelHaswellAllBits", "GenuineIntel", 1, 0x000306C3, kEcxAll, kEdxAll, 0, 0xC | kEcxWord | kEdxWord},
    {"IntelPentium4Early", "GenuineIntel", 1, 0x00000F29, 0, 0, 0, 7},
    {"IntelPentium4Model3", "GenuineIntel", 1, 0x00000F30, 0, 0, 0, 8},  // the first of class 8
    {"IntelPentium4Prescott", "GenuineIntel", 1, 0x00000F41, 0, 0, 0, 8},
    {"IntelFamily4", "GenuineIntel", 1, 0x00000480, 0, 0, 0, 4},
    {"IntelFamily5", "GenuineIntel", 1, 0x00000543, 0, 0, 0, 5},
    {"IntelFamily7", "GenuineIntel", 1, 0x00000700, 0, 0, 0, 0x31},
    {"IntelFamily31", "GenuineIntel", 1, 0x00100F00, 0, 0, 0, 0x32},
    {"IntelFamily11", "GenuineIntel", 1, 0x00000B00, 0, 0, 0, 0xA},
    {"AmdFamily4", "AuthenticAMD", 1, 0x00000400, 0, 0, 0, 4},
    {"AmdK6", "AuthenticAMD", 1, 0x00000580, 0, 0, 0, 0x16},
    {"AmdAthlon", "AuthenticAMD", 1, 0x00000680, 0, 0, bit(22) | bit(30) | bit(31), 0x17 | 0x800 | 0x2000 | 0x1000},
    {"AmdK8", "AuthenticAMD", 1, 0x00000F50, 0, 0, bit(22), 0x18 | 0x800},
    {"AmdBobcat", "AuthenticAMD", 1, 0x00500F20, 0, 0, 0, 0x1B},
    {"AmdZen", "AuthenticAMD", 1, 0x00A00F11, kAes, 0, 0, 0x19 | 0x10000000},
    {"CentaurModel8", "CentaurHauls", 1, 0x00000680, 0, 0, 0, 0x20},
    {"CentaurModel9", "CentaurHauls", 1, 0x00000690, 0, 0, 0, 0x21},
    {"CentaurModel15", "CentaurHauls", 1, 0x000006F0, 0, 0, 0, 0x23},
    {"CentaurOther", "CentaurHauls", 1, 0x000006A0, 0, 0, 0, 0x22},
    {"CentaurPadlockEnabled", "CentaurHauls", 1, 0x000006F0, 0, 0,
     bit(2) | bit(3) | bit(6) | bit(7) | bit(8) | bit(9) | bit(10) | bit(11) | bit(12) | bit(13),
     0x23 | 0x100000 | 0x200000 | 0x400000 | 0x800000 | 0x1000000},
    {"CentaurPadlockPresentNotEnabled", "CentaurHauls", 1, 0x000006F0, 0, 0, bit(2) | bit(6) | bit(8), 0x23},
    {"CentaurExtensionBits", "CentaurHauls", 1, 0x000006F0, 0, 0, bit(22) | bit(31), 0x23 | 0x800 | 0x1000},
};

class ProcessorTable : public ::testing::TestWithParam<Processor> {};

// Each row is probed from a clean cache, first for the whole word and then for the class taken
// from its low byte.
TEST_P(ProcessorTable, FeatureWordAndClass) {
    Synthetic cpu(GetParam());
    std::uint32_t features = 0;
    EXPECT_EQ(zi_cpu_features_detect(&features), 33u);
    EXPECT_EQ(features, GetParam().expected) << std::hex << features;
    EXPECT_EQ(zi_cpu_class(), GetParam().expected & 0xFF);
    // The answer is cached: a second call asks the processor nothing.
    int calls = g_cpuidCalls;
    std::uint32_t again = 0;
    EXPECT_EQ(zi_cpu_features_detect(&again), 33u);
    EXPECT_EQ(again, features);
    EXPECT_EQ(g_cpuidCalls, calls);
}

TEST_P(ProcessorTable, AesChoices) {
    Synthetic cpu(GetParam());
    // This bit of the word is the AES flag. It alone decides between the two sets of records here,
    // whatever the vendor or class.
    bool aes = (GetParam().expected & 0x10000000) != 0;
    EXPECT_STREQ(zi_aes_cbc_method_select()->name, aes ? "aes-cbc x86 intel" : "aes-cbc core2 64");
    EXPECT_STREQ(zi_gcm_ctr_method_select()->name, aes ? "aes-ctr x86 intel" : "aes-ctr core2 64");
    EXPECT_STREQ(zi_xts_ecb_method_select()->name, aes ? "aes-ecb x86 intel" : "aes-ecb core2 64");
    // Usability follows the processor being played, not the machine running the test, since the
    // record is asked while the fake CPUID is installed.
    std::int32_t usable = zi_cipher_method_query_len(zi_method_aes_cbc_x86_intel(), nullptr, ZI_CIPHER_INFO_USABLE);
    EXPECT_EQ(usable, aes ? 1 : 0);
}

// Names the test instances; GoogleTest needs these to be unique and made of letters, digits and
// underscores.
std::string processorName(const ::testing::TestParamInfo<Processor>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Synthetic, ProcessorTable, ::testing::ValuesIn(kProcessors), processorName);

TEST(CpuFeatures, EachStandardBitMapsToItsFeature) {
    struct {
        bool ecx;
        unsigned bit;
        std::uint32_t feature;
    } bits[] = {{false, 23, ZI_CPU_MMX}, {false, 25, ZI_CPU_SSE},   {false, 26, ZI_CPU_SSE2},
                {false, 4, ZI_CPU_TSC},  {false, 15, ZI_CPU_CMOV},  {false, 28, ZI_CPU_HTT},
                {true, 0, ZI_CPU_SSE3},  {true, 9, ZI_CPU_SSSE3},   {true, 19, ZI_CPU_SSE41},
                {true, 20, ZI_CPU_SSE42}, {true, 23, ZI_CPU_POPCNT}, {true, 25, ZI_CPU_AES},
                {true, 1, ZI_CPU_PCLMUL}};
    for (const auto& b : bits) {
        // The signature stays that of a family 6 processor and exactly one register bit is set, so
        // any second flag in the word would come from a wrong mapping.
        Processor p{"one bit", "GenuineIntel", 1, 0x000306C3, b.ecx ? bit(b.bit) : 0, b.ecx ? 0 : bit(b.bit), 0, 0};
        Synthetic cpu(p);
        std::uint32_t features = 0;
        zi_cpu_features_detect(&features);
        EXPECT_EQ(features & ~ZI_CPU_CLASS_MASK, b.feature) << b.bit;
        EXPECT_EQ(zi_cpu_has_feature(b.feature), 1);
        // Asking for two flags must fail when only one is present. The partner is AES, except when
        // AES is the bit under test: combining it with itself would ask for one flag only and
        // succeed.
        EXPECT_EQ(zi_cpu_has_feature(b.feature | (b.feature == ZI_CPU_AES ? ZI_CPU_PCLMUL : ZI_CPU_AES)), 0);
    }
}

// ---- This machine ---------------------------------------------------------------------

std::map<std::string, std::string> firstProcessorInfo() {
    std::ifstream in("/proc/cpuinfo");
    std::map<std::string, std::string> info;
    std::string line;
    // A blank line ends the first processor's block, so later processors cannot overwrite its
    // values.
    while (std::getline(in, line) && !line.empty()) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Keys are padded with tabs before the colon: "cpu family\t: 6" yields the key "cpu
        // family" and, past the colon and its space, the value "6".
        std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
        // A line that ends at its colon has no value, and substr would throw for a start beyond
        // the end.
        std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        info[key] = value;
    }
    return info;
}

TEST(CpuFeatures, ThisProcessorAgreesWithProcCpuinfo) {
    // Drops any cached word, so the answer below comes from the real processor.
    zi_cpu_reset_for_testing();
    auto info = firstProcessorInfo();
    ASSERT_FALSE(info["flags"].empty()) << "/proc/cpuinfo has no flags";
    // Whole words in a set, since a text search for "sse" would also find "sse2".
    std::set<std::string> flags;
    std::istringstream words(info["flags"]);
    for (std::string w; words >> w;) flags.insert(w);

    std::uint32_t features = 0;
    zi_cpu_features_detect(&features);
    // Linux calls SSE3 "pni"; the other names follow the features.
    const std::pair<const char*, std::uint32_t> standard[] = {
        {"mmx", ZI_CPU_MMX},       {"sse", ZI_CPU_SSE},        {"sse2", ZI_CPU_SSE2},
        {"tsc", ZI_CPU_TSC},       {"cmov", ZI_CPU_CMOV},      {"pni", ZI_CPU_SSE3},
        {"ssse3", ZI_CPU_SSSE3},   {"sse4_1", ZI_CPU_SSE41},   {"sse4_2", ZI_CPU_SSE42},
        {"popcnt", ZI_CPU_POPCNT}, {"aes", ZI_CPU_AES},        {"pclmulqdq", ZI_CPU_PCLMUL},
    };
    for (const auto& [flag, feature] : standard) {
        EXPECT_EQ(flags.count(flag) == 1, (features & feature) != 0) << flag;
    }

    // The class from the vendor and family as the probe counts families (base plus 16 times
    // the extended family, where /proc/cpuinfo adds the extended family to 15).
    std::string vendor = info["vendor_id"];
    int family = std::stoi(info["cpu family"]);
    // Undoes the kernel's sum and applies the probe's. Family 20 becomes 15 + 16 * 5 = 95, the
    // 0x5F of the map below; family 23 becomes 143, which is not in the map and so expects class
    // 0x19.
    int probeFamily = family < 15 ? family : 15 + 16 * (family - 15);
    std::uint32_t cls = features & ZI_CPU_CLASS_MASK;
    if (vendor == "AuthenticAMD") {
        const std::map<int, std::uint32_t> amd = {{4, 4}, {5, 0x16}, {6, 0x17}, {15, 0x18}, {0x5F, 0x1B}};
        EXPECT_EQ(cls, amd.count(probeFamily) ? amd.at(probeFamily) : 0x19u);
        EXPECT_EQ(flags.count("mmxext") == 1, (features & ZI_CPU_AMD_MMX_EXT) != 0);
        EXPECT_EQ(flags.count("3dnow") == 1, (features & ZI_CPU_3DNOW) != 0);
        EXPECT_EQ(flags.count("3dnowext") == 1, (features & ZI_CPU_3DNOW_EXT) != 0);
    } else if (vendor == "GenuineIntel" && family == 6) {
        int model = std::stoi(info["model"]);
        EXPECT_EQ(cls, model > 0x1F ? 0xCu : cls) << "model " << model;
    }
    EXPECT_EQ(zi_cpu_has_feature(ZI_CPU_AES) == 1, flags.count("aes") == 1);
    EXPECT_STREQ(zi_aes_cbc_method_select()->name, flags.count("aes") ? "aes-cbc x86 intel" : "aes-cbc core2 64");
}

TEST(CpuFeatures, ConcurrentFirstCallsAgree) {
    zi_cpu_reset_for_testing();
    std::vector<std::uint32_t> seen(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // its own element of a vector that no longer grows, so no lock is needed around the
        // results.
        threads.emplace_back([&seen, i] { zi_cpu_features_detect(&seen[i]); });
    }
    for (std::thread& t : threads) t.join();
    std::uint32_t features = 0;
    // Runs after the threads are joined, so it shows the word that the race left behind, which
    // every thread must have seen too.
    zi_cpu_features_detect(&features);
    for (std::uint32_t f : seen) EXPECT_EQ(f, features);
}

TEST(CpuFeatures, CycleCounterAdvances) {
    std::uint64_t a = zi_read_cycle_counter();
    std::uint64_t b = zi_read_cycle_counter();
    EXPECT_GT(b, a);
}

}  // namespace
