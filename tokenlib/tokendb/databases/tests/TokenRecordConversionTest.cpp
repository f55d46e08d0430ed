// The conversion between a token file record and a Token, on a context's current record:
// labels, the CryptoChecksum text, the site URL, PIN usage, dates, the seed's length and the
// extended attributes with their entities.

#include "tokendb/databases/TokenRecordConversion.h"

#include "TokenFileSupport.h"
#include "harness/Bytes.h"
#include "plugin/ZtpQString.h"
#include "tokendb/CompactDate.h"
#include "tokenfile/TknAccessors.h"
#include "tokenfile/TknContext.h"
#include "tokenfile/TknStatus.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace ZEL::Tavolix;
using zel::test::makeToken;
using zel::test::seedHex;

// A context with a header and the current record of one serial, not tied to a file.
class Record {
public:
    // Builds a record complete enough for tokenFromRecord: header defaults first, then the
    // record's own serial and seed. A test that adds one attribute or PIN setting can therefore
    // read the token straight away. The checks are EXPECT because a fatal ASSERT cannot be used in
    // a constructor.
    Record() : m_ctx(std::make_unique<TknContext>()) {
        std::memset(m_ctx.get(), 0, sizeof(TknContext));
        EXPECT_EQ(TknContextInit(m_ctx.get()), kTknOk);
        EXPECT_EQ(TknSetFlavour(m_ctx.get(), kTknFlavourXml), kTknOk);
        EXPECT_EQ(TknSetName(m_ctx.get(), "Conversion"), kTknOk);
        // The last two fields are the weekday, counted from Sunday as 0, and the day of the year:
        // 1 January 2020 is a Wednesday (3) and day 1, 31 December 2099 a Thursday (4) and day
        // 365.
        TknDateTime birth{2020, 1, 1, 0, 0, 0, 0, 3, 1};
        TknDateTime death{2099, 12, 31, 0, 0, 0, 0, 4, 365};
        EXPECT_EQ(TknSetDefBirth(m_ctx.get(), &birth), kTknOk);
        EXPECT_EQ(TknSetDefDeath(m_ctx.get(), &death), kTknOk);
        EXPECT_EQ(TknSetDefFormFactor(m_ctx.get(), 0x20000000), kTknOk);
        EXPECT_EQ(TknSetDefAlg(m_ctx.get(), 1), kTknOk);
        EXPECT_EQ(TknSetDefDigits(m_ctx.get(), 8), kTknOk);
        EXPECT_EQ(TknSetDefInterval(m_ctx.get(), 60), kTknOk);
        EXPECT_EQ(TknSetDefMode(m_ctx.get(), 0), kTknOk);
        // AddPIN 1 with PinType 1 means no PIN, so a test that wants one has to set its own values
        // on the record, as PinUsageOfTheRecord does.
        EXPECT_EQ(TknSetDefAddPIN(m_ctx.get(), 1), kTknOk);
        EXPECT_EQ(TknSetDefPinType(m_ctx.get(), 1), kTknOk);
        EXPECT_EQ(TknSetDefTimeDerivedSeeds(m_ctx.get(), 0), kTknOk);
        EXPECT_EQ(TknSetDefAppDerivedSeeds(m_ctx.get(), 0), kTknOk);
        EXPECT_EQ(TknSetSN(m_ctx.get(), "000123456789"), kTknOk);
        // Bytes past the sixteenth are zero by initialization. The length passed below is in bits:
        // 128 for 16 bytes.
        std::uint8_t block[kTknSeedBlockBytes] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        EXPECT_EQ(TknSetSeed(m_ctx.get(), block, 128), kTknOk);
    }
    // The context is closed in the destructor's body, before m_ctx frees the memory it lives in.
    // The status is dropped, since a destructor has no way to return it.
    ~Record() { static_cast<void>(TknClose(m_ctx.get())); }
    // Borrowed: the pointer is valid only as long as this Record lives.
    TknContext* get() { return m_ctx.get(); }
    // The record as a token; an empty token (and a failure) when it cannot be read.
    std::shared_ptr<Token> read() {
        // The EXPECT records a failure but does not stop the test, so the fallback token keeps
        // chained calls such as read()->label() from dereferencing null.
        std::shared_ptr<Token> token;
        EXPECT_EQ(tokenFromRecord(get(), token), kTknOk);
        return token ? token : std::make_shared<Token>();
    }

private:
    std::unique_ptr<TknContext> m_ctx;
};

