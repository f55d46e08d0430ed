/*
 * Turns imported TOTP and HOTP tokens into tokens the store can hold, and computes their codes.
 * prepareStandardImport() takes the parameters from an element in the extended attributes and puts
 * the secret in the seed behind a length byte; standardPasscode() undoes that frame and branches
 * by kind. A TOTP code needs only the time and the listed parameters. A HOTP code depends on the
 * store: its counter is read, used and written back in one transaction, and the code is returned
 * only once that has succeeded.
 */
#include "database/StandardTokens.h"

#include "otp/StandardCodes.h"
#include "platform/SecretQtText.h"
#include "plugin/ZtpQString.h"
#include "sql/DatabaseConnection.h"
#include "sql/StoreResult.h"

#include <atomic>
#include <limits>
#include <optional>

namespace ZEL::Store {
namespace {

using ZEL::Tavolix::StandardOtpKind;
using ZEL::Tavolix::StandardOtpParameters;
using ZEL::Tavolix::Token;

constexpr std::size_t kFrameLengthBytes = 1;
static_assert(ZEL::Tavolix::kStandardOtpMaxSecretBytes <= std::numeric_limits<std::uint8_t>::max(),
              "the frame keeps a secret's length in one byte");

// The bare tag only: an element written with attributes inside its opening tag is not matched by
// this text.
QString elementOpening() {
    return QLatin1Char('<') + QString::fromLatin1(ZEL::Tavolix::kStandardOtpElement) + QLatin1Char('>');
}
QString elementClosing() {
    return QLatin1String("</") + QString::fromLatin1(ZEL::Tavolix::kStandardOtpElement) + QLatin1Char('>');
}

QString extendedAttributesOf(const ZEL::Tavolix::ZelTokenData& data) {
    return ZEL::Tavolix::ztpToQString(data.extendedAttributes());
}

// The algorithm type is tested before the element, so an element carried by a token of another
// kind is ignored. Callers need one test for a null token, missing attributes, a foreign algorithm
// and an unreadable element.
std::optional<StandardOtpParameters> parametersOf(const std::shared_ptr<Token>& token) {
    if (!token || !token->attributes() || !ZEL::Tavolix::isStandardOtpAlgorithm(token->attributes()->algorithmType())) {
        return std::nullopt;
    }
    return ZEL::Tavolix::readStandardOtpElement(extendedAttributesOf(*token));
}

// The secret as the import data holds it: a token's masked seed is read zero-extended to whole
// blocks, so its own length says where the secret ends (a token whose seed comes from elsewhere
// has none, and gives its seed as it is).
ZEL::SecretBytes importedSecret(const ZEL::Tavolix::ZelTokenImportData& data) {
    ZtpBytes seed = data.seed();
    std::size_t length = seed.length();
    // Data of 32 bytes with a seedLength() of 20 is cut to 20; a seedLength() of 0, or one not
    // below the data's length, leaves the whole.
    if (const auto* token = dynamic_cast<const Token*>(&data);
        token != nullptr && token->seedLength() != 0 && token->seedLength() < length) {
        length = token->seedLength();
    }
    // Null data gives an empty range instead of an offset from a null pointer; the size check in
    // prepareStandardImport() then judges the empty secret.
    ZEL::SecretBytes secret(seed.data(), seed.data() + (seed.data() != nullptr ? length : 0));
    seed.wipe();
    return secret;
}

std::shared_ptr<ZEL::Tavolix::Passcode> passcodeOf(const StandardCodeText& current, const StandardCodeText& next,
                                                   int secondsRemaining) {
    const ZEL::Platform::SecretQString currentText = QString::fromLatin1(current.data());
    const ZEL::Platform::SecretQString nextText = QString::fromLatin1(next.data());
    return std::make_shared<ZEL::Tavolix::Passcode>(currentText, nextText, currentText, nextText, secondsRemaining);
}

StandardPasscode failed(const char* reason) { return {nullptr, QString::fromLatin1(reason)}; }

StandardPasscode totpPasscode(const StandardOtpParameters& p, std::uint32_t now, const ZEL::SecretBytes& secret) {
    StandardCodeText current;
    StandardCodeText next;
    // Widened so that adding a period cannot wrap: 4294967290 + 30 is 4294967320, past the 32-bit
    // range.
    const std::uint64_t time = now;
    if (totpCode(p.hash, secret, time, p.period, p.digits, current) != StandardCodeStatus::Ok ||
        totpCode(p.hash, secret, time + p.period, p.period, p.digits, next) != StandardCodeStatus::Ok) {
        return failed("Error obtaining tokencode");
    }
    // With a period of 30, a time of 95 leaves 30 - 5 = 25 seconds, and a time of 90, on the
    // boundary, leaves the full 30, never 0. The period must be above zero.
    const int remaining = static_cast<int>(p.period - now % p.period);
    return {passcodeOf(current, next, remaining), QString()};
}

StandardPasscode hotpPasscode(SQLTokenDatabase& database, const std::shared_ptr<Token>& token,
                              const ZEL::SecretBytes& secret) {
    const std::shared_ptr<TokenStore> store = database.store();
    if (!store || store->open() != kStoreOk) return failed("The token store could not be opened");
    const std::string serial = ZEL::Tavolix::ztpToQString(token->serialNumber()).toUtf8().toStdString();

    StandardCodeText code;
    QString advanced;
    // Stands for the failures that set no reason of their own, such as a row that cannot be read
    // or written.
    const char* reason = "The token's counter could not be moved on";
    const StoreResult result = inTransaction(*store->connection(), [&] {
        // The row as the file holds it now: another process may have handed out codes since
        // this one listed the token.
        std::shared_ptr<Token> stored;
        if (const StoreResult read = store->readToken(serial, stored); read != kStoreOk) return read;
        const std::optional<StandardOtpParameters> p = parametersOf(stored);
        if (!p || p->kind != StandardOtpKind::Hotp) return kStoreFailure;
        // Moving on from the highest value would wrap to 0 and hand out the codes of old counters
        // again.
        if (p->counter == std::numeric_limits<std::uint64_t>::max()) {
            reason = "The token's counter is at its end: no further code can be handed out";
            return kStoreFailure;
        }
        // The code belongs to the counter before it moves: a row at 7 gives the code for 7 and is
        // written back with 8.
        if (hotpCode(p->hash, secret, p->counter, p->digits, code) != StandardCodeStatus::Ok) {
            reason = "Error obtaining tokencode";
            return kStoreFailure;
        }
        StandardOtpParameters moved = *p;
        ++moved.counter;
        advanced = withStandardOtpElement(extendedAttributesOf(*stored), moved);
        return store->setExtendedAttributes(stored, advanced.toUtf8().toStdString());
    });
    if (result != kStoreOk) {
        // The code may already be computed when the write fails. Letting it out with the counter
        // unmoved would give the same code again next time.
        code.wipe();
        return failed(reason);
    }
    // Committed: the code may leave, and the listed token shows the counter after it.
    if (token->attributes()) token->attributes()->setExtendedAttributes(ZtpBytes::fromQString(advanced));
    // The one code fills both places, since a real next code would use up another counter value.
    // The interval falls back to 1 so that the seconds stay above zero.
    return {passcodeOf(code, code, token->interval() > 0 ? token->interval() : 1), QString()};
}

}  // namespace

// Looks only for the opening tag, and leaves reading the element to prepareStandardImport(), so a
// malformed element is reported as BadElement and not taken for another kind of token.
bool isStandardImport(const ZEL::Tavolix::ZelTokenImportData& data) {
    const ZEL::Tavolix::OtpAlgorithmType algorithm = data.algorithm();
    if (algorithm.aesTimeBased || algorithm.legacy64 || algorithm.aesEventBased || algorithm.flag4) return false;
    return extendedAttributesOf(data).contains(elementOpening());
}

StandardImportStatus prepareStandardImport(const ZEL::Tavolix::ZelTokenImportData& data, StandardImport& out) {
    // Reset before any check, so a refused import leaves no token or secret from an earlier call.
    out = StandardImport();
    const std::optional<StandardOtpParameters> p = ZEL::Tavolix::readStandardOtpElement(extendedAttributesOf(data));
    if (!p) return StandardImportStatus::BadElement;
    ZEL::SecretBytes secret = importedSecret(data);
    if (secret.size() < static_cast<std::size_t>(ZEL::Tavolix::kStandardOtpMinSecretBytes) ||
        secret.size() > static_cast<std::size_t>(ZEL::Tavolix::kStandardOtpMaxSecretBytes)) {
        return StandardImportStatus::BadSecret;
    }
    std::shared_ptr<Token> token = Token::fromImportData(data);
    const std::shared_ptr<ZEL::Tavolix::TokenAttributes> a = token->attributes();
    // From here the parsed element decides, and overrides what the import data said of kind,
    // digits and interval. HOTP has no period of its own and gets the default, which
    // hotpPasscode() later reports as its seconds.
    a->setAlgorithmType(ZEL::Tavolix::standardOtpAlgorithmType(p->kind));
    a->setPinRequired(false);
    a->setDigits(p->digits);
    a->setInterval(static_cast<std::int32_t>(
        p->kind == StandardOtpKind::Totp ? p->period : ZEL::Tavolix::kStandardOtpDefaultPeriod));
    a->setAppDerivedSeed(false);
    a->setTimeDerivedSeed(false);
    a->setMode(0);
    // The HOTP counter is kept in the element, where hotpPasscode() reads and advances it, not in
    // this count.
    a->setEventCount(0);
    // Written again from the parsed parameters; attributes outside the element are kept.
    a->setExtendedAttributes(ZtpBytes::fromQString(withStandardOtpElement(extendedAttributesOf(data), *p)));
    {
        const ZEL::SecretBytes framed = frameStandardSecret(secret);
        ZtpBytes seed(framed.data(), static_cast<unsigned>(framed.size()));
        token->setSeed(seed);
        seed.wipe();
    }
    out.token = std::move(token);
    out.parameters = *p;
    // Handed over without the frame, the form findStandardDuplicate() compares; the token's seed
    // holds the framed one.
    out.secret = std::move(secret);
    return StandardImportStatus::Ok;
}

QString standardImportMessage(StandardImportStatus status) {
    switch (status) {
    case StandardImportStatus::Ok: return QString();
    case StandardImportStatus::BadElement:
        return QStringLiteral("The token's kind, hash, digits, period or counter is not one this device holds.");
    case StandardImportStatus::BadSecret: return QStringLiteral("The token's secret must hold 1 to 128 bytes.");
    }
    return QString();
}

// A 20-byte secret becomes 21 bytes, the first holding 20. Without the length, a secret ending in
// zero bytes could not be told from the zeros that extend it. The size must already be within the
// limits, as the cast keeps only its low byte.
ZEL::SecretBytes frameStandardSecret(const ZEL::SecretBytes& secret) {
    ZEL::SecretBytes framed;
    framed.reserve(kFrameLengthBytes + secret.size());
    framed.push_back(static_cast<std::uint8_t>(secret.size()));
    framed.insert(framed.end(), secret.begin(), secret.end());
    return framed;
}

bool unframeStandardSecret(const ZEL::SecretBytes& deciphered, ZEL::SecretBytes& secret) {
    // Emptied first, so each false return leaves no secret behind.
    secret = ZEL::SecretBytes();
    if (deciphered.size() < kFrameLengthBytes) return false;
    const std::size_t length = deciphered[0];
    if (length < static_cast<std::size_t>(ZEL::Tavolix::kStandardOtpMinSecretBytes) ||
        length > static_cast<std::size_t>(ZEL::Tavolix::kStandardOtpMaxSecretBytes) ||
        deciphered.size() < kFrameLengthBytes + length) {
        return false;
    }
    // Only the zero extension may follow the secret.
    std::uint8_t extension = 0;
    // For a 20-byte secret in 32 deciphered bytes, bytes 21 to 31 must all be zero; anything else
    // there means this is no frame of ours.
    for (std::size_t i = kFrameLengthBytes + length; i < deciphered.size(); ++i) extension |= deciphered[i];
    if (extension != 0) return false;
    secret.assign(deciphered.begin() + kFrameLengthBytes, deciphered.begin() + kFrameLengthBytes + length);
    return true;
}

DuplicateStatus findStandardDuplicate(const TokenMap& tokens, const StandardOtpParameters& parameters,
                                      const ZEL::SecretBytes& secret, const SecureBuffer& password, KeyCache* keys,
                                      QString* existingSerial) {
    for (auto it = tokens.constBegin(); it != tokens.constEnd(); ++it) {
        const std::optional<StandardOtpParameters> p = parametersOf(it.value());
        // Issuer and account are compared first, so only tokens of the same name have their seeds
        // deciphered.
        if (!p || p->issuer != parameters.issuer || p->account != parameters.account) continue;
        ZEL::SecretBytes deciphered;
        ZEL::SecretBytes stored;
        if (!decipheredTokenSeed(it.value(), password, deciphered, keys) ||
            !unframeStandardSecret(deciphered, stored)) {
            // A token of the same name that cannot be read might be the duplicate, so the search
            // ends as a failure and does not claim Unique.
            return DuplicateStatus::Failure;
        }
        // Kind, digits and period play no part: the same secret under the same names is a
        // duplicate even when one is TOTP and the other HOTP.
        if (ZEL::constantTimeEqual(stored, secret)) {
            if (existingSerial != nullptr) *existingSerial = it.key();
            return DuplicateStatus::Duplicate;
        }
    }
    return DuplicateStatus::Unique;
}

QString withStandardOtpElement(const QString& extendedAttributes, const StandardOtpParameters& parameters) {
    const QString element = ZEL::Tavolix::standardOtpElement(parameters);
    const qsizetype start = extendedAttributes.indexOf(elementOpening());
    // Searched from the opening tag on, so a stray closing tag before it is passed over. Without a
    // complete pair the element is appended and the existing text left alone.
    const qsizetype close = start < 0 ? -1 : extendedAttributes.indexOf(elementClosing(), start);
    if (start < 0 || close < 0) return extendedAttributes + element;
    QString out = extendedAttributes;
    // The count covers both tags: an opening at 10 and a 6-character closing tag at 50 replace 50
    // + 6 - 10 = 46 characters.
    out.replace(start, close + elementClosing().size() - start, element);
    return out;
}

std::uint32_t hotpRequestKey() {
    static std::atomic<std::uint32_t> s_next{1};
    // Each thread draws a number at its first call and keeps it for life. Relaxed order is enough,
    // as only the numbers' distinctness matters and no other data is published through them.
    thread_local const std::uint32_t key = s_next.fetch_add(1, std::memory_order_relaxed);
    return key;
}

StandardPasscode standardPasscode(SQLTokenDatabase& database, const std::shared_ptr<Token>& token, std::uint32_t now,
                                  const ZEL::SecretBytes& decipheredSeed) {
    const std::optional<StandardOtpParameters> p = parametersOf(token);
    if (!p) return failed("The token's parameters could not be read");
    ZEL::SecretBytes secret;
    if (!unframeStandardSecret(decipheredSeed, secret)) return failed("The token's secret could not be read");
    // The listed parameters choose the branch, but HOTP gets the token and not these parameters,
    // because its counter must come from the row as stored.
    return p->kind == StandardOtpKind::Totp ? totpPasscode(*p, now, secret) : hotpPasscode(database, token, secret);
}

}  // namespace ZEL::Store
