// The run of the certificate checks in their fixed order, and the certificate side of what the
// checks share.

#include "cert_chk.h"
#include "cert_chk_internal.h"
#include "cert_conform.h"

#include "cert/cert_internal.h"
#include "cert/cert_methods.h"
#include "z_err.h"

#include <iterator>

namespace zi_chk {

// Supplies what the individual checks stand on and starts them in a fixed order. certFindings ties
// a check's findings to its certificate and function code, and CertExtension asks the certificate
// for one extension, using the context and memory that certContext obtains. zi_cert_chk_run then
// hands the table of checks to zi_cert_conformance_run, which refuses an unusable certificate
// before the first of them starts.
Findings certFindings(Z_CERT* certificate, std::uint32_t function) {
    return Findings(certificate, zi_cert_put_error, kCertLibrary, kCertSource, function);
}

int certContext(Z_CERT* certificate, Z_LIB_CTX** lib, Z_MEM** mem) {
    Z_CERT_CTX* ctx = nullptr;
    int rc = Z_CERT_get_info(certificate, Z_CERT_INFO_CTX, &ctx);
    // The library context hangs off the certificate's own context, so that one has to be fetched
    // first.
    if (rc == 0) rc = Z_CERT_get_info(ctx, Z_CERT_CTX_INFO_LIB_CTX, lib);
    if (rc == 0) rc = Z_CERT_get_info(certificate, Z_CERT_INFO_MEM, mem);
    return rc;
}

int certCaFlag(Z_CERT* certificate, std::int32_t* flag) {
    *flag = 0;
    return Z_CERT_is_ca(certificate, flag);
}

// Must succeed before get() is used, because make() prepares the extension object that the
// certificate is asked to fill.
int CertExtension::start() {
    Z_LIB_CTX* lib = nullptr;
    const int rc = certContext(certificate_, &lib, &mem_);
    return rc != 0 ? rc : make(lib, mem_);
}

int CertExtension::readByOid(const std::uint8_t* oid, std::uint32_t length) {
    int rc = start();
    // The OID has to be set before the query, since it is what selects the extension.
    if (rc == 0) rc = setOid(oid, length);
    if (rc == 0) rc = Z_CERT_get_info(certificate_, Z_CERT_INFO_EXTENSION, get());
    return rc == 0 ? load() : rc;
}

int CertExtension::readById(std::int32_t id) {
    int rc = start();
    if (rc == 0) rc = Z_CERT_get_info(certificate_, id, get());
    return rc == 0 ? load() : rc;
}

}  // namespace zi_chk

namespace {

// The order of this table is the order in which the checks run.
constexpr ZiCertCheckFn kRunOrder[] = {
    zi_cert_chk_signature_algorithm_match, zi_cert_chk_serial_number_length,   zi_cert_chk_issuer_not_empty,
    zi_cert_chk_not_before_encoding,       zi_cert_chk_not_after_encoding,     zi_cert_chk_inhibit_any_policy,
    zi_cert_chk_authority_key_identifier,  zi_cert_chk_subject_key_identifier, zi_cert_chk_key_usage,
    zi_cert_chk_certificate_policies,      zi_cert_chk_subject_alt_name,       zi_cert_chk_subject_directory_attributes,
    zi_cert_chk_basic_constraints,         zi_cert_chk_name_constraints,       zi_cert_chk_policy_constraints,
    zi_cert_chk_crl_distribution_points,   zi_cert_chk_authority_info_access,  zi_cert_chk_freshest_crl,
};

}  // namespace

int zi_cert_chk_run(Z_CERT* certificate) {
    return zi_cert_conformance_run(certificate, kRunOrder, std::size(kRunOrder));
}
