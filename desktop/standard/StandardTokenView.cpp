/*
 * Answers questions about standard tokens and about the sources they are imported from. For a
 * token, standardParameters() parses the element in the extended attributes anew on each call, and
 * the other token queries build on it. For a source, isStandardTokenSource() tries the text as a
 * link first and then looks into a file, passing its first bytes through the same link test. No
 * state is kept between calls.
 */
#include "standard/StandardTokenView.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <array>

namespace ZEL::Tavolix {
namespace {

constexpr const char* kLinkSchemes[] = {"otpauth://", "otpauth-migration://"};
constexpr const char kLabelSeparator[] = ": ";
// Enough of a file's start to tell a picture's signature or a link's scheme.
constexpr qint64 kSniffBytes = 64;
constexpr std::array<unsigned char, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::array<unsigned char, 3> kJpegSignature = {0xff, 0xd8, 0xff};
// The UTF-8 byte-order mark a text file may start with.
constexpr std::array<unsigned char, 3> kUtf8Mark = {0xef, 0xbb, 0xbf};

QString text(const char* source) { return QCoreApplication::translate("StandardTokenView", source); }

template <std::size_t N>
bool startsWith(const QByteArray& bytes, const std::array<unsigned char, N>& signature) {
    // Keeps the indexing below in range: input shorter than the signature never matches.
    if (bytes.size() < static_cast<qsizetype>(N)) return false;
    // The cast matters where char is signed: 0x89 would otherwise compare as a negative number.
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<unsigned char>(bytes[static_cast<qsizetype>(i)]) != signature[i]) return false;
    return true;
}

}  // namespace

std::optional<StandardOtpParameters> standardParameters(const TranslationTokenInfo& token) {
    return readStandardOtpElement(token.extendedAttributes());
}

bool isStandardToken(const TranslationTokenInfo& token) {
    return isStandardOtpAlgorithm(token.algorithmType()) || standardParameters(token).has_value();
}

bool isCountingToken(const TranslationTokenInfo& token) {
    // The algorithm type decides alone when it names either kind; the element is parsed only for
    // other types, and without one the answer is false.
    if (token.algorithmType() == kOtpAlgorithmHotp) return true;
    if (token.algorithmType() == kOtpAlgorithmTotp) return false;
    const std::optional<StandardOtpParameters> parameters = standardParameters(token);
    return parameters && parameters->kind == StandardOtpKind::Hotp;
}

IssuerAndAccount issuerAndAccount(const TranslationTokenInfo& token) {
    if (const std::optional<StandardOtpParameters> parameters = standardParameters(token))
        return {parameters->issuer, parameters->account};
    const QString label = token.label();
    const qsizetype cut = label.indexOf(QLatin1String(kLabelSeparator));
    if (cut < 0) return {QString(), label};
    // sizeof counts the closing null, so 3 - 1 = 2 characters are skipped. "Bank: ann: home" gives
    // the issuer "Bank" and the account "ann: home".
    return {label.left(cut), label.mid(cut + qsizetype(sizeof kLabelSeparator) - 1)};
}

QString standardSummary(const StandardOtpParameters& parameters) {
    QString line = standardOtpKindName(parameters.kind) + QLatin1String(", ") + standardOtpHashName(parameters.hash) +
                   QLatin1String(", ") +
                   QCoreApplication::translate("StandardTokenView", "%n digits", nullptr, parameters.digits);
    if (parameters.kind == StandardOtpKind::Totp) line += QLatin1String(", ") + text("%1 s").arg(parameters.period);
    return line;
}

bool isStandardTokenLink(const QString& candidate) {
    const QString trimmed = candidate.trimmed();
    for (const char* scheme : kLinkSchemes)
        if (trimmed.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) return true;
    return false;
}

bool isStandardTokenSource(const QString& source) {
    if (isStandardTokenLink(source)) return true;
    // Only a regular file is read, and only its first bytes.
    const QFileInfo info(source);
    if (!info.isFile()) return false;
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // The longest scheme has 20 characters, so in 64 bytes it is still found behind 44 leading
    // blanks. A failed read gives no bytes and so no match.
    QByteArray start = file.read(kSniffBytes);
    if (startsWith(start, kPngSignature) || startsWith(start, kJpegSignature)) return true;
    // trimmed() does not take the mark for a blank, so it has to go before the link test.
    if (startsWith(start, kUtf8Mark)) start.remove(0, qsizetype(kUtf8Mark.size()));
    return isStandardTokenLink(QString::fromLatin1(start));
}

}  // namespace ZEL::Tavolix
