// Certificates and names are equal when their DER is: two certificates openssl made for one
// subject differ (key, serial, signature), one certificate decoded twice does not; names
// compare the same way.

#include "cert/tests/CertFixture.h"

#include "z_cert_io.h"

namespace zel::test {
namespace {

class CertEqualTest : public CertTest {};

struct NameHolder {
    Z_CERT_NAME* name = nullptr;
    NameHolder() = default;
    NameHolder(const NameHolder&) = delete;
    NameHolder& operator=(const NameHolder&) = delete;
    ~NameHolder() {
        if (name != nullptr) static_cast<void>(Z_CERT_free(name));
    }
};

TEST_F(CertEqualTest, CertificatesAndNamesCompareByTheirEncoding) {
    TempDir first;
    TempDir second;
    makeSelfSigned(first, "rsa:2048", "sha256");
    makeSelfSigned(second, "rsa:2048", "sha256");
    CertHolder a;
    CertHolder again;
    CertHolder b;
    ASSERT_EQ(decode(fileBytes(first / "cert.der"), a), 0);
    ASSERT_EQ(decode(fileBytes(first / "cert.der"), again), 0);
    ASSERT_EQ(decode(fileBytes(second / "cert.der"), b), 0);
    EXPECT_EQ(Z_CERT_is_equal(a.cert, again.cert), 1);
    EXPECT_EQ(Z_CERT_is_equal(a.cert, b.cert), 0);
    EXPECT_EQ(Z_CERT_is_equal(a.cert, nullptr), 0);
    EXPECT_EQ(Z_CERT_is_equal(nullptr, b.cert), 0);

    NameHolder subjectA;
    NameHolder issuerA;
    NameHolder subjectB;
    NameHolder other;
    ASSERT_EQ(Z_CERT_get_subject_name(a.cert, nullptr, 0, &subjectA.name), 0);
    ASSERT_EQ(Z_CERT_get_issuer_name(a.cert, nullptr, 0, &issuerA.name), 0);
    ASSERT_EQ(Z_CERT_get_subject_name(b.cert, nullptr, 0, &subjectB.name), 0);
    // CN=Other, as RFC 5280 writes it.
    const Bytes otherDer = {0x30, 0x10, 0x31, 0x0E, 0x30, 0x0C, 0x06, 0x03, 0x55,
                            0x04, 0x03, 0x0C, 0x05, 'O',  't',  'h',  'e',  'r'};
    std::uint32_t used = 0;
    ASSERT_EQ(Z_CERT_NAME_from_binary(ctx, nullptr, 0, static_cast<std::uint32_t>(otherDer.size()), otherDer.data(),
                                      &used, &other.name),
              0);
    EXPECT_EQ(Z_CERT_NAME_is_equal(subjectA.name, issuerA.name), 1);  // self-signed
    EXPECT_EQ(Z_CERT_NAME_is_equal(subjectA.name, subjectB.name), 1);
    EXPECT_EQ(Z_CERT_NAME_is_equal(subjectA.name, other.name), 0);
    EXPECT_EQ(Z_CERT_NAME_is_equal(nullptr, other.name), 0);
}

}  // namespace
}  // namespace zel::test