// The result is UTF-8, so expected values with accents are written as UTF-8 bytes.
std::string text(const ZtpBytes& bytes) { return ztpToQString(bytes).toStdString(); }

// A nickname counts as encoded only if its base64 decodes to text starting with exactly "Base64_";
// the rest is then the label, which may be empty. Anything else is the label as stored, including
// base64 whose decoded prefix is in lower case.
TEST(TokenRecordConversion, LabelsFromTheNickname) {
    const struct {
        std::string stored;
        std::string label;
    } cases[] = {
        {QByteArray("Base64_my token").toBase64().toStdString(), "my token"},
        {QByteArray("Base64_\xc3\xa9t\xc3\xa9").toBase64().toStdString(), "\xc3\xa9t\xc3\xa9"},
        {QByteArray("Base64_").toBase64().toStdString(), ""},
        {"plain label", "plain label"},
        {QByteArray("base64_lower").toBase64().toStdString(), QByteArray("base64_lower").toBase64().toStdString()},
        {"QUJD", "QUJD"},  // valid base64 of "ABC", no prefix: the stored text itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Record r;
        ASSERT_EQ(TknAddTokenAttribute(r.get(), kNicknameAttribute, c.stored.c_str(), 0), kTknOk);
        EXPECT_EQ(text(r.read()->label()), c.label);
    }
    // A record with no nickname at all gives an empty label, not a failed read.
    Record none;
    EXPECT_EQ(text(none.read()->label()), "");
}

TEST(TokenRecordConversion, CryptoChecksumTravelsAsSixBitText) {
    // Three bytes become four characters, each a six-bit value plus 32. "abc" is 0x616263, which
    // splits into 24, 22, 9 and 35, giving the codes 56, 54, 41 and 67: "86)C". The fifth element
    // holds the terminator.
    char abc[5] = {};
    TknSixBitEncode(abc, reinterpret_cast<const std::uint8_t*>("abc"), 3);
    EXPECT_STREQ(abc, "86)C");

    auto token = makeToken("000123456789", "00112233445566778899aabbccddeeff");
    // The bytes include 0x00 and 0xff, so a conversion that stopped at a zero byte or mishandled
    // the high bit would show up in the comparison below.
    const std::uint8_t sum[8] = {0x00, 0xff, 0x10, 0x80, 0x7f, 0x3c, 0xc3, 0x01};
    token->setCryptoChecksum(ZtpBytes(sum, 8));
    token->setHasCryptoChecksum(true);
    Record r;
    ASSERT_EQ(recordFromToken(r.get(), *token), kTknOk);
    char stored[64] = {};
    ASSERT_EQ(TknGetTokenAttribute(r.get(), kCryptoChecksumAttribute, 1, stored, 63), kTknOk);
    // Eight bytes take three groups of three, the last one padded, at four characters a group: 12.
    EXPECT_EQ(std::strlen(stored), 12u);
    // The getter above returned the readable six-bit text, while the record's own array starts
    // with '='. Slot 0 also shows that the checksum is the first attribute written.
    EXPECT_EQ(r.get()->Record.AttributeValues[0][0], '=');  // kept enciphered in the record
    auto back = r.read();
    EXPECT_TRUE(back->hasCryptoChecksum());
    const ZtpBytes c = back->cryptoChecksum();
    EXPECT_EQ(zel::test::toHex(c.data(), c.length()), "00ff10807f3cc301");
    // Neither the checksum nor the nickname is an extended attribute.
    EXPECT_EQ(text(back->extendedAttributes()), "<TokenAttributes>\n\t\n\t\n</TokenAttributes>");

    // Same bytes, flag off: the flag, not the presence of bytes, decides whether a checksum is
    // written.
    token->setCryptoChecksum(ZtpBytes(sum, 8));
    token->setHasCryptoChecksum(false);
    Record plain;
    ASSERT_EQ(recordFromToken(plain.get(), *token), kTknOk);
    EXPECT_FALSE(plain.read()->hasCryptoChecksum());
}

