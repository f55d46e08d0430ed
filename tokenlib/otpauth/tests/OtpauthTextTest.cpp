// A text of links, one a line, as a file of links holds them: every token of every link in
// order, blank lines, spaces, CR line ends and a byte-order mark aside; all or nothing, a bad link
// named by its line; the bounds on bytes, links and tokens; and which texts are meant as links.

#include "otpauth/OtpauthLinks.h"

#include "harness/Bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZEL::Tavolix {
namespace {

// "12345" in base32, a token of each kind and a migration link of two tokens ("\x01" for a, "\x02"
// for b) written out by hand from the field layout: 0a LEN (0a 01 SECRET 12 01 NAME 30 02).
constexpr char kTotp[] = "otpauth://totp/ACME:alice?secret=GEZDGNBV";
constexpr char kHotp[] = "otpauth://hotp/bob?secret=GEZDGNBV&counter=9";
constexpr char kMigration[] = "otpauth-migration://offline?data=CggKAQESAWEwAgoICgECEgFiMAI%3D";

std::string errorOf(std::string_view text) {
    try {
        const std::vector<StandardTokenOffer> offers = readOtpauthText(text);
        ADD_FAILURE() << "read " << offers.size() << " tokens";
    } catch (const OtpauthError& e) {
        return e.what();
    }
    return {};
}

TEST(OtpauthText, ReadsEveryLinkInOrderAroundBlanks) {
    const std::string text = std::string("\xEF\xBB\xBF  ") + kTotp + " \r\n\n\t" + kMigration + "\r\n   \r\n " + kHotp;
    const std::vector<StandardTokenOffer> offers = readOtpauthText(text);
    ASSERT_EQ(offers.size(), 4u);
    EXPECT_EQ(offers[0].parameters.issuer, QStringLiteral("ACME"));
    EXPECT_EQ(offers[0].parameters.account, QStringLiteral("alice"));
    EXPECT_EQ(zel::test::toHex(offers[0].secret), "3132333435");
    EXPECT_EQ(offers[1].parameters.account, QStringLiteral("a"));
    EXPECT_EQ(zel::test::toHex(offers[1].secret), "01");
    EXPECT_EQ(offers[2].parameters.account, QStringLiteral("b"));
    EXPECT_EQ(zel::test::toHex(offers[2].secret), "02");
    EXPECT_EQ(offers[3].parameters.kind, StandardOtpKind::Hotp);
    EXPECT_EQ(offers[3].parameters.counter, 9u);
    EXPECT_EQ(offers[3].parameters.account, QStringLiteral("bob"));
}

TEST(OtpauthText, NamesTheLineOfABadLinkAmongSeveral) {
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {std::string(kTotp) + "\n" + kTotp + "&digits=5\n" + kHotp, "Line 2: the number of digits is not 6, 7 or 8."},
        {std::string("\n\n") + kTotp + "\r\n\r\n otpauth://hotp/x?secret=GEZDGNBV \n",
         "Line 5: the HOTP link has no counter."},
        {std::string(kTotp) + "\n/home/alice/token.png\n",
         "Line 2: this is not an otpauth:// or otpauth-migration:// link."},
        {std::string(kMigration) + "\n" + "otpauth-migration://offline?data=CgcKABIBYTAC",
         "Line 2: token 1 of the migration link: the secret is empty."},
        // One link alone, blanks around it: the message is the link's own.
        {std::string("\n  otpauth://totp/x?secret=\t\n\n"), "The secret is empty."},
        {std::string("otpauth://hotp/x?secret=GEZDGNBV&counter=-1"),
         "The counter is not a whole number from 0 to 18446744073709551615."},
        {std::string(""), "The text holds no otpauth:// or otpauth-migration:// link."},
        {std::string(" \r\n\t\n"), "The text holds no otpauth:// or otpauth-migration:// link."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(errorOf(c.text), c.message);
    }
}

TEST(OtpauthText, KeepsToItsBounds) {
    std::string links;
    for (std::size_t i = 0; i < kMostOtpauthLinks; ++i) links += std::string(kTotp) + "\n";
    EXPECT_EQ(readOtpauthText(links).size(), kMostOtpauthLinks);
    EXPECT_EQ(errorOf(links + kTotp), "The text holds more than 1000 links.");

    std::string tokens;
    for (std::size_t i = 0; i + 1 < kMostOtpauthTokens; ++i) tokens += std::string(kTotp) + "\n";
    EXPECT_EQ(errorOf(tokens + kMigration), "Line 1000: the links hold more than 1000 tokens.");
    EXPECT_EQ(readOtpauthText(tokens + kHotp).size(), kMostOtpauthTokens);

    std::string big = kTotp;
    big.resize(kMostOtpauthTextBytes, ' ');
    EXPECT_EQ(readOtpauthText(big).size(), 1u);
    big += ' ';
    EXPECT_EQ(errorOf(big), "The text is longer than 4194304 bytes.");

    std::string longest = std::string(kTotp) + "&x=";
    longest.resize(64 * 1024, 'x');
    EXPECT_EQ(readOtpauthText(longest).size(), 1u);
    EXPECT_EQ(errorOf(longest + "x"), "The link is longer than 65536 bytes.");
}

TEST(OtpauthText, TellsLinksFromOtherTexts) {
    struct Case {
        std::string text;
        bool link;
    };
    const Case cases[] = {
        {"otpauth://totp/x", true},
        {"OTPAUTH://TOTP/x", true},
        {"OtpAuth-Migration://offline?data=", true},
        {"otpauth://", true},
        {" \t\r\n otpauth://hotp/x", true},
        {"\xEF\xBB\xBFotpauth-migration://offline", true},
        {"\n\xEF\xBB\xBF otpauth://totp/x", true},
        {"", false},
        {"otpauth:/totp/x", false},
        {"otpauth", false},
        {"otpauth-migration:offline", false},
        {"otpauthx://totp/x", false},
        {"/home/alice/otpauth://totp/x", false},
        {"https://example.com/otpauth://totp", false},
        {"tokens.sdtid", false},
        {"<?xml version=\"1.0\"?>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isOtpauthLink(c.text), c.link);
    }
}

}  // namespace
}  // namespace ZEL::Tavolix
