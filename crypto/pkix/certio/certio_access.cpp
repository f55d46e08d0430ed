// The location of an access method in a certificate's authority information access.

#include "z_cert_io.h"

#include "cert/extensions/cert_ext.h"
#include "z_err.h"

// Loads the certificate's authority information access into a temporary extension object and
// searches it for the given OID, with the result going to *out. The extension is created from the
// library context, reached through the certificate's context, and is freed whether or not the
// search succeeds.
int zi_cert_find_access_location(Z_CERT* certificate, const std::uint8_t* oid, std::uint32_t length,
                                 Z_ACCESS_LOCATION* out) {
    if (certificate == nullptr || oid == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Z_CERT_CTX* ctx = nullptr;
    int rc = Z_CERT_get_info(certificate, Z_CERT_INFO_CTX, &ctx);
    if (rc != 0) return rc;
    Z_LIB_CTX* lib = nullptr;
    rc = Z_CERT_get_info(ctx, Z_CERT_CTX_INFO_LIB_CTX, &lib);
    if (rc != 0) return rc;
    Z_EXT* extension = nullptr;
    rc = Z_EXT_new(lib, nullptr, 0, &extension);
    if (rc != 0) return rc;
    rc = Z_CERT_get_info(certificate, ZI_EXT_AUTHORITY_INFO_ACCESS, extension);
    if (rc == 0) rc = zi_ext_seq_find_oid(extension, ctx, oid, length, out);
    static_cast<void>(Z_EXT_free(extension));
    return rc;
}
