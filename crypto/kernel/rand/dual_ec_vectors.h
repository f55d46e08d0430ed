#pragma once

// The known answers of the elliptic-curve generator's self-test (hexadecimal texts; the
// entropy input feeds instantiation, then one reseed).

inline constexpr int ZI_DUAL_EC_INSTANTIATE_COUNT = 6;
inline constexpr int ZI_DUAL_EC_GENERATE_COUNT = 12;

struct ZI_DUAL_EC_INSTANTIATE_VECTOR {
    const char* title;
    unsigned strength;
    const char* personalisation;
    const char* entropy;
    const char* s;
};

struct ZI_DUAL_EC_GENERATE_VECTOR {
    const char* title;
    unsigned strength;
    int prediction;
    const char* additional;
    const char* entropy;
    const char* output;  // 64 bytes
    const char* s;       // after the request
};

extern const ZI_DUAL_EC_INSTANTIATE_VECTOR zi_dual_ec_instantiate_vectors[ZI_DUAL_EC_INSTANTIATE_COUNT];
extern const ZI_DUAL_EC_GENERATE_VECTOR zi_dual_ec_generate_vectors[ZI_DUAL_EC_GENERATE_COUNT];
