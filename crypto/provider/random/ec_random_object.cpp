// RANDOM_EC and RANDOM_EC_MODQ: the elliptic-curve generator, chosen by strength, plugged into
// a pass-through under a block buffer (and for RANDOM_EC_MODQ a modulus layer) and the lock
// layer, instantiated at attach from the system entropy object with SHA-256 as its
// derivation digest. Neither is ever the first choice of RANDOM or FAST RANDOM.

#include "base/mem.h"
#include "base/status.h"
#include "kernel/rand/dual_ec_drbg.h"
#include "kernel/rand/rand_ctx.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "provider/ops/op_common.h"
#include "provider/random/random_objects.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_data.h"

#include <cstring>

namespace {

// Layers are listed from the bottom up. The pass-through at the bottom has no generator of its own
// until setUp plugs one in, so the curve can be changed without rebuilding the stack.
constexpr ZI_RAND_METHOD_FN kStack[] = {zi_rand_passthrough_method, zi_rand_buffer_method, zi_rand_lock_method,
                                        nullptr};
// The modulus layer sits above the buffer and below the lock, and it exists in this stack only;
// that is why ecSetInfo refuses a modulus for plain RANDOM_EC.
constexpr ZI_RAND_METHOD_FN kStackModQ[] = {zi_rand_passthrough_method, zi_rand_buffer_method,
                                            zi_rand_modulus_method, zi_rand_lock_method, nullptr};
constexpr std::int32_t kEntropyBytes = 128;
constexpr std::int32_t kStateId = 36107;
constexpr std::int32_t kModulusId = 49012;
constexpr std::int32_t kModulusArgument = 32776;
// Strength 128, which methodFor turns into P-256, with no personalisation, SHA-256 and the system
// entropy object.
constexpr ZI_RANDOM_EC_PARAMS kDefaults = {128, 0, 0, nullptr, 0, Z_ALG_SHA256, ZI_RANDOM_ENTROPY_SYSTEM, 0};

// Settings enter at the top layer of the stack, and the kernel status is mapped to the provider's
// error codes.
[[nodiscard]] int toTop(ZI_RANDOM_STATE* s, std::int32_t id, std::int32_t argument, void* value) {
    return zi_err_map_status(zi_rand_ctx_set_info(s->top, id, argument, value));
}

[[nodiscard]] int ctrlTop(ZI_RANDOM_STATE* s, std::int32_t id, std::int32_t argument, void* pointer) {
    return zi_err_map_status(zi_rand_ctx_ctrl(s->top, id, argument, pointer));
}

// Has to be asked before applyMode, which has no error for an unknown mode and would treat it like
// the plain one.
bool validMode(std::uint32_t mode) {
    return mode == ZI_RANDOM_MODE_PLAIN || mode == ZI_RANDOM_MODE_PREDICTION || mode == ZI_RANDOM_MODE_BUFFERED;
}

// Sets two switches, prediction and mode: plain gives 0 and 1, prediction 1 and 1, buffered 0 and
// 0.
[[nodiscard]] int applyMode(ZI_RANDOM_STATE* s, std::uint32_t mode) {
    int rc = toTop(s, ZI_RAND_SET_PREDICTION, mode == ZI_RANDOM_MODE_PREDICTION ? 1 : 0, nullptr);
    if (rc == 0) rc = ctrlTop(s, ZI_RAND_CTRL_SET_MODE, mode == ZI_RANDOM_MODE_BUFFERED ? 0 : 1, nullptr);
    return rc;
}

// Picks the smallest curve that covers the strength: 112 and 128 give P-256, 129 gives P-384, 193
// gives P-521, and 257 gives nullptr. Zero would also give P-256, so callers reject it separately.
const Z_RAND_METHOD* methodFor(std::uint32_t strength) {
    if (strength <= 128) return zi_rand_ec_p256_method();
    if (strength <= 192) return zi_rand_ec_p384_method();
    if (strength <= 256) return zi_rand_ec_p521_method();
    return nullptr;
}

// Keeps the record with an owned copy of its personalisation.
[[nodiscard]] int keepParams(Z_CR* object, ZI_RANDOM_STATE* s, const ZI_RANDOM_EC_PARAMS& params) {
    // The copy is made before the old one is freed. A failed allocation then leaves the stored
    // record whole, and a caller may pass back a record read with ecGetInfo, whose personalisation
    // pointer refers to the very buffer freed below.
    void* copy = nullptr;
    if (params.personalisationLength != 0) {
        if (params.personalisation == nullptr) return Z_ERR_NULL_ARG;
        if (int rc = zi_mem_dup(object->mem, params.personalisation, params.personalisationLength, &copy)) return rc;
    }
    // The old buffer is wiped by its old length, so this must come before the length is
    // overwritten.
    zi_mem_free_wipe(object->mem, s->personalisation, s->params.personalisationLength);
    s->ecParams = params;
    s->personalisation = static_cast<std::uint8_t*>(copy);
    // The record just copied still points at the caller's bytes; from here it refers to the
    // object's own copy.
    s->ecParams.personalisation = s->personalisation;
    s->params.personalisationLength = params.personalisationLength;  // what the shell frees
    return 0;
}

// A generator of the record's strength plugged into the pass-through, then digest,
// personalisation, entropy, mode and instantiation. A failure leaves the generator
// uninstantiated, so that nothing is served until a set-up succeeds.
[[nodiscard]] int setUp(Z_CR* object, ZI_RANDOM_STATE* s) {
    // Works from the stored record, so keepParams has to have run before.
    const ZI_RANDOM_EC_PARAMS& p = s->ecParams;
    const Z_RAND_METHOD* method = methodFor(p.strength);
    if (method == nullptr || p.strength == 0) return Z_ERR_BAD_VALUE;
    Z_RAND_CTX* generator = nullptr;
    if (int rc = zi_err_map_status(zi_rand_ctx_new(&generator, method, object->mem))) return rc;
    // The generator's own block test is off: the object's first block is output.
    int rc = zi_err_map_status(zi_rand_ctx_set_info(generator, ZI_RAND_SET_TEST, 0, nullptr));
    // Until the pass-through has accepted the generator, this function owns it and must free it on
    // failure.
    if (rc != 0) {
        zi_release_done(zi_rand_ctx_free(generator));
        return rc;
    }
    // The pass-through owns the generator from here on and frees the one it replaces.
    rc = toTop(s, ZI_RAND_SET_NEXT, 1, generator);
    if (rc != 0) {
        zi_release_done(zi_rand_ctx_free(generator));
        return rc;
    }
    // A borrowed pointer for calls that go straight to the generator. It is set only after the
    // plug-in succeeded, so it does not name a generator freed above.
    s->generator = generator;
    std::uint32_t strength = p.strength;
    rc = zi_err_map_status(zi_rand_ctx_set_info(generator, ZI_RAND_CTRL_EC, ZI_RAND_SUB_STRENGTH, &strength));
    if (rc == 0) rc = zi_rand_set_digest_alg(object, s, p.digest, ZI_RAND_CTRL_EC, ZI_RAND_SUB_DIGEST);
    if (rc == 0 && p.personalisationLength != 0) {
        Z_DATA personalisation{p.personalisationLength, s->personalisation};
        rc = toTop(s, ZI_RAND_CTRL_EC, ZI_RAND_SUB_ADDITIONAL, &personalisation);
    }
    // Instantiation comes last because strength, digest, personalisation, entropy source and mode
    // all have to be in place for it.
    if (rc == 0) rc = zi_rand_obj_prepare(object, s, p.entropyChoice, false);
    if (rc == 0) rc = applyMode(s, s->ecMode);
    if (rc == 0) rc = ctrlTop(s, ZI_RAND_CTRL_INSTANTIATE, 0, nullptr);
    // Recorded on success only, so a strength query does not report one whose set-up failed.
    if (rc == 0) s->strength = p.strength;
    if (rc != 0) {
        // The results of these three calls are dropped so that the caller sees the first failure.
        // They clear the personalisation, end the instantiation and discard what the layers still
        // hold.
        static_cast<void>(toTop(s, ZI_RAND_CTRL_EC, ZI_RAND_SUB_ADDITIONAL, nullptr));
        static_cast<void>(ctrlTop(s, ZI_RAND_CTRL_UNINSTANTIATE, 0, nullptr));
        static_cast<void>(ctrlTop(s, ZI_RAND_CTRL_DISCARD, 0, nullptr));
    }
    return rc;
}

// A missing item counts as plain RANDOM_EC.
bool modQ(const Z_RES_ITEM* item) { return item != nullptr && item->subtype == Z_ALG_RANDOM_EC_MODQ; }

[[nodiscard]] int ecAttach(Z_CR* object, const Z_RES_ITEM* item) {
    ZI_RANDOM_STATE* s = nullptr;
    int rc = zi_random_state_new(object, &s);
    if (rc != 0) return rc;
    // The item's subtype fixes the stack for the life of the object; later settings change the
    // generator but not the layers.
    rc = zi_cr_random_stack_init(object, s, modQ(item) ? kStackModQ : kStack);
    s->ecMode = ZI_RANDOM_MODE_BUFFERED;
    if (rc == 0) rc = keepParams(object, s, kDefaults);
    if (rc == 0) rc = setUp(object, s);
    // One exit for all three steps: freeing the state is the whole cleanup, as the object is not
    // attached.
    if (rc != 0) {
        zi_random_state_free(object, s);
        return rc;
    }
    return 0;
}

[[nodiscard]] int ecSetInfo(Z_CR* object, std::int32_t id, void* value) {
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
        const auto* params = static_cast<const ZI_RANDOM_EC_PARAMS*>(value);
        if (params == nullptr) return Z_ERR_NULL_ARG;
        // Tested before anything is stored, so a strength of 0 or above 256 leaves the old record
        // and generator in use.
        if (methodFor(params->strength) == nullptr || params->strength == 0) return Z_ERR_BAD_VALUE;
        // New parameters put the mode back to buffered; a caller who wants another one has to set
        // it again afterwards.
        s->ecMode = ZI_RANDOM_MODE_BUFFERED;
        if (int rc = keepParams(object, s, *params)) return rc;
        return setUp(object, s);
    }
    case ZI_RANDOM_STRENGTH: {
        if (int rc = zi_op_read_int(value, &n)) return rc;
        std::uint32_t strength = static_cast<std::uint32_t>(n);
        // Changes the instantiation strength of the present generator, not its curve. ecParams
        // keeps its own strength, so after this the strength query and the parameters query can
        // give different numbers.
        int rc = toTop(s, ZI_RAND_CTRL_EC, ZI_RAND_SUB_INST_STRENGTH, &strength);
        if (rc == 0) s->strength = strength;
        return rc;
    }
    case ZI_RANDOM_MODE:
        if (int rc = zi_op_read_int(value, &n)) return rc;
        if (!validMode(static_cast<std::uint32_t>(n))) return Z_ERR_BAD_VALUE;
        s->ecMode = static_cast<std::uint32_t>(n);
        return applyMode(s, s->ecMode);
    case ZI_RANDOM_ENTROPY_CHOICE:
        if (int rc = zi_op_read_int(value, &n)) return rc;
        // ecSeed reads this field too, so the choice also decides whether the object accepts
        // seeds. The source is then prepared anew and the generator instantiated again from it.
        s->ecParams.entropyChoice = static_cast<std::uint32_t>(n);
        if (int rc = zi_rand_obj_prepare(object, s, s->ecParams.entropyChoice, false)) return rc;
        return ctrlTop(s, ZI_RAND_CTRL_INSTANTIATE, 0, nullptr);
    case ZI_RANDOM_SELF_TEST: return zi_err_map_status(zi_ec_drbg_self_test(s->generator, 0));
    case ZI_RANDOM_DISCARD: return ctrlTop(s, ZI_RAND_CTRL_DISCARD, 0, nullptr);
    case ZI_RANDOM_ADDITIONAL: {
        const auto* given = static_cast<const Z_DATA*>(value);
        if (given == nullptr) return Z_ERR_NULL_ARG;
        // The cast is needed because the setter takes a plain void pointer for every kind of
        // value.
        return toTop(s, ZI_RAND_CTRL_EC, ZI_RAND_SUB_ADDITIONAL, const_cast<Z_DATA*>(given));
    }
    case kModulusId: {
        if (object->implItem == nullptr || !modQ(object->implItem)) return Z_ERR_NOT_SUPPORTED;
        return toTop(s, ZI_RAND_SET_MODULUS, kModulusArgument, value);
    }
    default: return zi_cr_random_common_set(object, id, value);
    }
}

