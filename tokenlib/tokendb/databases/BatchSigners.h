#pragma once

// Whose token files are imported: the signers whose certificate digests the machine setting
// lists. The list is a machine setting only, so a user cannot add a signer of their own.

#include <QStringList>

#include <cstdint>

namespace ZEL::Tavolix {

// The SHA-256 digest of the certificate's bytes as 64 lowercase hexadecimal characters;
// empty when it cannot be computed.
QString certificateDigest(const std::uint8_t* certificate, int length);

// The digests the machine setting lists (lowercase, blanks dropped); a list written as one
// comma-separated text reads the same. Empty when the setting is absent.
QStringList trustedSigners();

}  // namespace ZEL::Tavolix
