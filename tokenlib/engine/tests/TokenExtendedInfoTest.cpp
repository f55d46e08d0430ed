// The public API's extended token record filled from a token's attributes (its 64-bit layout
// is checked where it is declared), and the elements of the extended attributes.

#include "engine/tokens/ExtendedAttributes.h"
#include "engine/tokens/TokenAttributes.h"
#include "engine/tokens/TokenExtendedInfo.h"
#include "plugin/ZtpQString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace ZEL::Tavolix;

// Takes the length from the string rather than from a terminator, so a zero byte inside the text
// is carried into the token; the zero-byte test depends on that.
ZtpBytes bytes(const std::string& s) {
    return ZtpBytes(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
}

// Copies as many bytes as the date field holds without looking at the text's length, so the caller
// must pass at least that many characters, as "20240101" does.
ZtpCompactDate date(const char* text) {
    ZtpCompactDate d;
    std::memcpy(d.text, text, sizeof d.text);
    return d;
}

// The bounded length matters for a field filled to its last byte: without a terminator inside it,
// a plain strlen would run on into the next field.
std::string field(const char* f, std::size_t size) { return std::string(f, strnlen(f, size)); }

// The record in a heap block of its exact size, so AddressSanitizer sees any write past it.
std::unique_ptr<tagTOKENEXTENDEDINFO> filled(const std::shared_ptr<TokenAttributes>& token) {
    auto record = std::make_unique<tagTOKENEXTENDEDINFO>();
    // make_unique hands out a zeroed record, which would hide bytes the fill forgets; with 0x5A
    // everywhere, a forgotten byte shows up as nonzero.
    std::memset(record.get(), 0x5A, sizeof *record);  // the fill must clear it
    fillTokenExtendedInfo(token, record.get());
    return record;
}

// Gives the fields distinct values, so a value copied into the wrong field fails its comparison.
// The death date is left unset on purpose, to show what a missing date looks like in the record.
TEST(TokenExtendedInfo, EveryFieldCopied) {
    auto token = std::make_shared<TokenAttributes>();
    token->setSerialNumber(bytes("000123456789"));
    token->setIconType(3);
    token->setBirthDate(date("20240101"));
    token->setInterval(60);
    token->setDigits(8);
    token->setPinRequired(true);
    token->setUrl(bytes("https://example.com/"));
    token->setUserId(bytes("jdoe"));
    token->setFirstName(bytes("Jane"));
    token->setLastName(bytes("Doe"));
    token->setLabel(bytes("Work"));
    token->setExtendedAttributes(bytes("<DeviceSerialNumber>SN-42</DeviceSerialNumber>"));
    token->setAlgorithmType(kOtpAlgorithmAesEvent);
    token->setEventCount(77);
    token->setFobStyle(true);
    auto r = filled(token);
    EXPECT_EQ(field(r->serialNumber, sizeof r->serialNumber), "000123456789");
    EXPECT_EQ(r->reserved, nullptr);
    EXPECT_EQ(r->reservedNumber, 0);
    EXPECT_EQ(r->iconType, 3);
    // Dates are compared as exactly eight bytes and not as C strings, because eight digits fill
    // those bytes and leave no terminator among them.
    EXPECT_EQ(std::string(r->birthDate, 8), "20240101");
    EXPECT_EQ(std::string(r->deathDate, 8), std::string(8, '\0'));  // no date: eight zero bytes
    EXPECT_EQ(r->interval, 60);
    EXPECT_EQ(r->digits, 8);
    // The token holds a bool while the record holds a number, so true must arrive as exactly 1;
    // the same goes for fobStyle below.
    EXPECT_EQ(r->pinRequired, 1);
    EXPECT_EQ(field(r->url, sizeof r->url), "https://example.com/");
    EXPECT_EQ(field(r->userId, sizeof r->userId), "jdoe");
    EXPECT_EQ(field(r->firstName, sizeof r->firstName), "Jane");
    EXPECT_EQ(field(r->lastName, sizeof r->lastName), "Doe");
    EXPECT_EQ(field(r->label, sizeof r->label), "Work");
    EXPECT_EQ(field(r->extendedAttributes, sizeof r->extendedAttributes),
              "<DeviceSerialNumber>SN-42</DeviceSerialNumber>");
    // This value is never set on the token: the fill has to pull it out of the DeviceSerialNumber
    // element of the extended attributes.
    EXPECT_EQ(field(r->deviceSerialNumber, sizeof r->deviceSerialNumber), "SN-42");
    EXPECT_EQ(r->algorithmType, kOtpAlgorithmAesEvent);
    EXPECT_EQ(r->eventCount, 77);
    EXPECT_EQ(r->fobStyle, 1);
    // The raw view reaches bytes that cannot be checked through a field name: 33 to 39 and those
    // from 4225 to the end. A fill that only assigned the fields would leave 0x5A there. The
    // offsets are literal numbers, so a change to the record's layout has to be repeated here.
    const auto* raw = reinterpret_cast<const unsigned char*>(r.get());
    for (std::size_t gap = 33; gap < 40; ++gap) EXPECT_EQ(raw[gap], 0) << gap;
    for (std::size_t tail = 4225; tail < sizeof *r; ++tail) EXPECT_EQ(raw[tail], 0) << tail;
}

// Feeds texts longer than their fields and expects the leading part to be kept, with no write into
// the neighbouring field.
TEST(TokenExtendedInfo, LongTextsAreCutToTheirFields) {
    auto token = std::make_shared<TokenAttributes>();
    // Of the 40 characters the 32 ones fit and "23456789" is dropped, so the differing tail shows
    // that the cut keeps the start.
    token->setSerialNumber(bytes(std::string(32, '1') + "23456789"));  // 40 characters
    token->setUrl(bytes(std::string(2000, 'u')));
    token->setUserId(bytes(std::string(300, 'i')));
    token->setFirstName(bytes(std::string(300, 'f')));
    token->setLastName(bytes(std::string(300, 'l')));
    // One character more than the 255 that are kept, the tightest case for an off-by-one in the
    // cut.
    token->setLabel(bytes(std::string(256, 'b')));
    // The text is 20 + 50 + 21 + 3000 = 3091 characters long and is cut to 2047. The element ends
    // at character 91, well before that cut, so the device serial number is shortened by its own
    // field alone.
    token->setExtendedAttributes(bytes("<DeviceSerialNumber>" + std::string(50, 'd') + "</DeviceSerialNumber>" +
                                       std::string(3000, 'x')));
    token->setFobStyle(true);
    auto r = filled(token);
    EXPECT_EQ(field(r->serialNumber, sizeof r->serialNumber), std::string(32, '1'));
    EXPECT_EQ(field(r->url, sizeof r->url), std::string(1023, 'u'));
    EXPECT_EQ(field(r->userId, sizeof r->userId), std::string(255, 'i'));
    EXPECT_EQ(field(r->firstName, sizeof r->firstName), std::string(255, 'f'));
    EXPECT_EQ(field(r->lastName, sizeof r->lastName), std::string(255, 'l'));
    EXPECT_EQ(field(r->label, sizeof r->label), std::string(255, 'b'));
    // An unbounded strlen is used here on purpose: it gives 2047 only if the cut text is followed
    // by a terminator.
    EXPECT_EQ(std::strlen(r->extendedAttributes), 2047u);
    EXPECT_EQ(field(r->deviceSerialNumber, sizeof r->deviceSerialNumber), std::string(38, 'd'));
    EXPECT_EQ(r->fobStyle, 1);  // the field after the cut texts is intact
    EXPECT_EQ(r->pinRequired, 0);
}

// Shows that the copy into the record treats a token's text as a C string, although the token's
// own bytes carry a length.
TEST(TokenExtendedInfo, ATextStopsAtItsFirstZeroByte) {
    auto token = std::make_shared<TokenAttributes>();
    // The explicit length 5 is needed, since a string built from the literal alone would already
    // end after "ab".
    token->setLabel(bytes(std::string("ab\0cd", 5)));
    auto r = filled(token);
    // Comparing five bytes, not the C string, proves that "cd" was not copied behind the
    // terminator.
    EXPECT_EQ(std::string(r->label, 5), std::string("ab\0\0\0", 5));
}

// With no token the record must keep its earlier contents rather than be cleared, which the
// surviving 0x5A shows. The second call has nothing to compare and passes by returning without a
// crash.
TEST(TokenExtendedInfo, NullArgumentsDoNothing) {
    tagTOKENEXTENDEDINFO record;
    std::memset(&record, 0x5A, sizeof record);
    fillTokenExtendedInfo(nullptr, &record);
    EXPECT_EQ(static_cast<unsigned char>(record.serialNumber[0]), 0x5A);
    fillTokenExtendedInfo(std::make_shared<TokenAttributes>(), nullptr);
}

// Covers the element lookup on plain strings first, then the two helpers that read from a token.
TEST(ExtendedAttributes, ElementsByTheirMarks) {
    // Each row holds the tag, the text and the expected content. An element that is missing,
    // unclosed or empty gives an empty string in all three cases, so a caller cannot tell them
    // apart. With repeated elements the first one wins.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"A", "<A>one</A><A>two</A>", "one"},
        {"A", "<a>lower</a>", ""},             // case-sensitive
        {"A", "<A>unclosed", ""},
        {"A", "no marks at all", ""},
        {"A", "</A>first<A>after", "after"},   // closing mark first: everything after the opening
        {"A", "<A></A>", ""},
        {"DeviceSerialNumber", "<X/><DeviceSerialNumber>SN 1</DeviceSerialNumber>", "SN 1"},
    };
    for (const auto& [tag, xml, expected] : cases) EXPECT_EQ(extractXmlElement(tag, xml), expected) << xml;

    auto token = std::make_shared<TokenAttributes>();
    token->setExtendedAttributes(bytes("<TOOLBAR_SITEURL2>https://a.example/</TOOLBAR_SITEURL2>"));
    EXPECT_EQ(extendedAttributeOf(token, "TOOLBAR_SITEURL2"), "https://a.example/");
    // A null token is answered like a missing element, so callers need no check of their own
    // before asking.
    EXPECT_EQ(extendedAttributeOf(nullptr, "TOOLBAR_SITEURL2"), "");
    EXPECT_EQ(deviceSerialNumberOf(nullptr), "");
}

}  // namespace
