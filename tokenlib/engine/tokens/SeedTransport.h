#pragma once

// Seeds that travel to a provider under its seed-transport key.

#include "plugin/ZtpString.h"

namespace ZEL::Tavolix {

// RSA (PKCS #1 v1.5) encryption of the seed under the key blob a provider returned from its
// seed-transport-key operation. Throws EncryptorException("Encryption Error") on any failure.
ZtpBytes encryptSeedForTransport(const ZtpBytes& key, const ZtpBytes& seed);

}  // namespace ZEL::Tavolix
