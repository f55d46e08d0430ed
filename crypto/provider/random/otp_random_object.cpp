// RANDOM_OTP (100009): a random crypto object over the one-time pad, a continuous-test layer
// and a lock layer. It hands out the bytes seeded into it once each; with pad mode off it
// draws from another random object given to it (setting 49014).

#include "base/lock.h"
#include "base/mem.h"
#include "base/status.h"
#include "z_cr.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/rand/rand_ctx.h"
#include "provider/ops/op_common.h"
#include "provider/random/random_glue.h"

namespace {

// Both bounds are inclusive: ZI_OTP_SET_BLOCK accepts 20 and 64 and refuses 19 and 65.
constexpr std::int32_t kMinBlock = 20;
constexpr std::int32_t kMaxBlock = 64;

// The state owns everything it points to, and release gives it all back. inner and bridge change
// only as a pair, because the bridge's callback record holds a bare pointer to inner.
struct OtpObjectState {
    Z_RAND_CTX* top;     // lock layer over the continuous test over the pad
    Z_CR* inner;         // the random object drawn from with pad mode off (one reference)
    Z_RAND_CTX* bridge;  // the inner object as a context
    // Stays 0 from the zeroed allocation until ZI_OTP_SET_BLOCK stores a length; reading the
    // setting returns this copy without asking the stack.
    std::int32_t blockLength;
    Z_LOCK* lock;
};

OtpObjectState* stateOf(Z_CR* object) { return static_cast<OtpObjectState*>(object->implState); }

// Settings enter at the stack top, as seed and generate do, even when they concern a lower layer.
// The kernel status is mapped to a library code here, so callers can return the result as it is.
[[nodiscard]] int chainSet(OtpObjectState* s, std::int32_t id, std::int32_t argument, void* value) {
    return zi_err_map_status(zi_rand_ctx_set_info(s->top, id, argument, value));
}

[[nodiscard]] int chainGet(OtpObjectState* s, std::int32_t id, std::int32_t argument, std::uint32_t* value) {
    return zi_err_map_status(zi_rand_ctx_get_info(s->top, id, argument, value));
}

// Makes a context for the method and puts it above the current top. The first call links to a null
// top, so that layer becomes the bottom.
[[nodiscard]] int pushLayer(Z_CR* object, OtpObjectState* s, const Z_RAND_METHOD* method) {
    Z_RAND_CTX* made = nullptr;
    ZiStatus rc = zi_rand_ctx_new(&made, method, object->mem);
    if (rc != ZI_ST_OK) return zi_err_map_status(rc);
    // Until the link succeeds the new context belongs to this function alone, so it is freed here
    // and s->top still names the old stack.
    if (ZiStatus linked = zi_rand_ctx_set_next(made, s->top)) {
        zi_release_done(zi_rand_ctx_free(made));
        return zi_err_map_status(linked);
    }
    s->top = made;
    return 0;
}

void release(Z_CR* object, OtpObjectState* s) {
    // The order matters: the stack goes first because its pad layer may hold the bridge, the
    // bridge goes before the inner object it points to, and the lock goes once no layer can use
    // it.
    zi_rand_ctx_free_stack(s->top);
    zi_release_done(zi_rand_ctx_free(s->bridge));
    Z_CR_free(s->inner);
    zi_lock_release(s->lock);
    zi_mem_free(object->mem, s);
}

[[nodiscard]] int otpAttach(Z_CR* object, const Z_RES_ITEM*) {
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(object->mem, sizeof(OtpObjectState), &block);
    if (rc != 0) return rc;
    auto* s = static_cast<OtpObjectState*>(block);
    // The push order fixes the layering: pad at the bottom, continuous test over it, lock on top.
    // Each step runs only if the one before succeeded.
    rc = pushLayer(object, s, zi_rand_otp_method());
    if (rc == 0) rc = pushLayer(object, s, zi_rand_ctest_method());
    if (rc == 0) rc = pushLayer(object, s, zi_rand_lock_method());
    // The lock of the object's synchronisation set serialises every call into the stack.
    if (rc == 0 && object->sync != nullptr && zi_lockset_new_lock(object->sync, object->mem, &s->lock) == 0 &&
        s->lock != nullptr) {
        ZI_RAND_LOCK_RECORD record = {object->mem, zi_rand_provider_lock, 0, s->lock};
        rc = chainSet(s, ZI_RAND_SET_LOCK, 1, &record);
    }
    // After a partial build the fields not yet reached are still null from the zeroed block, so
    // the same release serves every failure.
    if (rc != 0) {
        release(object, s);
        return rc;
    }
    // Published only once the stack is complete; a failed attach has already released the state,
    // and a later detach must not find it again.
    object->implState = s;
    return 0;
}

[[nodiscard]] int otpDetach(Z_CR* object) {
    if (OtpObjectState* s = stateOf(object)) release(object, s);
    object->implState = nullptr;
    return 0;
}

[[nodiscard]] int otpSeed(Z_CR* object, const std::uint8_t* data, std::uint32_t length) {
    return zi_err_map_status(zi_rand_ctx_seed(stateOf(object)->top, data, length));
}

[[nodiscard]] int otpGenerate(Z_CR* object, std::uint32_t length, std::int32_t, std::uint8_t* buffer,
                              std::uint32_t* written) {
    std::uint32_t got = 0;
    ZiStatus rc = zi_rand_ctx_generate(stateOf(object)->top, buffer, &got, length);
    // The count is reported on failure too, so a caller can see how many bytes came out before the
    // error.
    if (written != nullptr) *written = got;
    return zi_err_map_status(rc);
}

[[nodiscard]] int otpGetInfo(Z_CR* object, std::int32_t id, void* out) {
    OtpObjectState* s = stateOf(object);
    if (out == nullptr) return Z_ERR_NULL_ARG;
    std::uint32_t answer = 0;
    switch (id) {
    case ZI_OTP_INFO_TOTAL: {
        int rc = chainGet(s, ZI_RAND_SET_OTP, ZI_RAND_OTP_TOTAL, &answer);
        if (rc == 0) *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(answer);
        return rc;
    }
    case ZI_OTP_SET_TEST: {
        int rc = chainGet(s, ZI_RAND_INFO_TEST_ON, 0, &answer);
        if (rc != 0) return rc;
        // Two answers fold into one mode: test off gives 0, on without a recorded failure gives 1,
        // on with one gives 2. The failure is not asked for while the test is off.
        std::int32_t mode = 0;
        if (answer != 0) {
            std::uint32_t failed = 0;
            rc = chainGet(s, ZI_RAND_INFO_TEST_FAILED, 1, &failed);
            if (rc != 0) return rc;
            mode = failed == 0 ? 1 : 2;
        }
        *static_cast<std::int32_t*>(out) = mode;
        return 0;
    }
    case ZI_OTP_SET_BLOCK: *static_cast<std::int32_t*>(out) = s->blockLength; return 0;
    case ZI_OTP_SET_CALLBACK: return Z_ERR_NOT_SUPPORTED;
    case ZI_RANDOM_INFO_NAME: {
        const char* name = nullptr;
        // Called directly because the answer is a string pointer, while chainGet takes a 32-bit
        // number.
        int rc = zi_err_map_status(zi_rand_ctx_get_info(s->top, ZI_RAND_INFO_NAME, 0, &name));
        if (rc == 0) *static_cast<const char**>(out) = name;
        return rc;
    }
    // The context is lent, not given: it lives as long as this object's stack. zi_cr_random_bridge
    // uses it in place of making a callback context.
    case ZI_RANDOM_INFO_TOP: *static_cast<Z_RAND_CTX**>(out) = s->top; return 0;
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// A random object as the pad's fallback: wrapped in a bridge context, which replaces the one
// before it.
[[nodiscard]] int setFallback(Z_CR* object, OtpObjectState* s, Z_CR* inner) {
    if (inner == nullptr) return Z_ERR_NULL_ARG;
    Z_RAND_CTX* bridge = s->bridge;
    // Giving the same object again takes no second reference and makes no second bridge; the pad
    // is just handed the existing bridge once more.
    if (inner != s->inner) {
        // The reference is taken before the bridge is made, since the bridge keeps the pointer
        // without counting it.
        int rc = inner->method->control(inner, Z_CR_CTRL_REFERENCE, 0, nullptr);
        if (rc != 0) return rc;
        bridge = nullptr;
        rc = zi_cr_random_bridge_new(inner, object->mem, &bridge);
        if (rc != 0) {
            Z_CR_free(inner);
            return rc;
        }
    }
    // The pad is switched to the new bridge before the old one is freed, so it never points at a
    // freed context.
    int rc = chainSet(s, ZI_RAND_SET_OTP, ZI_RAND_OTP_FALLBACK, bridge);
    if (rc != 0 || bridge == s->bridge) return rc;
    zi_release_done(zi_rand_ctx_free(s->bridge));
    Z_CR_free(s->inner);
    s->bridge = bridge;
    s->inner = inner;
    return 0;
}

[[nodiscard]] int otpSetInfo(Z_CR* object, std::int32_t id, void* value) {
    OtpObjectState* s = stateOf(object);
    std::int32_t n = 0;
    switch (id) {
    case ZI_OTP_SET_BLOCK:
        if (int rc = zi_op_read_int(value, &n)) return rc;
        if (n < kMinBlock || n > kMaxBlock) return Z_ERR_FAILED;
        s->blockLength = n;
        return chainSet(s, ZI_RAND_SET_BLOCK_LENGTH, n, nullptr);
    case ZI_OTP_SET_TEST:
        if (int rc = zi_op_read_int(value, &n)) return rc;
        // 0 and 1 switch the test, while 2 marks it as failed instead. otpGetInfo reports that
        // mark as 2 only while the test is on.
        if (n == 0 || n == 1) return chainSet(s, ZI_RAND_SET_TEST, n, nullptr);
        if (n == 2) {
            std::uint32_t failed = 1;
            return chainSet(s, ZI_RAND_SET_TEST_FAILED, 1, &failed);
        }
        return Z_ERR_BAD_VALUE;
    case ZI_OTP_SET_CLEAR: return chainSet(s, ZI_RAND_SET_OTP, ZI_RAND_OTP_CLEAR, nullptr);
    case ZI_OTP_SET_PAD:
        if (int rc = zi_op_read_int(value, &n)) return rc;
        // The sense is inverted: 0 or -1 turns pad mode on, 1 turns it off and lets the fallback
        // supply the bytes.
        return chainSet(s, ZI_RAND_SET_OTP, n <= 0 ? ZI_RAND_OTP_PAD_ON : ZI_RAND_OTP_PAD_OFF, nullptr);
    case ZI_OTP_SET_FALLBACK: return setFallback(object, s, static_cast<Z_CR*>(value));
    case ZI_OTP_SET_CALLBACK: return Z_ERR_NOT_SUPPORTED;
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

}  // namespace

const ZI_CR_RANDOM_IMPL zi_otp_random_object = {
    {{1, Z_CR_KIND_RANDOM}, otpAttach, otpDetach, nullptr, otpGetInfo, otpSetInfo},
    otpSeed,
    otpGenerate,
};
