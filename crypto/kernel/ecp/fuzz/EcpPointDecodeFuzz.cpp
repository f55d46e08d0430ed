// Fuzz target: octet strings from outside as points of a NIST curve. Input: a byte choosing
// the curve, then the encoding. A point that is accepted must lie on the curve and encode
// back, in the form it came in, to the same bytes.

#include "base/fuzz/FuzzMemory.h"
#include "harness/FuzzSeeds.h"

#include "kernel/ecp/ecp_octets.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using zel::fuzz::Seed;
using namespace zi::ecp;

// Decodes the input after its first byte as a point on the curve that byte picks, and ends quietly
// if the decoder refuses it. An accepted point is converted to affine, tested against the curve
// equation, encoded again and compared with the input, and any mismatch calls fail.
constexpr const char* kCurves[] = {"P-192", "P-224", "P-256", "P-384", "P-521"};
constexpr std::size_t kCurveCount = sizeof kCurves / sizeof kCurves[0];

const Curve& curveAt(std::size_t index) {
    // The curves are set up once, at the first call, and shared by later inputs.
    static const std::array<Curve, kCurveCount> curves = [] {
        std::array<Curve, kCurveCount> made{};
        for (std::size_t i = 0; i < kCurveCount; ++i) {
            if (curveSetup(zel::fuzz::defaultMemory(), *namedCurve(kCurves[i]), &made[i]) != ZI_ST_OK)
                zel::fuzz::fail("curve set-up failed");
        }
        return made;
    }();
    return curves[index];
}

std::vector<Seed> seeds() {
    // The first byte of each seed picks the curve by its index: 00 is P-192, 02 is P-256 and 03 is
    // P-384.
    return {zel::fuzz::hexSeed("0003188da80eb03090f67cbf20eb43a18800f4ff0afd82ff1012"),
            zel::fuzz::hexSeed("02046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c2964fe342e2fe1a7f9b8ee7eb4a"
                               "7c0f9e162bce33576b315ececbb6406837bf51f5"),
            zel::fuzz::hexSeed("0002ffffffffffffffffffffffffffffffffffffffffffffff"), zel::fuzz::hexSeed("0300")};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 300) return 0;
    const Curve& c = curveAt(data[0] % kCurveCount);
    const std::uint8_t* bytes = data + 1;
    const std::size_t length = size - 1;
    JPoint p;
    if (pointFromOctets(zel::fuzz::defaultMemory(), c, bytes, length, &p) != ZI_ST_OK) return 0;
    Element x, y;
    if (!pointToAffine(c, p, x, y) || !pointOnCurve(c, x, y)) zel::fuzz::fail("accepted a point off the curve");
    // The leading byte is read only after decoding has succeeded.
    const PointForm form = bytes[0] == 0x04 ? PointForm::Uncompressed
                           : bytes[0] <= 0x03 ? PointForm::Compressed
                                              : PointForm::Hybrid;
    // Room for the longest form: a prefix and two 66-byte coordinates of P-521.
    std::uint8_t out[1 + 2 * 66];
    std::size_t outLength = 0;
    if (pointToOctets(c, p, form, out, sizeof out, &outLength) != ZI_ST_OK) zel::fuzz::fail("no encoding");
    // The length is compared first, so memcmp stays within out.
    if (outLength != length || std::memcmp(out, bytes, length) != 0) zel::fuzz::fail("encoding differs");
    return 0;
}
