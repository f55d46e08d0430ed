// Completing a binary-curve record: the multiplier and method table it gets, the field types
// its check accepts, and its products (ladder and public road) against python3-cryptography.

#include "EcTestSupport.h"

#include "harness/Process.h"

#include <random>
#include <sstream>

namespace zel::test {
namespace {

TEST(EcBinaryInstall, CompletesTheRecordAndMultipliesLikePython) {
    TestCurve curve("B-233");
    Z_EC_CURVE_RECORD* nested = curve.params.nested;
    nested->method = nullptr;
    nested->callback = nullptr;
    ASSERT_EQ(zi_mpa_ops_install(nested), 0);
    ASSERT_EQ(zi_ec_arith_of(nested), zi_ec_binary_arith());
    ASSERT_EQ(zi_ec_multiplier_of(nested), zi_ec_binary_multiplier());
    EXPECT_EQ(zi_mpa_ops_install(nullptr), 15);

    const ZI_EC_ARITH* arith = zi_ec_arith_of(nested);
    EXPECT_EQ(arith->check(&curve.params.curve), 0);
    for (std::int32_t other : {0, 3}) {
        Z_EC_CURVE_PART part = curve.params.curve;
        part.fieldType = other;
        EXPECT_EQ(arith->check(&part), 2) << other;
    }
    // A normal basis is a binary field too, its field information the degree: the polynomial's
    // bytes read as a degree are too long for one, and degrees outside 64 to 571 are refused.
    Z_EC_CURVE_PART normal = curve.params.curve;
    normal.fieldType = 1;
    EXPECT_EQ(arith->check(&normal), 12);
    for (const auto& [degree, expected] : {std::pair{Bytes{0x00, 0xa3}, 0}, std::pair{Bytes{0x02, 0x3b}, 0},
                                           std::pair{Bytes{0x3f}, 12}, std::pair{Bytes{0x02, 0x3c}, 12}}) {
        normal.field = {degree.data(), static_cast<std::uint32_t>(degree.size())};
        EXPECT_EQ(arith->check(&normal), expected) << toHex(degree);
    }

    ZI_EC_CURVE* prepared = nullptr;
    ASSERT_EQ(arith->prepare(curve.mem(), &curve.params.curve, &prepared), 0);
    std::mt19937_64 rng(0xb233);
    std::ostringstream input, expected;
    for (int i = 0; i < 6; ++i) {
        Bytes k(1 + rng() % curve.orderBytes);
        for (auto& byte : k) byte = static_cast<std::uint8_t>(rng());
        k[0] |= 1;
        for (bool secret : {false, true}) {
            Bytes out(2 * curve.fieldBytes + 1);
            std::uint32_t length = 0;
            ASSERT_EQ(zi_ec_multiplier_of(nested)->multiply(prepared, k.data(), static_cast<std::uint32_t>(k.size()),
                                                            nullptr, 0, nullptr, secret, out.data(),
                                                            static_cast<std::uint32_t>(out.size()), &length),
                      0);
            ASSERT_EQ(length, out.size());
            input << toHex(k) << "\n";
            expected << toHex(out) << "\n";
        }
    }
    // An output one byte short is refused.
    Bytes small(2 * curve.fieldBytes);
    std::uint32_t length = 0;
    const std::uint8_t five = 5;
    EXPECT_EQ(zi_ec_multiplier_of(nested)->multiply(prepared, &five, 1, nullptr, 0, nullptr, false, small.data(),
                                                    static_cast<std::uint32_t>(small.size()), &length),
              10);
    arith->release(prepared);

    EXPECT_EQ(runPython(R"(
import sys
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat
n = 0x1000000000000000000000000000013E974E72F8A6922031D2603CFE0D7
for line in sys.stdin.read().split():
    pub = ec.derive_private_key(int(line, 16) % n, ec.SECT233R1()).public_key()
    print(pub.public_bytes(Encoding.X962, PublicFormat.UncompressedPoint).hex())
)",
                        input.str()),
              expected.str());
}

}  // namespace
}  // namespace zel::test
