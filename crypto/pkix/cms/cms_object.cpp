// The entry points every CMS object answers: get and set information, free, and the slot-direct
// calls. Version-1 tables of the PKCS #12 objects keep their get, set and release in slots 9,
// 10 and 6; version-2 objects answer the indexed signer and recipient queries first.

#include "cms.h"

#include "z_err.h"

namespace {

template <typename Fn>
Fn slot(const Z_CMS_METHOD* table, ZI_SLOT Z_CMS_METHOD::* member) {
    // An empty slot comes back as a null pointer too, so callers need one test before the call.
    // The cast is unchecked: Fn must match the signature the table's version keeps in that slot.
    return table != nullptr ? reinterpret_cast<Fn>(table->*member) : nullptr;
}

// Reads the table without a null test; callers check it first.
bool versionOne(const Z_CMS_METHOD* table) { return table->header.version == ZI_CMS_TABLE_PART; }

}  // namespace

int Z_CMS_get_info(void* object, std::int32_t id, void* out) {
    const Z_CMS_METHOD* table = zi_cms_table(object);
    if (table == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (versionOne(table)) {
        const auto fn = slot<ZI_CMS_GET_INFO_FN>(table, &Z_CMS_METHOD::getInfoV1);
        return fn != nullptr ? fn(object, id, out) : Z_ERR_NOT_AVAILABLE;
    }
    const int rc = zi_cms_signer_get_info(object, id, out);
    // Z_ERR_NOT_SUPPORTED is the one answer that means the indexed query does not know this id,
    // and the object's own slot is tried. Success or another error is final.
    if (rc != Z_ERR_NOT_SUPPORTED) return rc;
    const auto fn = slot<ZI_CMS_GET_INFO_FN>(table, &Z_CMS_METHOD::getInfo);
    return fn != nullptr ? fn(object, id, out) : Z_ERR_NOT_SUPPORTED;
}

// Unlike the getter, this does not test value for null; the called function has to deal with it.
// Version-1 setters take three arguments, version-2 setters a flags word as well, passed here as
// 0.
int Z_CMS_set_info(void* object, std::int32_t id, void* value) {
    const Z_CMS_METHOD* table = zi_cms_table(object);
    if (table == nullptr) return Z_ERR_NULL_ARG;
    if (versionOne(table)) {
        const auto fn = slot<ZI_CMS_SET_INFO3_FN>(table, &Z_CMS_METHOD::setInfoV1);
        return fn != nullptr ? fn(object, id, value) : Z_ERR_NOT_AVAILABLE;
    }
    const int rc = zi_cms_signer_set_info(object, id, value);
    if (rc != Z_ERR_NOT_SUPPORTED) return rc;
    const auto fn = slot<ZI_CMS_SET_INFO_FN>(table, &Z_CMS_METHOD::setInfo);
    return fn != nullptr ? fn(object, id, 0, value) : Z_ERR_NOT_SUPPORTED;
}

// An object without a table counts as already gone and gives 0. The version-1 release reports its
// result, while the version-2 result is dropped.
int Z_CMS_free(void* object) {
    const Z_CMS_METHOD* table = zi_cms_table(object);
    if (table == nullptr) return 0;
    if (versionOne(table)) {
        const auto fn = slot<ZI_CMS_FREE_FN>(table, &Z_CMS_METHOD::decode);  // a PKCS #12 object's release
        return fn != nullptr ? fn(object) : Z_ERR_NOT_AVAILABLE;
    }
    const auto fn = slot<ZI_CMS_FREE_FN>(table, &Z_CMS_METHOD::free);
    if (fn != nullptr) static_cast<void>(fn(object));
    return 0;
}

// Reads the free slot whatever the table's version. A part whose decode slot holds its DER decoder
// must be released here, since Z_CMS_free would call that slot as the release of a version-1
// table.
int zi_cms_part_free(void* object) {
    const Z_CMS_METHOD* table = zi_cms_table(object);
    if (table == nullptr) return 0;
    const auto fn = slot<ZI_CMS_FREE_FN>(table, &Z_CMS_METHOD::free);
    if (fn == nullptr) return Z_ERR_NOT_AVAILABLE;
    static_cast<void>(fn(object));
    return 0;
}

// Goes straight to the version-2 slot, with neither the version test nor the indexed queries of
// Z_CMS_get_info.
int zi_cms_obj_get_info(void* object, std::int32_t id, void* out) {
    const Z_CMS_METHOD* table = zi_cms_table(object);
    if (table == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const auto fn = slot<ZI_CMS_GET_INFO_FN>(table, &Z_CMS_METHOD::getInfo);
    return fn != nullptr ? fn(object, id, out) : Z_ERR_NOT_AVAILABLE;
}

int zi_cms_item_ctrl(void* object, std::int32_t operation, std::int32_t argument, void* data) {
    const Z_CMS_METHOD* table = zi_cms_table(object);
    if (table == nullptr) return Z_ERR_NULL_ARG;
    const auto fn = slot<ZI_CMS_CONTROL_FN>(table, &Z_CMS_METHOD::control);
    return fn != nullptr ? fn(object, operation, argument, data) : Z_ERR_NOT_SUPPORTED;
}
