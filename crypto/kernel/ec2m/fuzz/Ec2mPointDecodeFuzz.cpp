// Fuzz target: octet strings from outside as points of a binary curve (B-163, K-233, and
// X9.62's c2pnb176v1, whose even degree takes the decompression's random draws). Input: a
// byte choosing the curve, then 04 || x || y or 02/03 || x. A point that is accepted (read,
// decompressed, validated) must lie on the curve in the subgroup and encode back to the same
// bytes.

#include "base/fuzz/FuzzMemory.h"
#include "harness/FuzzSeeds.h"

#include "kernel/ec2m/ec2m_mul.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using zel::fuzz::Seed;

struct CurveHex {
    const char* polynomial;
    const char* a;
    const char* b;
    const char* n;
};

// The domain parameters of FIPS 186 and X9.62 (big-endian hexadecimal).
constexpr CurveHex kCurves[] = {
    {"0800000000000000000000000000000000000000c9", "000000000000000000000000000000000000000001",
     "020a601907b8c953ca1481eb10512f78744a3205fd", "040000000000000000000292fe77e70c12a4234c33"},
    {"020000000000000000000000000000000000000004000000000000000001",
     "000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000000000000000000000000000000000000001",
     "008000000000000000000000000000069d5bb915bcd46efb1ad5f173abdf"},
    {"0100000000000000000000000000000000080000000007", "e4e6db2995065c407d9d39b8d0967b96704ba8e9c90b",
     "5dda470abe6414de8ec133ae28e9bbd7fcec0ae0fff2", "010092537397eca4f6145799d62b0a19ce06fe26ad"},
};
constexpr std::size_t kCurveCount = sizeof kCurves / sizeof kCurves[0];

std::vector<std::uint8_t> bytesOf(const char* hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
        const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
    }
    return out;
}

struct Curve {
    Z_EC_FIELD_DESC field{};
    Z_GF2M_ELEM a{}, b{};
    Z_MPA_INT n{};
    Z_GF2M_WORK* work = nullptr;
    std::int32_t m = 0;
};

Curve& curveAt(std::size_t index) {
    static Curve curves[kCurveCount];
    static bool made = false;
    if (!made) {
        Z_MEM* mem = zel::fuzz::defaultMemory();
        for (std::size_t i = 0; i < kCurveCount; ++i) {
            Curve& c = curves[i];
            const auto poly = bytesOf(kCurves[i].polynomial), a = bytesOf(kCurves[i].a), b = bytesOf(kCurves[i].b),
                       n = bytesOf(kCurves[i].n);
            zi_ec_field_desc_init(mem, &c.field);
            zi_gf2m_elem_init(mem, &c.a);
            zi_gf2m_elem_init(mem, &c.b);
            zi_mpa_init(mem, &c.n);
            zi_gf2m_work_new(mem, &c.work);
            if (c.work == nullptr ||
                zi_ec_field_desc_set(&c.field, ZI_EC_FIELD_TYPE_POLY, poly.data(),
                                     static_cast<std::uint32_t>(poly.size()), &c.m) != ZI_ST_OK ||
                zi_gf2m_elem_alloc(c.m, &c.a) != ZI_ST_OK || zi_gf2m_elem_alloc(c.m, &c.b) != ZI_ST_OK ||
                zi_gf2m_elem_from_bytes(a.data(), static_cast<std::uint32_t>(a.size()), &c.a) != ZI_ST_OK ||
                zi_gf2m_elem_from_bytes(b.data(), static_cast<std::uint32_t>(b.size()), &c.b) != ZI_ST_OK ||
                zi_mpa_from_bytes(n.data(), static_cast<std::uint32_t>(n.size()), &c.n) != ZI_ST_OK ||
                zi_gf2m_work_setup(&c.a, &c.b, &c.field, c.work) != ZI_ST_OK) {
                zel::fuzz::fail("curve set-up failed");
            }
        }
        made = true;
    }
    return curves[index];
}

std::vector<Seed> seeds() {
    return {zel::fuzz::hexSeed("000403f0eba16286a2d57ea0991168d4994637e8343e3600d51fbc6c71a0094fa2cdd545b11c5c0c797324f1"),
            zel::fuzz::hexSeed("0103017232ba853a7e731af129f22ff4149563a419c26bf50a4c9d6eefad6126"),
            zel::fuzz::hexSeed("0002000000000000000000000000000000000000000000"), zel::fuzz::hexSeed("0104"),
            zel::fuzz::hexSeed("02038d16c2866798b600f9f08bb4a8e860f3298ce04a5798")};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 200) return 0;
    Curve& c = curveAt(data[0] % kCurveCount);
    const std::uint8_t* bytes = data + 1;
    const std::size_t length = size - 1;
    const auto width = static_cast<std::size_t>(zi_gf2m_bytes_for_bits(c.m));
    Z_MEM* mem = zel::fuzz::defaultMemory();
    Z_GF2M_AFFINE_POINT* p = nullptr;
    if (zi_gf2m_affine_point_new(mem, &p) != ZI_ST_OK || zi_gf2m_affine_point_alloc(c.m, p) != ZI_ST_OK) {
        zel::fuzz::fail("no point");
    }
    bool accepted = false;
    if (bytes[0] == 0x04 && length == 1 + 2 * width) {
        accepted = zi_gf2m_affine_point_from_octets(bytes, p) == ZI_ST_OK;
        p->infinity = 0;
    } else if ((bytes[0] == 0x02 || bytes[0] == 0x03) && length == 1 + width) {
        Z_GF2M_ELEM x;
        zi_gf2m_elem_init(mem, &x);
        accepted = zi_gf2m_elem_alloc(c.m, &x) == ZI_ST_OK &&
                   zi_gf2m_elem_from_bytes(bytes + 1, static_cast<std::uint32_t>(width), &x) == ZI_ST_OK &&
                   zi_gf2m_point_decompress(&x, bytes[0] & 1, &c.a, &c.b, &c.field, p) == ZI_ST_OK;
        zi_gf2m_elem_free(&x);
    }
    if (accepted && zi_gf2m_point_validate(c.work, &c.n, p) == ZI_ST_OK) {
        std::uint8_t out[1 + 2 * 72];
        std::uint32_t outLength = 0;
        if (zi_gf2m_affine_point_to_octets(p, sizeof out, &outLength, out) != ZI_ST_OK) zel::fuzz::fail("no encoding");
        if (bytes[0] == 0x04 && (outLength != length || std::memcmp(out, bytes, length) != 0)) {
            zel::fuzz::fail("encoding differs");
        }
        if (bytes[0] != 0x04 && std::memcmp(out + 1, bytes + 1, width) != 0) zel::fuzz::fail("x differs");
    }
    zi_gf2m_affine_point_free(p);
    return 0;
}
