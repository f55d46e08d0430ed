// The searches path validation starts: certificates by subject name, the revocation list a
// certificate issued (by its subject name and its key), and the trust flags of the current
// answer.

#include "store_internal.h"

#include "cert/cert_store_glue.h"
#include "z_crl.h"
#include "z_err.h"

int zi_cert_store_search_by_subject(Z_CERT_STORE_SEARCH* search, Z_CERT_NAME* name, std::int32_t categoryMask) {
    if (search == nullptr || name == nullptr) return Z_ERR_NULL_ARG;
    const Z_CERT_STORE_KEY key{categoryMask, name, nullptr, 0, 0};
    return zi_cert_store_search_find(search, Z_STORE_BY_SUBJECT, &key);
}

namespace {

// Walks the lists of the name in search order up to the first one the certificate's key signed;
// 10008 when there is none (the walk's end, whatever stopped it), or the status of a list that
// could not be read.
[[nodiscard]] int findSignedList(Z_CERT_STORE_SEARCH* search, Z_CERT_NAME* name, Z_CERT* certificate,
                                 std::int32_t categoryMask) {
    for (int rc = zi_cert_store_find_issuer_serial(search, name, categoryMask); rc == 0;
         rc = zi_cert_store_search_find_next(search)) {
        Z_CRL* crl = nullptr;
        rc = zi_cert_store_search_get(search, Z_SEARCH_INFO_CRL, &crl);
        if (rc != 0) return rc;
        const bool yes = crl != nullptr && zi_crl_signed_by(crl, certificate);
        if (crl != nullptr) static_cast<void>(Z_CRL_free(crl));
        if (yes) return 0;
    }
    return Z_ERR_NOT_FOUND;
}

// The list search of a certificate's subject name: the first list its key signed, or (when
// `orFirst`) the first list of the name. The criterion points at the name, which goes now: the
// search keeps its answer and ends, so that a find next cannot compare with a freed name.
[[nodiscard]] int searchListOf(Z_CERT_STORE_SEARCH* search, Z_CERT* certificate, std::int32_t categoryMask,
                               bool orFirst) {
    if (search == nullptr || certificate == nullptr) return Z_ERR_NULL_ARG;
    Z_CERT_NAME* subject = nullptr;
    int rc = Z_CERT_get_subject_name(certificate, nullptr, 0, &subject);
    if (rc != 0) return rc;
    rc = findSignedList(search, subject, certificate, categoryMask);
    if (rc == Z_ERR_NOT_FOUND && orFirst) rc = zi_cert_store_find_issuer_serial(search, subject, categoryMask);
    static_cast<void>(zi_cert_store_search_end(search));
    static_cast<void>(Z_CERT_free(subject));
    return rc;
}

}  // namespace

int zi_cert_store_search_crl_by_issuer(Z_CERT_STORE_SEARCH* search, Z_CERT* certificate, std::int32_t categoryMask) {
    // A CA that rolled its key has lists of one name signed by each key, in any order: the list
    // its certificate's key signed is the answer. Without one, the first list of the name is
    // (the checks that use a list refuse it).
    return searchListOf(search, certificate, categoryMask, true);
}

int zi_cert_store_search_crl_signed_by(Z_CERT_STORE_SEARCH* search, Z_CERT* certificate, std::int32_t categoryMask) {
    return searchListOf(search, certificate, categoryMask, false);
}

int zi_cert_store_search_get_trust(Z_CERT_STORE_SEARCH* search, std::int32_t* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    return zi_cert_store_search_get(search, Z_SEARCH_INFO_TRUST, out);
}
