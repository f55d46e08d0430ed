// Fuzz target: the identifier conversions. The input is taken as DER content bytes (lookup
// by bytes, name, dotted text into buffers of every small size) and as dotted text, whose
// bytes must convert back to a text that converts to the same bytes.

#include "base/fuzz/FuzzMemory.h"
#include "harness/FuzzSeeds.h"

#include "asn1/oid.h"
#include "base/mem.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using zel::fuzz::Seed;

std::vector<Seed> seeds() {
    auto text = [](const char* t) { return Seed(t, t + std::strlen(t)); };
    return {
        Seed{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01},
        Seed{0x88, 0x37, 0x03},
        Seed{0x81},
        text("1.2.840.113549.1.1.1"),
        text("2.999.3"),
        text("2.4294967295.4294967295"),
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const auto length = static_cast<std::int32_t>(size);
    std::int32_t index = 0;
    const char* name = nullptr;
    if (Z_OID_index_from_der(data, length, &index) == 0 && (index < 0 || index >= Z_OID_COUNT)) {
        zel::fuzz::fail("index outside the table");
    }
    (void)zi_oid_name_from_der(data, length, &name);
    const std::uint8_t* bytes = nullptr;
    std::int32_t byteCount = 0;
    (void)zi_oid_from_name(reinterpret_cast<const char*>(data), length, &bytes, &byteCount);

    std::vector<char> text(size * 4 + 64);
    for (std::int32_t room : {0, 1, 2, 5, 17}) {
        std::vector<char> small(static_cast<std::size_t>(room) + 1, 'x');
        if (Z_OID_to_string(data, length, room, small.data()) == 0 &&
            std::memchr(small.data(), 0, static_cast<std::size_t>(room)) == nullptr) {
            zel::fuzz::fail("text without its zero inside the buffer");
        }
        if (small[static_cast<std::size_t>(room)] != 'x') zel::fuzz::fail("wrote past the buffer");
    }
    (void)Z_OID_to_string(data, length, static_cast<std::int32_t>(text.size()), text.data());

    std::uint8_t* der = nullptr;
    std::int32_t derLength = 0;
    if (zi_oid_from_dotted(reinterpret_cast<const char*>(data), length, &der, &derLength, zel::fuzz::defaultMemory()) == 0) {
        std::vector<char> back(static_cast<std::size_t>(derLength) * 4 + 64);
        if (Z_OID_to_string(der, derLength, static_cast<std::int32_t>(back.size()), back.data()) == 0) {
            std::uint8_t* again = nullptr;
            std::int32_t againLength = 0;
            const auto backLength = static_cast<std::int32_t>(std::strlen(back.data()));
            if (zi_oid_from_dotted(back.data(), backLength, &again, &againLength, zel::fuzz::defaultMemory()) == 0) {
                // A lone first arc has no second arc to combine with, so only longer texts compare.
                if (derLength > 1 && (againLength != derLength || std::memcmp(again, der, static_cast<std::size_t>(derLength)) != 0)) {
                    zel::fuzz::fail("dotted text does not convert back to the same bytes");
                }
                zi_mem_free(zel::fuzz::defaultMemory(), again);
            }
        }
        zi_mem_free(zel::fuzz::defaultMemory(), der);
    }
    return 0;
}
