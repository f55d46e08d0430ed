// The searches path validation starts: certificates by subject name, the revocation list a
// certificate's subject issued, and the trust flags of the current answer.

#include "store_internal.h"

#include "cert/cert_store_glue.h"
#include "z_err.h"

int zi_cert_store_search_by_subject(Z_CERT_STORE_SEARCH* search, Z_CERT_NAME* name, std::int32_t categoryMask) {
    if (search == nullptr || name == nullptr) return Z_ERR_NULL_ARG;
    const Z_CERT_STORE_KEY key{categoryMask, name, nullptr, 0, 0};
    return zi_cert_store_search_find(search, Z_STORE_BY_SUBJECT, &key);
}

int zi_cert_store_search_crl_by_issuer(Z_CERT_STORE_SEARCH* search, Z_CERT* certificate, std::int32_t categoryMask) {
    if (search == nullptr || certificate == nullptr) return Z_ERR_NULL_ARG;
    Z_CERT_NAME* subject = nullptr;
    int rc = Z_CERT_get_subject_name(certificate, nullptr, 0, &subject);
    if (rc != 0) return rc;
    rc = zi_cert_store_find_issuer_serial(search, subject, categoryMask);
    // The criterion points at the name, which goes now: the search keeps its first answer and
    // ends, so that a find next cannot compare with a freed name.
    static_cast<void>(zi_cert_store_search_end(search));
    static_cast<void>(Z_CERT_free(subject));
    return rc;
}

int zi_cert_store_search_get_trust(Z_CERT_STORE_SEARCH* search, std::int32_t* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    return zi_cert_store_search_get(search, Z_SEARCH_INFO_TRUST, out);
}
