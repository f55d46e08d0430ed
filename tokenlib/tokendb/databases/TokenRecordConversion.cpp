/*
 * Moves one token at a time between the current record of a batch file context and a Token, in
 * both directions. Reading goes through tokenFromRecord, which fills the token getter by getter
 * and hands back an empty pointer when a required value fails. Writing goes through
 * recordFromToken, which runs the setters in a fixed order and stops at the first refusal.
 * Attributes without a field of their own travel as one XML text, built by
 * extendedAttributesFromRecord and taken apart by recordAttributesFromExtended. The algorithm type
 * must be set before the seed is read, since the seed's length depends on the token's algorithm.
 */
#include "tokendb/databases/TokenRecordConversion.h"

#include "pin/PinUsage.h"
#include "tokendb/CompactDate.h"
#include "tokenfile/TknAccessors.h"
#include "tokenfile/TknContext.h"
#include "tokenfile/TknDate.h"
#include "tokenfile/TknStatus.h"

#include "ZEL/SecretMemory.h"
#include "plugin/ZtpQString.h"
#include "platform/SecretQtText.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <vector>

namespace ZEL::Tavolix {

namespace {

constexpr int kNoValue = -1;
constexpr int kSerialRoom = 12;
constexpr int kFirstNameRoom = 24;
constexpr int kLastNameRoom = 24;
constexpr int kUserLoginRoom = 48;
constexpr int kAttributeValueRoom = 512;
constexpr int kChecksumTextRoom = 20;
constexpr int kChecksumEncodedRoom = 16;
constexpr int kSeedBufferBytes = 346;
constexpr int kSeedBitsAes = 128;
constexpr int kSeedBitsLegacy = 64;
constexpr int kBitsPerByte = 8;
// The attribute block is built in steps of this many characters until it fits; no record
// holds more than 50 attributes of 512 escaped characters, so the steps end well before this.
constexpr int kAttributeBlockStep = 512;
// A block that does not fit at 1048576 characters, after 2048 tries, is given up and the token
// gets no extended attributes.
constexpr int kAttributeBlockMostRoom = 1 << 20;

// The length comes from the terminator, so the text must have one. The buffers passed in are
// zeroed and one character longer than the room given to the getter.
ZtpBytes bytesOf(const char* text) {
    return ZtpBytes(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned>(std::strlen(text)));
}

// Copies exactly the size of the target array, so the text from compactDateText must be at least
// that long.
ZtpCompactDate compactDateOf(const TknDateTime& date) {
    ZtpCompactDate out;
    const auto text = compactDateText(date);
    std::memcpy(out.text, text.data(), sizeof out.text);
    return out;
}

// The UTF-8 bytes of a text cut to at most `limit` bytes without splitting a character.
QByteArray utf8Within(const QString& text, int limit) {
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= limit) return bytes;
    // Byte `end` is the first one dropped. If it continues a character, the cut would split that
    // character, so `end` moves back to its lead byte. With a limit of 24 and a two-byte character
    // in bytes 23 and 24, `end` becomes 23 and the whole character goes.
    int end = limit;
    // UTF-8 continuation bytes have 10 as their top two bits, and the mask keeps just those two.
    constexpr unsigned char kContinuationMask = 0xC0;
    constexpr unsigned char kContinuation = 0x80;
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & kContinuationMask) == kContinuation) --end;
    return bytes.left(end);
}

// The five XML entities a built attribute block carries, decoded.
QString unescapeXml(QString text) {
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));  // last: "&amp;lt;" stays "&lt;"
    return text;
}

// The seed's length in bits: what the record says, except that a legacy token's seed is 64
// bits whatever block the record stored, and a length the record does not give comes from
// the algorithm.
int seedBits(int recordBits, const OtpAlgorithmType& algorithm) {
    // The AES flag wins over the legacy one: an algorithm with both set goes on to the record's
    // length, or to 128 bits without one.
    if (algorithm.legacy64 && !algorithm.aesTimeBased) return kSeedBitsLegacy;
    if (recordBits > 0) return recordBits;
    if (algorithm.aesTimeBased) return kSeedBitsAes;
    // Zero makes readSeed store an empty seed, not fail the record.
    return 0;
}

