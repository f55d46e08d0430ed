// Fuzz target: the first byte picks an extension the checks read and whether it is critical,
// the rest is its value, added to a decoded certificate that every check then judges; the whole
// input is also decoded as a revocation list and put through its checks. No check may read
// outside the value or answer anything but 0, 10022 or a code of its own.

#include "cert/fuzz/CertFuzzContext.h"

#include "cert/cert_internal.h"
#include "cert/extensions/cert_ext.h"
#include "pkix/conform/cert_chk.h"
#include "pkix/conform/crl_chk.h"
#include "z_crl.h"
#include "z_err.h"

#include <cstdint>
#include <iterator>
#include <vector>

namespace {

using zel::fuzz::Seed;
using Bytes = std::vector<std::uint8_t>;

// OID content of the extensions the checks walk or read.
const Bytes kOids[] = {
    {0x55, 0x1D, 0x20},
    {0x55, 0x1D, 0x1E},
    {0x55, 0x1D, 0x1F},
    {0x55, 0x1D, 0x2E},
    {0x55, 0x1D, 0x23},
    {0x55, 0x1D, 0x24},
    {0x55, 0x1D, 0x13},
    {0x55, 0x1D, 0x0F},
    {0x55, 0x1D, 0x11},
    {0x55, 0x1D, 0x0E},
    {0x55, 0x1D, 0x36},
    {0x55, 0x1D, 0x09},
    {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x01, 0x01},
};

// The first byte of each seed follows the input layout: the low bit is the critical flag and the
// bits above it the index into kOids. 0x03 gives index 1, critical; 0x02 the same extension, not
// critical; 0x01 and 0x00 give index 0.
std::vector<Seed> seeds() {
    return {zel::fuzz::hexSeed("0230133011060355040a0c0a5a656c20746573747330093007300506032a0304"),
            zel::fuzz::hexSeed("02301030060604551d1f00300630040a0080"), zel::fuzz::hexSeed("033000"),
            zel::fuzz::hexSeed("0130083006a0048002000a"),
            zel::fuzz::hexSeed("003011300f06032a0304300830060604551d2000")};
}

// Decoded anew for each input, because the caller adds an extension to the certificate and so
// changes it. The caller owns the result and frees it.
Z_CERT* seedCertificate() {
    const Bytes der = zel::fuzz::hexSeed(kZelFuzzCertificateHex);
    Z_CERT* cert = nullptr;
    std::uint32_t used = 0;
    if (Z_CERT_from_binary(zelFuzzCertContext(), 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(der.size()),
                           der.data(), &used, &cert) != 0) {
        zel::fuzz::fail("the seed certificate does not decode");
    }
    return cert;
}

// Both codes mean the check got no usable object, which cannot be the input's doing here, since
// the object was decoded first. Findings and the codes of failed reads pass, as hostile values are
// expected to cause them.
void judge(int rc) {
    if (rc == Z_ERR_NULL_ARG || rc == Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED) zel::fuzz::fail("a check refused its object");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

// An empty input has no selector byte, so it skips the certificate half and goes only to the
// revocation-list decoder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input(data, data + size);
    if (!input.empty()) {
        // The shift drops the critical flag and the modulo keeps the index inside the 13 rows:
        // 0x1B gives 27 >> 1 = 13, which wraps to row 0, with the critical bit set.
        const Bytes& oid = kOids[(input[0] >> 1) % std::size(kOids)];
        Bytes value(input.begin() + 1, input.end());
        Z_CERT* cert = seedCertificate();
        Z_LIB_CTX* lib = nullptr;
        Z_EXT* extension = nullptr;
        if (Z_CERT_get_info(zelFuzzCertContext(), Z_CERT_CTX_INFO_LIB_CTX, &lib) != 0 ||
            Z_EXT_new(lib, nullptr, 0, &extension) != 0) {
            zel::fuzz::fail("no extension object");
        }
        // Z_DATA takes a pointer to non-const bytes, hence the cast; the table row is const, so
        // nothing may write through it.
        Z_DATA oidBytes{static_cast<std::uint32_t>(oid.size()), const_cast<std::uint8_t*>(oid.data())};
        Z_DATA valueBytes{static_cast<std::uint32_t>(value.size()), value.data()};
        std::int32_t critical = input[0] & 1;
        if (Z_EXT_set_info(extension, ZI_EXT_INFO_OID, &oidBytes) != 0 ||
            Z_EXT_set_info(extension, ZI_EXT_INFO_VALUE, &valueBytes) != 0 ||
            Z_EXT_set_info(extension, ZI_EXT_INFO_CRITICAL, &critical) != 0 ||
            Z_CERT_set_info(cert, Z_CERT_INFO_EXTENSION_AT, extension) != 0) {
            zel::fuzz::fail("the extension is not added");
        }
        // Released before the checks run, so they reach the extension through the certificate
        // alone.
        static_cast<void>(Z_EXT_free(extension));
        using Check = int (*)(Z_CERT*);
        // Called one by one rather than through the run, which stops at a hard error and would
        // leave the later checks untried. They share one certificate, and the loop does not clear
        // its findings in between.
        for (Check check :
             {zi_cert_chk_inhibit_any_policy, zi_cert_chk_authority_key_identifier, zi_cert_chk_subject_key_identifier,
              zi_cert_chk_key_usage, zi_cert_chk_certificate_policies, zi_cert_chk_subject_alt_name,
              zi_cert_chk_subject_directory_attributes, zi_cert_chk_basic_constraints, zi_cert_chk_name_constraints,
              zi_cert_chk_policy_constraints, zi_cert_chk_crl_distribution_points, zi_cert_chk_authority_info_access,
              zi_cert_chk_freshest_crl}) {
            judge(check(cert));
        }
        static_cast<void>(Z_CERT_free(cert));
    }
    Z_LIB_CTX* lib = nullptr;
    static_cast<void>(Z_CERT_get_info(zelFuzzCertContext(), Z_CERT_CTX_INFO_LIB_CTX, &lib));
    Z_CRL* crl = nullptr;
    std::uint32_t used = 0;
    // The selector byte is part of this input too. A DER list begins with 0x30, so for such an
    // input the half above used row 24 % 13 = 11, not critical. An input that does not decode is
    // no failure.
    if (zi_crl_from_der(lib, nullptr, 0, static_cast<std::uint32_t>(input.size()), input.data(), &used, &crl) == 0) {
        // The run covers the ten single checks but not the version and critical-extension checks,
        // so those two are called on their own.
        for (auto check : {zi_crl_chk_version, zi_crl_chk_critical_extensions, zi_crl_chk_run}) judge(check(crl));
        static_cast<void>(Z_CRL_free(crl));
    }
    return 0;
}
