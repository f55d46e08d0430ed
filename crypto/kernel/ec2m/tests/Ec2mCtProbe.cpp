// One secret-scalar multiplication on a binary curve, for the constant-time test to count its
// instructions under callgrind:
//     ec2m_ct_probe FIELD A B X Y N K
// FIELD is the reduction polynomial in hexadecimal, or "normal" followed by the degree in
// decimal for a normal basis; A, B, X, Y, N and K are hexadecimal. K is read at the width of N
// whatever its own length, so that every scalar allocates alike and only its value differs.
// Exits 0 when the multiplication succeeded.

#include "kernel/ec2m/ec2m_mul.h"

#include "base/mem.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> bytesOf(std::string hex, std::size_t width) {
    if (hex.size() % 2 != 0) hex = "0" + hex;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    if (out.size() < width) out.insert(out.begin(), width - out.size(), 0);
    return out;
}

// The curve's records, released on every way out.
struct Probe {
    Z_MEM* mem = nullptr;
    Z_EC_FIELD_DESC field{};
    Z_GF2M_WORK* work = nullptr;
    Z_GF2M_ELEM a{}, b{};
    Z_GF2M_AFFINE_POINT* p = nullptr;
    Z_GF2M_AFFINE_POINT* r = nullptr;
    Z_MPA_INT n{}, k{};

    explicit Probe(Z_MEM* m) : mem(m) {
        zi_ec_field_desc_init(mem, &field);
        zi_gf2m_elem_init(mem, &a);
        zi_gf2m_elem_init(mem, &b);
        zi_mpa_init(mem, &n);
        zi_mpa_init(mem, &k);
    }
    ~Probe() {
        zi_gf2m_affine_point_free(p);
        zi_gf2m_affine_point_free(r);
        zi_gf2m_work_free(&work);
        zi_gf2m_elem_free(&a);
        zi_gf2m_elem_free(&b);
        zi_mpa_free(&n);
        zi_mpa_free(&k);
        zi_ec_field_desc_clear(&field);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
};

bool setElem(const std::string& hex, std::int32_t m, Z_GF2M_ELEM* e) {
    const auto bytes = bytesOf(hex, static_cast<std::size_t>(zi_gf2m_bytes_for_bits(m)));
    return zi_gf2m_elem_from_bytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()), e) == ZI_ST_OK;
}

int run(Probe& c, char** argv) {
    const std::string field = argv[1];
    std::int32_t m = 0;
    if (field.rfind("normal", 0) == 0) {
        const int degree = std::stoi(field.substr(6));
        const std::uint8_t d[2] = {static_cast<std::uint8_t>(degree >> 8), static_cast<std::uint8_t>(degree)};
        if (zi_ec_field_desc_set(&c.field, ZI_EC_FIELD_TYPE_NORMAL, d, 2, &m) != ZI_ST_OK) return 3;
    } else {
        const auto poly = bytesOf(field, 0);
        if (zi_ec_field_desc_set(&c.field, ZI_EC_FIELD_TYPE_POLY, poly.data(), static_cast<std::uint32_t>(poly.size()),
                                 &m) != ZI_ST_OK)
            return 3;
    }
    if (zi_gf2m_elem_alloc(m, &c.a) != ZI_ST_OK || zi_gf2m_elem_alloc(m, &c.b) != ZI_ST_OK) return 3;
    if (!setElem(argv[2], m, &c.a) || !setElem(argv[3], m, &c.b)) return 3;
    zi_gf2m_work_new(c.mem, &c.work);
    if (c.work == nullptr || zi_gf2m_work_setup(&c.a, &c.b, &c.field, c.work) != ZI_ST_OK) return 3;
    if (zi_gf2m_affine_point_new(c.mem, &c.p) != ZI_ST_OK || zi_gf2m_affine_point_alloc(m, c.p) != ZI_ST_OK ||
        zi_gf2m_affine_point_new(c.mem, &c.r) != ZI_ST_OK || zi_gf2m_affine_point_alloc(m, c.r) != ZI_ST_OK)
        return 3;
    if (!setElem(argv[4], m, &c.p->x) || !setElem(argv[5], m, &c.p->y)) return 3;
    const auto n = bytesOf(argv[6], 0);
    // The scalar's text padded first, so that even its parsing allocates alike for every k.
    std::string kHex = argv[7];
    if (kHex.size() < 2 * n.size()) kHex.insert(0, 2 * n.size() - kHex.size(), '0');
    const auto k = bytesOf(kHex, n.size());
    if (zi_mpa_from_bytes(n.data(), static_cast<std::uint32_t>(n.size()), &c.n) != ZI_ST_OK ||
        zi_mpa_from_bytes(k.data(), static_cast<std::uint32_t>(k.size()), &c.k) != ZI_ST_OK)
        return 3;
    return zi_gf2m_scalar_mul_secret(c.work, c.p, &c.k, &c.n, c.r) == ZI_ST_OK ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: ec2m_ct_probe FIELD A B X Y N K\n");
        return 2;
    }
    Z_MEM* mem = nullptr;
    if (zi_mem_new_default(&mem) != 0) return 3;
    int rc = 0;
    {
        Probe c(mem);
        rc = run(c, argv);
    }
    zi_mem_destroy(mem);
    return rc;
}