[[nodiscard]] int ecGetInfo(Z_CR* object, std::int32_t id, void* out) {
    ZI_RANDOM_STATE* s = zi_random_state_of(object);
    // Checked once for all cases, since several of them write through the pointer directly.
    if (out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    // The copied record points at the object's own personalisation bytes. The caller must not free
    // them, and they are gone once new parameters are set.
    case ZI_RANDOM_PARAMETERS: std::memcpy(out, &s->ecParams, sizeof s->ecParams); return 0;
    case ZI_RANDOM_STRENGTH: *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(s->strength); return 0;
    case ZI_RANDOM_MODE: *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(s->ecMode); return 0;
    case ZI_RANDOM_ENTROPY_CHOICE:
        *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(s->ecParams.entropyChoice);
        return 0;
    case kStateId:
        return zi_err_map_status(zi_rand_ctx_ctrl(s->generator, ZI_RAND_CTRL_EC, ZI_RAND_SUB_EC_S, out));
    case ZI_RANDOM_NAME:
        if (object->implItem != nullptr && modQ(object->implItem)) {
            *static_cast<const char**>(out) = "Elliptic Curve Random With Modulus";
            return 0;
        }
        return zi_cr_random_common_get(object, id, out);
    default: return zi_cr_random_common_get(object, id, out);
    }
}

// An object whose entropy the caller supplies takes no seed: the generator would mix the
// caller's bytes into a state the caller already knows.
[[nodiscard]] int ecSeed(Z_CR* object, const std::uint8_t* data, std::uint32_t length) {
    ZI_RANDOM_STATE* s = zi_random_state_of(object);
    // Both the parameters and the entropy-choice setting can bring the object into this state, so
    // the test is made on each call and not at attach.
    if (s != nullptr && s->ecParams.entropyChoice == ZI_RANDOM_ENTROPY_FIXED) return Z_ERR_FAILED;
    return zi_cr_random_seed(object, data, length);
}

}  // namespace

const ZI_CR_RANDOM_IMPL zi_ec_random_object = {
    {{1, Z_CR_KIND_RANDOM}, ecAttach, zi_cr_random_detach, nullptr, ecGetInfo, ecSetInfo},
    ecSeed,
    zi_cr_random_generate,
};
