#pragma once

// The public key of a token file's signer, read from its certificate.

#include <cstdint>
#include <functional>
#include <vector>

namespace ZEL::Tavolix {

// The certificate's subjectPublicKeyInfo in DER, from the certificate's DER bytes; empty when
// the certificate cannot be decoded.
std::vector<std::uint8_t> certificatePublicKey(const std::uint8_t* der, int length);

// Until the toolkit decodes certificates, no certificate can be read (and no token file is
// imported) unless a reader is installed here; an empty reader restores that.
using CertificateKeyReader = std::function<std::vector<std::uint8_t>(const std::uint8_t*, int)>;
void setCertificateKeyReader(CertificateKeyReader reader);

}  // namespace ZEL::Tavolix
