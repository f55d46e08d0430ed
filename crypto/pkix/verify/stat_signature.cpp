// The signature module: each certificate's signature verifies with its issuer's key (the next
// entry's certificate), a self-signed trust anchor's with its own.

#include "verify_internal.h"

#include "z_err.h"
#include "z_pkey.h"

int zi_verify_stat_signature(void*, Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry, Z_CHAIN_ENTRY* next, std::int32_t) {
    if (ctx == nullptr || entry == nullptr) return Z_ERR_NULL_ARG;
    const std::uint32_t flags = entry->flags;
    const bool trusted = (flags & Z_CHAIN_TRUSTED) != 0;
    if ((trusted && (zi_verify_composite(ctx->params) & Z_VERIFY_F_CHECK_TRUSTED) == 0) ||
        (entry->done & Z_CHAIN_DONE_SIGNATURE) != 0) {
        return 0;
    }
    Z_CERT* signer = nullptr;
    if (next != nullptr) {
        signer = next->certificate;
    } else if ((flags & Z_CHAIN_SELF_SIGNED) == 0) {
        // Nothing above it to verify with: only a trust anchor may stand here.
        return trusted ? 0 : zi_chain_entry_set_state(entry, Z_VERIFY_BAD_SIGNATURE);
    } else if (!trusted) {
        return zi_chain_entry_set_state(entry, Z_VERIFY_UNTRUSTED_ROOT);
    } else {
        signer = entry->certificate;
    }
    Z_PKEY* key = nullptr;
    int rc = Z_CERT_get_public_key(signer, entry->mem, 0, &key);
    if (rc != 0) return rc;
    std::int32_t valid = 0;
    rc = Z_CERT_verify_signature(entry->certificate, key, &valid);
    static_cast<void>(Z_PKEY_free(key));
    entry->done |= Z_CHAIN_DONE_SIGNATURE;
    if (rc != 0 || valid != 1) {
        const int set = zi_chain_entry_set_state(entry, Z_VERIFY_BAD_SIGNATURE);
        return rc != 0 ? rc : set;
    }
    entry->flags |= Z_CHAIN_SIGNATURE_OK;
    return 0;
}
