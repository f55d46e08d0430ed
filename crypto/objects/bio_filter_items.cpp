// The resource items of the cipher and structure filters (type 3100). Request 1 gives the
// method record; the structure filters answer request 2 with their state-name function.

#include "objects/bio_cipher.h"
#include "objects/bio_template.h"

#include "dispatch/providers.h"
#include "lookup/lib_ctx_internal.h"
#include "z_err.h"

namespace {

// Ties the filter items to their method records and state-name functions, so that one callback,
// filterItemGet, can serve them all from the record each item points to. zi_bio_filter_item hands
// the items out by index. In the other direction, zi_bio_state_name_by_lookup finds a name
// function through the library context and calls it, and the listed converter is a copy of the
// plain converter whose state-name command takes that path.
struct FilterRecord {
    const Z_BIO_METHOD* (*method)();
    ZiBioStateNameFn stateName;  // null for the cipher filters
};

const FilterRecord kCipherWrite = {zi_bio_cipher_write_method, nullptr};
const FilterRecord kCipherRead = {zi_bio_cipher_read_method, nullptr};
const FilterRecord kDecode = {zi_bio_tmpl_decode_method, zi_bio_state_name};
const FilterRecord kEncode = {zi_bio_tmpl_encode_method, zi_bio_state_name};
const FilterRecord kConverter = {zi_bio_listed_converter_method, zi_bio_der_state_name};

[[nodiscard]] int filterItemGet(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    if (item == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const auto* record = static_cast<const FilterRecord*>(item->data);
    if (request == ZI_RES_REQ_DATA) {
        *static_cast<const Z_BIO_METHOD**>(out) = record->method();
        return 0;
    }
    // A cipher record has no name function, so this request ends in Z_ERR_NOT_SUPPORTED and out
    // stays untouched.
    if (request == ZI_RES_REQ_EXTRA && record->stateName != nullptr) {
        *static_cast<ZiBioStateNameFn*>(out) = record->stateName;
        return 0;
    }
    return Z_ERR_NOT_SUPPORTED;
}

constexpr Z_RES_ITEM item(std::int32_t subtype, std::uint32_t flags, const FilterRecord* record) {
    return {ZI_RES_BIO_METHOD, subtype, flags, &ZI_PROVIDER_DEFAULT, filterItemGet, nullptr, record};
}

// Callers pick items by index, so the order must stay as the header gives it. Cipher read and
// converter share the flag value 0x10; their subtypes, 522 and 548, keep them apart.
const Z_RES_ITEM kItems[ZI_BIO_FILTER_ITEMS] = {
    item(ZI_BIO_SUBTYPE_CIPHER, ZI_BIO_CIPHER_WRITE_FLAGS, &kCipherWrite),
    item(ZI_BIO_SUBTYPE_CIPHER, ZI_BIO_CIPHER_READ_FLAGS, &kCipherRead),
    item(Z_BIO_TYPE_TEMPLATE, ZI_BIO_DECODE_FLAGS, &kDecode),
    item(Z_BIO_TYPE_TEMPLATE, ZI_BIO_ENCODE_FLAGS, &kEncode),
    item(Z_BIO_TYPE_TEMPLATE, ZI_BIO_CONVERTER_FLAGS, &kConverter),
};

// The converter keeps its own context; only its state names go through the list.
std::int64_t listedConverterCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    if (command == ZI_BIO_CTRL_STATE_NAME) {
        return zi_bio_state_name_by_lookup(zi_bio_der_converter_lib(stream), ZI_BIO_CONVERTER_FLAGS, number, argument);
    }
    return zi_bio_der_converter_method()->ctrl(stream, command, number, argument);
}

const Z_BIO_METHOD kListedConverter = [] {
    // Working on a copy leaves the plain converter's record as it is; everything but ctrl stays
    // the same.
    Z_BIO_METHOD method = *zi_bio_der_converter_method();
    method.ctrl = listedConverterCtrl;
    return method;
}();

}  // namespace

const Z_RES_ITEM* zi_bio_filter_item(std::int32_t index) {
    return index >= 0 && index < ZI_BIO_FILTER_ITEMS ? &kItems[index] : nullptr;
}

const Z_BIO_METHOD* zi_bio_listed_converter_method() { return &kListedConverter; }

std::int64_t zi_bio_state_name_by_lookup(Z_LIB_CTX* lib, std::uint32_t selection, std::int64_t state, void* argument) {
    const auto* name = static_cast<const ZI_BIO_STATE_NAME_BUFFER*>(argument);
    // The state arrives in 64 bits but the name function takes 32. Without the range check
    // 4294967297 would be cut to 1 and named as state 1.
    if (lib == nullptr || name == nullptr || state < INT32_MIN || state > INT32_MAX) return 0;
    ZiBioStateNameFn function = nullptr;
    if (zi_lib_ctx_get_resource_func(lib, ZI_RES_BIO_METHOD, Z_BIO_TYPE_TEMPLATE, selection, nullptr, &function) != 0 ||
        function == nullptr) {
        return 0;
    }
    return function(static_cast<std::int32_t>(state), name->size, name->buffer) != 0 ? 1 : 0;
}
