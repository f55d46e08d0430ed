/*
 * Fills the key record for a store search by issuer and frees the record a name walk leaves
 * behind.
 */
#include "cert_store_glue.h"

#include "cert_dispatch.h"
#include "z_err.h"

int zi_cert_store_find_issuer_serial(void* search, void* name, std::int32_t categoryMask) {
    if (search == nullptr) return Z_ERR_NULL_ARG;
    ZI_STORE_KEY key{categoryMask, name, nullptr, 0, ZI_STORE_KEY_CRL};
    return zi_cert_store_search_find(search, ZI_STORE_CRITERION_ISSUER, &key);
}

void zi_store_criterion_free(void* raw) {
    auto* record = static_cast<ZI_STORE_RESUME*>(raw);
    if (record == nullptr || record->kind != ZI_STORE_RESUME_NAME_WALK) return;
    // The held object goes first, as its release function is stored in the record.
    if (record->release != nullptr && record->held != nullptr) record->release(record->held);
    zi_mem_free(record->mem, record);
}
