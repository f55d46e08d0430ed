// Fuzz target: ECAES ciphertexts from outside, decrypted with a fixed P-256 key. Input: the
// ciphertext (V || C || T). Whatever the bytes, decryption ends with a code, and unless it
// succeeded the output holds nothing but zeros: no unmasked byte leaves a failed decryption.

#include "base/fuzz/FuzzMemory.h"
#include "harness/FuzzSeeds.h"

#include "ecc/ec_arith.h"
#include "ecc/ecaes.h"
#include "kernel/ecp/ecp_point.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zel::fuzz::Seed;

std::vector<std::uint8_t> bytesOfHex(std::string hex) {
    if (hex.size() % 2 != 0) hex = "0" + hex;
    std::vector<std::uint8_t> out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return out;
}

// P-256 and the private value 1: every well-formed V opens to some key stream.
struct Recipient {
    std::vector<std::uint8_t> p, a, b, g, n, h{1}, d{1};
    Z_EC_PARAMS params{};
    Recipient() {
        const zi::ecp::CurveParams* c = zi::ecp::namedCurve("P-256");
        p = bytesOfHex(c->p);
        a = bytesOfHex(c->a);
        b = bytesOfHex(c->b);
        g = {0x04};
        for (const char* coordinate : {c->gx, c->gy}) {
            const auto v = bytesOfHex(coordinate);
            g.insert(g.end(), 32 - v.size(), 0);
            g.insert(g.end(), v.begin(), v.end());
        }
        n = bytesOfHex(c->n);
        if (zi_ec_params_init(zel::fuzz::defaultMemory(), &params) != 0) zel::fuzz::fail("no parameter record");
        auto view = [](const std::vector<std::uint8_t>& v) { return ZI_EC_BYTES{v.data(), static_cast<std::uint32_t>(v.size())}; };
        params.curve.mem = nullptr;
        params.curve.bits = 256;
        params.curve.field = view(p);
        params.curve.a = view(a);
        params.curve.b = view(b);
        params.curve.base = view(g);
        params.curve.order = view(n);
        params.curve.cofactor = view(h);
        params.key = view(d);
        if (zi_ec_prime_arith_install(params.nested) != 0) zel::fuzz::fail("no arithmetic");
    }
};

const Recipient& recipient() {
    static const Recipient r;
    return r;
}

std::vector<Seed> seeds() {
    // V = G (the private value 1 makes z its x), then C and T of a few bytes each.
    const std::string g = "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c2964fe342e2fe1a7f9b8ee7eb4a"
                          "7c0f9e162bce33576b315ececbb6406837bf51f5";
    static const std::string texts[] = {g + "00112233" + std::string(40, 'a'), g + std::string(40, '0'),
                                        "04" + std::string(128, 'f') + "01" + std::string(40, '1')};
    std::vector<Seed> out;
    for (const std::string& text : texts) out.push_back(zel::fuzz::hexSeed(text.c_str()));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    ZI_ECAES_DEC_CTX ctx{};
    if (zi_ecaes_dec_init(&ctx, zel::fuzz::defaultMemory(), &recipient().params) != 0) zel::fuzz::fail("no context");
    std::vector<std::uint8_t> out(size + 1, 0xAA);
    std::uint32_t length = 0;
    const int rc = zi_ecaes_decrypt(&ctx, out.data(), &length, static_cast<std::uint32_t>(out.size()), data,
                                    static_cast<std::uint32_t>(size), nullptr);
    if (rc != 0 && size > 85) {
        for (std::size_t i = 0; i < size - 85; ++i)
            if (out[i] != 0) zel::fuzz::fail("a failed decryption left output behind");
    }
    if (rc == 0 && length != size - 85) zel::fuzz::fail("wrong message length");
    zi_ecaes_dec_free(&ctx);
    return 0;
}