// The first site URL becomes the token's url, unescaped, yet both stay in the extended attributes,
// where & is written as &amp;. For the nickname only the first element is taken out, so a second
// one remains as an ordinary attribute.
TEST(TokenRecordConversion, SiteUrlIsBothTheUrlAndAnExtendedAttribute) {
    Record r;
    ASSERT_EQ(TknAddTokenAttribute(r.get(), "Nickname", QByteArray("Base64_x").toBase64().constData(), 0), kTknOk);
    ASSERT_EQ(TknAddTokenAttribute(r.get(), kSiteUrlAttribute, "https://a.example/login?x=1&y=2", 0), kTknOk);
    ASSERT_EQ(TknAddTokenAttribute(r.get(), kSiteUrlAttribute, "https://second.example", 0), kTknOk);
    ASSERT_EQ(TknAddTokenAttribute(r.get(), "Nickname", "second", 0), kTknOk);
    auto token = r.read();
    EXPECT_EQ(text(token->url()), "https://a.example/login?x=1&y=2");
    EXPECT_EQ(text(token->extendedAttributes()),
              "<TokenAttributes>\n\t\n\t<TOOLBAR_SITEURL1>https://a.example/login?x=1&amp;y=2</TOOLBAR_SITEURL1>\n"
              "\t<TOOLBAR_SITEURL1>https://second.example</TOOLBAR_SITEURL1>\n\t<Nickname>second</Nickname>\n"
              "</TokenAttributes>");
}

// Values with the XML special characters come back unchanged after a write and a read.
TEST(TokenRecordConversion, AttributeEntitiesRoundTrip) {
    // Two values already look like entities. "&lt; stays literal" has to be written as "&amp;lt;
    // stays literal" and decoded exactly once; decoding &amp; first and &lt; after it would turn
    // the text into "<".
    const std::string values[] = {"a<b",   "x & y", "\"quoted\" 'single'", "&amp; stays literal", "&lt; stays literal",
                                  "plain", "<>&\"'"};
    auto token = makeToken("000123456789", "00112233445566778899aabbccddeeff");
    // The first record turns raw values into an escaped block, the token carries that block, and
    // the second record is filled by parsing it.
    Record first;
    for (const std::string& v : values) ASSERT_EQ(TknAddTokenAttribute(first.get(), "Extra", v.c_str(), 0), kTknOk);
    const std::string block = text(first.read()->extendedAttributes());
    token->attributes()->setExtendedAttributes(ZtpBytes::fromQString(QString::fromStdString(block)));
    Record second;
    ASSERT_EQ(recordFromToken(second.get(), *token), kTknOk);
    for (int i = 0; i < static_cast<int>(std::size(values)); ++i) {
        // The attributes share one name, so the index, counted from 1, picks the occurrence and
        // also checks that their order is kept.
        char out[600] = {};
        ASSERT_EQ(TknGetTokenAttribute(second.get(), "Extra", i + 1, out, 512), kTknOk);
        EXPECT_EQ(out, values[i]);
    }
    // The label's Nickname element went before them, and its place stays.
    const std::string opening = "<TokenAttributes>\n";
    EXPECT_EQ(text(second.read()->extendedAttributes()), opening + "\t\n" + block.substr(opening.size()));
}

// A block over 512 characters is built in steps until it fits.
TEST(TokenRecordConversion, LargeAttributeBlocks) {
    Record r;
    const std::string value(500, 'v');
    for (int i = 0; i < 6; ++i) ASSERT_EQ(TknAddTokenAttribute(r.get(), "Long", value.c_str(), 0), kTknOk);
    // Each element is a tab, "<Long>" (6), 500 characters, "</Long>" (7) and a newline: 515. Six
    // make 3090, and the opening line and closing tag add 18 each: 3126.
    const std::string block = text(r.read()->extendedAttributes());
    EXPECT_EQ(block.size(), std::string("<TokenAttributes>\n").size() + 6 * (1 + 6 + 500 + 7 + 1) +
                                std::string("</TokenAttributes>").size());
}

