// One operation with a secret scalar on a curve given whole, for the constant-time test to
// count its instructions under callgrind:
//     ec_ct_probe OPERATION FIELD-TYPE FIELD A B G N H KEY DRAW
// OPERATION is "sign" (the ECDSA signing core, private value KEY, a fixed digest), "ecdh" (ECDH
// phase 1) or "keypair" (key-pair generation); KEY is ignored by the last two. FIELD-TYPE is 0
// (prime) or 2 (polynomial basis); the curve fields and DRAW are hexadecimal. DRAW is what the
// random function hands out, so the scalar drawn is DRAW + 1. Exits 0 when the operation
// succeeded.

#include "base/mem.h"
#include "ecc/ec_arith.h"
#include "ecc/ec_keypair.h"
#include "ecc/ec_op_ctx.h"
#include "ecc/ecdh.h"
#include "ecc/ecdsa.h"
#include "keys/ec_params.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kArguments = 11;
constexpr std::uint32_t kOutBytes = 2 * 72 + 16;

std::vector<std::uint8_t> bytesOf(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

int bitLength(const std::vector<std::uint8_t>& b) {
    for (std::size_t i = 0; i < b.size(); ++i)
        if (b[i] != 0) return static_cast<int>((b.size() - i - 1) * 8) + 32 - __builtin_clz(b[i]);
    return 0;
}

ZI_EC_BYTES view(const std::vector<std::uint8_t>& b) { return {b.data(), static_cast<std::uint32_t>(b.size())}; }

int run(Z_MEM* mem, Z_EC_PARAMS& params, const std::string& operation, const std::vector<std::uint8_t>& draw) {
    ZI_EC_BYTE_SOURCE source{draw.data(), static_cast<std::uint32_t>(draw.size())};
    std::uint8_t out[kOutBytes];
    std::uint32_t length = 0;
    if (operation == "sign") {
        const std::uint8_t digest[32] = {0x5a, 0x17};
        ZI_EC_PRIV_CTX ctx{};
        int rc = zi_ec_priv_ctx_init(mem, &ctx, &params, nullptr);
        if (rc == 0)
            rc = zi_ecdsa_sign_core(&ctx, zi_buffer_byte_source, &source, digest, sizeof digest, out, &length,
                                    sizeof out, false);
        zi_ec_priv_ctx_free(&ctx);
        return rc;
    }
    if (operation == "ecdh") {
        ZI_ECDH_CTX ctx{};
        int rc = zi_ecdh_ctx_init(&ctx, mem, &params);
        if (rc == 0) rc = zi_ecdh_phase1(&ctx, out, &length, sizeof out, zi_buffer_byte_source, &source);
        zi_ecdh_ctx_free(&ctx);
        return rc;
    }
    if (operation == "keypair") {
        std::uint8_t privateValue[kOutBytes];
        std::uint32_t privateLength = 0;
        return zi_ec_keypair_generate(mem, &params, zi_buffer_byte_source, &source, out, &length, sizeof out,
                                      privateValue, &privateLength, sizeof privateValue);
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != kArguments) {
        std::fprintf(stderr, "usage: ec_ct_probe OPERATION FIELD-TYPE FIELD A B G N H KEY DRAW\n");
        return 2;
    }
    const std::string operation = argv[1];
    const std::int32_t fieldType = std::stoi(argv[2]);
    const std::vector<std::uint8_t> field = bytesOf(argv[3]), a = bytesOf(argv[4]), b = bytesOf(argv[5]),
                                    g = bytesOf(argv[6]), n = bytesOf(argv[7]), h = bytesOf(argv[8]),
                                    key = bytesOf(argv[9]), draw = bytesOf(argv[10]);
    Z_MEM* mem = nullptr;
    if (zi_mem_new_default(&mem) != 0) return 3;
    Z_EC_PARAMS params{};
    int rc = zi_ec_params_init(mem, &params) == 0 ? 0 : 3;
    if (rc == 0) {
        params.curve.fieldType = fieldType;
        // The field's bits: the prime's length, or the reduction polynomial's degree.
        params.curve.bits = fieldType == 0 ? bitLength(field) : bitLength(field) - 1;
        params.curve.field = view(field);
        params.curve.a = view(a);
        params.curve.b = view(b);
        params.curve.base = view(g);
        params.curve.order = view(n);
        params.curve.cofactor = view(h);
        params.key = view(key);
        rc = zi_ec_arith_install(params.nested, fieldType) == 0 ? 0 : 3;
    }
    if (rc == 0) rc = run(mem, params, operation, draw) == 0 ? 0 : 4;
    if (params.nested != nullptr) zi_mem_free(mem, params.nested);
    zi_mem_destroy(mem);
    return rc;
}
