// Certificates and names are equal when their DER is: two certificates openssl made for one
// subject differ (key, serial, signature), one certificate decoded twice does not; names
// compare the same way.

#include "CertFixture.h"

#include "z_cert_io.h"

namespace zel::test {
namespace {

class CertEqualTest : public CertTest {};

TEST_F(CertEqualTest, CertificatesAndNamesCompareByTheirEncoding) {
    TempDir first;
    TempDir second;
    makeSelfSigned(first, "rsa:2048", "sha256");
    makeSelfSigned(second, "rsa:2048", "sha256");
    ZEL::UniquePtr<Z_CERT> a;
    ZEL::UniquePtr<Z_CERT> again;
    ZEL::UniquePtr<Z_CERT> b;
    ASSERT_EQ(decode(fileBytes(first / "cert.der"), a), 0);
    ASSERT_EQ(decode(fileBytes(first / "cert.der"), again), 0);
    ASSERT_EQ(decode(fileBytes(second / "cert.der"), b), 0);
    EXPECT_EQ(Z_CERT_is_equal(a.get(), again.get()), 1);
    EXPECT_EQ(Z_CERT_is_equal(a.get(), b.get()), 0);
    EXPECT_EQ(Z_CERT_is_equal(a.get(), nullptr), 0);
    EXPECT_EQ(Z_CERT_is_equal(nullptr, b.get()), 0);

    ZEL::UniquePtr<Z_CERT_NAME> subjectA;
    ZEL::UniquePtr<Z_CERT_NAME> issuerA;
    ZEL::UniquePtr<Z_CERT_NAME> subjectB;
    ZEL::UniquePtr<Z_CERT_NAME> other;
    ASSERT_EQ(Z_CERT_get_subject_name(a.get(), nullptr, 0, subjectA.out()), 0);
    ASSERT_EQ(Z_CERT_get_issuer_name(a.get(), nullptr, 0, issuerA.out()), 0);
    ASSERT_EQ(Z_CERT_get_subject_name(b.get(), nullptr, 0, subjectB.out()), 0);
    // CN=Other, as RFC 5280 writes it.
    const Bytes otherDer = {0x30, 0x10, 0x31, 0x0E, 0x30, 0x0C, 0x06, 0x03, 0x55,
                            0x04, 0x03, 0x0C, 0x05, 'O',  't',  'h',  'e',  'r'};
    std::uint32_t used = 0;
    ASSERT_EQ(Z_CERT_NAME_from_binary(ctx, nullptr, 0, static_cast<std::uint32_t>(otherDer.size()), otherDer.data(),
                                      &used, other.out()),
              0);
    EXPECT_EQ(Z_CERT_NAME_is_equal(subjectA.get(), issuerA.get()), 1);  // self-signed
    EXPECT_EQ(Z_CERT_NAME_is_equal(subjectA.get(), subjectB.get()), 1);
    EXPECT_EQ(Z_CERT_NAME_is_equal(subjectA.get(), other.get()), 0);
    EXPECT_EQ(Z_CERT_NAME_is_equal(nullptr, other.get()), 0);
}

}  // namespace
}  // namespace zel::test
