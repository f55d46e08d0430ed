// Fuzz target: the recursive decoder of the table-driven templates and the EC decode
// wrappers over it. Input: one byte choosing the template, then the BER. Whatever decodes
// reports no more bytes than given, and every slot it filled lies inside the input.

#include "harness/FuzzSeeds.h"

#include "asn1/ec_encoding.h"
#include "asn1/ec_templates.h"

#include <cstdint>
#include <vector>

namespace {

using zel::fuzz::Seed;

std::vector<Seed> seeds() {
    return {
        zel::fuzz::hexSeed("00300f300906072a8648ce3d020103020004"),
        zel::fuzz::hexSeed("01308002010100003000"),
        zel::fuzz::hexSeed("02301f020101300c06072a8648ce3d0101020117300604010104010204010302010b"),
    };
}

void checkInside(const ZI_DER_VALUE& v, const std::uint8_t* data, std::size_t size) {
    if (v.data == nullptr) return;
    if (v.data < data || v.data + v.length > data + size) zel::fuzz::fail("a slot points outside the input");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const ZI_DER_ENTRY* const templates[] = {zi_ec_public_key_template(), zi_ec_private_key_template(),
                                             zi_ec_specified_domain_template()};
    const std::uint8_t* der = data + 1;
    const auto length = static_cast<std::uint32_t>(size - 1);
    ZI_DER_VALUE value[ZI_EC_SLOTS] = {};
    ZI_DER_VALUE* slots[ZI_EC_SLOTS];
    for (int i = 0; i < ZI_EC_SLOTS; ++i) slots[i] = &value[i];
    std::uint32_t used = 0;
    if (zi_asn1_tmpl_decode_len(templates[data[0] % 3], 0, der, length, &used, slots) == 0) {
        if (used > length) zel::fuzz::fail("more bytes used than given");
        for (const auto& v : value) checkInside(v, der, length);
    }
    ZI_DER_VALUE a{}, b{}, c{}, d{};
    std::uint16_t version = 0;
    if (zi_ec_pubkey_decode(der, length, &a, &b, &c) == 0) {
        for (const auto& v : {a, b, c}) checkInside(v, der, length);
    }
    if (zi_ec_privkey_decode(der, length, &version, &a, &b, &c, &d) == 0) {
        for (const auto& v : {a, b, c, d}) checkInside(v, der, length);
    }
    return 0;
}
