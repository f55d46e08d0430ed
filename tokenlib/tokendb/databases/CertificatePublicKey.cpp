/*
 * Decodes a DER certificate with the toolkit and copies out its public key information. Each
 * toolkit object depends on the one made before it, and CertificateDecoding holds them all so that
 * a return at any step releases just what was made. Every failure gives an empty vector.
 */
#include "tokendb/databases/CertificatePublicKey.h"

#include "z_cert.h"
#include "z_global.h"
#include "z_lib_ctx.h"

namespace ZEL::Tavolix {

namespace {

// The toolkit objects of one decoding, released in the reverse order of their making on every
// way out.
struct CertificateDecoding {
    bool globalHeld = false;
    Z_LIB_CTX* library = nullptr;
    Z_CERT_CTX* context = nullptr;
    Z_CERT* certificate = nullptr;

    CertificateDecoding() = default;
    CertificateDecoding(const CertificateDecoding&) = delete;
    CertificateDecoding& operator=(const CertificateDecoding&) = delete;
    // A null pointer marks a step that was not reached. The global cleanup comes last because the
    // other objects are made after the global start.
    ~CertificateDecoding() {
        if (certificate != nullptr) static_cast<void>(Z_CERT_free(certificate));
        if (context != nullptr) static_cast<void>(Z_CERT_CTX_free(context));
        if (library != nullptr) static_cast<void>(Z_LIB_CTX_free(library));
        if (globalHeld) Z_GLOBAL_cleanup();
    }
};

}  // namespace

std::vector<std::uint8_t> certificatePublicKey(const std::uint8_t* der, int length) {
    if (der == nullptr || length <= 0) return {};
    CertificateDecoding d;
    if (Z_GLOBAL_init() != 0) return {};
    // Set only after a successful start, so a failed one is not matched by a cleanup.
    d.globalHeld = true;
    if (Z_LIB_CTX_new(Z_RES_LIST_get_default(), 0, &d.library) != 0) return {};
    if (Z_CERT_CTX_new(d.library, 0, 0, &d.context) != 0) return {};
    std::uint32_t consumed = 0;
    if (Z_CERT_from_binary(d.context, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(length), der, &consumed,
                           &d.certificate) != 0) {
        return {};
    }
    // The key must come from exactly the bytes whose digest named the signer.
    if (consumed != static_cast<std::uint32_t>(length)) return {};
    Z_CERT_ITEM spki{};
    if (Z_CERT_get_info(d.certificate, Z_CERT_INFO_PUBLIC_KEY_INFO, &spki) != 0 || spki.data == nullptr ||
        spki.length == 0) {
        return {};
    }
    // The vector takes its copy before d is destroyed and the certificate released.
    return std::vector<std::uint8_t>(spki.data, spki.data + spki.length);
}

}  // namespace ZEL::Tavolix
