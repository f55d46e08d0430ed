// Fuzz target: the BER element measure of the table-driven codec's decoders. A span is never
// longer than the input it was given.

#include "harness/FuzzSeeds.h"

#include "asn1/der_table.h"

#include <cstdint>
#include <vector>

namespace {

using zel::fuzz::Seed;

std::vector<Seed> seeds() {
    return {
        Seed{0x30, 0x80, 0x02, 0x01, 0x05, 0x00, 0x00},
        Seed{0x30, 0x80, 0x30, 0x80, 0x00, 0x00, 0x00, 0x00, 0xFF},
        Seed{0x04, 0x03, 0xAA, 0xBB, 0xCC},
        Seed{0x1F, 0x81, 0x00, 0x00},
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    const std::uint32_t span = zi_ber_element_span(data, static_cast<std::uint32_t>(size));
    if (span > size) zel::fuzz::fail("a span past the input");
    (void)zi_ber_element_span(data, static_cast<std::uint32_t>(size / 2));
    return 0;
}
