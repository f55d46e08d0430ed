#include "brandle/P11TokenData.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace ZEL::Brandle {
namespace {

inline constexpr char16_t kLastLatin1Character = 0xFF;

// A number the plug-in hands on as an int.
bool fitsInt(CK_ULONG value) { return value <= static_cast<CK_ULONG>(INT_MAX); }

// A date attribute is a whole CK_DATE or empty (read as zeros).
bool readDate(const CK_ATTRIBUTE& attribute, const CK_DATE& value, char (&out)[8]) {
    if (attribute.ulValueLen == 0) {
        std::memset(out, 0, sizeof out);
        return true;
    }
    if (attribute.ulValueLen != sizeof(CK_DATE)) return false;
    static_assert(sizeof(CK_DATE) == sizeof out);
    std::memcpy(out, &value, sizeof out);
    return true;
}

std::string textUpToZero(const std::vector<char>& bytes, CK_ULONG length) {
    std::size_t end = 0;
    while (end < length && bytes[end] != 0) ++end;
    return std::string(bytes.data(), end);
}

// Whether every character of the text has a Latin-1 byte.
bool fitsLatin1(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= kLastLatin1Character; });
}

// The serial number as every surface hands it back. The public API carries serials as 8-bit
// (Latin-1) text, so the serial is a text of Latin-1 characters: an identifier that is UTF-8 of
// such characters is read as UTF-8, any other (bytes that are not UTF-8, or characters beyond
// Latin-1) byte for byte, each byte its Latin-1 character, so the caller is given the device's
// own bytes. Two identifiers can thus be spelt alike (the byte E9 and the UTF-8 C3 A9 are both
// U+00E9); the provider lists only the first key of a spelling.
QString serialSpelling(const std::string& raw) {
    const auto size = static_cast<qsizetype>(raw.size());
    QString text = QString::fromUtf8(raw.data(), size);
    if (text.toUtf8() != QByteArray::fromRawData(raw.data(), size) || !fitsLatin1(text)) {
        text = QString::fromLatin1(raw.data(), size);
    }
    return text;
}

}  // namespace

bool P11TokenData::readAttributes(CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) {
    CK_ULONG timeInterval = 0;
    CK_ULONG otpLength = 0;
    CK_DATE end{};
    CK_DATE start{};
    CK_ULONG pin = 0;
    CK_ATTRIBUTE fixed[5] = {
        {CKA_OTP_TIME_INTERVAL, &timeInterval, sizeof timeInterval},
        {CKA_OTP_LENGTH, &otpLength, sizeof otpLength},
        {CKA_END_DATE, &end, sizeof end},
        {CKA_START_DATE, &start, sizeof start},
        {CKA_OTP_PIN_REQUIREMENT, &pin, sizeof pin},
    };
    if (functions->C_GetAttributeValue(session, object, fixed, 5) != CKR_OK) return false;
    for (int numeric : {0, 1, 4}) {
        if (fixed[numeric].ulValueLen != sizeof(CK_ULONG)) return false;
    }
    if (!fitsInt(timeInterval) || !fitsInt(otpLength) || !fitsInt(pin)) return false;
    if (!readDate(fixed[2], end, endDate) || !readDate(fixed[3], start, startDate)) return false;

    CK_ATTRIBUTE texts[2] = {{CKA_ID, nullptr, 0}, {CKA_LABEL, nullptr, 0}};
    if (functions->C_GetAttributeValue(session, object, texts, 2) != CKR_OK) return false;
    const CK_ULONG idLength = texts[0].ulValueLen;
    const CK_ULONG labelLength = texts[1].ulValueLen;
    if (idLength > kMaxIdBytes || labelLength > kMaxLabelLength) return false;
    std::vector<char> idBytes(idLength + 1, 0);
    std::vector<char> labelBytes(labelLength + 1, 0);
    texts[0].pValue = idBytes.data();
    texts[1].pValue = labelBytes.data();
    if (functions->C_GetAttributeValue(session, object, texts, 2) != CKR_OK) return false;
    // The second answer may not claim more than the first made room for.
    if (texts[0].ulValueLen > idLength || texts[1].ulValueLen > labelLength) return false;

    // A key without a serial number would be listed as "", which the engine reads as "the
    // selected token": it would answer with another key's codes. Such a key is left out.
    // The public API writes each character of the spelling as one byte, so its record's room
    // is counted in characters, not in the bytes of the UTF-8 the engine is given (where
    // every character past U+007F takes two).
    const QString spelling = serialSpelling(textUpToZero(idBytes, texts[0].ulValueLen));
    if (spelling.isEmpty() || static_cast<std::size_t>(spelling.size()) > kMaxSerialLength) return false;
    const QByteArray serial = spelling.toUtf8();

    interval = static_cast<std::uint32_t>(timeInterval);
    length = static_cast<std::uint32_t>(otpLength);
    pinRequirement = static_cast<std::uint32_t>(pin);
    id.assign(serial.constData(), static_cast<std::size_t>(serial.size()));
    label = textUpToZero(labelBytes, texts[1].ulValueLen);
    return true;
}

}  // namespace ZEL::Brandle
