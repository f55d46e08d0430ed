// The validity module: the reference time lies within notBefore and notAfter (both ends
// included), as the flags ask.

#include "verify_internal.h"

#include "cert/cert_queries.h"
#include "z_err.h"
#include "z_time.h"

#include <cstring>

namespace {

// A time context and the two times of one check, freed on every path.
struct Times {
    Z_TIME_CTX* ctx = nullptr;
    Z_TIME* reference = nullptr;
    Z_TIME* field = nullptr;
    Times() = default;
    Times(const Times&) = delete;
    Times& operator=(const Times&) = delete;
    // Frees the times before the context that made them.
    ~Times() {
        Z_TIME_free(field);
        Z_TIME_free(reference);
        Z_TIME_CTX_free(ctx);
    }
    // Stops at the first failure. Whatever was created by then stays in the members and is
    // released by the destructor, so callers just return the status.
    [[nodiscard]] int make(Z_LIB_CTX* lib, Z_MEM* mem) {
        int rc = Z_TIME_CTX_new(lib, mem, &ctx);
        if (rc == 0) rc = Z_TIME_new(ctx, mem, 0, &reference);
        if (rc == 0) rc = Z_TIME_new(ctx, mem, 0, &field);
        return rc;
    }
};

}  // namespace

// Gives one clock to the validity and CRL modules: the time text of the parameters when set,
// otherwise the present time. The text must be a null-terminated GeneralizedTime string, as its
// length is taken with strlen.
int zi_verify_reference_time(Z_VERIFY_CTX* ctx, Z_TIME* time) {
    if (ctx == nullptr || time == nullptr) return Z_ERR_NULL_ARG;
    const char* text = ctx->params->time;
    if (text == nullptr) return Z_TIME_set_now(time);
    return Z_TIME_from_string(time, Z_TIME_FORM_GENERALIZED, reinterpret_cast<const std::uint8_t*>(text),
                              static_cast<std::int32_t>(std::strlen(text)));
}

int zi_verify_stat_validity(void*, Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry, Z_CHAIN_ENTRY*, std::int32_t) {
    if (ctx == nullptr || entry == nullptr) return Z_ERR_NULL_ARG;
    const std::uint32_t flags = zi_verify_composite(ctx->params);
    Times times;
    int rc = times.make(ctx->params->lib, ctx->mem);
    if (rc == 0) rc = zi_verify_reference_time(ctx, times.reference);
    if (rc != 0) return rc;
    std::int32_t order = 0;
    if ((flags & Z_VERIFY_F_NOT_BEFORE) != 0) {
        rc = Z_CERT_get_not_before(entry->certificate, times.field);
        if (rc == 0) rc = Z_TIME_compare(times.reference, times.field, &order);
        if (rc != 0) return rc;
        // A negative order means the reference lies before notBefore. Equal times give 0 and pass,
        // here and for notAfter below.
        if (order < 0) return zi_chain_entry_set_state(entry, Z_VERIFY_NOT_YET_VALID);
    }
    if ((flags & Z_VERIFY_F_NOT_AFTER) != 0) {
        rc = Z_CERT_get_not_after(entry->certificate, times.field);
        if (rc == 0) rc = Z_TIME_compare(times.reference, times.field, &order);
        if (rc != 0) return rc;
        if (order > 0) return zi_chain_entry_set_state(entry, Z_VERIFY_EXPIRED);
    }
    // Reached only when no requested bound failed or could not be read, so the early returns leave
    // the bit unset.
    entry->flags |= Z_CHAIN_VALIDITY_TESTED;
    return 0;
}
