// The provisioned token's attributes: every slot from a ServerFinished and the provisioning
// data, the death date from KeyExpiryDate of each length, the birth date as the clock's UTC
// day whatever the local zone, and the extended attributes.

#include "ctkip/ProvisionedTokenData.h"

#include "harness/EnvironmentGuard.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <ctime>
#include <string>

namespace ZEL::Tavolix::CTKIP {
namespace {

// Stands in for the system clock so that the birth date can be checked against a known instant.
// The tests write a ServerFinished text with finishedText, fill a CtkipProvisioningData from XML,
// and hand both with this clock to buildProvisionedTokenData, mostly through build, which expects
// success. The finished token is then read slot by slot, with str and date turning its types into
// comparable strings. The clock answers in local time, as the real one does, so the builder has to
// convert to UTC itself.
class FixedClock : public EngineClock {
public:
    explicit FixedClock(qint64 utcSeconds) : m_seconds(utcSeconds) {}
    // The local time of that instant, as the system clock gives it.
    QDateTime now() const override { return QDateTime::fromSecsSinceEpoch(m_seconds); }

private:
    qint64 m_seconds;
};

constexpr qint64 k2026Dec14Noon = 1797249600;  // 2026-12-14 12:00:00 UTC

// Only the expiry and the OTP mode vary; the other elements stay fixed so that the tests can rely
// on their values. An empty mode leaves out the whole OTPMode element rather than writing an empty
// one.
std::string finishedText(const std::string& expiry, const std::string& mode = "<Time TimeInterval=\"60\"/>") {
    return "<ServerFinished SessionID=\"1\" Status=\"Success\"><TokenID>MTIzNA==</TokenID>"
           "<KeyID>MDAwMTIzNDU2Nzg5</KeyID><KeyExpiryDate>" + expiry +
           "</KeyExpiryDate><UserID>user&amp;1</UserID><OTPFormat>Decimal</OTPFormat><OTPLength>8</OTPLength>" +
           (mode.empty() ? "" : "<OTPMode>" + mode + "</OTPMode>") + "<Mac MacAlgorithm=\"m\">AA==</Mac></ServerFinished>";
}

// A null buffer becomes an empty string, so comparing with "" accepts both a null and an empty
// slot.
std::string str(const ZtpString<unsigned char>& s) {
    return s.data() ? std::string(reinterpret_cast<const char*>(s.data()), s.length()) : std::string();
}

// The date is eight digits with no terminator, so the length has to be given.
std::string date(const ZtpCompactDate& d) { return std::string(d.text, sizeof d.text); }

std::shared_ptr<ZelDefaultTokenData> build(const std::string& finished, const CtkipProvisioningData& data,
                                           qint64 seconds = k2026Dec14Noon) {
    std::shared_ptr<ZelDefaultTokenData> out;
    // A void-only ASSERT cannot be used in a function that returns a value, so a failure is
    // recorded here and out is still returned. The pointer may then be null, which is why several
    // callers assert it before use.
    EXPECT_EQ(buildProvisionedTokenData(CtkipPDUServer2(finished), data, FixedClock(seconds), out),
              ProvisionedTokenDataResult::ok);
    return out;
}

TEST(ProvisionedTokenData, EverySlot) {
    CtkipProvisioningData data;
    data.readXml("<Nickname>Nick</Nickname><UserFirstName>Ann</UserFirstName><UserLastName>Lee</UserLastName>"
                 "<TOOLBAR_TOKEN_ICON_URL>icon</TOOLBAR_TOKEN_ICON_URL><AddPIN>0</AddPIN>");
    const auto token = build(finishedText("2031-07-09T10:00:00Z"), data);
    ASSERT_TRUE(token);
    // The serial number is the decoded KeyID, not the TokenID, which finishedText sets to a
    // different value.
    EXPECT_EQ(str(token->serialNumber()), "000123456789");
    // Interval and digits come from the ServerFinished text: TimeInterval="60" and OTPLength 8.
    EXPECT_EQ(token->interval(), 60);
    EXPECT_EQ(token->digits(), 8);
    EXPECT_TRUE(token->pinRequired());
    EXPECT_TRUE(token->fobStyle());
    // No input fills the url slot; it stays empty even though the provisioning data has addresses
    // of its own.
    EXPECT_EQ(str(token->url()), "");
    EXPECT_EQ(str(token->userId()), "user&amp;1");  // as the server wrote it
    EXPECT_EQ(str(token->firstName()), "Ann");
    EXPECT_EQ(str(token->lastName()), "Lee");
    EXPECT_EQ(str(token->label()), "Nick");
    // Only the day of 2031-07-09T10:00:00Z is kept; the time of day is dropped.
    EXPECT_EQ(date(token->deathDate()), "20310709");
    // A time interval above zero selects this set of flags; an interval of zero gives the other
    // set checked in WithoutOtpModeAnEventToken.
    EXPECT_EQ(token->algorithm(), OtpAlgorithmType(true, false, false, false));
    EXPECT_EQ(token->eventCount(), 0);
    EXPECT_EQ(str(token->iconData()), "");
    EXPECT_EQ(token->iconType(), 0);
    EXPECT_EQ(date(token->birthDate()), "20261214");
    // The icon address is not part of the token.
    EXPECT_EQ(str(token->extendedAttributes()),
              "<TOOLBAR_SITEURL1></TOOLBAR_SITEURL1><TOOLBAR_SITEURL2></TOOLBAR_SITEURL2>"
              "<TOOLBAR_SITEURL3></TOOLBAR_SITEURL3><TOOLBAR_SITEFILE_URL></TOOLBAR_SITEFILE_URL>"
              "<DeviceSerialNumber></DeviceSerialNumber><DeviceClassGUID></DeviceClassGUID>");
}

TEST(ProvisionedTokenData, PinFlagsFollowTheProvisioningData) {
    struct Row {
        const char* document;
        bool pinRequired;
        bool fobStyle;
    };
    // AddPIN 0 sets both flags and AddPIN 1 only pinRequired. A PinType that follows decides
    // again: 1 clears both flags that AddPIN 0 had set, 0 after AddPIN 2 gives pinRequired alone,
    // and 5 gives neither. With no element at all, both stay false.
    const Row rows[] = {
        {"<AddPIN>0</AddPIN>", true, true},
        {"<AddPIN>1</AddPIN>", true, false},
        {"<AddPIN>0</AddPIN><PinType>1</PinType>", false, false},
        {"<AddPIN>2</AddPIN><PinType>0</PinType>", true, false},
        {"<AddPIN>2</AddPIN><PinType>5</PinType>", false, false},
        {"", false, false},
    };
    for (const Row& row : rows) {
        CtkipProvisioningData data;
        data.readXml(row.document);
        const auto token = build(finishedText("2031-07-09"), data);
        ASSERT_TRUE(token);
        EXPECT_EQ(token->pinRequired(), row.pinRequired) << row.document;
        EXPECT_EQ(token->fobStyle(), row.fobStyle) << row.document;
    }
}

TEST(ProvisionedTokenData, WithoutOtpModeAnEventToken) {
    // No OTPMode, an Event element and a time interval of 0 must all end the same way: interval 0
    // and the event flags. A Time element alone is therefore not enough to make a time token.
    for (const std::string mode : {"", "<Event/>", "<Time TimeInterval=\"0\"/>"}) {
        const auto token = build(finishedText("2031-07-09", mode), CtkipProvisioningData());
        ASSERT_TRUE(token);
        EXPECT_EQ(token->interval(), 0) << mode;
        EXPECT_EQ(token->algorithm(), OtpAlgorithmType(false, false, true, false)) << mode;
        EXPECT_EQ(token->eventCount(), 0) << mode;
    }
}

// Ten characters and more give YYYYMMDD from characters 0-3, 5-6, 8-9; a text under ten
// characters has no whole date: the builder fails and makes nothing.
TEST(ProvisionedTokenData, DeathDateFromEveryLengthOfExpiry) {
    struct Row {
        const char* expiry;
        const char* death;  // null: the builder fails
    };
    const Row rows[] = {
        {"2031-01-02", "20310102"},
        {"2031-01-02T23:59:59Z", "20310102"},
        {"2031-01-02+05:00", "20310102"},
        {"2031/01/02", "20310102"},  // separators not looked at
        {"2031-01-0", nullptr},
        {"2031-01-", nullptr},
        {"2031-01", nullptr},
        {"", nullptr},
    };
    for (const Row& row : rows) {
        std::shared_ptr<ZelDefaultTokenData> out;
        // Called directly and not through build, since build reports anything but ok as a failure
        // and half of these rows expect one.
        const auto result =
            buildProvisionedTokenData(CtkipPDUServer2(finishedText(row.expiry)), CtkipProvisioningData(),
                                      FixedClock(k2026Dec14Noon), out);
        if (row.death == nullptr) {
            EXPECT_EQ(result, ProvisionedTokenDataResult::expiryDateTooShort) << row.expiry;
            // A refused date must leave out empty, so that a caller who looks only at the pointer
            // finds no half-made token.
            EXPECT_FALSE(out) << row.expiry;
        } else {
            // Stops the test on a failure, because the next line dereferences out.
            ASSERT_EQ(result, ProvisionedTokenDataResult::ok) << row.expiry;
            EXPECT_EQ(date(out->deathDate()), row.death) << row.expiry;
        }
    }
}

// The instant just before and just after midnight UTC, with the local zone ahead of UTC and
// behind it: the birth date is always the UTC day.
TEST(ProvisionedTokenData, BirthDateIsTheUtcDayWhateverTheZone) {
    // One second on either side of this instant falls on two UTC days. In Los Angeles, eight hours
    // behind, the later one is still 16:00:01 on the 13th; in Kiritimati, fourteen hours ahead,
    // the earlier one is already 13:59:59 on the 14th. A birth date taken from the local day would
    // fail in both.
    constexpr qint64 kMidnight = 1797206400;  // 2026-12-14 00:00:00 UTC
    for (const char* zone : {"Pacific/Kiritimati", "Asia/Tokyo", "America/Los_Angeles", "Pacific/Pago_Pago", "UTC"}) {
        zel::test::EnvironmentGuard env;
        // The C library learns of a changed TZ through tzset, so that call follows each change.
        // The one after the loop makes it read TZ again once the last guard has gone.
        env.set("TZ", zone);
        ::tzset();
        EXPECT_EQ(date(build(finishedText("2031-07-09"), CtkipProvisioningData(), kMidnight - 1)->birthDate()),
                  "20261213")
            << zone;
        EXPECT_EQ(date(build(finishedText("2031-07-09"), CtkipProvisioningData(), kMidnight + 1)->birthDate()),
                  "20261214")
            << zone;
    }
    ::tzset();
}

TEST(ProvisionedTokenData, ExtendedAttributes) {
    // With a single address given, the other five elements are still written, empty and in their
    // fixed order.
    CtkipProvisioningData only2;
    only2.readXml("<TOOLBAR_SITEURL2>two.example</TOOLBAR_SITEURL2>");
    EXPECT_EQ(str(build(finishedText("2031-07-09"), only2)->extendedAttributes()),
              "<TOOLBAR_SITEURL1></TOOLBAR_SITEURL1><TOOLBAR_SITEURL2>two.example</TOOLBAR_SITEURL2>"
              "<TOOLBAR_SITEURL3></TOOLBAR_SITEURL3><TOOLBAR_SITEFILE_URL></TOOLBAR_SITEFILE_URL>"
              "<DeviceSerialNumber></DeviceSerialNumber><DeviceClassGUID></DeviceClassGUID>");

    CtkipProvisioningData all;
    all.readXml("<TOOLBAR_SITEURL1>1</TOOLBAR_SITEURL1><TOOLBAR_SITEURL2>2</TOOLBAR_SITEURL2>"
                "<TOOLBAR_SITEURL3>3</TOOLBAR_SITEURL3><TOOLBAR_SITEFILE_URL>f&amp;g</TOOLBAR_SITEFILE_URL>"
                "<DeviceSerialNumber>D</DeviceSerialNumber><DeviceClassGUID>G</DeviceClassGUID>");
    // The escaped ampersand comes out as it went in: the value is neither decoded nor escaped a
    // second time.
    EXPECT_EQ(str(build(finishedText("2031-07-09"), all)->extendedAttributes()),
              "<TOOLBAR_SITEURL1>1</TOOLBAR_SITEURL1><TOOLBAR_SITEURL2>2</TOOLBAR_SITEURL2>"
              "<TOOLBAR_SITEURL3>3</TOOLBAR_SITEURL3><TOOLBAR_SITEFILE_URL>f&amp;g</TOOLBAR_SITEFILE_URL>"
              "<DeviceSerialNumber>D</DeviceSerialNumber><DeviceClassGUID>G</DeviceClassGUID>");

    // A site address that holds another element's markup keeps it as it is, and that
    // element's own value stays in its own place.
    CtkipProvisioningData markup;
    // The real DeviceClassGUID comes first and the site address holds an empty copy of the same
    // element. In the output the address comes first, so a builder that filled the first
    // DeviceClassGUID it found would put G inside the address and leave the real element empty.
    markup.readXml("<DeviceClassGUID>G</DeviceClassGUID>"
                   "<TOOLBAR_SITEURL1><DeviceClassGUID></DeviceClassGUID></TOOLBAR_SITEURL1>");
    EXPECT_EQ(str(build(finishedText("2031-07-09"), markup)->extendedAttributes()),
              "<TOOLBAR_SITEURL1><DeviceClassGUID></DeviceClassGUID></TOOLBAR_SITEURL1>"
              "<TOOLBAR_SITEURL2></TOOLBAR_SITEURL2><TOOLBAR_SITEURL3></TOOLBAR_SITEURL3>"
              "<TOOLBAR_SITEFILE_URL></TOOLBAR_SITEFILE_URL><DeviceSerialNumber></DeviceSerialNumber>"
              "<DeviceClassGUID>G</DeviceClassGUID>");
}

}  // namespace
}  // namespace ZEL::Tavolix::CTKIP
