// Fuzz target: ECDSA signatures in DER from outside. Input: a byte giving the order's width N
// (1 to 66), then the signature. A signature that is accepted must write back, from its
// fixed-width form, to exactly the same bytes: DER leaves one encoding per signature.

#include "base/fuzz/FuzzMemory.h"
#include "harness/FuzzSeeds.h"

#include "base/mem.h"
#include "ecc/ecdsa_der.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zel::fuzz::Seed;

constexpr std::uint32_t kMaxWidth = 66;

std::vector<Seed> seeds() {
    static const std::string texts[] = {"1f30440220" + std::string(64, '1') + "0220" + std::string(64, '2'),
                                        "1f300602010102010100",
                                        "4130818802420" + std::string(131, 'f') + "02420" + std::string(131, '1'),
                                        "1f30450221008f" + std::string(62, '3') + "02200102"};
    std::vector<Seed> out;
    for (const std::string& text : texts) out.push_back(zel::fuzz::hexSeed(text.c_str()));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 400) return 0;
    const std::uint32_t n = data[0] % kMaxWidth + 1;
    const std::uint8_t* der = data + 1;
    const auto length = static_cast<std::uint32_t>(size - 1);
    Z_MEM* mem = zel::fuzz::defaultMemory();
    std::uint8_t* fixed = nullptr;
    std::uint32_t fixedLength = 0;
    if (zi_ecdsa_sig_from_der(mem, der, length, n, &fixed, &fixedLength) != 0) return 0;
    if (fixedLength != 2 * n) zel::fuzz::fail("fixed width is not 2N");
    std::vector<std::uint8_t> again(fixed, fixed + fixedLength);
    zi_mem_free_wipe(mem, fixed, fixedLength);
    std::uint32_t againLength = 2 * n;
    again.resize(2 * n + 16);
    if (zi_ecdsa_sig_to_der(mem, again.data(), &againLength, static_cast<std::uint32_t>(again.size())) != 0)
        zel::fuzz::fail("no DER for an accepted signature");
    if (againLength != length || std::memcmp(again.data(), der, length) != 0) zel::fuzz::fail("a second encoding was accepted");
    return 0;
}