// Stores only as many of the fetched bytes as seedBits allows, capped at the seed block size. A
// legacy token whose record says 128 bits keeps the first 8 bytes. When the getter fails, the
// token's seed is left as it was and the code goes back to fillToken.
int readSeed(TknContext* context, Token& token) {
    std::uint8_t buffer[kSeedBufferBytes] = {};
    int bits = 0;
    const int rc = TknGetSeed(context, buffer, &bits, sizeof buffer);
    if (rc == kTknOk) {
        const int bytes = std::min(seedBits(bits, token.algorithm()) / kBitsPerByte, kTknSeedBlockBytes);
        token.setSeed(bytes > 0 ? ZtpBytes(buffer, static_cast<unsigned>(bytes)) : ZtpBytes());
    }
    // Placed after the branch so that the buffer is wiped when the getter fails too.
    ZEL::secureWipe(buffer, sizeof buffer);
    return rc;
}

// Has no result because a record without a checksum is valid: the token is marked as having none
// and fillToken carries on.
void readChecksum(TknContext* context, Token& token) {
    char text[kChecksumTextRoom + 1] = {};
    if (TknGetTokenAttribute(context, kCryptoChecksumAttribute, 1, text, kChecksumTextRoom) != kTknOk ||
        text[0] == '\0') {
        token.setHasCryptoChecksum(false);
        return;
    }
    const int characters = static_cast<int>(std::strlen(text));
    // Four characters decode to three bytes, so the size rounds up to whole groups: 20 characters
    // need 5 groups, or 15 bytes. That covers the longest text the getter may return, although at
    // most 8 bytes are kept.
    std::uint8_t decoded[(kChecksumTextRoom + 3) / 4 * 3] = {};
    TknSixBitDecode(decoded, text, characters);
    // Only whole bytes that the characters carry; a short text gives a short checksum, which
    // no password opens.
    const int bytes = std::min(characters * 6 / kBitsPerByte, kCryptoChecksumBytes);
    // Twelve characters carry 72 bits, or 9 bytes, of which 8 are kept. Five characters carry 30
    // bits and give 3 bytes.
    token.setCryptoChecksum(ZtpBytes(decoded, static_cast<unsigned>(bytes)));
    token.setHasCryptoChecksum(true);
    ZEL::secureWipe(decoded, sizeof decoded);
    ZEL::secureWipe(text, sizeof text);
}

// Accepts a nickname in two forms. If it decodes from base64 to a text that starts with the
// prefix, the rest of that text is the label; otherwise the stored characters are the label
// themselves. The prefix has to decide, because fromBase64 skips invalid characters by default and
// so yields something for a plain name as well.
void readLabel(TknContext* context, TokenAttributes& attributes) {
    char stored[kAttributeValueRoom + 1] = {};
    if (TknGetTokenAttribute(context, kNicknameAttribute, 1, stored, kAttributeValueRoom) != kTknOk) return;
    const QString decoded = QString::fromUtf8(QByteArray::fromBase64(QByteArray(stored)));
    if (decoded.startsWith(QLatin1String(kLabelPrefix))) {
        attributes.setLabel(ZtpBytes::fromQString(decoded.mid(static_cast<qsizetype>(std::strlen(kLabelPrefix)))));
    } else {
        attributes.setLabel(bytesOf(stored));
    }
}

// The URL is only copied here. Its attribute also stays in the extended block, and that is how it
// returns to a record, as recordFromToken has no step for it.
void readUrl(TknContext* context, TokenAttributes& attributes) {
    char url[kAttributeValueRoom + 1] = {};
    if (TknGetTokenAttribute(context, kSiteUrlAttribute, 1, url, kAttributeValueRoom) == kTknOk) {
        attributes.setUrl(bytesOf(url));
    }
}

