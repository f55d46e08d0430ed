// The validation run: walks the built chain from the target upwards, applying the conformance
// step and the per-certificate functions of the selected modules to each entry, then the
// per-chain functions to the walked entries.

#include "verify_internal.h"

#include "lookup/lib_ctx_internal.h"
#include "pkix/conform/cert_conform.h"
#include "z_err.h"
#include "z_lib_ctx.h"

namespace {

// The walked entries (not owned), freed on every path.
const Zi_VERIFY_MODULE* moduleAt(const Z_VERIFY_PARAMS* params, std::int32_t i) {
    return static_cast<const Zi_VERIFY_MODULE*>(params->modules->data[i]);
}

// Takes the hook from the library context's resources. A missing resource or a source without a
// getter gives status 0 and a null *hook, so the walk goes on without one; other lookup errors are
// returned and end the run.
[[nodiscard]] int optionalHook(Z_LIB_CTX* lib, ZI_VERIFY_HOOK_FN* hook) {
    *hook = nullptr;
    const ZI_VERIFY_HOOK_SOURCE* source = nullptr;
    const int rc = zi_lib_ctx_get_resource_data(lib, ZI_RES_VERIFY, ZI_RES_VERIFY_ENTRY_HOOK, 0, nullptr, &source);
    if (rc == Z_ERR_NOT_FOUND) return 0;
    if (rc != 0) return rc;
    if (source == nullptr || source->get == nullptr) return 0;
    return source->get(0, hook);
}

// The modules of one entry. *failed tells whether the entry failed; the result is a status.
[[nodiscard]] int entryModules(Z_VERIFY_PARAMS* params, Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry, Z_CHAIN_ENTRY* next,
                               std::int32_t depth, std::uint32_t flags, bool* failed) {
    *failed = false;
    for (std::int32_t m = 0; m < params->modules->count; ++m) {
        const Zi_VERIFY_MODULE* module = moduleAt(params, m);
        if ((module->bits & flags) == 0 || module->perCertificate == nullptr) continue;
        // Taken before the module runs, so that the forgiving branch can tell a reason set by this
        // step from one that was already there.
        const std::int32_t reasonBefore = ctx->reason;
        int rc = module->perCertificate(module->userData, ctx, entry, next, depth);
        std::int32_t state = 0;
        if (rc != 0) {
            // A module that stops the run may have marked the entry: the outcome keeps that
            // mark, so a status failure never reads as a valid chain.
            static_cast<void>(zi_verify_entry_state_check(params, ctx, entry, depth, &state));
            return rc;
        }
        rc = zi_verify_entry_state_check(params, ctx, entry, depth, &state);
        if (rc != 0) return rc;
        if (state == 0) continue;
        // Without the strict flag this state does not stop the entry's modules. Unlike the
        // forgiven state below, the reason that the state check recorded is left in ctx.
        if (state == Z_VERIFY_ALGORITHMS && (flags & Z_VERIFY_F_STRICT_ALGORITHMS) == 0) continue;
        if (state == Z_VERIFY_FORGIVABLE && (flags & Z_VERIFY_F_FORGIVE_22) != 0) {
            // Only the forgiven state is taken back: a failure recorded before this step (an
            // earlier entry's, with 0x40) stays the outcome.
            if (reasonBefore == 0 && ctx->reason == Z_VERIFY_FORGIVABLE) ctx->reason = 0;
            continue;
        }
        *failed = true;
        return 0;
    }
    return 0;
}

// walked may be shorter than the chain, since the walk can end at a trusted entry or at maxLength.
// The first non-zero status ends the pass.
[[nodiscard]] int perChain(Z_VERIFY_PARAMS* params, Z_VERIFY_CTX* ctx, Z_STACK* walked, std::uint32_t flags) {
    for (std::int32_t m = 0; m < params->modules->count; ++m) {
        const Zi_VERIFY_MODULE* module = moduleAt(params, m);
        if ((module->bits & flags) == 0 || module->perChain == nullptr) continue;
        const int rc = module->perChain(module->userData, ctx, walked);
        if (rc != 0) return rc;
    }
    return 0;
}

[[nodiscard]] int walk(Z_VERIFY_CTX* ctx, Z_VERIFY_PARAMS* params, std::uint32_t flags, Z_STACK* walked) {
    ZI_VERIFY_HOOK_FN hook = nullptr;
    int rc = optionalHook(params->lib, &hook);
    if (rc != 0) return rc;
    const bool keepGoing = (flags & Z_VERIFY_F_KEEP_GOING) != 0;
    std::int32_t count = 0;
    rc = zi_verify_ctx_get_entry_count(ctx, &count);
    if (rc != 0) return rc;
    // Caps the visited entries and not the look-ahead: with count 5 and maxLength 3, entries 0 to
    // 2 are visited, and entry 2 still gets entry 3 as next.
    const std::int32_t n = count < params->maxLength ? count : params->maxLength;
    bool skipChainPass = false;
    for (std::int32_t i = 0; i < n; ++i) {
        Z_CHAIN_ENTRY* entry = nullptr;
        rc = zi_verify_ctx_get_chain_cert(ctx, i, &entry);
        if (rc != 0) return rc;
        // Pushed before the trust test, so a trusted entry that ends the walk is still in the list
        // given to the per-chain functions.
        if (zi_stack_push(walked, entry) <= 0) return Z_ERR_ALLOC_FAILURE;
        std::uint32_t entryFlags = 0;
        rc = zi_chain_entry_get_flags(entry, &entryFlags);
        if (rc != 0) return rc;
        // A trusted entry gets no checks of its own unless the run keeps going. skipChainPass
        // stays false, so the per-chain pass follows.
        if ((entryFlags & Z_CHAIN_TRUSTED) != 0 && !keepGoing) break;
        Z_CHAIN_ENTRY* next = nullptr;
        if (i + 1 < count) {
            rc = zi_verify_ctx_get_chain_cert(ctx, i + 1, &next);
            if (rc != 0) return rc;
        }
        if ((flags & Z_VERIFY_F_CERT_CHECKS) != 0) {
            rc = zi_verify_run_cert_checks(ctx, entry);
            if (rc != 0) return rc;
            std::int32_t state = 0;
            rc = zi_verify_entry_state_check(params, ctx, entry, i, &state);
            if (rc != 0) return rc;
            // A conformance failure skips the modules, the hook and the later callback step for
            // this entry. Stopping here leaves skipChainPass false, so the per-chain pass still
            // runs, unlike after a module failure.
            if (state != 0) {
                if (keepGoing) continue;
                break;
            }
        }
        bool failed = false;
        rc = entryModules(params, ctx, entry, next, i, flags, &failed);
        if (rc != 0) return rc;
        if (failed) {
            if (keepGoing) continue;
            skipChainPass = true;
            break;
        }
        if (hook != nullptr) {
            rc = hook(ctx, entry, i);
            if (rc != 0) return rc;
        }
        // Entries that reach this point are shown to the callback even when their state is 0, so
        // it can still reject one by setting a state, which is then recorded as the reason if none
        // came earlier.
        if (params->entryCallback.function != nullptr) {
            rc = params->entryCallback.function(entry, i, params->entryCallback.argument);
            if (rc != 0) return rc;
            std::int32_t state = 0;
            rc = zi_chain_entry_get_state(entry, &state);
            if (rc != 0) return rc;
            if (state != 0 && ctx->reason == 0) {
                rc = zi_verify_ctx_set_error(ctx, state, i);
                if (rc != 0) return rc;
            }
            if (state != 0 && !keepGoing) {
                skipChainPass = true;
                break;
            }
        }
    }
    return skipChainPass ? 0 : perChain(params, ctx, walked, flags);
}

}  // namespace

