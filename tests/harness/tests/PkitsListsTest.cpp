// The revocation list the PKITS helpers stand beside a CA certificate, checked against libcrypto's
// reading of the list and the certificate: the CAs whose list is not simply named after them (a
// sibling CA whose name extends theirs, a separate CRL-signing certificate, a self-issued
// certificate, lists named after a reason set or a distribution point), and the two-list CA.

#include "harness/OpensslOwner.h"
#include "harness/Pkits.h"
#include "harness/TempDir.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <string>

namespace zel::test {
namespace {

using Certificate = OpensslOwner<X509, X509_free>;
using RevocationList = OpensslOwner<X509_CRL, X509_CRL_free>;

struct Row {
    const char* certificate;
    const char* list;      // empty: PKITS publishes none for it
    bool issuedUnderName;  // the list's issuer name is the certificate's subject
    bool signedWithKey;    // the list's signature verifies with the certificate's key
};

const Row kRows[] = {
    {"GoodCACert.crt", "GoodCACRL.crl", true, true},
    // Not "PoliciesP2subCA2CRL.crl", nor "pathLenConstraint0subCA2CRL.crl": a sibling CA's lists.
    {"PoliciesP2subCACert.crt", "PoliciesP2subCACRL.crl", true, true},
    {"pathLenConstraint0subCACert.crt", "pathLenConstraint0subCACRL.crl", true, true},
    // The CRL-signing certificate of a CA stands in the CA's entry with the list its key signs,
    // not the list about itself at the CA's self-issued distribution point.
    {"BasicSelfIssuedCRLSigningKeyCRLCert.crt", "BasicSelfIssuedCRLSigningKeyCACRL.crl", true, true},
    {"SeparateCertificateandCRLKeysCRLSigningCert.crt", "SeparateCertificateandCRLKeysCRL.crl", true, true},
    // The certificate-signing certificate of that CA gets the same list, signed by the other key.
    {"SeparateCertificateandCRLKeysCertificateSigningCACert.crt", "SeparateCertificateandCRLKeysCRL.crl", true, false},
    {"NameOrderingCACert.crt", "NameOrderCACRL.crl", true, true},
    // A distribution point's lists below the CA: the first the directory gives.
    {"onlySomeReasonsCA3Cert.crt", "onlySomeReasonsCA3compromiseCRL.crl", true, true},
    // Two lists in the CA's entry: the first in name order, signed by the CA under another issuer
    // name.
    {"TwoCRLsCACert.crt", "TwoCRLsCABadCRL.crl", false, true},
    {"NoCRLCACert.crt", "", false, false},
};

Certificate readCertificate(const std::string& file) {
    const std::string der = readFile(pkitsRoot() / "certs" / file);
    const auto* in = reinterpret_cast<const unsigned char*>(der.data());
    return Certificate(d2i_X509(nullptr, &in, static_cast<long>(der.size())));
}

RevocationList readList(const std::filesystem::path& path) {
    const std::string der = readFile(path);
    const auto* in = reinterpret_cast<const unsigned char*>(der.data());
    return RevocationList(d2i_X509_CRL(nullptr, &in, static_cast<long>(der.size())));
}

TEST(Pkits, EachCaStandsBesideTheListItPublishes) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.certificate);
        const std::filesystem::path path = pkitsCrlFileFor(row.certificate);
        EXPECT_EQ(path.filename().string(), row.list);
        if (path.empty()) continue;
        const Certificate certificate = readCertificate(row.certificate);
        const RevocationList list = readList(path);
        ASSERT_NE(certificate, nullptr);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(X509_NAME_cmp(X509_CRL_get_issuer(list.get()), X509_get_subject_name(certificate.get())) == 0,
                  row.issuedUnderName);
        EXPECT_EQ(X509_CRL_verify(list.get(), X509_get0_pubkey(certificate.get())) == 1, row.signedWithKey);
    }
}

}  // namespace
}  // namespace zel::test