// Reads one int getter into `out`; the record's own value or the header default.
template <class Getter>
int readInt(Getter getter, TknContext* context, int* out) {
    *out = kNoValue;
    return getter(context, out);
}

// `room` leaves out the terminator, hence the extra zeroed character. On failure `out` keeps its
// old value, and fillToken reuses one variable for several fields, so the result must be checked
// before the text is used.
int readText(int (*getter)(TknContext*, char*, int), TknContext* context, int room, ZtpBytes* out) {
    std::vector<char> text(static_cast<std::size_t>(room) + 1, '\0');
    const int rc = getter(context, text.data(), room);
    if (rc == kTknOk) *out = bytesOf(text.data());
    return rc;
}

// A birth or death date (the record's, else the header's default) that names a day the
// calendar has: an impossible one (30 February, month 13) would make every code request of
// the token fail, so the record is refused.
int readDate(int (*getter)(TknContext*, TknDateTime*), TknContext* context, TknDateTime* date) {
    // The getter writes straight into the caller's date, so a refused day is still in there; use
    // it only after kTknOk.
    const int rc = getter(context, date);
    if (rc != kTknOk) return rc;
    return TknDateIsValid(date->year, date->month, date->day) == 1 ? kTknOk : kTknErrRange;
}

// Decoding replaces invalid bytes with U+FFFD, so encoding again no longer gives the same bytes. A
// lone byte 0xE9 comes back as the three bytes EF BF BD and fails the comparison. An empty text
// passes.
bool isUtf8(const ZtpBytes& text) {
    const QByteArray bytes(reinterpret_cast<const char*>(text.data()), static_cast<qsizetype>(text.length()));
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// Stops at the first required value that fails, leaving the token partly filled, which is why
// tokenFromRecord then drops it. The PIN values, checksum, label, URL and extended attributes may
// be missing without failing the record.
int fillToken(TknContext* context, Token& token, TokenAttributes& attributes) {
    int addPin = kNoValue;
    int pinType = kNoValue;
    static_cast<void>(readInt(TknGetAddPIN, context, &addPin));  // a missing value reads as -1
    static_cast<void>(readInt(TknGetPinType, context, &pinType));
    const PinUsage usage = pinUsageFromAttributes(addPin, pinType);
    attributes.setPinRequired(usage.pinRequired != 0);
    attributes.setFobStyle(usage.fobStyle != 0);

    int value = 0;
    int rc = readInt(TknGetAlg, context, &value);
    if (rc != kTknOk) return rc;
    attributes.setAlgorithmType(value);
    if ((rc = readInt(TknGetAppDerivedSeeds, context, &value)) != kTknOk) return rc;
    attributes.setAppDerivedSeed(value > 0);
    TknDateTime date{};
    if ((rc = readDate(TknGetBirth, context, &date)) != kTknOk) return rc;
    attributes.setBirthDate(compactDateOf(date));
    if ((rc = readDate(TknGetDeath, context, &date)) != kTknOk) return rc;
    attributes.setDeathDate(compactDateOf(date));
    if ((rc = readInt(TknGetDigits, context, &value)) != kTknOk) return rc;
    attributes.setDigits(value);
    if ((rc = readInt(TknGetFormFactor, context, &value)) != kTknOk) return rc;
    attributes.setFormFactor(value);
    if ((rc = readInt(TknGetInterval, context, &value)) != kTknOk) return rc;
    attributes.setInterval(value);
    if ((rc = readInt(TknGetMode, context, &value)) != kTknOk) return rc;
    attributes.setMode(value);
    if ((rc = readSeed(context, token)) != kTknOk) return rc;
    readChecksum(context, token);
    ZtpBytes text;
    if ((rc = readText(TknGetSN, context, kSerialRoom, &text)) != kTknOk) return rc;
    // Serials are UTF-8 from here on (lists, the store, the API): other bytes could never
    // name the token again.
    if (!isUtf8(text)) return kTknErrRange;
    attributes.setSerialNumber(text);
    if ((rc = readInt(TknGetTimeDerivedSeeds, context, &value)) != kTknOk) return rc;
    attributes.setTimeDerivedSeed(value > 0);
    if ((rc = readText(TknGetUserFirstName, context, kFirstNameRoom, &text)) != kTknOk) return rc;
    attributes.setFirstName(text);
    if ((rc = readText(TknGetUserLastName, context, kLastNameRoom, &text)) != kTknOk) return rc;
    attributes.setLastName(text);
    if ((rc = readText(TknGetUserLogin, context, kUserLoginRoom, &text)) != kTknOk) return rc;
    attributes.setUserId(text);
    readLabel(context, attributes);
    readUrl(context, attributes);
    extendedAttributesFromRecord(context, token);
    return kTknOk;
}

// ---- a Token to a record ---------------------------------------------------------------------

int setDate(int (*setter)(TknContext*, const TknDateTime*), TknContext* context, const ZtpCompactDate& date) {
    if (date.isEmpty()) return kTknOk;  // no date of its own: the header's default stands
    char text[kCompactDateLength + 1] = {};
    // The array is zeroed and one longer than the date, so the copied text ends in a terminator.
    std::memcpy(text, date.text, kCompactDateLength);
    if (!isPossibleCompactDate(text)) return kTknErrRange;  // never written as a day that does not exist
    TknDateTime parsed{};
    parseCompactDate(&parsed, text);
    return setter(context, &parsed);
}

int writeChecksum(TknContext* context, const Token& token) {
    if (!token.hasCryptoChecksum()) return kTknOk;
    const ZtpBytes checksum = token.cryptoChecksum();
    // A longer checksum is refused, not cut, since a shortened one would no longer match its
    // password. A shorter one is written as it is.
    if (checksum.length() > static_cast<std::uint32_t>(kCryptoChecksumBytes)) return kTknErrFieldTooLong;
    char encoded[kChecksumEncodedRoom + 1] = {};
    TknSixBitEncode(encoded, checksum.data(), static_cast<int>(checksum.length()));
    // Eight bytes are 64 bits: ten characters carry 60 and an eleventh the last 4, so twelve are
    // enough. Ending the text here drops whatever the encoder put after them.
    encoded[kCryptoChecksumCharacters] = '\0';
    const int rc = TknAddTokenAttribute(context, kCryptoChecksumAttribute, encoded, 1);
    ZEL::secureWipe(encoded, sizeof encoded);
    return rc;
}

// Hands over a full block padded with zeros, together with the seed's real length in bits, so a
// 16-byte seed goes in as 128. A token without a seed is written with a length of 0.
int writeSeed(TknContext* context, const Token& token) {
    const std::uint32_t length = token.seedLength();
    if (length > static_cast<std::uint32_t>(kTknSeedBlockBytes)) return kTknErrFieldTooLong;
    std::uint8_t block[kTknSeedBlockBytes] = {};
    const ZtpBytes seed = token.seed();
    // The smaller of the two lengths bounds the copy in case seed() returns fewer bytes than
    // seedLength() reports.
    if (length > 0 && seed.data() != nullptr) std::memcpy(block, seed.data(), std::min(length, seed.length()));
    const int rc = TknSetSeed(context, block, static_cast<int>(length) * kBitsPerByte);
    ZEL::secureWipe(block, sizeof block);
    return rc;
}

// A text over the limit is shortened, not refused: a login of 60 ASCII characters is stored as its
// first 48.
int writeText(int (*setter)(TknContext*, const char*), TknContext* context, const ZtpBytes& value, int limit) {
    const QByteArray text = utf8Within(ztpToQString(value), limit);
    return setter(context, text.constData());
}

int writeDerivedSeeds(TknContext* context, const TokenAttributes& attributes) {
    const int rc = TknSetTimeDerivedSeeds(context, attributes.timeDerivedSeed() ? 1 : 0);
    return rc != kTknOk ? rc : TknSetAppDerivedSeeds(context, attributes.appDerivedSeed() ? 1 : 0);
}

}  // namespace

