// MD2 (RFC 1319, with the corrected checksum step of its errata): 16-byte blocks, its own
// framing without a length counter, and a checksum block appended at the end.

#include "kernel/md/md_cores.h"

#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/sha/block_framing.h"
#include "kernel/state_fields.h"

#include <cstddef>
#include <cstring>

// The 32 used bytes of the core: checksum and X.
const std::uint32_t zi_md2_core_descriptor[] = {
    zi_field(ZI_FIELD_ARRAY, 1, 1, offsetof(ZI_MD2_STATE, checksum), 32),
    0,
};

const std::uint32_t zi_md2_framing_descriptor[] = {
    zi_field(ZI_FIELD_ARRAY, 1, 1, offsetof(ZI_MD2_FRAMING_STATE, buffer), 16),
    zi_field(ZI_FIELD_NUMBERS, 1, 4, offsetof(ZI_MD2_FRAMING_STATE, position), 1),
    0,
};

static_assert(offsetof(ZI_MD2_STATE, x) == offsetof(ZI_MD2_STATE, checksum) + 16);

namespace {

// The substitution table of RFC 1319, built from the digits of pi.
const std::uint8_t kPiSubst[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,
    243, 192, 199, 115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212,
    224, 22,  103, 66,  111, 24,  138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160,
    251, 245, 142, 187, 47,  238, 122, 169, 104, 121, 145, 21,  178, 7,   63,  148, 194, 16,  137,
    11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,  53,  62,  204, 231, 191, 247, 151,
    3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,  170, 198, 79,  184,
    56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,  100,
    113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246,
    28,  70,  97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249,
    206, 186, 197, 234, 38,  44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129,
    77,  82,  106, 220, 55,  200, 108, 193, 171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120,
    136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254, 59,  0,   29,  57,  242, 239, 183, 14,
    102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,  80,  180, 143, 237, 31,
    26,  219, 153, 141, 51,  159, 17,  131, 20,
};

ZiStatus md2_init(void* core, std::uint32_t flags) {
    if ((flags & 1) == 0) {
        auto* st = static_cast<ZI_MD2_STATE*>(core);
        std::memset(st->checksum, 0, sizeof st->checksum);
        std::memset(st->x, 0, sizeof st->x);
    }
    return ZI_ST_OK;
}

void md2_block(ZI_MD2_STATE* st, const std::uint8_t* m) {
    std::uint8_t buffer[48];
    for (int j = 0; j < 16; ++j) {
        buffer[j] = st->x[j];
        buffer[16 + j] = m[j];
        buffer[32 + j] = static_cast<std::uint8_t>(st->x[j] ^ m[j]);
    }
    std::uint8_t l = st->checksum[15];
    for (int j = 0; j < 16; ++j) {
        l = st->checksum[j] ^= kPiSubst[m[j] ^ l];
    }
    std::uint8_t t = 0;
    for (int round = 0; round < 18; ++round) {
        for (std::uint8_t& byte : buffer) t = byte ^= kPiSubst[t];
        t = static_cast<std::uint8_t>(t + round);
    }
    std::memcpy(st->x, buffer, sizeof st->x);
    zi_mem_wipe(buffer, sizeof buffer);  // message bytes and their mix
}

ZiStatus md2_compress(void* core, const std::uint8_t* data, std::uint32_t length) {
    auto* st = static_cast<ZI_MD2_STATE*>(core);
    for (; length >= 16; length -= 16, data += 16) md2_block(st, data);
    return ZI_ST_OK;
}

// The checksum goes through as one more block; X is then the digest.
ZiStatus md2_output(void* core, std::uint8_t* out) {
    auto* st = static_cast<ZI_MD2_STATE*>(core);
    std::uint8_t checksum[16];
    std::memcpy(checksum, st->checksum, sizeof checksum);
    md2_block(st, checksum);
    std::memcpy(out, st->x, sizeof st->x);
    zi_mem_wipe(checksum, sizeof checksum);
    return ZI_ST_OK;
}

// A restored count of buffered bytes must lie inside the 16-byte block.
ZiStatus md2_framing_check(const Z_DIGEST_CTX* ctx) {
    return static_cast<const ZI_MD2_FRAMING_STATE*>(ctx->framing)->position < 16 ? ZI_ST_OK : ZI_ST_BAD_DATA;
}

ZiStatus md2_framing_init(Z_DIGEST_CTX* ctx, std::uint32_t flags) {
    static_cast<ZI_MD2_FRAMING_STATE*>(ctx->framing)->position = 0;
    return ctx->method->core->init(ctx->core, flags);
}

ZiStatus md2_framing_update(Z_DIGEST_CTX* ctx, const std::uint8_t* data, std::uint32_t length) {
    auto* st = static_cast<ZI_MD2_FRAMING_STATE*>(ctx->framing);
    return zi_framing_absorb16(ctx, st->buffer, &st->position, data, length);
}

// Pads with n bytes of value n, n = 16 - position: a whole block of sixteen 16s when the
// message ends on a block boundary.
ZiStatus md2_framing_final(Z_DIGEST_CTX* ctx, std::uint8_t* out) {
    auto* st = static_cast<ZI_MD2_FRAMING_STATE*>(ctx->framing);
    const std::uint32_t held = st->position & 15;
    const auto n = static_cast<std::uint8_t>(16 - held);
    std::memset(st->buffer + held, n, n);
    if (ZiStatus rc = zi_framing_finish(ctx, st->buffer, sizeof st->buffer, out)) return rc;
    return md2_framing_init(ctx, 0);
}

}  // namespace

const Z_DIGEST_CORE zi_core_md2_small = {
    md2_init, md2_compress, md2_output, nullptr, nullptr, sizeof(ZI_MD2_STATE),
    zi_md2_core_descriptor};

const Z_DIGEST_FRAMING zi_framing_md2 = {
    md2_framing_init, md2_framing_update, md2_framing_final, nullptr,
    zi_md2_framing_descriptor, sizeof(ZI_MD2_FRAMING_STATE), md2_framing_check};
