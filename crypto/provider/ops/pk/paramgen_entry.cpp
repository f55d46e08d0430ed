// The kind-9 entry points and the key-generation check that parameter generation runs on
// its result.

#include "dl_paramgen_op.h"

#include "base/status.h"
#include "z_cr.h"
#include "z_pkey.h"

namespace {

// Reads object->method without a check, so callers test object for null first.
bool ofKind(const Z_CR* object) { return object->method->header.kind == Z_CR_KIND_PARAMGEN; }

// Unbound, then wrong kind: the order the other kinds' operations check in.
[[nodiscard]] int boundParamgen(const Z_CR* object, const ZI_CR_PARAMGEN_IMPL** record) {
    if (object->impl == nullptr) return Z_ERR_INIT_NOT_CALLED;
    if (!ofKind(object)) return Z_ERR_BAD_TYPE;
    *record = zi_cr_impl_as<ZI_CR_PARAMGEN_IMPL>(object);
    // record is written only when both tests pass; after an error the caller's pointer is still
    // null.
    return 0;
}

}  // namespace

// Unlike generate and verify, this does not ask for object->impl to be set: the kind alone is
// checked before the method's own init runs.
int zi_paramgen_init(Z_CR* object) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    if (!ofKind(object)) return Z_ERR_BAD_TYPE;
    return object->method->init(object, nullptr, nullptr);
}

int zi_paramgen_generate(Z_CR* object, Z_PKEY* parameters) {
    if (object == nullptr || parameters == nullptr) return Z_ERR_NULL_ARG;
    const ZI_CR_PARAMGEN_IMPL* record = nullptr;
    if (int rc = boundParamgen(object, &record)) return rc;
    if (record->generate == nullptr) return Z_ERR_NOT_AVAILABLE;
    return record->generate(object, parameters);
}

int zi_paramgen_verify(Z_CR* object, Z_PKEY* parameters, std::int32_t* result) {
    if (object == nullptr || parameters == nullptr || result == nullptr) return Z_ERR_NULL_ARG;
    const ZI_CR_PARAMGEN_IMPL* record = nullptr;
    if (int rc = boundParamgen(object, &record)) return rc;
    if (record->verify == nullptr) return Z_ERR_NOT_AVAILABLE;
    return record->verify(object, parameters, result);
}

// Runs a real key generation with `key` passed as the setting, then discards the generated key and
// keeps the status. 0 means that each step accepted the parameters.
int zi_pkey_keygen_check(Z_CR_CTX* ctx, std::int32_t algorithm, std::int32_t keyType, std::int32_t setting, Z_PKEY* key) {
    if (ctx == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    Z_PKEY_CTX* keys = Z_PKEY_get_ctx(key);
    if (keys == nullptr) return Z_ERR_NULL_ARG;
    Z_PKEY* made = nullptr;
    int rc = Z_PKEY_new(keys, keyType, &made);
    Z_CR* generator = nullptr;
    // From here each step runs only while rc is 0, so the first failure is the one returned and
    // both frees below are still reached.
    if (rc == 0) rc = Z_CR_new(ctx, Z_CR_KIND_KEYGEN, algorithm, 0, &generator);
    if (rc == 0) rc = Z_CR_keygen_init(generator);
    if (rc == 0) rc = Z_CR_set_info(generator, setting, key);
    if (rc == 0) rc = Z_CR_keygen(generator, made);
    Z_CR_free(generator);
    // This status is dropped so that it cannot replace the result of the generation.
    static_cast<void>(Z_PKEY_free(made));
    return rc;
}