// pinUsageFromAttributes: PinType 1 needs no PIN; AddPIN 0 a PIN typed before the code;
// AddPIN 1 (or PinType 0 with any other AddPIN) a PIN mixed in; otherwise none.
TEST(TokenRecordConversion, PinUsageOfTheRecord) {
    // PinType 1 wins over AddPIN, as the first two rows show. AddPIN 5 stands for any value other
    // than 0 and 1: it needs a PIN under PinType 0 but not under PinType 2. fobStyle is true only
    // in rows with AddPIN 0.
    const struct {
        int addPin, pinType;
        bool pinRequired, fobStyle;
    } cases[] = {
        {0, 1, false, false}, {1, 1, false, false}, {0, 0, true, true},   {1, 0, true, false},
        {5, 0, true, false},  {0, 2, true, true},   {1, 2, true, false},  {5, 2, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.addPin << " " << c.pinType);
        Record r;
        ASSERT_EQ(TknSetAddPIN(r.get(), c.addPin), kTknOk);
        ASSERT_EQ(TknSetPinType(r.get(), c.pinType), kTknOk);
        auto token = r.read();
        EXPECT_EQ(token->pinRequired(), c.pinRequired);
        EXPECT_EQ(token->fobStyle(), c.fobStyle);
    }
}

TEST(TokenRecordConversion, CompactDates) {
    // Month and day are padded to two digits and the time of day is ignored. 03:14:08 on 19
    // January 2038 is the first second a signed 32-bit time cannot hold; 7 February 2106 is the
    // day an unsigned one runs out.
    const struct {
        TknDateTime date;
        const char* text;
    } cases[] = {
        {{2024, 5, 7, 0, 0, 0, 0, 2, 128}, "20240507"},
        {{2024, 2, 29, 0, 0, 0, 0, 4, 60}, "20240229"},
        {{2038, 1, 19, 3, 14, 8, 0, 2, 19}, "20380119"},
        {{2106, 2, 7, 0, 0, 0, 0, 0, 38}, "21060207"},
        {{12345, 1, 2, 0, 0, 0, 0, 0, 2}, "12340102"},  // the year's first four characters
    };
    for (const auto& c : cases) {
        // The result is turned into a string by its size, so the check does not rely on a
        // terminator.
        const auto text = compactDateText(c.date);
        EXPECT_EQ(std::string(text.data(), text.size()), c.text);
    }
    // Dates through a record: 29 February and dates from 2038 on keep their day.
    for (const char* death : {"20240229", "20380119", "20991231"}) {
        SCOPED_TRACE(death);
        auto token = makeToken("000123456789", "00112233445566778899aabbccddeeff", death);
        Record r;
        ASSERT_EQ(recordFromToken(r.get(), *token), kTknOk);
        EXPECT_EQ(std::string(r.read()->deathDate().text, 8), death);
    }
    // An impossible date is refused by the record rather than stored as a day that does not exist.
    auto invalid = makeToken("000123456789", "00112233445566778899aabbccddeeff", "20230230");
    Record r;
    EXPECT_NE(recordFromToken(r.get(), *invalid), kTknOk);
}

// A 64-bit seed keeps its 8 bytes: the legacy algorithm says so, whatever block the record
// stores; an AES token's seed is 16 bytes.
TEST(TokenRecordConversion, SeedLengthFollowsTheAlgorithm) {
    // Sixteen hex digits are 8 bytes, thirty-two are 16. Record starts with a 16-byte seed of its
    // own, so the short case also shows that none of its later bytes come back behind the 8
    // written.
    const struct {
        int algorithm;
        const char* seed;
    } cases[] = {{0, "0011223344556677"}, {1, "00112233445566778899aabbccddeeff"}};
    for (const auto& c : cases) {
        auto token = makeToken("000123456789", c.seed);
        // makeToken builds an AES token, so the algorithm has to be set before the record is
        // written for the 8-byte seed to be treated as a legacy one.
        token->attributes()->setAlgorithmType(c.algorithm);
        Record r;
        ASSERT_EQ(recordFromToken(r.get(), *token), kTknOk);
        auto back = r.read();
        EXPECT_EQ(seedHex(*back), c.seed);
        EXPECT_EQ(back->attributes()->algorithmType(), c.algorithm);
    }
}

