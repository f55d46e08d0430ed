// The codec module object: the CMS context the PFX's authenticated safe is read through, two
// key contexts, the crypto context and random object of salts, and a read-write lock callers
// may take around shared objects. Handed up as the resource item (4500, 1).

#include "p12_codec.h"

#include "dispatch/providers.h"
#include "lookup/lib_ctx_internal.h"
#include "pkix/cms/cms_ctx.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_pkey.h"

#include <new>

namespace {

// Also runs on a half-built module: zi_p12_module_new calls it after any failed step, and members
// not reached by then are still null from the zeroed block. random goes before cms because it was
// made on the crypto context fetched from cms; crypto itself is borrowed and so is not freed here.
void release(Z_P12_CODEC* module) {
    static_cast<void>(Z_CR_free(module->random));
    static_cast<void>(zi_cms_ctx_free(module->cms));
    static_cast<void>(Z_PKEY_CTX_free(module->keysA));
    static_cast<void>(Z_PKEY_CTX_free(module->keysB));
    // The lock came from new and not from module->mem, so it needs its own delete. The block goes
    // last, since module->mem is read out of it.
    delete module->rw;
    zi_mem_free(module->mem, module);
}

// Blocks until the lock is held. std::shared_mutex is not recursive, so a thread that already
// holds it in either kind must not ask again.
[[nodiscard]] int moduleLock(Z_P12_CODEC* module, std::int32_t kind) {
    if (module == nullptr) return Z_ERR_NULL_ARG;
    if (kind == ZI_P12_LOCK_WRITE) {
        module->rw->lock();
    } else if (kind == ZI_P12_LOCK_READ) {
        module->rw->lock_shared();
    } else {
        return Z_ERR_BAD_TYPE;
    }
    return 0;
}

// kind must be the one the same thread passed to moduleLock; the mutex keeps no record that could
// be checked here.
[[nodiscard]] int moduleUnlock(Z_P12_CODEC* module, std::int32_t kind) {
    if (module == nullptr) return Z_ERR_NULL_ARG;
    if (kind == ZI_P12_LOCK_WRITE) {
        module->rw->unlock();
    } else if (kind == ZI_P12_LOCK_READ) {
        module->rw->unlock_shared();
    } else {
        return Z_ERR_BAD_TYPE;
    }
    return 0;
}

// The id decides which pointer type out must address. The direct cases hand out the module's own
// pointers without raising a count, so the caller must not free them.
[[nodiscard]] int moduleGetInfo(Z_P12_CODEC* module, std::int32_t id, void* out) {
    if (module == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case ZI_P12_MODULE_LIB: *static_cast<Z_LIB_CTX**>(out) = module->lib; return 0;
    case ZI_P12_MODULE_CMS: *static_cast<Z_CMS_CTX**>(out) = module->cms; return 0;
    case ZI_P12_MODULE_CRYPTO: *static_cast<Z_CR_CTX**>(out) = module->crypto; return 0;
    case ZI_P12_MODULE_CERTS: return zi_cms_ctx_get_info(module->cms, ZI_CMS_CTX_CERTS, out);
    case ZI_P12_MODULE_KEYS: *static_cast<Z_PKEY_CTX**>(out) = module->keysA; return 0;
    case ZI_P12_MODULE_RANDOM: *static_cast<Z_CR**>(out) = module->random; return 0;
    case ZI_P12_MODULE_MEM: *static_cast<Z_MEM**>(out) = module->mem; return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

[[nodiscard]] int moduleSetInfo(Z_P12_CODEC* module, std::int32_t id, void* value) {
    if (module == nullptr || value == nullptr) return Z_ERR_NULL_ARG;
    if (id != ZI_P12_MODULE_SEED) return Z_ERR_BAD_VALUE;
    const auto* seed = static_cast<const Z_DATA*>(value);
    return Z_CR_random_seed(module->random, seed->data, seed->length);
}

// Each call has to be matched by one more zi_p12_obj_free, which destroys the object only when it
// takes away the last reference.
[[nodiscard]] int addReference(Z_P12_OBJ* object) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    object->references.fetch_add(1);
    return 0;
}

const ZI_P12_CODEC_METHOD kMethod = {
    ZI_METHOD_HEADER_V1, zi_p12_module_new, zi_p12_module_free, moduleLock,        moduleUnlock,
    moduleGetInfo,       moduleSetInfo,     zi_p12_obj_new,     zi_p12_obj_free,   addReference,
    zi_p12_obj_get_info, zi_p12_obj_set_info, zi_p12_entry_add, zi_p12_entry_get,  zi_p12_entry_delete,
    zi_p12_decode,       zi_p12_read_file,  zi_p12_encode,      zi_p12_write_file,
};
// Catches a slot added or dropped, but not two swapped slots of the same signature, such as
// moduleLock and moduleUnlock. The initializer above is positional and must follow the field order
// of the struct.
static_assert(sizeof(ZI_P12_CODEC_METHOD) == 19 * sizeof(void*), "the header word and 18 operations");

const Z_RES_ITEM kModule = {ZI_RES_PKCS12, ZI_PKCS12_MODULE, 0, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
                            &kMethod};

}  // namespace

const ZI_P12_CODEC_METHOD* zi_p12_codec_method() { return &kMethod; }

int zi_p12_module_new(Z_LIB_CTX* lib, const Z_RES_ITEM* item, Z_MEM* mem, Z_P12_CODEC** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    *out = nullptr;
    int rc = zi_lib_ctx_default_mem(lib, &mem);
    if (rc != 0) return rc;
    void* block = nullptr;
    if (zi_mem_alloc_zero(mem, sizeof(Z_P12_CODEC), &block) != 0) return Z_ERR_ALLOC_FAILURE;
    auto* module = static_cast<Z_P12_CODEC*>(block);
    module->lib = lib;
    module->mem = mem;
    const ZI_P12_CODEC_METHOD* table = nullptr;
    // A failure here stays in rc, so the creation steps below are skipped and the module is
    // released. With no item, or no table from it, the built-in kMethod serves.
    if (item != nullptr) rc = Z_RES_ITEM_get_data(item, &table);
    module->method = table != nullptr ? table : &kMethod;
    module->rw = new (std::nothrow) std::shared_mutex;
    if (module->rw == nullptr) rc = Z_ERR_ALLOC_FAILURE;
    // The order matters: crypto is fetched from the cms context, and the random object is then
    // created on crypto. The first failure skips the rest.
    if (rc == 0) rc = zi_cms_ctx_create(lib, mem, &module->cms);
    if (rc == 0) rc = Z_PKEY_CTX_new_mem(lib, mem, &module->keysA);
    if (rc == 0) rc = Z_PKEY_CTX_new_mem(lib, mem, &module->keysB);
    if (rc == 0) rc = zi_cms_ctx_get_info(module->cms, ZI_CMS_CTX_CRYPTO, &module->crypto);
    if (rc == 0) rc = Z_CR_new_mem(module->crypto, mem, Z_CR_KIND_RANDOM, Z_ALG_RANDOM, 0, &module->random);
    if (rc != 0) {
        release(module);
        return rc;
    }
    *out = module;
    return 0;
}

// Objects copy the module's cms, keysA and crypto pointers without counting them, so no object may
// be used once its module is freed.
int zi_p12_module_free(Z_P12_CODEC* module) {
    if (module == nullptr) return 0;
    release(module);
    return 0;
}

const Z_RES_ITEM* zi_p12_codec_item() { return &kModule; }
