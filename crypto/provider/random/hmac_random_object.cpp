// RANDOM_HMAC_SHA1 .. RANDOM_HMAC_SHA512: the SP 800-90 HMAC_DRBG under a block buffer and the
// lock layer, instantiated at attach from the system entropy object. The item's second element
// names the digest and the strength.

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/mac/mac.h"
#include "kernel/rand/hmac_drbg.h"
#include "kernel/rand/rand_ctx.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "provider/ops/op_common.h"
#include "provider/random/random_objects.h"
#include "z_cr.h"
#include "z_data.h"

#include <cstring>

namespace {

// Drives an HMAC_DRBG that is instantiated by the time attach succeeds. Attach builds the stack,
// gives the generator its HMAC method, strength and digest, then instantiates it; later changes of
// the parameters or the entropy choice go through the same instantiate path. The shared state
// keeps the parameter record and owns copies of the personalisation and the additional input,
// because the generator is handed pointers to them. A pending additional input lasts for one
// generate call, whether that succeeds or fails.
constexpr ZI_RAND_METHOD_FN kStack[] = {zi_rand_hmac_drbg_method, zi_rand_buffer_method, zi_rand_lock_method,
                                        nullptr};
constexpr std::int32_t kEntropyBytes = 128;

[[nodiscard]] int toTop(ZI_RANDOM_STATE* s, std::int32_t id, std::int32_t argument, void* value) {
    return zi_err_map_status(zi_rand_ctx_set_info(s->top, id, argument, value));
}

// Commands such as instantiate and discard go through ctrl, most settings through toTop; both
// enter at the top context.
[[nodiscard]] int ctrlTop(ZI_RANDOM_STATE* s, std::int32_t id, std::int32_t argument, void* pointer) {
    return zi_err_map_status(zi_rand_ctx_ctrl(s->top, id, argument, pointer));
}

// Two switches encode three modes: PREDICTION sets prediction 1 and buffer mode 1, BUFFERED sets 0
// and 0, PLAIN sets 0 and 1. Another value would act like PLAIN, so hmacSetInfo checks a caller's
// mode with validMode first.
[[nodiscard]] int applyMode(ZI_RANDOM_STATE* s, std::uint32_t mode) {
    int rc = toTop(s, ZI_RAND_SET_PREDICTION, mode == ZI_RANDOM_MODE_PREDICTION ? 1 : 0, nullptr);
    if (rc == 0) rc = ctrlTop(s, ZI_RAND_CTRL_SET_MODE, mode == ZI_RANDOM_MODE_BUFFERED ? 0 : 1, nullptr);
    return rc;
}

bool validMode(std::uint32_t mode) {
    return mode == ZI_RANDOM_MODE_PLAIN || mode == ZI_RANDOM_MODE_PREDICTION || mode == ZI_RANDOM_MODE_BUFFERED;
}

// Keeps the record with an owned copy of its personalisation.
[[nodiscard]] int keepParams(Z_CR* object, ZI_RANDOM_STATE* s, const ZI_RANDOM_HMAC_PARAMS& params) {
    // The copy is made before the old personalisation is freed, because a record read through
    // hmacGetInfo points at that old block and may be handed straight back in here. A failed copy
    // also leaves the state as it was.
    void* copy = nullptr;
    if (params.personalisationLength != 0) {
        if (params.personalisation == nullptr) return Z_ERR_NULL_ARG;
        if (int rc = zi_mem_dup(object->mem, params.personalisation, params.personalisationLength, &copy)) return rc;
    }
    // Has to come before s->params is replaced: the size to wipe is the old record's length.
    zi_mem_free_wipe(object->mem, s->personalisation, s->params.personalisationLength);
    s->params = params;
    s->personalisation = static_cast<std::uint8_t*>(copy);
    // Turns the stored record from the caller's memory to the owned copy.
    s->params.personalisation = s->personalisation;
    return 0;
}

// Personalisation, entropy object, mode, then instantiation. The generator holds the
// personalisation by reference for the instantiation only. When any step fails the generator
// is uninstantiated (its error state) and what the buffer held is dropped: every request then
// fails until an instantiation succeeds.
[[nodiscard]] int instantiateSteps(Z_CR* object, ZI_RANDOM_STATE* s) {
    const ZI_RANDOM_HMAC_PARAMS& p = s->params;
    if (p.personalisationLength != 0) {
        Z_DATA personalisation{p.personalisationLength, s->personalisation};
        if (int rc = toTop(s, ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_ADDITIONAL, &personalisation)) return rc;
    }
    if (int rc = zi_rand_obj_prepare(object, s, p.entropyChoice, false)) return rc;
    // Sets the mode the record asks for, replacing the buffered mode that hmacSetInfo applies
    // before it takes new parameters.
    if (int rc = applyMode(s, p.mode)) return rc;
    return ctrlTop(s, ZI_RAND_CTRL_INSTANTIATE, 0, nullptr);
}

// The results of the cleanup calls are dropped, so the caller gets the error of the step that
// failed.
[[nodiscard]] int instantiate(Z_CR* object, ZI_RANDOM_STATE* s) {
    const int rc = instantiateSteps(object, s);
    if (rc != 0) {
        // Takes the personalisation pointer back from the generator, since keepParams frees that
        // block when new parameters arrive.
        static_cast<void>(toTop(s, ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_ADDITIONAL, nullptr));
        static_cast<void>(ctrlTop(s, ZI_RAND_CTRL_UNINSTANTIATE, 0, nullptr));
        // Bytes left in the buffer layer could otherwise still answer a request without reaching
        // the uninstantiated generator below it.
        static_cast<void>(ctrlTop(s, ZI_RAND_CTRL_DISCARD, 0, nullptr));
    }
    return rc;
}

[[nodiscard]] int hmacAttach(Z_CR* object, const Z_RES_ITEM* item) {
    const ZI_RANDOM_HMAC_CONFIG* config = nullptr;
    if (item == nullptr || item->getData == nullptr || item->getData(item, ZI_RES_REQ_EXTRA, &config) != 0 ||
        config == nullptr) {
        return Z_ERR_NOT_SUPPORTED;
    }
    ZI_RANDOM_STATE* s = nullptr;
    int rc = zi_random_state_new(object, &s);
    if (rc != 0) return rc;
    // A local copy, because the setting takes a pointer to non-const data and the config record is
    // const.
    std::uint32_t strength = config->strength;
    rc = zi_cr_random_stack_init(object, s, kStack);
    // The object's own continuous test is off: the generator's first block is output.
    if (rc == 0) rc = toTop(s, ZI_RAND_SET_TEST, 0, nullptr);
    if (rc == 0) rc = toTop(s, ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_HMAC_METHOD, const_cast<Z_DIGEST_METHOD*>(zi_method_hmac()));
    if (rc == 0) rc = toTop(s, ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_STRENGTH, &strength);
    if (rc == 0) rc = zi_rand_set_digest_alg(object, s, config->digest, ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_DIGEST);
    if (rc == 0) {
        // The HMAC method, strength and digest are in place by now; instantiation depends on them,
        // so it comes last.
        s->strength = strength;
        rc = instantiate(object, s);
    }
    if (rc != 0) {
        zi_random_state_free(object, s);
        return rc;
    }
    return 0;
}

// The additional input is the object's copy, used by the next request only.
[[nodiscard]] int setAdditional(Z_CR* object, ZI_RANDOM_STATE* s, const Z_DATA* given) {
    if (given == nullptr) return Z_ERR_NULL_ARG;
    if (given->length != 0 && given->data == nullptr) return Z_ERR_NULL_ARG;
    void* copy = nullptr;
    if (given->length != 0) {
        if (int rc = zi_mem_dup(object->mem, given->data, given->length, &copy)) return rc;
    }
    // Owns the copy until the generator has accepted it. If the setting fails, the new copy is
    // released and the state keeps the earlier one.
    ZiMemBlock owned(object->mem, copy, given->length, ZiMemBlock::Contents::Secret);
    Z_DATA held{given->length, owned.get<std::uint8_t>()};
    // Length 0 passes null, which withdraws a pending input instead of installing an empty one.
    int rc = toTop(s, ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_ADDITIONAL, given->length != 0 ? &held : nullptr);
    if (rc != 0) return rc;
    // The generator has been given the new copy by now, so the old one can be freed.
    zi_mem_free_wipe(object->mem, s->additional, s->additionalLength);
    s->additional = static_cast<std::uint8_t*>(owned.release());
    s->additionalLength = given->length;
    return 0;
}

// Withdraws the pointer from the generator before freeing the bytes behind it; the other order
// would leave it dangling for a moment.
void dropAdditional(Z_CR* object, ZI_RANDOM_STATE* s) {
    if (s->additional == nullptr) return;
    static_cast<void>(toTop(s, ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_ADDITIONAL, nullptr));  // forgetting cannot fail
    zi_mem_free_wipe(object->mem, s->additional, s->additionalLength);
    s->additional = nullptr;
    s->additionalLength = 0;
}

[[nodiscard]] int hmacGenerate(Z_CR* object, std::uint32_t length, std::int32_t flags, std::uint8_t* buffer,
                               std::uint32_t* written) {
    int rc = zi_cr_random_generate(object, length, flags, buffer, written);
    // Runs after a failed request too, so a retry does not use the additional input again; the
    // caller has to set it anew.
    dropAdditional(object, zi_random_state_of(object));
    return rc;
}

[[nodiscard]] int hmacSetInfo(Z_CR* object, std::int32_t id, void* value) {
    ZI_RANDOM_STATE* s = zi_random_state_of(object);
    std::int32_t n = 0;
    switch (id) {
    case ZI_RANDOM_ENTROPY_SEED:
        if (int rc = zi_op_read_int(value, &n)) return rc;
        if (n != 1 && n != 2) return Z_ERR_BAD_VALUE;
        return zi_rand_obj_reseed_from_entropy(object, s, n, kEntropyBytes);
    case ZI_RANDOM_CONTINUOUS_TEST:
        if (int rc = zi_op_read_int(value, &n)) return rc;
        return toTop(s, ZI_RAND_SET_TEST, n, nullptr);
    case ZI_RANDOM_PARAMETERS: {
        const auto* params = static_cast<const ZI_RANDOM_HMAC_PARAMS*>(value);
        if (params == nullptr) return Z_ERR_NULL_ARG;
        if (!validMode(params->mode)) return Z_ERR_BAD_VALUE;
        if (int rc = applyMode(s, ZI_RANDOM_MODE_BUFFERED)) return rc;
        if (int rc = keepParams(object, s, *params)) return rc;
        // Instantiates afresh from the copy just kept, so the caller's record is no longer needed
        // once this returns.
        return instantiate(object, s);
    }
    case ZI_RANDOM_STRENGTH: {
        if (int rc = zi_op_read_int(value, &n)) return rc;
        std::uint32_t strength = static_cast<std::uint32_t>(n);
        int rc = toTop(s, ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_INST_STRENGTH, &strength);
        // Recorded after the generator has accepted it, so hmacGetInfo does not report a refused
        // strength.
        if (rc == 0) s->strength = strength;
        return rc;
    }
    case ZI_RANDOM_MODE:
        if (int rc = zi_op_read_int(value, &n)) return rc;
        if (!validMode(static_cast<std::uint32_t>(n))) return Z_ERR_BAD_VALUE;
        s->params.mode = static_cast<std::uint32_t>(n);
        return applyMode(s, s->params.mode);
    case ZI_RANDOM_ENTROPY_CHOICE:
        if (int rc = zi_op_read_int(value, &n)) return rc;
        if (n != ZI_RANDOM_ENTROPY_SYSTEM && n != ZI_RANDOM_ENTROPY_FIXED) return Z_ERR_BAD_VALUE;
        s->params.entropyChoice = static_cast<std::uint32_t>(n);
        // A new entropy choice takes effect through a full instantiation; if that fails, the
        // object refuses requests until a later one succeeds.
        return instantiate(object, s);
    // This id and ZI_RANDOM_DISCARD are plain triggers: `value` is not read.
    case ZI_RANDOM_SELF_TEST: return zi_err_map_status(zi_hmac_drbg_self_test(s->generator, 0));
    case ZI_RANDOM_DISCARD: return ctrlTop(s, ZI_RAND_CTRL_DISCARD, 0, nullptr);
    case ZI_RANDOM_ADDITIONAL: return setAdditional(object, s, static_cast<const Z_DATA*>(value));
    default: return zi_cr_random_common_set(object, id, value);
    }
}

[[nodiscard]] int hmacGetInfo(Z_CR* object, std::int32_t id, void* out) {
    ZI_RANDOM_STATE* s = zi_random_state_of(object);
    if (out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    // `out` needs room for a whole ZI_RANDOM_HMAC_PARAMS. The personalisation pointer in it refers
    // to the object's own copy: the caller must not free it, and it goes stale when new parameters
    // are set.
    case ZI_RANDOM_PARAMETERS: std::memcpy(out, &s->params, sizeof s->params); return 0;
    case ZI_RANDOM_STRENGTH: *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(s->strength); return 0;
    case ZI_RANDOM_MODE: *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(s->params.mode); return 0;
    case ZI_RANDOM_ENTROPY_CHOICE:
        *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(s->params.entropyChoice);
        return 0;
    default: return zi_cr_random_common_get(object, id, out);
    }
}

}  // namespace

// Seeding uses the shared implementation, while requests go through hmacGenerate so that the
// additional input is dropped afterwards.
const ZI_CR_RANDOM_IMPL zi_hmac_random_object = {
    {{1, Z_CR_KIND_RANDOM}, hmacAttach, zi_cr_random_detach, nullptr, hmacGetInfo, hmacSetInfo},
    zi_cr_random_seed,
    hmacGenerate,
};