// A failure empties the caller's pointer even when it came in with a token. Other holders of that
// token keep it, along with the values written before the failure.
int tokenFromRecord(TknContext* context, std::shared_ptr<Token>& token) {
    if (!token) token = std::make_shared<Token>();
    std::shared_ptr<TokenAttributes> attributes = token->attributes();
    if (!attributes) {
        token.reset();
        return kTknErrArgument;
    }
    const int rc = fillToken(context, *token, *attributes);
    if (rc != kTknOk) token.reset();
    return rc;
}

// Every step runs only while `rc` is kTknOk, so the first failing code reaches the caller. Nothing
// here undoes the setters that ran before it, so a record must not be written out after a failure.
int recordFromToken(TknContext* context, const Token& token) {
    const std::shared_ptr<TokenAttributes> attributes = token.attributes();
    if (!attributes) return kTknErrArgument;
    const TokenAttributes& a = *attributes;
    // Both PIN values are stored the other way round from the token's flags. A token that needs a
    // PIN and is not fob style gets AddPIN 1 and PinType 0.
    int rc = TknSetAddPIN(context, a.fobStyle() ? 0 : 1);
    if (rc == kTknOk) rc = TknSetPinType(context, a.pinRequired() ? 0 : 1);
    if (rc == kTknOk) rc = TknSetAlg(context, a.algorithmType());
    // Both derived-seed flags are written as the token holds them.
    if (rc == kTknOk) rc = writeDerivedSeeds(context, a);
    if (rc == kTknOk) rc = setDate(TknSetBirth, context, a.birthDate());
    if (rc == kTknOk) rc = setDate(TknSetDeath, context, a.deathDate());
    if (rc == kTknOk) rc = TknSetDigits(context, a.digits());
    if (rc == kTknOk) rc = TknSetFormFactor(context, a.formFactor());
    if (rc == kTknOk) rc = TknSetInterval(context, a.interval());
    if (rc == kTknOk) rc = TknSetMode(context, a.mode());
    if (rc == kTknOk) rc = writeText(TknSetSN, context, a.serialNumber(), kSerialRoom);
    if (rc == kTknOk) rc = writeChecksum(context, token);
    // The seed is always written: an import needs every token's seed.
    if (rc == kTknOk) rc = writeSeed(context, token);
    if (rc == kTknOk) rc = writeText(TknSetUserFirstName, context, a.firstName(), kFirstNameRoom);
    if (rc == kTknOk) rc = writeText(TknSetUserLastName, context, a.lastName(), kLastNameRoom);
    if (rc == kTknOk) rc = writeText(TknSetUserLogin, context, a.userId(), kUserLoginRoom);
    if (rc == kTknOk) {
        // The prefix goes inside the base64, where readLabel looks for it. An empty label is still
        // written, as the encoded prefix alone, and reads back as empty.
        const QByteArray nickname = (QByteArray(kLabelPrefix) + ztpToQString(a.label()).toUtf8()).toBase64();
        rc = TknAddTokenAttribute(context, kNicknameAttribute, nickname.constData(), 0);
    }
    if (rc == kTknOk && !recordAttributesFromExtended(context, token)) rc = kTknErrRecord;
    return rc;
}

