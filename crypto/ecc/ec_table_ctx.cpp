// The table-building contexts.

#include "ecc/ec_table_ctx.h"

#include "base/secure_mem.h"
#include "ecc/ec_bytes.h"
#include "ecc/ec_status.h"
#include "ecc/ec_tables.h"

namespace {

// Sizes and builds the precomputed point tables of a curve: one for its base point and, in a key
// context, a second for a public point. Either init call goes through the same helper, which marks
// the context ready as its last step; size and build refuse a context that is not ready. Both work
// out the layout afresh from the context, so the size reported and the capacity demanded agree.
// Whether publicPoint is set decides between the one-table and the two-table form.
struct Layout {
    std::uint32_t baseHeader;
    std::uint32_t baseSize;    // with its header byte
    std::uint32_t publicSize;  // 0 for a one-table buffer
};

Layout layoutOf(const ZI_EC_TABLE_CTX& ctx) {
    const std::uint32_t l = ctx.curve.arith->elementBytes(ctx.curve.prepared);
    const auto orderBits = static_cast<std::uint32_t>(ctx.orderBits);
    Layout out{zi::ecc::baseTableHeader(l), 0, 0};
    out.baseSize = static_cast<std::uint32_t>(zi::ecc::tableSize(out.baseHeader, orderBits, l));
    if (ctx.publicPoint != nullptr) {
        // By the size formula in the header, a 32-byte field with a 256-bit order gives 64 * (128
        // + 1) + 1 = 8257 bytes here.
        out.publicSize = static_cast<std::uint32_t>(zi::ecc::tableSize(zi::ecc::kPublicTableHeader, orderBits, l));
    }
    return out;
}

[[nodiscard]] int init(Z_MEM* mem, ZI_EC_TABLE_CTX* ctx, const Z_EC_PARAMS* params, bool withKey) {
    if (ctx == nullptr) return ZI_EC_ST_NULL;
    *ctx = {};
    // Stored ahead of the first allocation, because the free function releases through it even
    // after an init that stopped halfway.
    ctx->mem = mem;
    if (params == nullptr || mem == nullptr) return ZI_EC_ST_NULL;
    ctx->params = params;
    if (int rc = zi_ec_curve_size_check(&params->curve, &ctx->m, &ctx->orderBits)) return rc;
    if (int rc = zi_ec_op_curve_init(mem, &ctx->curve, params)) return rc;
    if (withKey) {
        if (int rc = zi::ecc::copyBytes(mem, params->key, &ctx->publicPoint, &ctx->publicLength)) return rc;
        if (int rc = ctx->curve.arith->validate(ctx->curve.prepared, ctx->publicPoint, ctx->publicLength)) return rc;
    }
    // Reached once every step has passed; an earlier return leaves the state at zero, and the
    // caller still frees what was allocated.
    ctx->state = ZI_EC_CTX_READY;
    return 0;
}

}  // namespace

int zi_ec_basetable_ctx_init(Z_MEM* mem, ZI_EC_TABLE_CTX* ctx, const Z_EC_PARAMS* params) {
    return init(mem, ctx, params, false);
}

int zi_ec_keytable_ctx_init(Z_MEM* mem, ZI_EC_TABLE_CTX* ctx, const Z_EC_PARAMS* params) {
    return init(mem, ctx, params, true);
}

int zi_ec_table_ctx_size(const ZI_EC_TABLE_CTX* ctx, std::uint32_t* size) {
    if (ctx == nullptr || size == nullptr) return ZI_EC_ST_NULL;
    if (ctx->state != ZI_EC_CTX_READY) return ZI_EC_ST_WRONG_STATE;
    const Layout layout = layoutOf(*ctx);
    *size = 1 + layout.baseSize + layout.publicSize;
    return 0;
}

int zi_ec_table_ctx_build(ZI_EC_TABLE_CTX* ctx, std::uint8_t* buffer, std::uint32_t* length, std::uint32_t capacity) {
    if (ctx == nullptr || buffer == nullptr || length == nullptr) return ZI_EC_ST_NULL;
    if (ctx->state != ZI_EC_CTX_READY) return ZI_EC_ST_WRONG_STATE;
    const Layout layout = layoutOf(*ctx);
    const std::uint32_t total = 1 + layout.baseSize + layout.publicSize;
    // Compared before the first write, so a short buffer stays untouched.
    if (capacity < total) return ZI_EC_ST_TOO_SMALL;
    const ZI_EC_OP_CURVE& curve = ctx->curve;
    buffer[0] = ctx->publicPoint != nullptr ? zi::ecc::kTwoTables : zi::ecc::kOneTable;
    std::uint32_t written = 0;
    // A null point stands for the curve's own base point.
    int rc = curve.arith->buildTable(curve.prepared, nullptr, 0, layout.baseHeader, buffer + 1, layout.baseSize, &written);
    if (rc == 0 && ctx->publicPoint != nullptr) {
        std::uint32_t more = 0;
        // The second table starts right behind the bytes written so far. storedTablePart looks for
        // it at 1 + baseSize, so the first table has to fill its computed size exactly.
        rc = curve.arith->buildTable(curve.prepared, ctx->publicPoint, ctx->publicLength, zi::ecc::kPublicTableHeader,
                                     buffer + 1 + written, layout.publicSize, &more);
        written += more;
    }
    if (rc != 0) {
        // Clears the whole planned range, since a failure in the second table comes after the
        // first is already in place. The length is left unset.
        zi_mem_wipe(buffer, total);
        return rc;
    }
    *length = 1 + written;
    return 0;
}

void zi_ec_table_ctx_free(ZI_EC_TABLE_CTX* ctx) {
    if (ctx == nullptr) return;
    zi::ecc::releaseBytes(ctx->mem, &ctx->publicPoint, &ctx->publicLength);
    zi_ec_op_curve_free(&ctx->curve);
    ctx->state = 0;
}
