// Fuzz target: byte strings as the field polynomial of a curve's field information. A parsed
// polynomial must stand for exactly the input's bits: a general record writes back the same
// bytes, a sparse record's exponents lie between 0 and the degree and rebuild the input; the
// record then survives the arithmetic (its square divided by itself leaves nothing over).

#include "base/fuzz/FuzzMemory.h"
#include "harness/FuzzSeeds.h"

#include "kernel/gf2m/gf2_poly.h"

#include <cstdint>
#include <vector>

namespace {

using zel::fuzz::Seed;

// The input's bytes of a sparse record, rebuilt from its exponents.
std::vector<std::uint8_t> bytesOfSparse(const Z_GF2_POLY& p) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(p.degree / 8 + 1), 0);
    const auto set = [&](int e) { out[out.size() - 1 - static_cast<std::size_t>(e / 8)] ^= static_cast<std::uint8_t>(1U << (e % 8)); };
    set(p.degree);
    set(p.value.exponents.k1);
    set(0);
    if (p.kind == ZI_GF2POLY_PENTANOMIAL) {
        set(p.value.exponents.k2);
        set(1);
    }
    return out;
}

void check(const std::uint8_t* data, std::size_t size) {
    Z_MEM* mem = zel::fuzz::defaultMemory();
    Z_GF2_POLY p;
    zi_gf2poly_init(mem, &p);
    const ZiStatus parsed = zi_gf2poly_parse(data, static_cast<std::uint32_t>(size), &p);
    if (size == 0 || data[0] == 0) {
        if (parsed != ZI_GF2POLY_ST_BAD_INPUT) zel::fuzz::fail("a zero leading byte was accepted");
        zi_gf2poly_free(&p);
        return;
    }
    if (parsed) zel::fuzz::fail("parse failed");
    const std::vector<std::uint8_t> input(data, data + size);
    if (p.kind == ZI_GF2POLY_GENERAL) {
        std::vector<std::uint8_t> out(size);
        std::uint32_t length = 0;
        if (zi_gf2poly_to_bytes(&p, static_cast<std::uint32_t>(out.size()), &length, out.data())) zel::fuzz::fail("write");
        if (out != input || length != size) zel::fuzz::fail("written bytes differ from the input");
    } else {
        if (p.capacity != 0) zel::fuzz::fail("a sparse record holds words");
        const bool ordered = p.value.exponents.k1 > 0 && p.value.exponents.k1 < p.degree &&
                             (p.kind == ZI_GF2POLY_TRINOMIAL || (p.value.exponents.k2 > 1 && p.value.exponents.k2 < p.value.exponents.k1));
        if (!ordered) zel::fuzz::fail("exponents out of order");
        if (bytesOfSparse(p) != input) zel::fuzz::fail("the exponents stand for another polynomial");
    }
    Z_GF2_POLY square, q, r;
    zi_gf2poly_init(mem, &square);
    zi_gf2poly_init(mem, &q);
    zi_gf2poly_init(mem, &r);
    if (zi_gf2poly_sqr(&p, &square) || zi_gf2poly_divmod(&square, &p, &q, &r)) zel::fuzz::fail("arithmetic");
    if (!zi_gf2poly_is_zero(&r)) zel::fuzz::fail("f^2 mod f is not zero");
    if (q.degree != p.degree) zel::fuzz::fail("f^2 / f has another degree");
    zi_gf2poly_free(&square);
    zi_gf2poly_free(&q);
    zi_gf2poly_free(&r);
    zi_gf2poly_free(&p);
}

std::vector<Seed> seeds() {
    return {zel::fuzz::hexSeed("0800000000000000000000000000000000000000c9"),
            zel::fuzz::hexSeed("0200000000000000000000000000000000000000000000040000000001"),
            zel::fuzz::hexSeed("080000000000000000000000000000000000000000c3"), zel::fuzz::hexSeed("13"),
            zel::fuzz::hexSeed("01")};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 600) return 0;
    check(data, size);
    return 0;
}
