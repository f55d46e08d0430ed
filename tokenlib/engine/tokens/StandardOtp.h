#pragma once

// Standard one-time-password tokens beside the system's own: HOTP (RFC 4226) and TOTP
// (RFC 6238) with HMAC-SHA-1, -SHA-256 or -SHA-512. Such a token lives in the store like the
// system's own tokens: its secret is the token's seed, its algorithm type is one of the two
// values below, and the parameters the system's own attributes cannot hold (kind, hash, the
// 64-bit counter, issuer and account) stand in one element of its extended attributes, so the
// row MAC covers them and stores written before keep their meaning.

#include <QString>

#include <cstdint>
#include <optional>

namespace ZEL::Tavolix {

// Algorithm types of standard tokens, apart from every value of the system's own engine.
inline constexpr int kOtpAlgorithmHotp = 16;
inline constexpr int kOtpAlgorithmTotp = 17;

[[nodiscard]] inline constexpr bool isStandardOtpAlgorithm(int algorithmType) {
    return algorithmType == kOtpAlgorithmHotp || algorithmType == kOtpAlgorithmTotp;
}

enum class StandardOtpKind { Hotp, Totp };
enum class StandardOtpHash { Sha1, Sha256, Sha512 };

inline constexpr int kStandardOtpMinDigits = 6;
inline constexpr int kStandardOtpMaxDigits = 8;
inline constexpr int kStandardOtpDefaultDigits = 6;
inline constexpr std::uint32_t kStandardOtpMinPeriod = 10;
inline constexpr std::uint32_t kStandardOtpMaxPeriod = 86400;
inline constexpr std::uint32_t kStandardOtpDefaultPeriod = 30;
inline constexpr int kStandardOtpMinSecretBytes = 1;
inline constexpr int kStandardOtpMaxSecretBytes = 128;

// The name of the element in a token's extended attributes.
inline constexpr char kStandardOtpElement[] = "StandardOtp";

struct StandardOtpParameters {
    StandardOtpKind kind = StandardOtpKind::Totp;
    StandardOtpHash hash = StandardOtpHash::Sha1;
    int digits = kStandardOtpDefaultDigits;
    std::uint32_t period = kStandardOtpDefaultPeriod;  // TOTP: seconds per code
    std::uint64_t counter = 0;                         // HOTP: the counter of the next code handed out
    QString issuer;                                    // may be empty
    QString account;

    bool operator==(const StandardOtpParameters&) const = default;
};

// True when every value lies in the ranges above (the secret is judged apart).
[[nodiscard]] bool isValidStandardOtp(const StandardOtpParameters& parameters);

// The algorithm type stored for the kind.
[[nodiscard]] int standardOtpAlgorithmType(StandardOtpKind kind);

// The extended-attributes element "<StandardOtp>...</StandardOtp>" holding every parameter;
// issuer and account are escaped, so any text comes back as it went in.
[[nodiscard]] QString standardOtpElement(const StandardOtpParameters& parameters);

// The parameters of the element inside an extended-attributes text; nothing when the element is
// missing, a value is malformed, or a value lies outside the ranges above.
[[nodiscard]] std::optional<StandardOtpParameters> readStandardOtpElement(const QString& extendedAttributes);

// The label shown for the token: "Issuer: account", or the account alone without an issuer.
[[nodiscard]] QString standardOtpLabel(const QString& issuer, const QString& account);

// Display names: "HOTP"/"TOTP" and "SHA1"/"SHA256"/"SHA512".
[[nodiscard]] QString standardOtpKindName(StandardOtpKind kind);
[[nodiscard]] QString standardOtpHashName(StandardOtpHash hash);

}  // namespace ZEL::Tavolix
