#pragma once

// The operation contexts every elliptic-curve operation starts from: the size checks shared by
// all of them, the context's own copy of the curve with its arithmetic prepared once, and the
// public-key and private-key contexts of signing and verification.

#include "ecc/ec_arith.h"
#include "ecc/ec_scalars.h"
#include "ecc/ec_tables.h"
#include "keys/ec_params.h"
#include "ZEL/Scoped.h"

#include <cstdint>

// Field bits m and order bits of a record: a binary field (type 1 or 2) needs 64 <= m <= 571,
// a prime field a prime of the record's field bits with 64 <= m <= 521, and the order a bit
// length from 1 to m + 1; 7 otherwise.
[[nodiscard]] int zi_ec_curve_size_check(const Z_EC_CURVE_PART* curve, std::int32_t* m, std::int32_t* orderBits);

// A context's copy of the parameter record: its own strings, the record's arithmetic, the
// prepared curve and the residues modulo the order.
struct ZI_EC_OP_CURVE {
    Z_EC_CURVE_PART part;
    const ZI_EC_ARITH* arith;
    const ZI_EC_MULTIPLIER* multiplier;
    ZI_EC_CURVE* prepared;
    zi::ecc::ScalarField scalars;
    const std::uint8_t* storedTable;  // the record's stored table (kind byte first), not owned
    std::uint32_t storedTableLength;
};

// Copies the record's curve (16 no memory) and takes over its arithmetic (15 without one),
// then prepares the curve.
[[nodiscard]] int zi_ec_op_curve_init(Z_MEM* mem, ZI_EC_OP_CURVE* curve, const Z_EC_PARAMS* params);
void zi_ec_op_curve_free(ZI_EC_OP_CURVE* curve);
// Held in place it starts zeroed, which the free takes as empty; the init, which can fail, is a call.
ZEL_VALUE_RELEASE(ZI_EC_OP_CURVE, zi_ec_op_curve_free);

inline constexpr std::int32_t ZI_EC_CTX_READY = 1;

struct ZI_EC_PUB_CTX {
    Z_MEM* mem;
    std::int32_t state;
    std::int32_t m;
    std::int32_t orderBits;
    const std::uint8_t* storedTable;  // the table buffer given (else the record's), not owned
    const std::uint8_t* publicTable;  // the public point's table inside it at its header byte, or null
    std::uint32_t publicTableLength;
    const std::uint8_t* baseTable;    // the record's stored base table at its header byte, or null
    std::uint32_t baseTableLength;
    std::uint8_t* key;                // the public point
    std::uint32_t keyLength;
    ZI_EC_OP_CURVE curve;
};

struct ZI_EC_PRIV_CTX {
    Z_MEM* mem;
    std::int32_t state;
    std::int32_t m;
    std::int32_t orderBits;
    std::uint8_t* key;  // the private value
    std::uint32_t keyLength;
    const std::uint8_t* baseTable;  // not owned
    ZI_EC_OP_CURVE curve;
};

// A stored table item: {bytes, length}, kind byte first (1 one table, 2 base and public).
struct ZI_EC_TABLE_ITEM {
    const std::uint8_t* data;
    std::uint32_t length;
};

// The record's stored base table (kind byte 1 or 2 first) at its header byte, when it holds
// one of the curve's size; null otherwise.
const std::uint8_t* zi_ec_stored_base_table(const ZI_EC_OP_CURVE* curve, std::int32_t orderBits,
                                            std::uint32_t* length);

// Stored tables are checked once, not on every multiplication: the contexts take the tables
// they are given as the table builders made them. A stored buffer that comes from outside (a
// key's items) is checked with this call when it comes in: the table the contexts would take
// from it (`part`), when it holds one of the curve's shape, must have every stored point's
// coordinates below p and on the curve. 0 (also for a buffer that holds no such table, which
// the contexts leave alone), 7 bad sizes, 502 a point that fails, 15 a null argument, the
// curve code's own for a prime it cannot take. On a binary curve the multiplication checks
// each stored point it reads, so only the sizes are checked here.
[[nodiscard]] int zi_ec_stored_table_check(Z_MEM* mem, const Z_EC_PARAMS* params, const ZI_EC_TABLE_ITEM* buffer,
                                           zi::ecc::StoredPart part);

// The public context for verification with the record's key value (the public point). The
// public point's table comes from the stored buffer given (kind 2), else from the record's
// own stored buffer, and serves only when its first point is the key's point. 7 bad sizes,
// 16 no memory.
[[nodiscard]] int zi_ec_pub_ctx_init(Z_MEM* mem, ZI_EC_PUB_CTX* ctx, const Z_EC_PARAMS* params,
                                     const ZI_EC_TABLE_ITEM* storedTable);
void zi_ec_pub_ctx_free(ZI_EC_PUB_CTX* ctx);
ZEL_VALUE_RELEASE(ZI_EC_PUB_CTX, zi_ec_pub_ctx_free);

// The private context for signing with the record's key value (the private value); 15 when the
// record carries no arithmetic or the table item's kind byte is not 1 or 2.
[[nodiscard]] int zi_ec_priv_ctx_init(Z_MEM* mem, ZI_EC_PRIV_CTX* ctx, const Z_EC_PARAMS* params,
                                      const ZI_EC_TABLE_ITEM* tableItem);
void zi_ec_priv_ctx_free(ZI_EC_PRIV_CTX* ctx);
ZEL_VALUE_RELEASE(ZI_EC_PRIV_CTX, zi_ec_priv_ctx_free);
