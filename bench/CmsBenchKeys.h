#pragma once

// The toolkit's side of the CMS benchmarks: a library context and a CMS context, and the RSA key
// and certificate OpenSSL made for the benchmark, read into the toolkit.

#include "pkix/cms/cms_ctx.h"
#include "z_cert.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>

namespace zel::bench {

struct CmsBenchKeys {
    Z_LIB_CTX* lib = nullptr;
    Z_CMS_CTX* ctx = nullptr;
    Z_CERT_CTX* certs = nullptr;
    Z_PKEY_CTX* keys = nullptr;
    Z_CERT* cert = nullptr;
    Z_PKEY* key = nullptr;

    // True when the contexts are made and the key and certificate read.
    bool load(EVP_PKEY* rsaKey, X509* certificate) {
        unsigned char* certDer = nullptr;
        const int certLength = i2d_X509(certificate, &certDer);
        unsigned char* keyDer = nullptr;
        const int keyLength = i2d_PrivateKey(rsaKey, &keyDer);
        const bool loaded =
            certLength > 0 && keyLength > 0 && Z_GLOBAL_init() == 0 && Z_LIB_CTX_new(nullptr, 0, &lib) == 0 &&
            zi_cms_ctx_create(lib, nullptr, &ctx) == 0 && Z_CERT_CTX_new(lib, 0, 0, &certs) == 0 &&
            Z_PKEY_CTX_new(lib, 0, Z_PKEY_RSA, &keys) == 0 &&
            Z_CERT_from_binary_mem(certs, nullptr, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(certLength), certDer,
                                   nullptr, &cert) == 0 &&
            Z_PKEY_from_private_binary(keys, nullptr, 0, Z_PKEY_RSA, static_cast<std::uint32_t>(keyLength), keyDer,
                                       nullptr, &key) == 0;
        OPENSSL_free(certDer);
        OPENSSL_free(keyDer);
        return loaded;
    }
};

}  // namespace zel::bench