void extendedAttributesFromRecord(TknContext* context, Token& token) {
    const std::shared_ptr<TokenAttributes> attributes = token.attributes();
    if (!attributes) return;
    std::vector<char> block;
    int rc = kTknErrFieldTooLong;
    // Only kTknErrFieldTooLong leads to another try, and the starting value of `rc` lets the first
    // one run. A block of 700 characters fails at 512 and fits at 1024.
    for (int room = kAttributeBlockStep; rc == kTknErrFieldTooLong && room <= kAttributeBlockMostRoom;
         room += kAttributeBlockStep) {
        block.assign(static_cast<std::size_t>(room) + 1, '\0');
        rc = TknFormatTokenAttributes(context, block.data(), room);
    }
    // Old extended attributes are cleared, not kept, so the token never shows those of an earlier
    // record. The caller is not told.
    if (rc != kTknOk) {
        attributes->setExtendedAttributes(ZtpBytes());
        ZEL::secureWipe(block.data(), block.size());
        return;
    }
    // The block holds deciphered values (the checksum among them) until it is cut.
    ZEL::Platform::SecretQString text = QString::fromLatin1(block.data());
    ZEL::secureWipe(block.data(), block.size());
    // The label and the checksum have fields of their own, which recordFromToken writes itself.
    // Left in the block, they would be added to the record a second time.
    text = removeElement(QLatin1String(kNicknameAttribute), text.text());
    text = removeElement(QLatin1String(kCryptoChecksumAttribute), text.text());
    attributes->setExtendedAttributes(ZtpBytes::fromQString(text.text()));
}

