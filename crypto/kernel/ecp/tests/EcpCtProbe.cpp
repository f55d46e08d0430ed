// One secret-scalar multiplication of a named curve's base point G, or of another point (2G,
// affine), for the constant-time test to count its instructions under callgrind:
// ecp_ct_probe CURVE SCALAR-HEX [base|other|inverse] (the hexadecimal may be empty, for a scalar
// of no bytes; base by default). The base point takes the comb road, any other point the
// windowed one. "inverse" instead inverts the field element whose value is the scalar's bits
// below the prime's top bit (below p), as a secret point's Z is inverted. Exits 0 when the
// multiplication succeeded.

#include "base/mem.h"
#include "kernel/ecp/ecp_comb.h"
#include "kernel/ecp/ecp_point.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWordBits = 64;
constexpr int kByteBits = 8;

// The element of the scalar's bits below the prime's top bit, inverted by fieldInv (the only
// call the test counts in this mode).
void invertScalarBits(const zi::ecp::Curve& c, const std::vector<std::uint8_t>& k) {
    zi::ecp::Element plain{}, x, inverse;
    const std::size_t wordBytes = sizeof(std::uint64_t);
    for (std::size_t j = 0; j < k.size() && j < wordBytes * static_cast<std::size_t>(c.f.words); ++j)
        plain[j / wordBytes] |= static_cast<std::uint64_t>(k[k.size() - 1 - j]) << (kByteBits * (j % wordBytes));
    int top = c.f.words * kWordBits - 1;
    while (((c.f.p[top / kWordBits] >> (top % kWordBits)) & 1) == 0) --top;
    for (int bit = top; bit < c.f.words * kWordBits; ++bit)
        plain[bit / kWordBits] &= ~(std::uint64_t{1} << (bit % kWordBits));
    zi::ecp::fieldIn(c.f, plain, x);
    zi::ecp::fieldInv(c.f, x, inverse);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: ecp_ct_probe CURVE SCALAR-HEX [base|other]\n");
        return 2;
    }
    const std::string which = argc == 4 ? argv[3] : "base";
    if (which != "base" && which != "other" && which != "inverse") return 2;
    const zi::ecp::CurveParams* params = zi::ecp::namedCurve(argv[1]);
    const std::string hex = argv[2];
    if (params == nullptr || hex.size() % 2 != 0) return 2;
    std::vector<std::uint8_t> k;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        k.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    Z_MEM* mem = nullptr;
    if (zi_mem_new_default(&mem) != 0) return 3;
    zi::ecp::Curve c;
    zi::ecp::JPoint g, r;
    int rc = zi::ecp::curveSetup(mem, *params, &c) == ZI_ST_OK ? 0 : 4;
    if (rc == 0 && which == "inverse") {
        invertScalarBits(c, k);
        zi_mem_destroy(mem);
        return 0;
    }
    if (rc == 0) {
        zi::ecp::pointFromAffine(c, c.gx, c.gy, &g);
        if (which == "other") {
            // 2G, made affine: a point of the curve that is not its base point.
            zi::ecp::Element x, y;
            zi::ecp::pointDouble(c, g, &g);
            if (!zi::ecp::pointToAffine(c, g, x, y)) return 6;
            zi::ecp::pointFromAffine(c, x, y, &g);
        }
        // The base point's comb is made once per process, at its first use: made here, outside
        // the count, whose allocations would otherwise follow the heap the scalar's parsing left.
        static_cast<void>(zi::ecp::baseComb(mem, c, g));
        rc = zi::ecp::scalarMulSecret(mem, c, k.data(), k.size(), g, &r) == ZI_ST_OK ? 0 : 5;
    }
    zi_mem_destroy(mem);
    return rc;
}
