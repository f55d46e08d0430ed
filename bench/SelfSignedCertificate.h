#pragma once

// The certificates the certificate and revocation-list benchmarks compare on: made and signed
// by OpenSSL, so both sides read bytes neither of them wrote.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zel::bench {

using Bytes = std::vector<std::uint8_t>;

struct NameEntry {
    std::string type;  // a short name OpenSSL knows ("CN", "O", ...)
    std::string value;
};

struct ExtensionEntry {
    int nid;
    const char* value;  // in OpenSSL's configuration syntax ("critical,CA:TRUE")
};

// A version 3 certificate valid for one day from now, subject and issuer both `subject`, the
// key's public half, the extensions in order, signed by `key` with SHA-256. Null when any step
// fails; the caller frees it.
X509* selfSignedCertificate(EVP_PKEY* key, long serial, const std::vector<NameEntry>& subject,
                            const std::vector<ExtensionEntry>& extensions = {});

// The certificate's DER; empty for a null certificate or a failed encoding.
Bytes certificateDer(const X509* x509);

}  // namespace zel::bench