bool recordAttributesFromExtended(TknContext* context, const Token& token) {
    const std::shared_ptr<TokenAttributes> attributes = token.attributes();
    if (!attributes) return true;
    QString text = ztpToQString(attributes->extendedAttributes());
    // With the wrapper gone, a flat run of elements is left. The loop below does not follow
    // nesting and does not compare an end tag's name with its start tag.
    text.remove(QLatin1String("<TokenAttributes>"));
    text.remove(QLatin1String("</TokenAttributes>"));
    for (;;) {
        const qsizetype open = text.indexOf(QLatin1Char('<'));
        const qsizetype close = text.indexOf(QLatin1Char('>'));
        if (open < 0 || close < 0) break;
        if (close < open) {  // a stray '>' before the next element
            text.remove(0, close + 1);
            continue;
        }
        // For "<A>x</A>" `open` is 0 and `close` is 2, so the name is A. Cutting through `close`
        // leaves "x</A>", where the end tag starts at 1 and closes at 4; the value is x and
        // nothing remains.
        const QString name = text.mid(open + 1, close - open - 1);
        text.remove(0, close + 1);
        const qsizetype endTag = text.indexOf(QLatin1String("</"));
        const qsizetype endClose = text.indexOf(QLatin1Char('>'));
        if (endTag < 0 || endClose < 0) break;
        const QString value = unescapeXml(text.left(endTag));
        text.remove(0, endClose + 1);
        // Latin-1 undoes the fromLatin1 of extendedAttributesFromRecord: there each byte became
        // one character, and here it becomes the same byte again, whatever encoding the value was
        // in.
        const QByteArray nameBytes = name.toLatin1();
        const QByteArray valueBytes = value.toLatin1();
        if (TknAddTokenAttribute(context, nameBytes.constData(), valueBytes.constData(), 0) != kTknOk) return false;
    }
    return true;
}

QString removeElement(const QString& name, const QString& text) {
    const QString startTag = QLatin1Char('<') + name + QLatin1Char('>');
    const QString endTag = QLatin1String("</") + name + QLatin1Char('>');
    const qsizetype start = text.indexOf(startTag);
    const qsizetype end = text.indexOf(endTag);
    // The text comes back unchanged when either tag is missing or the first end tag stands before
    // the first start tag.
    if (start < 0 || end < 0 || end < start) return text;
    QString out = text;
    // In "x<A>1</A>y" the start is 1, the end is 5 and the end tag has 4 characters, so 8
    // characters go and "xy" is left.
    out.remove(start, end + endTag.size() - start);
    return out;
}

}  // namespace ZEL::Tavolix
