/*
 * Turns the raw name bytes of a link into checked text, then settles which issuer and account they
 * mean. Decoding refuses bad UTF-8 and control characters; the strings are then split, trimmed and
 * measured. Refusals are thrown as OtpauthError, and nothing is kept between calls.
 */
#include "otpauth/TokenNames.h"

#include "otpauth/StandardTokenOffer.h"

#include <QStringDecoder>

#include <string>

namespace ZEL::Tavolix {
namespace {

// C0 controls, DEL and the C1 controls.
constexpr char32_t kLastC0Control = 0x1F;
constexpr char32_t kFirstC1Control = 0x7F;
constexpr char32_t kLastC1Control = 0x9F;

bool isControl(char32_t c) { return c <= kLastC0Control || (c >= kFirstC1Control && c <= kLastC1Control); }

// Only U+0020 is dropped, so a no-break space stays; text of spaces alone gives an empty string.
QString trimmedSpaces(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' ')) ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' ')) --end;
    return text.mid(begin, end - begin).toString();
}

void checkLength(const QString& name, const char* what) {
    if (static_cast<std::size_t>(name.toUtf8().size()) > kMostTokenNameBytes)
        throw OtpauthError(std::string(what) + " is longer than " + std::to_string(kMostTokenNameBytes) + " bytes");
}

}  // namespace

QString readableName(std::string_view bytes, std::string_view what) {
    // Stateless makes a sequence cut off at the end, such as a lone C3, an error instead of input
    // held for a next call.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // decode() converts lazily, on assignment to QString, so hasError() can be asked only after
    // this line.
    const QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError()) throw OtpauthError(std::string(what) + " is not UTF-8 text");
    // Every control character lies in the basic plane, so the UTF-16 units show each one.
    for (const QChar c : text)
        if (isControl(c.unicode())) throw OtpauthError(std::string(what) + " holds a control character or a zero byte");
    return text;
}

IssuerAndAccount issuerAndAccount(const QString& label, const QString& issuer) {
    IssuerAndAccount names;
    const qsizetype colon = label.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        names.account = trimmedSpaces(label);
    } else {
        names.issuer = trimmedSpaces(QStringView(label).left(colon));
        names.account = trimmedSpaces(QStringView(label).mid(colon + 1));
    }
    const QString givenIssuer = trimmedSpaces(issuer);
    // An issuer of spaces alone is empty by now and leaves the label's in place. Lengths are
    // checked afterwards, so a label issuer replaced here is not measured.
    if (!givenIssuer.isEmpty()) names.issuer = givenIssuer;
    checkLength(names.issuer, "the issuer");
    checkLength(names.account, "the account name");
    if (names.issuer.isEmpty() && names.account.isEmpty())
        throw OtpauthError("neither an account nor an issuer is named");
    return names;
}

}  // namespace ZEL::Tavolix
