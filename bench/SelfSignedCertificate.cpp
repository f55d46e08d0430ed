/*
 * Builds an X.509 certificate in memory, signs it with its own key and encodes it as DER. The
 * public function owns the certificate while fill() sets the fields in order, and hands it to the
 * caller only when every step has succeeded. The signature comes last because it covers all the
 * other fields.
 */
#include "SelfSignedCertificate.h"

#include <openssl/x509v3.h>

#include <memory>

namespace zel::bench {
namespace {

constexpr long kOneDaySeconds = 86400;
// X.509 counts versions from zero, so 2 means version 3, which extensions need.
constexpr long kVersion3 = 2;

bool fill(X509* x509, EVP_PKEY* key, long serial, const std::vector<NameEntry>& subject,
          const std::vector<ExtensionEntry>& extensions) {
    if (X509_set_version(x509, kVersion3) != 1 || ASN1_INTEGER_set(X509_get_serialNumber(x509), serial) != 1 ||
        X509_gmtime_adj(X509_getm_notBefore(x509), 0) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(x509), kOneDaySeconds) == nullptr) {
        return false;
    }
    X509_NAME* name = X509_get_subject_name(x509);
    for (const NameEntry& entry : subject) {
        if (X509_NAME_add_entry_by_txt(name, entry.type.c_str(), MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(entry.value.c_str()), -1, -1, 0) != 1) {
            return false;
        }
    }
    if (X509_set_issuer_name(x509, name) != 1 || X509_set_pubkey(x509, key) != 1) return false;
    X509V3_CTX v3{};
    // The certificate is both issuer and subject here. Its public key is already set, so
    // extensions derived from the key, such as a key identifier, can be computed.
    X509V3_set_ctx(&v3, x509, x509, nullptr, nullptr, 0);
    for (const ExtensionEntry& wanted : extensions) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, wanted.nid, wanted.value);
        const bool added = extension != nullptr && X509_add_ext(x509, extension, -1) == 1;
        // X509_add_ext stores a copy, so ours is freed whether or not it was added.
        X509_EXTENSION_free(extension);
        if (!added) return false;
    }
    return X509_sign(x509, key, EVP_sha256()) > 0;
}

}  // namespace

X509* selfSignedCertificate(EVP_PKEY* key, long serial, const std::vector<NameEntry>& subject,
                            const std::vector<ExtensionEntry>& extensions) {
    if (key == nullptr) return nullptr;
    std::unique_ptr<X509, decltype(&X509_free)> x509(X509_new(), X509_free);
    if (!x509 || !fill(x509.get(), key, serial, subject, extensions)) return nullptr;
    return x509.release();
}

Bytes certificateDer(const X509* x509) {
    if (x509 == nullptr) return {};
    unsigned char* out = nullptr;
    // With a null pointer passed in, OpenSSL allocates the buffer itself, and it must go back
    // through OPENSSL_free.
    const int length = i2d_X509(x509, &out);
    Bytes der;
    if (length > 0) der.assign(out, out + length);
    OPENSSL_free(out);
    return der;
}

}  // namespace zel::bench
