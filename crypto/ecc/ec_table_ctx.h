#pragma once

// The table-building contexts: the stored base-point table of a curve (a one-table buffer: the
// kind byte 1, then the table) and the stored tables of a public key (a two-table buffer: the
// kind byte 2, the base table, then the public point's table of width 2). Sizes:
//   one table:  (B e + 1) 2L + 2 bytes;
//   two tables: (e B + ceil(order bits / 2) + 2) 2L + 3 bytes,
// with L = ceil(m / 8), w the base table's width, e its multipliers per position and
// B = ceil(order bits / w).

#include "ecc/ec_op_ctx.h"

#include <cstdint>

struct ZI_EC_TABLE_CTX {
    Z_MEM* mem;
    std::int32_t state;
    std::int32_t m;
    std::int32_t orderBits;
    std::uint8_t* publicPoint;  // the key table's point (owned copy), null for the base table
    std::uint32_t publicLength;
    const Z_EC_PARAMS* params;  // not owned
    ZI_EC_OP_CURVE curve;
};

// The base table of the record's curve: 7 bad sizes, 15 no arithmetic.
[[nodiscard]] int zi_ec_basetable_ctx_init(Z_MEM* mem, ZI_EC_TABLE_CTX* ctx, const Z_EC_PARAMS* params);
// The two tables of the record's key value (the public point, validated): as above, and 16
// without a point, 502 for one that fails its check.
[[nodiscard]] int zi_ec_keytable_ctx_init(Z_MEM* mem, ZI_EC_TABLE_CTX* ctx, const Z_EC_PARAMS* params);
// The buffer's size; 11 before init.
[[nodiscard]] int zi_ec_table_ctx_size(const ZI_EC_TABLE_CTX* ctx, std::uint32_t* size);
// Writes the buffer (its length counts the kind byte); 11 before init, 10 for a capacity below
// the size, the builder's codes otherwise.
[[nodiscard]] int zi_ec_table_ctx_build(ZI_EC_TABLE_CTX* ctx, std::uint8_t* buffer, std::uint32_t* length,
                                        std::uint32_t capacity);
void zi_ec_table_ctx_free(ZI_EC_TABLE_CTX* ctx);
