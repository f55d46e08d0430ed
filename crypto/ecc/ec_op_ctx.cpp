// Size checks and the public-key and private-key operation contexts.

#include "ecc/ec_op_ctx.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "ecc/ec_bytes.h"
#include "ecc/ec_status.h"
#include "ecc/ec_tables.h"

#include <cstring>

namespace {

constexpr std::int32_t kMinBits = 64;
constexpr std::int32_t kMaxPrimeBits = 521;
constexpr std::int32_t kMaxBinaryBits = 571;
constexpr std::int32_t kPrimeField = 0;
// The point forms that carry both coordinates.
constexpr std::uint8_t kUncompressed = 0x04;
// In the hybrid forms this byte also tells the parity of y, but x and y follow as they do after
// 0x04, so publicTableOf can compare all three forms alike.
constexpr std::uint8_t kHybridEven = 0x06;
constexpr std::uint8_t kHybridOdd = 0x07;
using zi::ecc::kOneTable;
using zi::ecc::kTwoTables;

}  // namespace

// Both outputs are written before they are tested, so after a failure they may hold refused sizes;
// use them only on 0.
int zi_ec_curve_size_check(const Z_EC_CURVE_PART* curve, std::int32_t* m, std::int32_t* orderBits) {
    if (curve == nullptr) return ZI_EC_ST_NULL;
    if (curve->fieldType == 1 || curve->fieldType == 2) {
        *m = zi::ecc::binaryFieldDegree(*curve);
        if (*m < kMinBits || *m > kMaxBinaryBits) return ZI_EC_ST_BAD_SIZE;
    } else {
        *m = zi::ecc::byteStringBits(curve->field.data, curve->field.length);
        if (*m != curve->bits || *m < kMinBits || *m > kMaxPrimeBits) return ZI_EC_ST_BAD_SIZE;
    }
    *orderBits = zi::ecc::byteStringBits(curve->order.data, curve->order.length);
    // By Hasse's bound a curve over an m-bit field can have slightly more than 2^m points, hence
    // the extra bit: for m = 256 an order of 257 bits passes and one of 258 gives 7. An order of
    // zero has no bits and is refused.
    return *orderBits == 0 || *orderBits > *m + 1 ? ZI_EC_ST_BAD_SIZE : 0;
}

int zi_ec_op_curve_init(Z_MEM* mem, ZI_EC_OP_CURVE* curve, const Z_EC_PARAMS* params) {
    *curve = ZI_EC_OP_CURVE{};
    curve->part.mem = mem;
    curve->arith = zi_ec_arith_of(params->nested);
    curve->multiplier = zi_ec_multiplier_of(params->nested);
    // Arithmetic and multiplier count as a pair. Clearing the first when the second is absent lets
    // zi_ec_pub_ctx_init recognise a record without arithmetic by that one pointer.
    if (curve->multiplier == nullptr) curve->arith = nullptr;
    // The copy comes before the test for arithmetic, so a context on a record without it still has
    // its curve strings. From here on a failure leaves a partly filled curve, which the caller
    // releases with zi_ec_op_curve_free.
    if (zi_ec_params_copy(mem, &params->curve, &curve->part) != 0) return ZI_EC_ST_NO_MEMORY;
    if (curve->arith == nullptr || curve->multiplier == nullptr) return ZI_EC_ST_NULL;
    // The table is borrowed from the record, which must therefore outlive this curve.
    curve->storedTable = params->nested->precomputed.data;
    curve->storedTableLength = params->nested->precomputed.length;
    if (int rc = curve->arith->check(&curve->part)) return rc;
    if (int rc = curve->arith->prepare(mem, &curve->part, &curve->prepared)) return rc;
    return zi::ecc::scalarFieldSetup(mem, curve->part.order, &curve->scalars);
}

void zi_ec_op_curve_free(ZI_EC_OP_CURVE* curve) {
    // The prepared curve goes back to the arithmetic that made it; the null set after it keeps a
    // second call from releasing it twice.
    if (curve->arith != nullptr && curve->prepared != nullptr) curve->arith->release(curve->prepared);
    curve->prepared = nullptr;
    zi_ec_params_wipe_fields(&curve->part);
    zi_mem_wipe(&curve->scalars, sizeof curve->scalars);
}

