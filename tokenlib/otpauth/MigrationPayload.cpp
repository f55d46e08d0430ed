/*
 * Turns a migration link into token offers. The link is split, its data parameter is
 * percent-decoded and then base64-decoded, and the resulting message is walked field by field;
 * each token message inside it gets a second ProtobufReader of its own. Spans point into the
 * decoded payload until readToken copies the secret and converts the names, so offers do not
 * depend on the payload's lifetime. Any failure throws OtpauthError and drops the offers read so
 * far.
 */
#include "otpauth/MigrationPayload.h"

#include "otpauth/Base64Data.h"
#include "otpauth/LinkParts.h"
#include "otpauth/ProtobufReader.h"
#include "otpauth/TokenNames.h"

#include <limits>
#include <optional>
#include <string>

namespace ZEL::Tavolix {
namespace {

// MigrationPayload's fields.
constexpr std::uint32_t kOtpParametersField = 1;
constexpr std::uint32_t kVersionField = 2;
constexpr std::uint32_t kBatchIdField = 5;  // batch_size, batch_index and batch_id are 3 to 5

// OtpParameters' fields.
constexpr std::uint32_t kSecretField = 1;
constexpr std::uint32_t kNameField = 2;
constexpr std::uint32_t kIssuerField = 3;
constexpr std::uint32_t kAlgorithmField = 4;
constexpr std::uint32_t kDigitsField = 5;
constexpr std::uint32_t kTypeField = 6;
constexpr std::uint32_t kCounterField = 7;

// The values of the enumerations.
constexpr std::uint64_t kAlgorithmUnspecified = 0;
constexpr std::uint64_t kAlgorithmSha1 = 1;
constexpr std::uint64_t kAlgorithmSha256 = 2;
constexpr std::uint64_t kAlgorithmSha512 = 3;
constexpr std::uint64_t kAlgorithmMd5 = 4;
constexpr std::uint64_t kDigitsUnspecified = 0;
constexpr std::uint64_t kDigitsSix = 1;
constexpr std::uint64_t kDigitsEight = 2;
constexpr std::uint64_t kTypeUnspecified = 0;
constexpr std::uint64_t kTypeHotp = 1;
constexpr std::uint64_t kTypeTotp = 2;

constexpr int kSixDigits = 6;
constexpr int kEightDigits = 8;
constexpr std::uint32_t kMigrationPeriod = 30;

constexpr std::string_view kOfflineHost = "offline";
constexpr std::string_view kData = "data";

// The field's wire type, or the refusal of data whose field numbers and types do not add up.
void expectType(const ProtobufField& field, WireType type) {
    if (field.type != type)
        throw OtpauthError("the migration data is damaged: field " + std::to_string(field.number) +
                           " has the wrong wire type");
}

// The same bytes seen as text, not a copy: the view is valid only as long as the message.
std::string_view textOf(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Unspecified shares the SHA1 case, and readToken starts from it, so a message without the field
// and one with an explicit 0 give the same hash. MD5 is a known value with its own message, kept
// apart from unknown numbers.
StandardOtpHash hashOf(std::uint64_t algorithm) {
    switch (algorithm) {
    case kAlgorithmUnspecified:
    case kAlgorithmSha1: return StandardOtpHash::Sha1;
    case kAlgorithmSha256: return StandardOtpHash::Sha256;
    case kAlgorithmSha512: return StandardOtpHash::Sha512;
    case kAlgorithmMd5: throw OtpauthError("the algorithm MD5 is not supported");
    default: throw OtpauthError("the algorithm is not SHA1, SHA256 or SHA512");
    }
}

int digitsOf(std::uint64_t digits) {
    switch (digits) {
    case kDigitsUnspecified:
    case kDigitsSix: return kSixDigits;
    case kDigitsEight: return kEightDigits;
    default: throw OtpauthError("the number of digits is not 6 or 8");
    }
}

// Unlike the hash and the digits, the type has no default: an absent field and an explicit 0 are
// both refused, since a counter token read as a time token would give wrong codes.
StandardOtpKind kindOf(std::optional<std::uint64_t> type) {
    if (!type || *type == kTypeUnspecified) throw OtpauthError("the token's type (HOTP or TOTP) is not given");
    switch (*type) {
    case kTypeHotp: return StandardOtpKind::Hotp;
    case kTypeTotp: return StandardOtpKind::Totp;
    default: throw OtpauthError("the token's type is neither HOTP nor TOTP");
    }
}

// One OtpParameters message.
StandardTokenOffer readToken(std::span<const std::uint8_t> message) {
    // Fields may come in any order, so the loop only collects raw values here; they are checked
    // and converted after the last field. The starting values are what an absent field means.
    StandardTokenOffer offer;
    std::optional<QString> name;
    std::optional<QString> issuer;
    std::uint64_t algorithm = kAlgorithmUnspecified;
    std::uint64_t digits = kDigitsUnspecified;
    std::optional<std::uint64_t> type;
    std::uint64_t counter = 0;
    bool hasSecret = false;
    std::uint32_t seen = 0;  // a bit for each known field read

    ProtobufReader reader(message);
    while (const std::optional<ProtobufField> field = reader.next()) {
        // Must stay ahead of the shift below: a field number can be as large as 2^29 - 1, and
        // shifting a 32-bit value by 32 or more is undefined. The reader refuses number 0, so 1 to
        // 7 remain.
        if (field->number > kCounterField) continue;
        // Fields 1 and 5 set the bits 2 and 32, so `seen` is then 34, and a second field 5 finds
        // its bit already set.
        const std::uint32_t bit = 1u << field->number;
        if ((seen & bit) != 0) throw OtpauthError("field " + std::to_string(field->number) + " is given twice");
        seen |= bit;
        switch (field->number) {
        case kSecretField:
            expectType(*field, WireType::LengthDelimited);
            // Copied, because field->bytes points into the message, which the offer outlives.
            offer.secret.assign(field->bytes.begin(), field->bytes.end());
            hasSecret = true;
            break;
        case kNameField:
            expectType(*field, WireType::LengthDelimited);
            name = readableName(textOf(field->bytes), "the name");
            break;
        case kIssuerField:
            expectType(*field, WireType::LengthDelimited);
            issuer = readableName(textOf(field->bytes), "the issuer");
            break;
        case kAlgorithmField:
            expectType(*field, WireType::Varint);
            algorithm = field->varint;
            break;
        case kDigitsField:
            expectType(*field, WireType::Varint);
            digits = field->varint;
            break;
        case kTypeField:
            expectType(*field, WireType::Varint);
            type = field->varint;
            break;
        case kCounterField:
            expectType(*field, WireType::Varint);
            counter = field->varint;
            break;
        default: break;
        }
    }

    // A secret field of length zero is refused just like a missing one.
    if (!hasSecret || offer.secret.empty()) throw OtpauthError("the secret is empty");
    if (offer.secret.size() > static_cast<std::size_t>(kStandardOtpMaxSecretBytes))
        throw OtpauthError("the secret is longer than " + std::to_string(kStandardOtpMaxSecretBytes) + " bytes");
    StandardOtpParameters& p = offer.parameters;
    p.kind = kindOf(type);
    p.hash = hashOf(algorithm);
    p.digits = digitsOf(digits);
    // The message has no field for the period, so this constant is set for both kinds.
    p.period = kMigrationPeriod;
    // Only HOTP uses the counter; for TOTP the field's value is ignored, even one out of range. A
    // missing counter counts as 0, because protobuf writers may leave out a field that holds its
    // default. A negative one such as -1 arrives as 2^64 - 1 and is refused.
    if (p.kind == StandardOtpKind::Hotp) {
        // counter is an int64: a value past its largest is a negative number.
        if (counter > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw OtpauthError("the counter is negative");
        p.counter = counter;
    }
    // A missing name or issuer is passed on as an empty string, so neither is required here.
    IssuerAndAccount names = issuerAndAccount(name.value_or(QString()), issuer.value_or(QString()));
    p.issuer = std::move(names.issuer);
    p.account = std::move(names.account);
    return offer;
}

}  // namespace

std::vector<StandardTokenOffer> readMigrationPayload(std::span<const std::uint8_t> payload, std::size_t mostTokens) {
    std::vector<StandardTokenOffer> offers;
    ProtobufReader reader(payload);
    while (const std::optional<ProtobufField> field = reader.next()) {
        // Version and batch fields are checked for their wire type only; their values are not
        // used, so one part of a batch is read by itself.
        if (field->number >= kVersionField && field->number <= kBatchIdField) expectType(*field, WireType::Varint);
        if (field->number != kOtpParametersField) continue;
        expectType(*field, WireType::LengthDelimited);
        // Checked before the token is read: with a limit of 1000, the 1001st token message is
        // refused without being decoded.
        if (offers.size() == mostTokens)
            throw OtpauthError("the migration link holds more than " + std::to_string(mostTokens) + " tokens");
        try {
            offers.push_back(readToken(field->bytes));
        } catch (const OtpauthError& e) {
            // A token that fails is not in `offers` yet, so the size plus one is its place counted
            // from 1: with one token read, the failing one is "token 2".
            throw OtpauthError("token " + std::to_string(offers.size() + 1) + " of the migration link: " + e.what());
        }
    }
    if (offers.empty()) throw OtpauthError("the migration link holds no token");
    return offers;
}

std::vector<StandardTokenOffer> readMigrationLink(std::string_view link, std::size_t mostTokens) {
    const LinkParts parts = splitLink(link, kMigrationScheme);
    // "offline?data=..." and "offline/?data=..." both pass, since both leave the path empty;
    // "offline/x?data=..." is refused.
    if (!equalsIgnoringCase(parts.host, kOfflineHost) || !parts.path.empty())
        throw OtpauthError("the migration link does not start with otpauth-migration://offline?");
    // The data is base64, where '+' is a digit: it stays a plus.
    const LinkParameters parameters(parts.query, {kData}, PlusSign::Plus);
    const ZEL::SecretString* data = parameters.find(kData);
    // find gives null when the parameter is absent, so that test must come before empty().
    if (data == nullptr || data->empty()) throw OtpauthError("the migration link has no data");
    const std::optional<ZEL::SecretBytes> payload = decodeBase64Data(data->view());
    if (!payload) throw OtpauthError("the migration link's data is not base64 text");
    // The payload ends with this function, which is fine because each offer holds its own copy of
    // its secret.
    return readMigrationPayload(*payload, mostTokens);
}

}  // namespace ZEL::Tavolix
