// Fuzz target: DER signatures offered to the DSA signature decoder. A decoder answers only with
// its own statuses; what it accepts is two halves of at most 65 bytes, and the encoding of
// those halves decodes back to the same halves.

#include "base/fuzz/FuzzMemory.h"
#include "harness/FuzzSeeds.h"

#include "base/status.h"
#include "kernel/pk/dsa_der.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using zel::fuzz::Seed;

std::vector<Seed> seeds() {
    std::vector<Seed> all;
    for (std::uint32_t half : {20u, 28u, 32u}) {
        std::vector<std::uint8_t> raw(2 * half);
        for (std::uint32_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 29 + 0x81);
        Seed der(raw.size() + 8);
        std::uint32_t length = 0;
        if (zi_dsa_der_encode(der.data(), static_cast<std::uint32_t>(der.size()), &length, raw.data(),
                              static_cast<std::uint32_t>(raw.size())) == ZI_ST_OK) {
            der.resize(length);
            all.push_back(der);
        }
    }
    all.push_back(zel::fuzz::hexSeed("3006020101020101"));
    all.push_back(zel::fuzz::hexSeed("308106020101020101"));
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    std::uint8_t raw[ZI_DSA_DER_RAW_MAX + 1];
    raw[ZI_DSA_DER_RAW_MAX] = 0xA5;
    std::uint32_t rawLength = 0;
    const ZiStatus st = zi_dsa_der_decode(raw, &rawLength, data, static_cast<std::uint32_t>(size));
    if (st != ZI_ST_OK && st != ZiStatus{10009} && st != ZiStatus{10013}) zel::fuzz::fail("a status of no DER failure");
    if (raw[ZI_DSA_DER_RAW_MAX] != 0xA5) zel::fuzz::fail("wrote past the raw buffer");
    if (st != ZI_ST_OK) return 0;
    if (rawLength % 2 != 0 || rawLength > ZI_DSA_DER_RAW_MAX) zel::fuzz::fail("odd or oversized halves");
    std::uint8_t again[ZI_DSA_DER_RAW_MAX + 6];
    std::uint32_t length = 0;
    if (zi_dsa_der_encode(again, sizeof again, &length, raw, rawLength) != ZI_ST_OK) return 0;
    std::uint8_t back[ZI_DSA_DER_RAW_MAX];
    std::uint32_t backLength = 0;
    if (zi_dsa_der_decode(back, &backLength, again, length) != ZI_ST_OK) zel::fuzz::fail("own encoding refused");
    // The halves may lose leading zero bytes; as numbers they must stay the same.
    const std::uint32_t h1 = rawLength / 2, h2 = backLength / 2;
    for (int part = 0; part < 2; ++part) {
        const std::uint8_t* a = raw + part * h1;
        const std::uint8_t* b = back + part * h2;
        std::uint32_t i = 0, j = 0;
        while (i < h1 && a[i] == 0) ++i;
        while (j < h2 && b[j] == 0) ++j;
        if (h1 - i != h2 - j || std::memcmp(a + i, b + j, h1 - i) != 0) zel::fuzz::fail("halves changed");
    }
    return 0;
}