TEST(TokenRecordConversion, EveryValueComesBack) {
    auto token = makeToken("000123456789", "00112233445566778899aabbccddeeff", "20310316");
    auto a = token->attributes();
    // Digits, interval, mode and both derived-seed flags differ from the header defaults set in
    // Record, so a value lost on the way could not pass by falling back to the default.
    a->setDigits(6);
    a->setInterval(30);
    a->setMode(2);
    a->setTimeDerivedSeed(true);
    a->setAppDerivedSeed(true);
    a->setPinRequired(true);
    a->setFobStyle(true);
    a->setFirstName(ZtpBytes::fromQString(QStringLiteral("Zoë")));
    a->setLastName(ZtpBytes::fromQString(QStringLiteral("Last")));
    a->setUserId(ZtpBytes::fromQString(QStringLiteral("zoe@example")));
    a->setLabel(ZtpBytes::fromQString(QStringLiteral("Work <token>")));
    a->setExtendedAttributes(ZtpBytes::fromQString(QStringLiteral(
        "<TokenAttributes>\n\t<DeviceSerialNumber>SN-1</DeviceSerialNumber>\n</TokenAttributes>")));
    Record r;
    ASSERT_EQ(recordFromToken(r.get(), *token), kTknOk);
    auto back = r.read();
    auto b = back->attributes();
    EXPECT_EQ(text(b->serialNumber()), "000123456789");
    EXPECT_EQ(b->digits(), 6);
    EXPECT_EQ(b->interval(), 30);
    EXPECT_EQ(b->mode(), 2);
    EXPECT_TRUE(b->timeDerivedSeed());
    EXPECT_TRUE(b->appDerivedSeed());
    EXPECT_TRUE(b->pinRequired());
    EXPECT_TRUE(b->fobStyle());
    EXPECT_EQ(text(b->firstName()), "Zoë");
    EXPECT_EQ(text(b->lastName()), "Last");
    EXPECT_EQ(text(b->userId()), "zoe@example");
    EXPECT_EQ(text(b->label()), "Work <token>");
    // No birth date is set in this test; the expected one equals the header's default birth in
    // Record.
    EXPECT_EQ(std::string(b->birthDate().text, 8), "20200101");
    EXPECT_EQ(std::string(b->deathDate().text, 8), "20310316");
    EXPECT_EQ(b->formFactor(), 0x20000000);
    EXPECT_EQ(text(b->extendedAttributes()),
              "<TokenAttributes>\n\t\n\t<DeviceSerialNumber>SN-1</DeviceSerialNumber>\n</TokenAttributes>");
    EXPECT_EQ(seedHex(*back), "00112233445566778899aabbccddeeff");
}

// Only the element itself is cut: its tab and newline stay, which is where the bare "\t\n" lines
// in the blocks expected by other tests come from. Names match case-sensitively, and a name that
// is not found leaves the block unchanged.
TEST(TokenRecordConversion, RemoveElementCutsOnlyTheFirst) {
    const QString block = QStringLiteral("<T>\n\t<A>1</A>\n\t<B>2</B>\n\t<A>3</A>\n</T>");
    EXPECT_EQ(removeElement(QStringLiteral("A"), block), QStringLiteral("<T>\n\t\n\t<B>2</B>\n\t<A>3</A>\n</T>"));
    EXPECT_EQ(removeElement(QStringLiteral("C"), block), block);
    EXPECT_EQ(removeElement(QStringLiteral("a"), block), block);
}

}  // namespace
