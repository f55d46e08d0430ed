#include "engine/tokens/StandardOtp.h"

#include "engine/tokens/ExtendedAttributes.h"

namespace ZEL::Tavolix {
namespace {

constexpr char kKindTag[] = "Kind";
constexpr char kHashTag[] = "Hash";
constexpr char kDigitsTag[] = "Digits";
constexpr char kPeriodTag[] = "Period";
constexpr char kCounterTag[] = "Counter";
constexpr char kIssuerTag[] = "Issuer";
constexpr char kAccountTag[] = "Account";

QString element(const char* tag, const QString& value) {
    const QString name = QString::fromLatin1(tag);
    return QLatin1Char('<') + name + QLatin1Char('>') + value + QLatin1String("</") + name + QLatin1Char('>');
}

// Only the three characters that could end or open a mark are escaped; '&' first, so the
// escapes themselves come back.
QString escaped(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return out;
}

std::optional<QString> unescaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('<') || text[i] == QLatin1Char('>')) return std::nullopt;
        if (text[i] != QLatin1Char('&')) {
            out += text[i];
            continue;
        }
        const QStringView rest = QStringView(text).mid(i);
        if (rest.startsWith(QLatin1String("&amp;"))) {
            out += QLatin1Char('&');
            i += 4;
        } else if (rest.startsWith(QLatin1String("&lt;"))) {
            out += QLatin1Char('<');
            i += 3;
        } else if (rest.startsWith(QLatin1String("&gt;"))) {
            out += QLatin1Char('>');
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// A decimal number of digits only (no sign, no space), within 64 bits.
std::optional<std::uint64_t> decimal(const QString& text) {
    if (text.isEmpty() || text.size() > 20) return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

}  // namespace

bool isValidStandardOtp(const StandardOtpParameters& p) {
    if (p.digits < kStandardOtpMinDigits || p.digits > kStandardOtpMaxDigits) return false;
    if (p.kind == StandardOtpKind::Totp && (p.period < kStandardOtpMinPeriod || p.period > kStandardOtpMaxPeriod))
        return false;
    return true;
}

int standardOtpAlgorithmType(StandardOtpKind kind) {
    return kind == StandardOtpKind::Hotp ? kOtpAlgorithmHotp : kOtpAlgorithmTotp;
}

QString standardOtpKindName(StandardOtpKind kind) {
    return kind == StandardOtpKind::Hotp ? QStringLiteral("HOTP") : QStringLiteral("TOTP");
}

QString standardOtpHashName(StandardOtpHash hash) {
    switch (hash) {
    case StandardOtpHash::Sha1: return QStringLiteral("SHA1");
    case StandardOtpHash::Sha256: return QStringLiteral("SHA256");
    case StandardOtpHash::Sha512: return QStringLiteral("SHA512");
    }
    return {};
}

QString standardOtpElement(const StandardOtpParameters& p) {
    const QString body = element(kKindTag, standardOtpKindName(p.kind)) + element(kHashTag, standardOtpHashName(p.hash)) +
                         element(kDigitsTag, QString::number(p.digits)) + element(kPeriodTag, QString::number(p.period)) +
                         element(kCounterTag, QString::number(static_cast<qulonglong>(p.counter))) +
                         element(kIssuerTag, escaped(p.issuer)) + element(kAccountTag, escaped(p.account));
    return element(kStandardOtpElement, body);
}

std::optional<StandardOtpParameters> readStandardOtpElement(const QString& extendedAttributes) {
    const QString open = QLatin1Char('<') + QString::fromLatin1(kStandardOtpElement) + QLatin1Char('>');
    if (!extendedAttributes.contains(open)) return std::nullopt;
    const QString body = extractXmlElement(QString::fromLatin1(kStandardOtpElement), extendedAttributes);
    auto field = [&body](const char* tag) { return extractXmlElement(QString::fromLatin1(tag), body); };

    StandardOtpParameters p;
    const QString kind = field(kKindTag);
    if (kind == standardOtpKindName(StandardOtpKind::Hotp)) p.kind = StandardOtpKind::Hotp;
    else if (kind == standardOtpKindName(StandardOtpKind::Totp)) p.kind = StandardOtpKind::Totp;
    else return std::nullopt;

    const QString hash = field(kHashTag);
    if (hash == standardOtpHashName(StandardOtpHash::Sha1)) p.hash = StandardOtpHash::Sha1;
    else if (hash == standardOtpHashName(StandardOtpHash::Sha256)) p.hash = StandardOtpHash::Sha256;
    else if (hash == standardOtpHashName(StandardOtpHash::Sha512)) p.hash = StandardOtpHash::Sha512;
    else return std::nullopt;

    const std::optional<std::uint64_t> digits = decimal(field(kDigitsTag));
    const std::optional<std::uint64_t> period = decimal(field(kPeriodTag));
    const std::optional<std::uint64_t> counter = decimal(field(kCounterTag));
    if (!digits || !period || !counter || *digits > kStandardOtpMaxDigits || *period > kStandardOtpMaxPeriod)
        return std::nullopt;
    p.digits = static_cast<int>(*digits);
    p.period = static_cast<std::uint32_t>(*period);
    p.counter = *counter;

    const std::optional<QString> issuer = unescaped(field(kIssuerTag));
    const std::optional<QString> account = unescaped(field(kAccountTag));
    if (!issuer || !account) return std::nullopt;
    p.issuer = *issuer;
    p.account = *account;
    if (!isValidStandardOtp(p)) return std::nullopt;
    return p;
}

QString standardOtpLabel(const QString& issuer, const QString& account) {
    return issuer.isEmpty() ? account : issuer + QLatin1String(": ") + account;
}

}  // namespace ZEL::Tavolix
