/*
 * Asks the processor for its CPUID leaves and folds the answers into one cached word: feature bits
 * from 0x100 upwards, with a processor class ORed into the low byte. The leaves come through a
 * replaceable function pointer, so the probe runs the same way over a real or a synthetic
 * processor. Replacing that pointer does not touch the cache, so a new function is asked only once
 * the cache has been reset or if nothing was probed before.
 */
#include "base/cpu_features.h"

#include <atomic>
#include <cpuid.h>
#include <cstring>
#include <x86intrin.h>

namespace {

constexpr std::uint32_t kNotProbed = 0xffff;
constexpr std::uint32_t kProbed = 33;

// The cache is written once by the first caller; atomics keep concurrent first calls free of
// data races (they compute the same values).
std::atomic<std::uint32_t> g_probeState{kNotProbed};
std::atomic<std::uint32_t> g_features{0};

ZI_CPUID_REGS realCpuid(std::uint32_t leaf) {
    ZI_CPUID_REGS r{};
    // Subleaf 0 is passed explicitly because leaf 7 selects its answer by ECX.
    __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

std::atomic<ZI_CPUID_FN> g_cpuid{realCpuid};

struct BitMap {
    unsigned bit;
    std::uint32_t feature;
};

constexpr BitMap kLeaf1Edx[] = {{23, ZI_CPU_MMX}, {25, ZI_CPU_SSE},  {26, ZI_CPU_SSE2},
                                {4, ZI_CPU_TSC},  {15, ZI_CPU_CMOV}, {28, ZI_CPU_HTT}};
constexpr BitMap kLeaf1Ecx[] = {{0, ZI_CPU_SSE3},    {9, ZI_CPU_SSSE3}, {19, ZI_CPU_SSE41},
                                {20, ZI_CPU_SSE42},  {23, ZI_CPU_POPCNT}, {25, ZI_CPU_AES},
                                {1, ZI_CPU_PCLMUL}};
constexpr BitMap kLeaf7Ebx[] = {{29, ZI_CPU_SHA}};
constexpr BitMap kAmdExtEdx[] = {{22, ZI_CPU_AMD_MMX_EXT}, {30, ZI_CPU_3DNOW_EXT}, {31, ZI_CPU_3DNOW}};
// PadLock units count only when both the present bit and the enabled bit (the next one) are set.
constexpr BitMap kPadlockEdx[] = {{2, ZI_CPU_PADLOCK_RNG},  {6, ZI_CPU_PADLOCK_ACE},
                                  {8, ZI_CPU_PADLOCK_ACE2}, {10, ZI_CPU_PADLOCK_PHE},
                                  {12, ZI_CPU_PADLOCK_PMM}};

template <std::size_t N>
std::uint32_t mapBits(std::uint32_t reg, const BitMap (&map)[N]) {
    std::uint32_t out = 0;
    for (const BitMap& m : map) {
        // The shift binds tighter than the mask, so this is (reg >> bit) & 1: bit 26 of leaf 1 EDX
        // yields ZI_CPU_SSE2.
        if (reg >> m.bit & 1u) out |= m.feature;
    }
    return out;
}

template <std::size_t N>
std::uint32_t mapPairs(std::uint32_t reg, const BitMap (&map)[N]) {
    std::uint32_t out = 0;
    for (const BitMap& m : map) {
        // Tests the bit together with its upper neighbour: for bit 6 a register of 0xC0 counts,
        // 0x40 alone does not.
        if ((reg >> m.bit & 3u) == 3u) out |= m.feature;
    }
    return out;
}

std::uint32_t amdClass(std::uint32_t family) {
    switch (family) {
    case 4: return 4;
    case 5: return 0x16;
    case 6: return 0x17;
    case 15: return 0x18;
    case 0x5F: return 0x1B;
    default: return 0x19;
    }
}

std::uint32_t centaurClass(std::uint32_t family, std::uint32_t model) {
    if (family == 6 && model == 8) return 0x20;
    if (family == 6 && model == 9) return 0x21;
    if (family == 6 && model == 15) return 0x23;
    return 0x22;
}

std::uint32_t intelClass(std::uint32_t family, std::uint32_t signature) {
    switch (family) {
    case 4: return 4;
    case 5: return 5;
    case 7: return 0x31;
    case 31: return 0x32;
    case 6:
        if (signature == 0x600F0 || signature == 0x60170 || signature == 0x601A0) return 0xA;
        // Signatures order by family, then model: leaf 1 EAX 0x306C3 becomes 0x603C0, lies above
        // 0x601FF and gives class 0xC.
        if (signature > 0x601FF) return 0xC;
        if (signature == 0x601C0) return 0xB;
        if (signature == 0x60090) return 9;
        return 6;
    // For this family the signature also carries the stepping: model 2 stepping 9 is 0xF0029 and
    // gives 7, model 3 onwards gives 8.
    case 15: return signature < 0xF0030 ? 7 : 8;
    default: return 0xA;
    }
}

std::uint32_t probe(ZI_CPUID_FN cpuid) {
    ZI_CPUID_REGS leaf0 = cpuid(0);
    // Without leaf 1 there is nothing to map, so the word is a bare class with no feature bits.
    if (leaf0.eax == 0) return 4;

    ZI_CPUID_REGS leaf1 = cpuid(1);
    std::uint32_t features = mapBits(leaf1.edx, kLeaf1Edx) | mapBits(leaf1.ecx, kLeaf1Ecx);
    constexpr std::uint32_t kStructuredFeaturesLeaf = 7;
    // Leaf 0 EAX is the highest basic leaf the processor answers; asking beyond it would bring
    // back unrelated data.
    if (leaf0.eax >= kStructuredFeaturesLeaf) features |= mapBits(cpuid(kStructuredFeaturesLeaf).ebx, kLeaf7Ebx);

    std::uint32_t baseFamily = leaf1.eax >> 8 & 0xF;
    std::uint32_t extFamily = leaf1.eax >> 20 & 0xFF;
    std::uint32_t baseModel = leaf1.eax >> 4 & 0xF;
    std::uint32_t extModel = leaf1.eax >> 16 & 0xF;
    // The extended family weighs 16 here: base 15 with extension 1 is 31 and with extension 5 is
    // 0x5F, the values the class switches test.
    std::uint32_t family = baseFamily + 16 * extFamily;
    std::uint32_t model = baseModel + 16 * extModel;

    // EDX of leaf 0 holds the middle four characters of the vendor string, as in "AuthenticAMD"
    // and "CentaurHauls". Other vendors are classed by the Intel rules.
    char vendorEdx[4];
    std::memcpy(vendorEdx, &leaf0.edx, 4);
    if (std::memcmp(vendorEdx, "enti", 4) == 0) {  // AMD
        features |= amdClass(family);
        if (cpuid(0x80000000).eax >= 0x80000001) {
            features |= mapBits(cpuid(0x80000001).edx, kAmdExtEdx);
        }
    } else if (std::memcmp(vendorEdx, "aurH", 4) == 0) {  // Centaur
        features |= centaurClass(family, model);
        if (cpuid(0xC0000000).eax >= 0xC0000001) {
            std::uint32_t edx = cpuid(0xC0000001).edx;
            features |= mapPairs(edx, kPadlockEdx) | mapBits(edx, kAmdExtEdx);
        }
    } else {
        std::uint32_t signature = extFamily << 20 | baseFamily << 16 | extModel << 8 | baseModel << 4;
        if (family == 15) signature |= leaf1.eax & 0xF;
        features |= intelClass(family, signature);
    }
    return features;
}

}  // namespace

std::uint32_t zi_cpu_features_detect(std::uint32_t* features) {
    std::uint32_t state = g_probeState.load(std::memory_order_acquire);
    if (state == kNotProbed) {
        // The word is stored before the state is released, so a thread that reads kProbed with
        // acquire also sees the word.
        g_features.store(probe(g_cpuid.load(std::memory_order_acquire)), std::memory_order_relaxed);
        g_probeState.store(kProbed, std::memory_order_release);
        state = kProbed;
    }
    if (features != nullptr) *features = g_features.load(std::memory_order_relaxed);
    return state;
}

int zi_cpu_has_feature(std::uint32_t mask) {
    std::uint32_t features = 0;
    zi_cpu_features_detect(&features);
    // An empty mask is satisfied by every processor.
    return (features & mask) == mask ? 1 : 0;
}

std::uint64_t zi_read_cycle_counter() { return __rdtsc(); }

void zi_cpu_set_cpuid_for_testing(ZI_CPUID_FN cpuid) {
    g_cpuid.store(cpuid != nullptr ? cpuid : realCpuid, std::memory_order_release);
}

void zi_cpu_reset_for_testing() {
    g_probeState.store(kNotProbed, std::memory_order_release);
    g_features.store(0, std::memory_order_relaxed);
}
