// The extensions module: every certificate above the target is a CA (basic constraints with cA
// true, and keyCertSign where it has a key-usage extension), whatever the option words say, and
// the chain below it stays within its path length.

#include "verify_internal.h"

#include "cert/cert_methods.h"
#include "cert/cert_queries.h"
#include "cert/extensions/cert_ext.h"
#include "z_err.h"

namespace {

constexpr const char* kSource = "common/verify/stat_ext";
constexpr std::uint32_t kLibrary = 35;
constexpr std::uint32_t kFunction = 130;
constexpr std::uint32_t kNotCa = 144;
constexpr std::uint32_t kNoKeyCertSign = 118;
constexpr std::int32_t kKeyCertSign = 0x4;

[[nodiscard]] int refuse(Z_CHAIN_ENTRY* entry, std::uint32_t reason, std::int32_t line) {
    static_cast<void>(zi_cert_put_error(entry->certificate, kLibrary, kFunction, reason, kSource, line));
    return zi_chain_entry_set_state(entry, Z_VERIFY_BAD_EXTENSION);
}

}  // namespace

int zi_verify_stat_ext(void*, Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry, Z_CHAIN_ENTRY*, std::int32_t depth) {
    if (ctx == nullptr || entry == nullptr || entry->certificate == nullptr) return Z_ERR_NULL_ARG;
    Z_CERT* certificate = entry->certificate;
    ZEL::UniquePtr<Z_EXT> scratch;
    int rc = Z_EXT_new(ctx->params->lib, entry->mem, 0, scratch.out());
    if (rc != 0) return rc;
    rc = Z_CERT_get_info(certificate, ZI_EXT_BASIC_CONSTRAINTS, scratch.get());
    if (rc == Z_ERR_NOT_FOUND) {
        // Without basic constraints a certificate cannot be an issuer.
        return depth == 0 ? 0 : refuse(entry, kNotCa, __LINE__);
    }
    if (rc != 0) return rc;
    std::int32_t ca = 0;
    if (Z_EXT_get_info(scratch.get(), ZI_EXT_INFO_CA, &ca) != 0) {
        ca = 0;
        if (depth == 0) return refuse(entry, kNotCa, __LINE__);
    }
    std::int32_t pathLength = -1;
    rc = Z_EXT_get_info(scratch.get(), ZI_EXT_INFO_PATH_LENGTH, &pathLength);
    if (rc == Z_ERR_NOT_AVAILABLE) {
        pathLength = -1;
    } else if (rc != 0) {
        return rc;
    }
    const bool keyCertSign =
        Z_CERT_has_extension(certificate, ZI_EXT_KEY_USAGE) == 0 || Z_CERT_has_key_usage(certificate, kKeyCertSign) == 1;
    if (depth == 0) return 0;
    if (ca == 0) return refuse(entry, kNotCa, __LINE__);
    if (!keyCertSign) return refuse(entry, kNoKeyCertSign, __LINE__);
    if (pathLength >= 0 && entry->counter - 1 > pathLength) return zi_chain_entry_set_state(entry, Z_VERIFY_TOO_LONG);
    return 0;
}
