#pragma once

// The processor probe: run once per process, kept as one 32-bit feature word whose low byte
// is the processor class. Implementations choose themselves from it.

#include <cstdint>

// Feature word bits.
inline constexpr std::uint32_t ZI_CPU_CLASS_MASK = 0xFF;
inline constexpr std::uint32_t ZI_CPU_MMX = 0x100;
inline constexpr std::uint32_t ZI_CPU_SSE = 0x200;
inline constexpr std::uint32_t ZI_CPU_SSE2 = 0x400;
inline constexpr std::uint32_t ZI_CPU_AMD_MMX_EXT = 0x800;
inline constexpr std::uint32_t ZI_CPU_3DNOW = 0x1000;
inline constexpr std::uint32_t ZI_CPU_3DNOW_EXT = 0x2000;
inline constexpr std::uint32_t ZI_CPU_TSC = 0x4000;
inline constexpr std::uint32_t ZI_CPU_CMOV = 0x8000;
inline constexpr std::uint32_t ZI_CPU_HTT = 0x10000;
inline constexpr std::uint32_t ZI_CPU_SSE3 = 0x20000;
inline constexpr std::uint32_t ZI_CPU_SSSE3 = 0x40000;
inline constexpr std::uint32_t ZI_CPU_PADLOCK_RNG = 0x100000;
inline constexpr std::uint32_t ZI_CPU_PADLOCK_ACE = 0x200000;
inline constexpr std::uint32_t ZI_CPU_PADLOCK_ACE2 = 0x400000;
inline constexpr std::uint32_t ZI_CPU_PADLOCK_PHE = 0x800000;
inline constexpr std::uint32_t ZI_CPU_PADLOCK_PMM = 0x1000000;
inline constexpr std::uint32_t ZI_CPU_SSE41 = 0x2000000;
inline constexpr std::uint32_t ZI_CPU_SSE42 = 0x4000000;
inline constexpr std::uint32_t ZI_CPU_POPCNT = 0x8000000;
inline constexpr std::uint32_t ZI_CPU_AES = 0x10000000;
inline constexpr std::uint32_t ZI_CPU_PCLMUL = 0x20000000;
inline constexpr std::uint32_t ZI_CPU_SHA = 0x40000000;  // SHA-1 and SHA-256 instructions

// Probes on the first call and caches; returns the probe state (33 once probed) and
// stores the feature word when `features` is not null.
std::uint32_t zi_cpu_features_detect(std::uint32_t* features);

// 1 when every bit of the mask is set in the feature word, else 0.
int zi_cpu_has_feature(std::uint32_t mask);

// The processor class of the feature word (its low byte).
inline std::uint32_t zi_cpu_class() {
    std::uint32_t features = 0;
    zi_cpu_features_detect(&features);
    return features & ZI_CPU_CLASS_MASK;
}

std::uint64_t zi_read_cycle_counter();

// The CPUID instruction behind the probe. Tests replace it with a synthetic processor and
// reset the cache; nothing else calls these.
struct ZI_CPUID_REGS {
    std::uint32_t eax, ebx, ecx, edx;
};
using ZI_CPUID_FN = ZI_CPUID_REGS (*)(std::uint32_t leaf);
void zi_cpu_set_cpuid_for_testing(ZI_CPUID_FN cpuid);  // null restores the real instruction
void zi_cpu_reset_for_testing();                        // forgets the cached answer
