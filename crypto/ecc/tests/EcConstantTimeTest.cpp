// Secret scalars are drawn, compared, incremented and converted in the same steps whatever
// their value: valgrind's callgrind counts the instructions of one ECDSA signing, one ECDH
// phase 1 and one key-pair generation (inside the operation only, so start-up and the probe's
// set-up are left out) for draws of chosen bit patterns, and the counts must be equal. A draw
// that stops comparing at the first differing byte, stops carrying at the first byte that does
// not wrap, or strips leading zero bytes changes the count. (Signing is counted on a prime
// curve: on a binary curve the x-coordinate of k G may exceed n, and r = x mod n, which is
// public, then takes the longer reduction.)

#include "EcTestSupport.h"

#include "harness/Process.h"
#include "harness/TempDir.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zel::test {
namespace {

std::string hexOf(const ZI_EC_BYTES& b) { return toHex(Bytes(b.data, b.data + b.length)); }

std::string repeated(const std::string& unit, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += unit;
    return out;
}

// The draw for k = n - 1: n - 2, as the draw adds one (the orders are odd).
std::string orderMinusTwo(const Bytes& n) {
    Bytes out = n;
    for (int i = 0; i < 2; ++i)
        for (std::size_t j = out.size(); j-- > 0;)
            if (out[j]-- != 0) break;
    return toHex(out);
}

struct Draw {
    const char* name;
    std::string hex;  // the bytes the random function hands out, k - 1
};

// Draws whose top byte is n's own (0xff on the NIST prime curves) or one below it, whose low
// byte is 0x00 or 0xff (the increment's carry stops at once or runs through every byte), with
// leading zero bytes, and the ends of the range.
std::vector<Draw> drawsFor(const TestCurve& curve) {
    const std::size_t width = curve.orderBytes;
    const Bytes& n = curve.order();
    const std::string below = toHex(Bytes{static_cast<std::uint8_t>(n[0] - 1)});
    std::string topLowZero = orderMinusTwo(n);
    topLowZero.replace(topLowZero.size() - 2, 2, "00");
    return {
        {"k = 1", repeated("00", width)},
        {"k = n - 1", orderMinusTwo(n)},
        {"n's top byte, low byte 0x00", topLowZero},
        {"carry through every byte", below + repeated("ff", width - 1)},
        {"low byte 0x00", below + repeated("5c", width - 2) + "00"},
        {"low byte 0xff", below + repeated("a3", width - 2) + "ff"},
        {"one leading zero byte", "00" + repeated("3f", width - 1)},
        {"three leading zero bytes", repeated("00", 3) + repeated("c5", width - 3)},
        {"a top word of zeros", repeated("00", 9) + repeated("c5", width - 9)},
    };
}

struct Operation {
    const char* curve;
    const char* operation;
    const char* collect;  // the callgrind toggle pattern
};

TEST(EcConstantTime, SecretScalarsTakeTheSameStepsWhateverTheirValue) {
    const Operation operations[] = {
        {"P-256", "sign", "*zi_ecdsa_sign_core*"},        {"P-256", "ecdh", "*zi_ecdh_phase1*"},
        {"P-384", "keypair", "*zi_ec_keypair_generate*"}, {"K-163", "ecdh", "*zi_ecdh_phase1*"},
        {"B-233", "keypair", "*zi_ec_keypair_generate*"},
    };
    // A private value for the signing runs: any value below n does.
    const std::string key = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    TempDir dir;
    int run = 0;
    for (const Operation& op : operations) {
        TestCurve curve(op.curve);
        const Z_EC_CURVE_PART& c = curve.params.curve;
        std::map<std::uint64_t, std::vector<std::string>> byCount;
        for (const Draw& draw : drawsFor(curve)) {
            std::vector<std::string> probe = {EC_CT_PROBE, op.operation, std::to_string(c.fieldType)};
            for (const ZI_EC_BYTES* field : {&c.field, &c.a, &c.b, &c.base, &c.order, &c.cofactor})
                probe.push_back(hexOf(*field));
            probe.push_back(key);
            probe.push_back(draw.hex);
            const std::uint64_t count =
                countInstructions(probe, op.collect, (dir.path() / ("cg." + std::to_string(run++))).string());
            byCount[count].push_back(draw.name);
        }
        std::ostringstream groups;
        for (const auto& [count, names] : byCount) {
            groups << count << ":";
            for (const auto& name : names) groups << " [" << name << "]";
            groups << "\n";
        }
        EXPECT_EQ(byCount.size(), 1u) << op.curve << " " << op.operation << " instruction counts differ:\n"
                                      << groups.str();
        EXPECT_GT(byCount.begin()->first, 100000u) << op.curve << " " << op.operation << ": nothing was counted";
    }
}

}  // namespace
}  // namespace zel::test
