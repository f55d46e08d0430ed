// The precomputed data of the named curves: for every curve record an item of the curve table
// (type 603) with flag 2, whose extra data is the curve's base-point table (a one-table
// buffer, as item 2033 of a key holds it). A table is built from the curve's record the first
// time it is asked for and kept for the life of the process.

#include "ec_op.h"

#include "base/mem.h"
#include "dispatch/providers.h"
#include "ecc/ec_arith.h"
#include "ecc/ec_table_ctx.h"
#include "keys/ec_curve_table.h"
#include "z_err.h"

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct CurveTable {
    std::once_flag once;
    std::vector<std::uint8_t> bytes;
    ZI_EC_BYTES view{};
};

std::array<CurveTable, ZI_EC_CURVE_COUNT> gTables;

const Z_EC_CURVE_RECORD* recordOf(std::int32_t id) {
    for (const Z_RES_ITEM* const* item = zi_ec_curve_items(); *item != nullptr; ++item) {
        if ((*item)->subtype == id && ((*item)->flags & ZI_EC_CURVE_RECORD_FLAG) != 0) {
            return static_cast<const Z_EC_CURVE_RECORD*>((*item)->data);
        }
    }
    return nullptr;
}

// The one-table buffer of the curve's base point; empty when it cannot be made.
std::vector<std::uint8_t> buildTable(const Z_EC_CURVE_RECORD& record) {
    std::vector<std::uint8_t> out;
    Z_MEM* mem = nullptr;
    if (zi_mem_new_default(&mem) != 0) return out;
    Z_EC_PARAMS params{};
    ZI_EC_TABLE_CTX ctx{};
    int rc = zi_ec_params_init(mem, &params);
    if (rc == 0) {
        params.curve = record.curve;  // the record's strings are static: viewed, not copied
        params.curve.mem = nullptr;
        rc = zi_ec_arith_install(params.nested, params.curve.fieldType);
    }
    if (rc == 0) rc = zi_ec_basetable_ctx_init(mem, &ctx, &params);
    std::uint32_t size = 0;
    if (rc == 0) rc = zi_ec_table_ctx_size(&ctx, &size);
    if (rc == 0) {
        out.resize(size);
        std::uint32_t length = 0;
        rc = zi_ec_table_ctx_build(&ctx, out.data(), &length, size);
        out.resize(rc == 0 ? length : 0);
    }
    zi_ec_table_ctx_free(&ctx);
    if (params.nested != nullptr) zi_mem_free(mem, params.nested);
    zi_mem_destroy(mem);
    return out;
}

[[nodiscard]] int giveTable(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    if (request != ZI_RES_REQ_EXTRA) return Z_ERR_NOT_SUPPORTED;
    if (out == nullptr) return Z_ERR_NULL_ARG;
    auto* table = static_cast<CurveTable*>(const_cast<void*>(item->data));
    std::call_once(table->once, [&] {
        const Z_EC_CURVE_RECORD* record = recordOf(item->subtype);
        if (record != nullptr) table->bytes = buildTable(*record);
        table->view = {table->bytes.empty() ? nullptr : table->bytes.data(),
                       static_cast<std::uint32_t>(table->bytes.size())};
    });
    if (table->view.data == nullptr) return Z_ERR_FAILED;
    *static_cast<const ZI_EC_BYTES**>(out) = &table->view;
    return 0;
}

// One item per curve record, in the records' order.
const std::array<Z_RES_ITEM, ZI_EC_CURVE_COUNT>& items() {
    static const std::array<Z_RES_ITEM, ZI_EC_CURVE_COUNT> kItems = [] {
        std::array<Z_RES_ITEM, ZI_EC_CURVE_COUNT> out{};
        const Z_RES_ITEM* const* record = zi_ec_curve_items();
        for (std::size_t i = 0; i < out.size(); ++i, ++record) {
            out[i] = Z_RES_ITEM{
                ZI_RES_EC_CURVES, (*record)->subtype, ZI_EC_CURVE_PRECOMPUTED_FLAG, &ZI_PROVIDER_SOFTWARE, giveTable,
                nullptr,          &gTables[i]};
        }
        return out;
    }();
    return kItems;
}

}  // namespace

const Z_RES_ITEM* zi_prov_ec_curve_table_item(int index) {
    return index >= 0 && index < static_cast<int>(ZI_EC_CURVE_COUNT) ? &items()[static_cast<std::size_t>(index)]
                                                                     : nullptr;
}