// The result points into the record's buffer and is not a copy. The curve needs its arithmetic and
// prepared form here, and the length is written only when a table is found.
const std::uint8_t* zi_ec_stored_base_table(const ZI_EC_OP_CURVE* curve, std::int32_t orderBits,
                                            std::uint32_t* length) {
    std::size_t offset = 0, size = 0;
    if (!zi::ecc::storedTablePart(curve->storedTable, curve->storedTableLength, zi::ecc::StoredPart::Base,
                                  static_cast<std::uint32_t>(orderBits), curve->arith->elementBytes(curve->prepared),
                                  &offset, &size)) {
        return nullptr;
    }
    *length = static_cast<std::uint32_t>(size);
    return curve->storedTable + offset;
}

int zi_ec_stored_table_check(Z_MEM* mem, const Z_EC_PARAMS* params, const ZI_EC_TABLE_ITEM* buffer,
                             zi::ecc::StoredPart part) {
    if (mem == nullptr || params == nullptr || buffer == nullptr) return ZI_EC_ST_NULL;
    std::int32_t m = 0, orderBits = 0;
    if (int rc = zi_ec_curve_size_check(&params->curve, &m, &orderBits)) return rc;
    std::size_t offset = 0, size = 0;
    // The coordinate width comes straight from m, as no curve is prepared here: 521 bits give 66
    // bytes.
    const auto elementBytes = static_cast<std::uint32_t>((m + 7) / 8);
    if (!zi::ecc::storedTablePart(buffer->data, buffer->length, part, static_cast<std::uint32_t>(orderBits),
                                  elementBytes, &offset, &size)) {
        return 0;
    }
    if (params->curve.fieldType != kPrimeField) return 0;
    const Z_EC_CURVE_PART& c = params->curve;
    // The members are filled by position: prime, a, b, order. They point into the record, so
    // nothing here needs freeing.
    const zi::ecp::CurveBytes numbers{c.field.data, c.field.length, c.a.data,     c.a.length,
                                      c.b.data,     c.b.length,     c.order.data, c.order.length};
    return zi::ecc::primeTableCheck(mem, numbers, buffer->data + offset, size);
}

namespace {

// The public point's table in the buffer, when the buffer holds one whose first stored point
// is the key's point (x then y after the form byte): a table made for another point, such as
// one left on a key whose point changed since, is not taken.
const std::uint8_t* publicTableOf(const ZI_EC_PUB_CTX& ctx, const ZI_EC_TABLE_ITEM& buffer, std::uint32_t* length) {
    const std::uint32_t l = ctx.curve.arith->elementBytes(ctx.curve.prepared);
    std::size_t offset = 0, size = 0;
    if (!zi::ecc::storedTablePart(buffer.data, buffer.length, zi::ecc::StoredPart::Public,
                                  static_cast<std::uint32_t>(ctx.orderBits), l, &offset, &size)) {
        return nullptr;
    }
    const std::uint8_t* table = buffer.data + offset;
    const std::size_t coordinates = 2 * static_cast<std::size_t>(l);
    // The exact length is tested before the comparison, which reads both coordinates from the key:
    // with 32-byte elements the key must have 65 bytes. A compressed point fails this and simply
    // goes without a table.
    const bool pointForm = ctx.keyLength == 1 + coordinates &&
                           (ctx.key[0] == kUncompressed || ctx.key[0] == kHybridEven || ctx.key[0] == kHybridOdd);
    if (!pointForm || std::memcmp(table + 1, ctx.key + 1, coordinates) != 0) return nullptr;
    *length = static_cast<std::uint32_t>(size);
    return table;
}

}  // namespace

