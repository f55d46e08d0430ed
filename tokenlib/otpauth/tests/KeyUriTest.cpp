// otpauth:// links of the Key URI format, written by Python (urllib.parse's quoting, base64's
// base32): each good link gives the token its table row names; each bad one is refused with a
// message naming its fault, and never with a piece of the secret.

#include "otpauth/OtpauthLinks.h"

#include "LinkTableChecks.h"
#include "PythonLinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZEL::Tavolix {
namespace {

using zel::test::pythonLinks;

// RFC 4226's secret (20 bytes) and its base32 text, which no message may hold.
constexpr char kSecret20[] = "3132333435363738393031323334353637383930";
constexpr char kSecret20Base32[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

using Expected = ExpectedOffer;

struct GoodLink {
    std::string expression;  // python3 writes the link
    Expected expected;
};

const std::string kS20 = std::string("b32(h('") + kSecret20 + "'))";
const std::string kS32 = "b32(h('" + std::string(64, 'a') + "'), padding=False)";
const std::string k128 = "b32(h('" + std::string(256, '7') + "'))";

constexpr auto Totp = StandardOtpKind::Totp;
constexpr auto Hotp = StandardOtpKind::Hotp;
constexpr auto Sha1 = StandardOtpHash::Sha1;
constexpr auto Sha256 = StandardOtpHash::Sha256;
constexpr auto Sha512 = StandardOtpHash::Sha512;

const std::vector<GoodLink>& goodLinks() {
    static const std::vector<GoodLink> links = {
        // The defaults: SHA1, 6 digits, 30 seconds; no issuer.
        {"key_uri('totp', 'alice@example.com', [('secret', " + kS20 + ")])",
         {Totp, Sha1, 6, 30, 0, "", "alice@example.com", kSecret20}},
        // Every parameter; the label's colon quoted as %3A, the issuer given twice alike.
        {"key_uri('totp', 'ACME Co:alice@example.com', [('secret', " + kS32 +
             "), ('issuer', 'ACME Co'), ('algorithm', 'SHA256'), ('digits', '8'), ('period', '60')])",
         {Totp, Sha256, 8, 60, 0, "ACME Co", "alice@example.com", std::string(64, 'a')}},
        // The colon left raw; spaces around the account and the label's issuer dropped.
        {"key_uri('totp', ' Example : bob ', [('secret', " + kS20 + ")], label_safe=':')",
         {Totp, Sha1, 6, 30, 0, "Example", "bob", kSecret20}},
        // The issuer parameter wins over the label's.
        {"key_uri('totp', 'Old Name:carol', [('secret', " + kS20 + "), ('issuer', 'New Name')])",
         {Totp, Sha1, 6, 30, 0, "New Name", "carol", kSecret20}},
        // HOTP: the type, the names and the algorithm in other cases; the largest counter; a
        // lower-case secret without padding.
        {"key_uri('HOTP', 'Bank:dave', [('SECRET', b32(h('" + std::string(kSecret20) +
             "'), padding=False, lower=True)), ('Algorithm', 'sha512'), ('digits', '7'), "
             "('counter', '18446744073709551615')])",
         {Hotp, Sha512, 7, 30, 18446744073709551615ull, "Bank", "dave", kSecret20}},
        // HOTP from counter 0; a period the type does not use is not read.
        {"key_uri('hotp', 'erin', [('secret', " + kS20 + "), ('counter', '0'), ('period', 'soon')])",
         {Hotp, Sha1, 6, 30, 0, "", "erin", kSecret20}},
        // TOTP: a counter it does not use is not read; unknown parameters are ignored; the same
        // value twice is one value; leading zeros are the same number.
        {"key_uri('totp', 'Shop:frank', [('secret', " + kS20 +
             "), ('counter', '-5'), ('image', 'https://shop.example/logo.png?s=1&t=2'), ('digits', '7'), "
             "('digits', '7'), ('period', '0045')])",
         {Totp, Sha1, 7, 45, 0, "Shop", "frank", kSecret20}},
        // A '+' in a parameter is a space; in the label it is a plus.
        {"key_uri('totp', 'grace', [('secret', " + kS20 + "), ('issuer', 'ACME Co')], plus=True)",
         {Totp, Sha1, 6, 30, 0, "ACME Co", "grace", kSecret20}},
        {"'otpauth://totp/A+B:heidi?secret=" + std::string(kSecret20Base32) + "'",
         {Totp, Sha1, 6, 30, 0, "A+B", "heidi", kSecret20}},
        // Names beyond ASCII, percent-encoded as UTF-8.
        {"key_uri('totp', 'Zürich Bank:jörg', [('secret', " + kS20 + "), ('issuer', '東京')])",
         {Totp, Sha1, 6, 30, 0, "東京", "jörg", kSecret20}},
        // The ends of the ranges: period 10 and 86400, a secret of 1 and of 128 bytes.
        {"key_uri('totp', 'ivan', [('secret', b32(h('ff'))), ('period', '10')])",
         {Totp, Sha1, 6, 10, 0, "", "ivan", "ff"}},
        {"key_uri('totp', 'judy', [('secret', " + k128 + "), ('period', '86400'), ('digits', '6')])",
         {Totp, Sha1, 6, 86400, 0, "", "judy", std::string(256, '7')}},
        // No account, an issuer: the token is still named.
        {"key_uri('totp', '', [('secret', " + kS20 + "), ('issuer', 'Solo')])",
         {Totp, Sha1, 6, 30, 0, "Solo", "", kSecret20}},
        // A fragment is not part of the query; empty pieces and a name without '=' are skipped.
        {"'otpauth://totp/kim?secret=" + std::string(kSecret20Base32) + "#digits=8'",
         {Totp, Sha1, 6, 30, 0, "", "kim", kSecret20}},
        {"'otpauth://totp/leo?flag&&secret=" + std::string(kSecret20Base32) + "&'",
         {Totp, Sha1, 6, 30, 0, "", "leo", kSecret20}},
    };
    return links;
}

TEST(OtpauthKeyUri, ReadsEachLinkAsItsRowSays) {
    const auto& links = goodLinks();
    const auto texts = pythonLinks(expressionsOf(links));
    for (std::size_t i = 0; i < links.size(); ++i) {
        SCOPED_TRACE(links[i].expression);
        ASSERT_TRUE(texts[i]);
        SCOPED_TRACE(*texts[i]);
        EXPECT_TRUE(isOtpauthLink(*texts[i]));
        std::vector<StandardTokenOffer> offers;
        try {
            offers = readOtpauthText(*texts[i]);
        } catch (const OtpauthError& e) {
            FAIL() << e.what();
        }
        ASSERT_EQ(offers.size(), 1u);
        expectOfferIs(offers[0], links[i].expected);
    }
}

struct BadLink {
    std::string expression;  // python3 writes the link
    const char* fault;       // a piece of the message that names the fault
};

std::string withSecret(const std::string& rest) {
    return "'otpauth://totp/x?secret=" + std::string(kSecret20Base32) + rest + "'";
}

const std::vector<BadLink>& badLinks() {
    static const std::vector<BadLink> links = {
        // The secret.
        {"'otpauth://totp/x'", "has no secret"},
        {"'otpauth://totp/x?issuer=A'", "has no secret"},
        {"'otpauth://totp/x?secret='", "secret is empty"},
        {"'otpauth://totp/x?secret'", "secret is empty"},
        {"'otpauth://totp/x?secret=GEZDGNB1'", "character outside base32"},
        {"'otpauth://totp/x?secret=GEZD%20GNBV'", "character outside base32"},
        {"key_uri('totp', 'x', [('secret', 'GEZD GNBV')], plus=True)", "character outside base32"},
        {"'otpauth://totp/x?secret=GEZ'", "length or padding does not decode"},
        {"'otpauth://totp/x?secret=GEZDGNBVG'", "length or padding does not decode"},
        {"'otpauth://totp/x?secret=GE=ZDGNBV'", "length or padding does not decode"},
        {"'otpauth://totp/x?secret=GEZDGNBV========'", "length or padding does not decode"},
        {"'otpauth://totp/x?secret=GE====='", "length or padding does not decode"},
        {"'otpauth://totp/x?secret=========='", "length or padding does not decode"},
        {"key_uri('totp', 'x', [('secret', b32(bytes(129)))])", "longer than 128 bytes"},
        {withSecret("&secret=GEZDGNBV"), "\"secret\" is given twice with different values"},
        // The type and the algorithm.
        {"'otpauth://motp/x?secret=GEZDGNBV'", "neither totp nor hotp"},
        {"'otpauth:///x?secret=GEZDGNBV'", "neither totp nor hotp"},
        {"'otpauth://totpx/x?secret=GEZDGNBV'", "neither totp nor hotp"},
        {withSecret("&algorithm=MD5"), "not SHA1, SHA256 or SHA512"},
        {withSecret("&algorithm=SHA-256"), "not SHA1, SHA256 or SHA512"},
        {withSecret("&algorithm="), "not SHA1, SHA256 or SHA512"},
        // Digits, period and counter.
        {withSecret("&digits=5"), "digits is not 6, 7 or 8"},
        {withSecret("&digits=9"), "digits is not 6, 7 or 8"},
        {withSecret("&digits=six"), "digits is not 6, 7 or 8"},
        {withSecret("&digits=-6"), "digits is not 6, 7 or 8"},
        {withSecret("&digits=%2B6"), "digits is not 6, 7 or 8"},
        {withSecret("&digits="), "digits is not 6, 7 or 8"},
        {withSecret("&digits=6&digits=8"), "\"digits\" is given twice with different values"},
        {withSecret("&period=0"), "period is not a whole number of seconds from 10 to 86400"},
        {withSecret("&period=9"), "period is not a whole number of seconds"},
        {withSecret("&period=-30"), "period is not a whole number of seconds"},
        {withSecret("&period=30s"), "period is not a whole number of seconds"},
        {withSecret("&period=86401"), "period is not a whole number of seconds"},
        {withSecret("&period=18446744073709551646"), "period is not a whole number of seconds"},
        {withSecret("&period=30.5"), "period is not a whole number of seconds"},
        {withSecret("&period=30&PERIOD=60"), "\"period\" is given twice with different values"},
        {"'otpauth://hotp/x?secret=GEZDGNBV'", "HOTP link has no counter"},
        {"'otpauth://hotp/x?secret=GEZDGNBV&counter=-1'",
         "counter is not a whole number from 0 to 18446744073709551615"},
        {"'otpauth://hotp/x?secret=GEZDGNBV&counter=18446744073709551616'", "counter is not a whole number"},
        {"'otpauth://hotp/x?secret=GEZDGNBV&counter=1e3'", "counter is not a whole number"},
        {"'otpauth://hotp/x?secret=GEZDGNBV&counter='", "counter is not a whole number"},
        {"'otpauth://hotp/x?secret=GEZDGNBV&counter=1&counter=2'", "\"counter\" is given twice"},
        // Percent-encoding, control characters, text and lengths of the names.
        {"'otpauth://totp/a%2?secret=GEZDGNBV'", "broken percent-encoding in the label"},
        {"'otpauth://totp/a%zzb?secret=GEZDGNBV'", "broken percent-encoding in the label"},
        {withSecret("&issuer=%G0"), "broken percent-encoding in a parameter"},
        {withSecret("&unknown=%"), "broken percent-encoding in a parameter"},
        {"'otpauth://totp/a%00b?secret=GEZDGNBV'", "label holds a control character or a zero byte"},
        {"'otpauth://totp/a%0Ab?secret=GEZDGNBV'", "label holds a control character"},
        {"'otpauth://totp/a\\tb?secret=GEZDGNBV'", "label holds a control character"},
        {"'otpauth://totp/a%7Fb?secret=GEZDGNBV'", "label holds a control character"},
        {"'otpauth://totp/a%C2%85b?secret=GEZDGNBV'", "label holds a control character"},
        {withSecret("&issuer=A%00B"), "issuer holds a control character or a zero byte"},
        {withSecret("&issuer=A%1BB"), "issuer holds a control character"},
        {"'otpauth://totp/a%FFb?secret=GEZDGNBV'", "label is not UTF-8 text"},
        {"'otpauth://totp/a%C3?secret=GEZDGNBV'", "label is not UTF-8 text"},
        {"'otpauth://totp/%ED%A0%80?secret=GEZDGNBV'", "label is not UTF-8 text"},
        {withSecret("&issuer=%C3%28"), "issuer is not UTF-8 text"},
        {withSecret("&issuer=" + std::string(256, 'i')), "issuer is longer than 255 bytes"},
        {"'otpauth://totp/" + std::string(256, 'a') + "?secret=GEZDGNBV'", "account name is longer than 255 bytes"},
        {"'otpauth://totp/?secret=GEZDGNBV'", "neither an account nor an issuer"},
        {"'otpauth://totp/%20:%20?secret=GEZDGNBV&issuer=%20'", "neither an account nor an issuer"},
        {"'otpauth://totp?secret=GEZDGNBV'", "neither an account nor an issuer"},
        // The whole link.
        {withSecret("&pad=' + 'a' * 65536 + '"), "longer than 65536 bytes"},
        {"'https://example.com/otpauth://totp/x?secret=GEZDGNBV'", "not an otpauth:// or otpauth-migration:// link"},
        {"'otpauth:/totp/x?secret=GEZDGNBV'", "not an otpauth:// or otpauth-migration:// link"},
    };
    return links;
}

TEST(OtpauthKeyUri, RefusesEachBadLinkNamingItsFault) {
    const auto& links = badLinks();
    const auto texts = pythonLinks(expressionsOf(links));
    for (std::size_t i = 0; i < links.size(); ++i) {
        SCOPED_TRACE(links[i].expression);
        ASSERT_TRUE(texts[i]);
        const std::optional<std::string> message = refusalMessage(*texts[i]);
        if (!message) continue;
        EXPECT_NE(message->find(links[i].fault), std::string::npos) << *message;
        EXPECT_EQ(message->find(kSecret20Base32), std::string::npos) << *message;
        EXPECT_EQ(message->find("GEZDGNBV"), std::string::npos) << *message;
    }
}

}  // namespace
}  // namespace ZEL::Tavolix
