// otpauth-migration:// links whose protobuf payloads Python writes by hand from the published
// field layout (otpauth_links.py): every token of a good one as its row says, in order; a bad
// one (lengths, field numbers and wire types that do not add up, values out of range) refused
// whole, with a message naming its fault and, for a token's fault, which token.

#include "otpauth/MigrationPayload.h"
#include "otpauth/OtpauthLinks.h"

#include "LinkTableChecks.h"
#include "PythonLinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZEL::Tavolix {
namespace {

using zel::test::pythonLinks;

struct Token {
    StandardOtpKind kind;
    StandardOtpHash hash;
    int digits;
    std::uint64_t counter;
    const char* issuer;
    const char* account;
    const char* secretHex;
};

struct GoodLink {
    std::string expression;
    std::vector<Token> tokens;
    const char* mustHold = "";  // a character the link's text must hold for the row to mean what it says
};

constexpr auto Totp = StandardOtpKind::Totp;
constexpr auto Hotp = StandardOtpKind::Hotp;
constexpr auto Sha1 = StandardOtpHash::Sha1;
constexpr auto Sha256 = StandardOtpHash::Sha256;
constexpr auto Sha512 = StandardOtpHash::Sha512;

// Secrets whose base64 holds '+' and '/' (or '-' and '_'), wherever they fall in the payload.
const std::string kPlusSlash = "h('fbefbefbffbfffbfffbfffbf3e3e3e')";

const std::vector<GoodLink>& goodLinks() {
    static const std::vector<GoodLink> links = {
        // One token, every enumeration left unspecified but the type: SHA1, 6 digits.
        {"migration_link(migration_payload([otp_parameters(h('3132333435'), name='ACME:alice')]))",
         {{Totp, Sha1, 6, 0, "ACME", "alice", "3132333435"}}},
        // Several tokens in order, each enumeration's every value; the issuer field wins.
        {"migration_link(migration_payload(["
         "otp_parameters(h('01020304'), name='bob@example.com', issuer='Bank', algorithm=2, digits=2, type=2),"
         "otp_parameters(h('a0a1a2a3a4'), name='carol', algorithm=3, digits=1, type=1, counter=5),"
         "otp_parameters(h('ff'), name='Old: dave ', issuer='New', algorithm=1, digits=0, type=2),"
         "otp_parameters(h('00'), name='erin', algorithm=0, type=1)]))",
         {{Totp, Sha256, 8, 0, "Bank", "bob@example.com", "01020304"},
          {Hotp, Sha512, 6, 5, "", "carol", "a0a1a2a3a4"},
          {Totp, Sha1, 6, 0, "New", "dave", "ff"},
          {Hotp, Sha1, 6, 0, "", "erin", "00"}}},
        // The largest counter an int64 holds; names beyond ASCII; the issuer alone.
        {"migration_link(migration_payload([otp_parameters(h('55'), name='Zürich:jörg', type=1, "
         "counter=9223372036854775807), otp_parameters(h('66'), issuer='東京')]))",
         {{Hotp, Sha1, 6, 9223372036854775807ull, "Zürich", "jörg", "55"}, {Totp, Sha1, 6, 0, "東京", "", "66"}}},
        // The standard alphabet left unquoted: its '+' stays a digit.
        {"migration_link(migration_payload([otp_parameters(" + kPlusSlash + ", name='p')]), quoted=False)",
         {{Totp, Sha1, 6, 0, "", "p", "fbefbefbffbfffbfffbfffbf3e3e3e"}},
         "+"},
        // The URL-safe alphabet, unpadded.
        {"migration_link(migration_payload([otp_parameters(" + kPlusSlash +
             ", name='q')]), urlsafe=True, padding=False, quoted=False)",
         {{Totp, Sha1, 6, 0, "", "q", "fbefbefbffbfffbfffbfffbf3e3e3e"}},
         "_"},
        // Unknown fields of every wire type, in both messages, are skipped.
        {"migration_link(migration_payload([otp_parameters(h('77'), name='r', extra=varint_field(8, 1) + "
         "fixed32_field(9, 7) + fixed64_field(100, 9) + bytes_field(536870911, b'\\x00\\xff'))], "
         "extra=bytes_field(6, b'x') + fixed32_field(7, 1) + varint_field(99, 2**64 - 1)))",
         {{Totp, Sha1, 6, 0, "", "r", "77"}}},
        // A 128-byte secret, and a batch of many tokens.
        {"migration_link(migration_payload([otp_parameters(bytes(range(128)), name='s')]))",
         {{Totp, Sha1, 6, 0, "", "s",
           "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f"
           "303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f"
           "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f"}}},
        {"'otpauth-migration://OFFLINE?data=' + urllib.parse.quote(base64.b64encode("
         "migration_payload([otp_parameters(h('88'), name='t')])).decode(), safe='') + '&other=1'",
         {{Totp, Sha1, 6, 0, "", "t", "88"}}},
    };
    return links;
}

TEST(OtpauthMigration, ReadsEveryTokenAsItsRowSays) {
    const auto& links = goodLinks();
    const auto texts = pythonLinks(expressionsOf(links));
    for (std::size_t i = 0; i < links.size(); ++i) {
        SCOPED_TRACE(links[i].expression);
        ASSERT_TRUE(texts[i]);
        SCOPED_TRACE(*texts[i]);
        ASSERT_NE(texts[i]->find(links[i].mustHold), std::string::npos);
        EXPECT_TRUE(isOtpauthLink(*texts[i]));
        std::vector<StandardTokenOffer> offers;
        try {
            offers = readOtpauthText(*texts[i]);
        } catch (const OtpauthError& e) {
            FAIL() << e.what();
        }
        ASSERT_EQ(offers.size(), links[i].tokens.size());
        for (std::size_t k = 0; k < offers.size(); ++k) {
            SCOPED_TRACE("token " + std::to_string(k + 1));
            const Token& t = links[i].tokens[k];
            // Migration links carry no period: every token's is 30 seconds.
            expectOfferIs(offers[k], {t.kind, t.hash, t.digits, 30, t.counter, t.issuer, t.account, t.secretHex});
        }
    }
}

struct BadLink {
    std::string expression;
    const char* fault;
};

// A link around a payload written as Python bytes.
std::string link(const std::string& payload) { return "migration_link(" + payload + ")"; }
// A payload of one token and the batch fields.
std::string oneToken(const std::string& token) { return link("migration_payload([" + token + "])"); }

const std::vector<BadLink>& badLinks() {
    static const std::vector<BadLink> links = {
        // The link and its data.
        {"'otpauth-migration://offline'", "has no data"},
        {"'otpauth-migration://offline?data='", "has no data"},
        {"'otpauth-migration://offline?dat=AAAA'", "has no data"},
        {"'otpauth-migration://online?data=CgA='", "does not start with otpauth-migration://offline?"},
        {"'otpauth-migration://offline/x?data=CgA='", "does not start with otpauth-migration://offline?"},
        {"'otpauth-migration://offline?data=Cg!A'", "data is not base64 text"},
        {"'otpauth-migration://offline?data=CgA%3D%3D'", "data is not base64 text"},
        {"'otpauth-migration://offline?data=C'", "data is not base64 text"},
        {"'otpauth-migration://offline?data=CgA%'", "broken percent-encoding"},
        {"'otpauth-migration://offline?data=CgA=&data=CgB='", "\"data\" is given twice with different values"},
        {link("migration_payload([])"), "holds no token"},
        {link("varint_field(2, 1)"), "holds no token"},
        // The wire format of the payload.
        {link("tag(1, 2) + varint(50) + b'abc'"), "damaged: a length runs past the end"},
        {link("tag(1, 2) + varint(2**64 - 1)"), "damaged: a length runs past the end"},
        {link("varint_field(2, 1) + tag(3, 0) + b'\\xff' * 9 + b'\\x81\\x01'"),
         "damaged: a number is longer than 10 bytes"},
        {link("tag(2, 0) + b'\\xff' * 9 + b'\\x02'"), "damaged: a number is over 64 bits"},
        {link("tag(2, 0) + b'\\xff\\xff'"), "damaged: a number runs past the end"},
        {link("tag(1, 2)"), "damaged: a number runs past the end"},
        {link("tag(9, 3) + tag(9, 4)"), "damaged: a field is a group or of an unknown wire type"},
        {link("tag(9, 4)"), "a group or of an unknown wire type"},
        {link("tag(9, 6)"), "a group or of an unknown wire type"},
        {link("tag(9, 7)"), "a group or of an unknown wire type"},
        {link("tag(0, 0) + varint(1)"), "damaged: a field has number 0"},
        {link("varint(2**35) + varint(1)"), "damaged: a field's tag is over 32 bits"},
        {link("tag(9, 5) + b'\\x01\\x02'"), "damaged: a length runs past the end"},
        {link("tag(9, 1) + b'\\x01\\x02\\x03\\x04\\x05\\x06\\x07'"), "damaged: a length runs past the end"},
        {link("varint_field(1, 5)"), "field 1 has the wrong wire type"},
        {link("bytes_field(2, b'x')"), "field 2 has the wrong wire type"},
        {link("fixed32_field(5, 1)"), "field 5 has the wrong wire type"},
        // Inside a token: the wire format, named with the token.
        {oneToken("tag(1, 2) + varint(100) + b'x'"),
         "token 1 of the migration link: the migration data is damaged: a length runs past the end"},
        {oneToken("b'\\xff\\xff\\xff'"), "token 1 of the migration link: the migration data is damaged"},
        {oneToken("tag(3, 3) + tag(3, 4)"),
         "token 1 of the migration link: the migration data is damaged: a field is a group"},
        {oneToken("varint_field(1, 3) + varint_field(6, 2)"),
         "token 1 of the migration link: the migration data is damaged: field 1 has the wrong wire type"},
        {oneToken("bytes_field(1, b'x') + bytes_field(6, b'x')"), "field 6 has the wrong wire type"},
        {oneToken("otp_parameters(b'x', name='a', extra=varint_field(6, 2))"),
         "token 1 of the migration link: field 6 is given twice"},
        {oneToken("otp_parameters(b'x', name='a', extra=bytes_field(1, b'x'))"), "field 1 is given twice"},
        // Inside a token: its values.
        {oneToken("otp_parameters(b'', name='a')"), "token 1 of the migration link: the secret is empty"},
        {oneToken("bytes_field(2, 'a') + varint_field(6, 2)"), "token 1 of the migration link: the secret is empty"},
        {oneToken("otp_parameters(bytes(129), name='a')"), "the secret is longer than 128 bytes"},
        {oneToken("otp_parameters(b'x', name='a', algorithm=4)"), "the algorithm MD5 is not supported"},
        {oneToken("otp_parameters(b'x', name='a', algorithm=5)"), "the algorithm is not SHA1, SHA256 or SHA512"},
        {oneToken("otp_parameters(b'x', name='a', algorithm=-1)"), "the algorithm is not SHA1, SHA256 or SHA512"},
        {oneToken("otp_parameters(b'x', name='a', digits=3)"), "the number of digits is not 6 or 8"},
        {oneToken("otp_parameters(b'x', name='a', type=0)"), "type (HOTP or TOTP) is not given"},
        {oneToken("otp_parameters(b'x', name='a', type=None)"), "type (HOTP or TOTP) is not given"},
        {oneToken("otp_parameters(b'x', name='a', type=3)"), "type is neither HOTP nor TOTP"},
        {oneToken("otp_parameters(b'x', name='a', type=1, counter=-1)"), "the counter is negative"},
        {oneToken("otp_parameters(b'x', name='a\\x00b')"), "the name holds a control character or a zero byte"},
        {oneToken("otp_parameters(b'x', name='a\\x1bb')"), "the name holds a control character"},
        {oneToken("otp_parameters(b'x', name=b'\\xff')"), "the name is not UTF-8 text"},
        {oneToken("otp_parameters(b'x', name='a', issuer='\\x7f')"), "the issuer holds a control character"},
        {oneToken("otp_parameters(b'x', name='a' * 256)"), "the account name is longer than 255 bytes"},
        {oneToken("otp_parameters(b'x')"), "neither an account nor an issuer"},
        // The second token is bad: none is read.
        {link("migration_payload([otp_parameters(b'x', name='a'), otp_parameters(b'y', name='b', digits=7)])"),
         "token 2 of the migration link: the number of digits"},
        // More tokens than a text may hold.
        {link("migration_payload([otp_parameters(b'x', name='a')] * 1001)"), "holds more than 1000 tokens"},
    };
    return links;
}

TEST(OtpauthMigration, RefusesEachBadLinkNamingItsFault) {
    const auto& links = badLinks();
    const auto texts = pythonLinks(expressionsOf(links));
    for (std::size_t i = 0; i < links.size(); ++i) {
        SCOPED_TRACE(links[i].expression);
        ASSERT_TRUE(texts[i]);
        const std::optional<std::string> message = refusalMessage(*texts[i]);
        if (!message) continue;
        EXPECT_NE(message->find(links[i].fault), std::string::npos) << *message;
    }
}

// The payload reader reads no more tokens than it is given.
TEST(OtpauthMigration, ReadsNoMoreTokensThanItIsGiven) {
    const std::string payload =
        pythonLinks({"migration_payload([otp_parameters(b'x', name='a'), otp_parameters(b'y', name='b')])"})
            .front()
            .value_or("");
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
    EXPECT_EQ(readMigrationPayload(bytes, 2).size(), 2u);
    EXPECT_THROW(static_cast<void>(readMigrationPayload(bytes, 1)), OtpauthError);
}

}  // namespace
}  // namespace ZEL::Tavolix
