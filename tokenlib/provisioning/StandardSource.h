#pragma once

// Standard HOTP and TOTP tokens as a source of token import: an otpauth:// or
// otpauth-migration:// link, a text file of such links one a line, or a PNG or JPEG picture of a
// QR code holding one. The provisioner tells them apart from token files and CT-KIP servers;
// what cannot be read fails with a message that names what is wrong.

#include "engine/manager/Provisioning.h"
#include "otpauth/StandardTokenOffer.h"

#include "ZEL/SecretMemory.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZEL::Tavolix {

// The provisioner's status for such a source, beside kProvisionerFileSource and
// kProvisionerCtkipSource.
inline constexpr int kProvisionerStandardSource = 2;

// Codes a standard source fails with, beside the provisioner's others.
inline constexpr int kProvisionerBadStandardSource = 9;  // a link, text of links or picture that cannot be read
inline constexpr int kProvisionerAlreadyStored = 10;     // every token offered is on the device already

// The largest file read as a text of links or a picture.
inline constexpr std::int64_t kMostStandardSourceFileBytes = 16 * 1024 * 1024;

// A failure with a message for the user (English, naming what is wrong; never a secret).
class __attribute__((visibility("default"))) StandardSourceError : public ProvisionerException {
public:
    StandardSourceError(int code, std::string message) : ProvisionerException(code), m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }
    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

enum class StandardSourceKind { Link, LinkText, Picture };

// A standard source's bytes, read once: the link itself, or the file's whole content.
struct StandardSource {
    StandardSourceKind kind = StandardSourceKind::Link;
    ZEL::SecretBytes content;
};

// The link when `source` is one (isOtpauthLink), else nothing.
[[nodiscard]] std::optional<StandardSource> standardLinkSource(const QString& source);

// The file at `path` when it is a regular file of at most kMostStandardSourceFileBytes whose
// first bytes are a PNG or JPEG signature (a picture) or a link (a text of links); its name
// plays no part. Otherwise throws StandardSourceError with kProvisionerNotXml, the code a source
// of no known kind has always had, and a message saying why.
[[nodiscard]] StandardSource standardFileSource(const QString& path);

// The tokens the source offers, all or none: throws StandardSourceError with
// kProvisionerBadStandardSource and what is wrong.
[[nodiscard]] std::vector<StandardTokenOffer> standardOffers(const StandardSource& source);

}  // namespace ZEL::Tavolix
