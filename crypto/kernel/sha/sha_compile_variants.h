#pragma once

// Each SHA-2 compression is compiled twice from one body: for any x86-64 processor, and for
// processors with BMI2 and AVX, where every rotation is one instruction that leaves its source
// alone (rorx) and the vector schedule takes three operands. The choice is made once per process.

#define ZI_SHA_BODY __attribute__((always_inline)) inline

// The working variables added into the chaining values at the end of a block.
template <typename Word>
ZI_SHA_BODY void zi_sha_add_working(Word* chain, Word a, Word b, Word c, Word d, Word e, Word f, Word g, Word h) {
    chain[0] += a;
    chain[1] += b;
    chain[2] += c;
    chain[3] += d;
    chain[4] += e;
    chain[5] += f;
    chain[6] += g;
    chain[7] += h;
}
#define ZI_SHA_BMI2_AVX __attribute__((target("avx,bmi,bmi2")))

inline bool zi_sha_has_bmi2_avx() {
    static const bool has = __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("avx");
    return has;
}

// The compression function `name` over the body `body` (same arguments), in both builds.
#define ZI_SHA_COMPRESS_VARIANTS(name, body)                                                       \
    ZiStatus name##_generic(void* core, const std::uint8_t* data, std::uint32_t length) {          \
        return body(core, data, length);                                                           \
    }                                                                                              \
    ZI_SHA_BMI2_AVX ZiStatus name##_bmi2(void* core, const std::uint8_t* data, std::uint32_t length) { \
        return body(core, data, length);                                                           \
    }                                                                                              \
    ZiStatus name(void* core, const std::uint8_t* data, std::uint32_t length) {                    \
        return zi_sha_has_bmi2_avx() ? name##_bmi2(core, data, length) : name##_generic(core, data, length); \
    }
