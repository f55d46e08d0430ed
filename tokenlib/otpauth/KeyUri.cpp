/*
 * Reads an otpauth link into a StandardTokenOffer, or throws OtpauthError at the first part it
 * refuses. The link's host gives the kind, its path the label and its query the parameters. Each
 * parameter goes from a look-up to a helper as a pointer, where null means absent: algorithm,
 * digits and period then take a default, while the secret and an HOTP counter are required. A
 * parameter that is present but malformed is refused and never replaced by the default.
 */
#include "otpauth/KeyUri.h"

#include "otpauth/Base32.h"
#include "otpauth/LinkParts.h"
#include "otpauth/PercentDecoding.h"
#include "otpauth/TokenNames.h"

#include <limits>
#include <optional>
#include <string>

namespace ZEL::Tavolix {
namespace {

constexpr std::string_view kSecret = "secret";
constexpr std::string_view kIssuer = "issuer";
constexpr std::string_view kAlgorithm = "algorithm";
constexpr std::string_view kDigits = "digits";
constexpr std::string_view kPeriod = "period";
constexpr std::string_view kCounter = "counter";

constexpr std::uint64_t kDecimalBase = 10;

// A decimal number of digits only (no sign, no space), within 64 bits.
std::optional<std::uint64_t> decimalNumber(std::string_view text) {
    // Without this an empty text would read as 0, and an empty counter would pass.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. The largest
        // value ends in ...1615: after the digits up to ...161, a last 5 is within (max - 5) / 10
        // and accepted, while a last 6 lowers the limit to ...160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / kDecimalBase) return std::nullopt;
        value = value * kDecimalBase + digit;
    }
    return value;
}

StandardOtpKind kindOf(std::string_view type) {
    if (equalsIgnoringCase(type, "totp")) return StandardOtpKind::Totp;
    if (equalsIgnoringCase(type, "hotp")) return StandardOtpKind::Hotp;
    throw OtpauthError("the link's type is neither totp nor hotp");
}

// Only these three names match, in either case; "SHA-256" with a hyphen is refused.
StandardOtpHash hashOf(const ZEL::SecretString* algorithm) {
    if (algorithm == nullptr) return StandardOtpHash::Sha1;
    if (equalsIgnoringCase(algorithm->view(), "SHA1")) return StandardOtpHash::Sha1;
    if (equalsIgnoringCase(algorithm->view(), "SHA256")) return StandardOtpHash::Sha256;
    if (equalsIgnoringCase(algorithm->view(), "SHA512")) return StandardOtpHash::Sha512;
    throw OtpauthError("the algorithm is not SHA1, SHA256 or SHA512");
}

int digitsOf(const ZEL::SecretString* digits) {
    if (digits == nullptr) return kStandardOtpDefaultDigits;
    const std::optional<std::uint64_t> value = decimalNumber(digits->view());
    // The range is checked on the 64-bit value, before the cast: 4294967302 is 2^32 + 6 and could
    // otherwise shrink to a valid-looking 6. Leading zeros are accepted, so "06" gives 6.
    if (!value || *value < kStandardOtpMinDigits || *value > kStandardOtpMaxDigits)
        throw OtpauthError("the number of digits is not 6, 7 or 8");
    return static_cast<int>(*value);
}

std::uint32_t periodOf(const ZEL::SecretString* period) {
    if (period == nullptr) return kStandardOtpDefaultPeriod;
    const std::optional<std::uint64_t> value = decimalNumber(period->view());
    if (!value || *value < kStandardOtpMinPeriod || *value > kStandardOtpMaxPeriod)
        throw OtpauthError("the period is not a whole number of seconds from " + std::to_string(kStandardOtpMinPeriod) +
                           " to " + std::to_string(kStandardOtpMaxPeriod));
    return static_cast<std::uint32_t>(*value);
}

// Has no default, because a guessed counter would give codes out of step with the server. Every
// 64-bit value is allowed, 0 included, so there is no range check.
std::uint64_t counterOf(const ZEL::SecretString* counter) {
    if (counter == nullptr) throw OtpauthError("the HOTP link has no counter");
    const std::optional<std::uint64_t> value = decimalNumber(counter->view());
    if (!value)
        throw OtpauthError("the counter is not a whole number from 0 to " +
                           std::to_string(std::numeric_limits<std::uint64_t>::max()));
    return *value;
}

ZEL::SecretBytes secretOf(const ZEL::SecretString* secret) {
    if (secret == nullptr) throw OtpauthError("the link has no secret");
    if (secret->empty()) throw OtpauthError("the secret is empty");
    std::optional<ZEL::SecretBytes> bytes = decodeBase32(secret->view());
    // decodeBase32 gives nothing for several faults, and this second look picks the message:
    // "ABC1" holds a 1, which is outside the alphabet, while "ABC" has only valid letters but a
    // length that no byte string encodes to.
    if (!bytes && !isBase32Alphabet(secret->view()))
        throw OtpauthError("the secret holds a character outside base32 (the letters A to Z, the digits 2 to 7)");
    if (!bytes) throw OtpauthError("the secret's length or padding does not decode as base32");
    if (bytes->empty()) throw OtpauthError("the secret is empty");
    // The limit counts decoded bytes, not characters: 16 characters of base32 are 10 bytes.
    if (bytes->size() > static_cast<std::size_t>(kStandardOtpMaxSecretBytes))
        throw OtpauthError("the secret is longer than " + std::to_string(kStandardOtpMaxSecretBytes) + " bytes");
    // The explicit move is needed because *bytes is inside an optional; a plain return would ask
    // for a copy.
    return std::move(*bytes);
}

}  // namespace

StandardTokenOffer readKeyUri(std::string_view link) {
    const LinkParts parts = splitLink(link, kOtpauthScheme);
    StandardTokenOffer offer;
    StandardOtpParameters& p = offer.parameters;
    p.kind = kindOf(parts.host);

    // A plus sign in the label is kept, as in an account like "user+tag", while in the query below
    // it stands for a space.
    const std::optional<ZEL::SecretString> label = percentDecoded(parts.path, PlusSign::Plus);
    if (!label) throw OtpauthError("broken percent-encoding in the label");
    const LinkParameters parameters(parts.query, {kSecret, kIssuer, kAlgorithm, kDigits, kPeriod, kCounter},
                                    PlusSign::Space);
    offer.secret = secretOf(parameters.find(kSecret));

    // Without an issuer parameter an empty name is passed on, next to the label, which may name an
    // issuer itself.
    const ZEL::SecretString* issuer = parameters.find(kIssuer);
    IssuerAndAccount names = issuerAndAccount(readableName(label->view(), "the label"),
                                              issuer ? readableName(issuer->view(), "the issuer") : QString());
    p.issuer = std::move(names.issuer);
    p.account = std::move(names.account);
    p.hash = hashOf(parameters.find(kAlgorithm));
    p.digits = digitsOf(parameters.find(kDigits));
    // Only the parameter that fits the kind is read: a period in an HOTP link, or a counter in a
    // TOTP link, does not reach the offer.
    if (p.kind == StandardOtpKind::Totp) p.period = periodOf(parameters.find(kPeriod));
    if (p.kind == StandardOtpKind::Hotp) p.counter = counterOf(parameters.find(kCounter));
    return offer;
}

}  // namespace ZEL::Tavolix