// Turns an entry's failing state into the run's outcome. The callback sees the entry first and may
// change or clear the state, so it is read again afterwards; the first reason recorded in ctx is
// kept, and later failures do not replace it.
int zi_verify_entry_state_check(Z_VERIFY_PARAMS* params, Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry, std::int32_t depth,
                                std::int32_t* state) {
    if (params == nullptr || ctx == nullptr || entry == nullptr || state == nullptr) return Z_ERR_NULL_ARG;
    int rc = zi_chain_entry_get_state(entry, state);
    if (rc != 0 || *state == 0) return rc;
    if (params->entryCallback.function != nullptr) {
        rc = params->entryCallback.function(entry, depth, params->entryCallback.argument);
        if (rc != 0) return rc;
        rc = zi_chain_entry_get_state(entry, state);
        if (rc != 0) return rc;
    }
    if (*state != 0 && ctx->reason == 0) return zi_verify_ctx_set_error(ctx, *state, depth);
    return 0;
}

// A certificate that fails the conformance check is reported through the entry's state, with the
// status of setting it; a non-zero status otherwise means the check could not be made.
int zi_verify_run_cert_checks(Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry) {
    if (ctx == nullptr || entry == nullptr) return Z_ERR_NULL_ARG;
    Z_VERIFY_PARAMS* params = nullptr;
    std::uint32_t flags = 0;
    Z_CERT* certificate = nullptr;
    int rc = zi_verify_ctx_get_params(ctx, &params);
    if (rc == 0) rc = zi_verify_params_get_flags(params, &flags);
    if (rc == 0) rc = zi_chain_entry_get_info(entry, Z_CHAIN_INFO_CERT, &certificate);
    if (rc == 0 && certificate == nullptr) rc = Z_ERR_NULL_ARG;
    if (rc != 0) {
        // The state marks the entry as not decided; the result of setting it is dropped so that
        // the first error is the one returned.
        static_cast<void>(zi_chain_entry_set_state(entry, Z_VERIFY_UNDETERMINED));
        return rc;
    }
    if (zi_cert_check_by_flags(certificate, static_cast<std::int32_t>(flags & Z_VERIFY_F_CERT_CHECKS)) != 0) {
        return zi_chain_entry_set_state(entry, Z_VERIFY_BAD_EXTENSION);
    }
    entry->flags |= Z_CHAIN_CONFORMANT;
    return zi_chain_entry_set_state(entry, Z_VERIFY_OK);
}

