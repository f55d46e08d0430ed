// One secret-scalar multiplication of a named curve's base point, for the constant-time test
// to count its instructions under callgrind: ecp_ct_probe CURVE SCALAR-HEX (the hexadecimal
// may be empty, for a scalar of no bytes). Exits 0 when the multiplication succeeded.

#include "base/mem.h"
#include "kernel/ecp/ecp_point.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ecp_ct_probe CURVE SCALAR-HEX\n");
        return 2;
    }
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
    if (rc == 0) {
        zi::ecp::pointFromAffine(c, c.gx, c.gy, &g);
        rc = zi::ecp::scalarMulSecret(mem, c, k.data(), k.size(), g, &r) == ZI_ST_OK ? 0 : 5;
    }
    zi_mem_destroy(mem);
    return rc;
}
