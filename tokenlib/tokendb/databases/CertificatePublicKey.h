#pragma once

// The public key of a token file's signer, read from its certificate by the toolkit.

#include <cstdint>
#include <vector>

namespace ZEL::Tavolix {

// The certificate's subjectPublicKeyInfo in DER, from the certificate's DER bytes; empty when
// the bytes are not exactly one certificate the toolkit can decode.
std::vector<std::uint8_t> certificatePublicKey(const std::uint8_t* der, int length);

}  // namespace ZEL::Tavolix
