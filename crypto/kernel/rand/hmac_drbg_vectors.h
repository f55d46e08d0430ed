#pragma once

// The known-answer vectors of the HMAC_DRBG self-test: fixed entropy input, personalisation or
// additional input, and the internal state and output they must give. Constant data.

#include <cstddef>
#include <cstdint>

struct Z_DIGEST_METHOD;

// A byte string written as a string literal (its terminating zero not counted).
struct ZI_KAT_BYTES {
    const char* data;
    std::uint32_t length;
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(data); }
};
#define ZI_KAT(literal) ZI_KAT_BYTES{literal, sizeof(literal) - 1}

using ZI_KAT_DIGEST_FN = const Z_DIGEST_METHOD* (*)();

// Instantiate: the pad holds the entropy input and then the nonce, which the generator draws
// itself; K and V are the state afterwards.
struct ZI_HMAC_DRBG_KAT_INSTANTIATE {
    const char* title;
    std::uint32_t strength;
    ZI_KAT_DIGEST_FN digest;
    ZI_KAT_BYTES personalisation;
    ZI_KAT_BYTES K;
    ZI_KAT_BYTES V;
    ZI_KAT_BYTES entropy;
};

// Generate: from K all zero and V all 0x01, continuous test off; with prediction resistance
// the generator reseeds from the pad first.
struct ZI_HMAC_DRBG_KAT_GENERATE {
    const char* title;
    std::uint32_t strength;
    ZI_KAT_DIGEST_FN digest;
    std::uint32_t prediction;
    ZI_KAT_BYTES additional;
    ZI_KAT_BYTES K;
    ZI_KAT_BYTES V;
    ZI_KAT_BYTES output;
    ZI_KAT_BYTES entropy;
};

// The vectors the self-test runs: the built-in ones unless a test replaced them.
const ZI_HMAC_DRBG_KAT_INSTANTIATE* zi_hmac_drbg_kat_instantiate_vectors(std::size_t* count);
const ZI_HMAC_DRBG_KAT_GENERATE* zi_hmac_drbg_kat_generate_vectors(std::size_t* count);

// A seam for tests: the self-test runs over these vectors instead of the built-in ones until
// it is called again with null tables. Not for concurrent use.
struct ZI_HMAC_DRBG_KAT_SET {
    const ZI_HMAC_DRBG_KAT_INSTANTIATE* instantiate;
    std::size_t instantiateCount;
    const ZI_HMAC_DRBG_KAT_GENERATE* generate;
    std::size_t generateCount;
};
void zi_hmac_drbg_kat_replace(const ZI_HMAC_DRBG_KAT_SET* vectors);
