// Fuzz target: any bytes as a distribution-points value: every field of every point is read,
// a field is written and the value encoded again, which must read back with the same count.

#include "cert/fuzz/CertFuzzContext.h"

#include "pkix/crldp/crl_dp.h"
#include "z_err.h"

#include <cstdint>
#include <vector>

namespace {

using zel::fuzz::Seed;
using Bytes = std::vector<std::uint8_t>;

// Starting inputs for the corpus; among them 3000, an empty list with no point at all, which takes
// the special case in the recount below.
std::vector<Seed> seeds() {
    return {zel::fuzz::hexSeed("3052302aa01ca01a8618687474703a2f2f63726c2e6578616d706c652f612e63726c81020560"),
            zel::fuzz::hexSeed("3000"), zel::fuzz::hexSeed("300430003000"),
            zel::fuzz::hexSeed("300e300ca00aa1083006060355040313")};
}

// Makes a new extension and gives it the distribution-points kind before a value or field is set.
// The caller owns the result and frees it with Z_EXT_free.
Z_EXT* points(Z_LIB_CTX* lib) {
    Z_EXT* extension = nullptr;
    std::int32_t kind = 16398;
    if (Z_EXT_new(lib, nullptr, 0, &extension) != 0 || Z_EXT_set_info(extension, ZI_EXT_INFO_KIND, &kind) != 0) {
        zel::fuzz::fail("no distribution-points extension");
    }
    return extension;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Z_LIB_CTX* lib = nullptr;
    static_cast<void>(Z_CERT_get_info(zelFuzzCertContext(), Z_CERT_CTX_INFO_LIB_CTX, &lib));
    const Bytes input(data, data + size);
    Z_EXT* extension = points(lib);
    Z_DATA value{static_cast<std::uint32_t>(input.size()), const_cast<std::uint8_t*>(input.data())};
    if (Z_EXT_set_info(extension, ZI_EXT_INFO_VALUE, &value) != 0) zel::fuzz::fail("the value is not taken");
    Z_CRL_DP_FIELD count{};
    // Setting the value takes any bytes, so malformed input first shows here, and an input whose
    // count cannot be read skips the rest.
    if (Z_EXT_get_info(extension, ZI_CRL_DP_INFO_COUNT, &count) == 0) {
        // The count comes from the input, so at most 16 points are read to bound the work.
        for (std::int32_t i = 0; i < count.index && i < 16; ++i) {
            // The field ids are walked as one consecutive range; a field with an id outside it
            // would not be read here.
            for (std::int32_t id = ZI_CRL_DP_INFO_FULL_NAME; id <= ZI_CRL_DP_INFO_CRL_ISSUER; ++id) {
                Z_CRL_DP_FIELD field{i, nullptr, 0, 0};
                if (Z_EXT_get_info(extension, id, &field) == 0 && field.length > 0) {
                    // The volatile load keeps the read of the last byte from being optimised away,
                    // so a wrong pointer or length shows. The length test before it matters,
                    // because length - 1 names no byte of an empty field.
                    volatile std::uint8_t last = field.bytes[field.length - 1];
                    static_cast<void>(last);
                }
            }
        }
        // Writing a field makes the value query below encode from the fields rather than hand back
        // the input.
        Z_CRL_DP_FIELD reasons{0, nullptr, 0, 0x40};
        if (Z_EXT_set_info(extension, ZI_CRL_DP_INFO_REASONS, &reasons) != 0) zel::fuzz::fail("reasons are not set");
        Z_DATA encoded{};
        if (Z_EXT_get_info(extension, ZI_EXT_INFO_VALUE, &encoded) != 0 || encoded.data == nullptr) {
            zel::fuzz::fail("a decoded value is not encoded again");
        }
        const Bytes copy(encoded.data, encoded.data + encoded.length);
        Z_EXT* again = points(lib);
        Z_DATA bytes{static_cast<std::uint32_t>(copy.size()), const_cast<std::uint8_t*>(copy.data())};
        Z_CRL_DP_FIELD recount{};
        // Setting the reasons of point 0 creates that point when the list was empty, so a count of
        // 0 must come back as 1, while a count of 2 stays 2.
        if (Z_EXT_set_info(again, ZI_EXT_INFO_VALUE, &bytes) != 0 ||
            Z_EXT_get_info(again, ZI_CRL_DP_INFO_COUNT, &recount) != 0 ||
            recount.index != (count.index > 0 ? count.index : 1)) {
            zel::fuzz::fail("an encoded value does not read back");
        }
        static_cast<void>(Z_EXT_free(again));
    }
    static_cast<void>(Z_EXT_free(extension));
    return 0;
}