int zi_ec_pub_ctx_init(Z_MEM* mem, ZI_EC_PUB_CTX* ctx, const Z_EC_PARAMS* params, const ZI_EC_TABLE_ITEM* storedTable) {
    if (ctx == nullptr) return ZI_EC_ST_NULL;
    *ctx = {};
    ctx->mem = mem;
    if (params == nullptr || mem == nullptr) return ZI_EC_ST_NULL;
    if (int rc = zi_ec_curve_size_check(&params->curve, &ctx->m, &ctx->orderBits)) return rc;
    // A record without arithmetic still gives a context; verification then answers 1.
    const int curveRc = zi_ec_op_curve_init(mem, &ctx->curve, params);
    // Code 15 is let through only when the arithmetic is absent. The same code from a curve that
    // has arithmetic comes from its check or preparation and is a real failure.
    if (curveRc != 0 && (curveRc != ZI_EC_ST_NULL || ctx->curve.arith != nullptr)) return curveRc;
    if (int rc = zi::ecc::copyBytes(mem, params->key, &ctx->key, &ctx->keyLength)) return rc;
    const ZI_EC_TABLE_ITEM own{ctx->curve.storedTable, ctx->curve.storedTableLength};
    // A given item replaces the record's buffer for the public point's table, even when it holds
    // none; the base table below still comes from the record.
    const ZI_EC_TABLE_ITEM& buffer = storedTable != nullptr ? *storedTable : own;
    ctx->storedTable = buffer.data;
    // Finding a table needs the element size from the arithmetic. A table that is not found stays
    // null and does not fail the init.
    if (ctx->curve.arith != nullptr) {
        ctx->baseTable = zi_ec_stored_base_table(&ctx->curve, ctx->orderBits, &ctx->baseTableLength);
        ctx->publicTable = publicTableOf(*ctx, buffer, &ctx->publicTableLength);
    }
    // Set last, so a context whose init failed keeps a state of 0. It may already own a key or
    // curve strings and still has to be freed.
    ctx->state = ZI_EC_CTX_READY;
    return 0;
}

void zi_ec_pub_ctx_free(ZI_EC_PUB_CTX* ctx) {
    if (ctx == nullptr) return;
    // The table pointers are borrowed and are left alone; just the key copy and the curve belong
    // to the context.
    zi::ecc::releaseBytes(ctx->mem, &ctx->key, &ctx->keyLength);
    zi_ec_op_curve_free(&ctx->curve);
    ctx->state = 0;
}

int zi_ec_priv_ctx_init(Z_MEM* mem, ZI_EC_PRIV_CTX* ctx, const Z_EC_PARAMS* params, const ZI_EC_TABLE_ITEM* tableItem) {
    if (ctx == nullptr) return ZI_EC_ST_NULL;
    *ctx = {};
    ctx->mem = mem;
    if (params == nullptr || mem == nullptr) return ZI_EC_ST_NULL;
    if (int rc = zi_ec_curve_size_check(&params->curve, &ctx->m, &ctx->orderBits)) return rc;
    // Unlike the public context, this one fails with 15 on a record without arithmetic.
    if (int rc = zi_ec_op_curve_init(mem, &ctx->curve, params)) return rc;
    if (int rc = zi::ecc::copyBytes(mem, params->key, &ctx->key, &ctx->keyLength)) return rc;
    if (tableItem != nullptr) {
        // The pointer and length are tested before the kind byte is read. An item that is given
        // but unusable is an error, not a reason to fall back to the record's table.
        if (tableItem->data == nullptr || tableItem->length == 0 ||
            (tableItem->data[0] != kOneTable && tableItem->data[0] != kTwoTables)) {
            return ZI_EC_ST_NULL;
        }
        // The record's own table takes precedence in the curve; the item only fills the gap and is
        // borrowed, so it must outlive the context.
        if (ctx->curve.storedTable == nullptr) {
            ctx->curve.storedTable = tableItem->data;
            ctx->curve.storedTableLength = tableItem->length;
        }
        // In a one-table item the base table starts right after the kind byte. For an item of the
        // other kind baseTable stays null, even when the record has a table.
        if (tableItem->data[0] == kOneTable) ctx->baseTable = tableItem->data + 1;
    } else if (ctx->curve.storedTable != nullptr && ctx->curve.storedTableLength > 1) {
        ctx->baseTable = ctx->curve.storedTable + 1;
    }
    ctx->state = ZI_EC_CTX_READY;
    return 0;
}

void zi_ec_priv_ctx_free(ZI_EC_PRIV_CTX* ctx) {
    if (ctx == nullptr) return;
    // This also suits a context whose init stopped half way, since the init zeroes it before
    // anything can fail on a non-null context.
    zi::ecc::releaseBytes(ctx->mem, &ctx->key, &ctx->keyLength);
    zi_ec_op_curve_free(&ctx->curve);
    ctx->state = 0;
}