// A run callback replaces the whole built-in walk. Without one, the walk runs only if ctx holds no
// reason yet, and the verdict is then read from ctx for both ways.
int zi_verify_run(Z_VERIFY_CTX* ctx, std::int32_t* valid) {
    if (ctx == nullptr || valid == nullptr) return Z_ERR_NULL_ARG;
    Z_VERIFY_PARAMS* params = ctx->params;
    int rc = 0;
    if (params->callback.function != nullptr) {
        rc = params->callback.function(ctx, params->callback.argument);
    } else if (ctx->reason == 0) {
        const std::uint32_t flags = zi_verify_composite(params);
        if (flags != 0) {
            const ZEL::UniquePtr<Z_STACK> walked(zi_stack_new(ctx->mem, nullptr));
            rc = walked == nullptr ? Z_ERR_ALLOC_FAILURE : walk(ctx, params, flags, walked.get());
        }
    }
    std::int32_t reason = 0;
    const int read = zi_verify_ctx_get_status(ctx, &reason);
    // A run that ended with a status stopped before checking everything it was asked to (a key
    // that could not be taken leaves no state on its entry): it never answers valid.
    *valid = rc == 0 && read == 0 && reason == 0 ? 1 : 0;
    return rc != 0 ? rc : read;
}

// Finds the runner through the library context, so ctx->params must be set. *valid is cleared
// before the lookup, so a failed lookup leaves it 0.
int zi_verify_ctx_run(Z_VERIFY_CTX* ctx, std::int32_t* valid) {
    if (ctx == nullptr || valid == nullptr) return Z_ERR_NULL_ARG;
    *valid = 0;
    const ZI_VERIFY_RUNNER* runner = nullptr;
    const int rc =
        zi_lib_ctx_get_resource_data(ctx->params->lib, ZI_RES_VERIFY, ZI_RES_VERIFY_RUN, 0, nullptr, &runner);
    if (rc != 0) return rc;
    if (runner == nullptr || runner->run == nullptr) return Z_ERR_NOT_SUPPORTED;
    return runner->run(ctx, valid);
}
