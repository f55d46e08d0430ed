// Standard HOTP and TOTP tokens through the public C API into the real software-token store:
// links, texts of links, qrencode's PNG pictures and Qt's JPEGs of them, and migration links
// made by Python, imported with ImportTokensToDevice and listed with EnumDistributionTokens;
// their codes through GetCurrentCode and GetNextCode equal those of the oathtool command and
// python3-cryptography's twofactor at moments a time provider of the tests' own sets; bad input
// is refused with its reason and nothing stored; a token already there is not stored twice; 200
// standard tokens live beside the system's own, whose codes and import limit stay as they were.

#include "DemoStore.h"
#include "QrPictureSupport.h"
#include "SettableTimeStoreFixture.h"
#include "StandardTokenOracles.h"
#include "StoreCodeOracle.h"

#include "kelbin32/Kelbin32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zel::test {
namespace {

namespace Demo = ZEL::Tavolix::Demo;

constexpr std::uint64_t kStartTime = kSettableStartTime;

// Keeps one open session in `handle` and the store's single device in `device`, and wraps the C
// calls so that the tests can work with strings and serials. A test that wants to see what was
// really stored closes the session, sets `handle` to 0 and calls openSession again.
class StandardImport : public SettableTimeStoreTest {
protected:
    // The base class sets the time and enables the provider and the store first; the session
    // opened afterwards depends on them.
    void SetUp() override {
        SettableTimeStoreTest::SetUp();
        openSession();
    }

    // Also called in the middle of tests, so it fills in `device` anew for the new session. A
    // failed ASSERT here leaves this function but not the test that called it.
    void openSession() {
        ASSERT_TRUE(OpenTokenService(&handle));
        ASSERT_TRUE(SetTimeProvider(handle, SETTABLE_TIME_GUID));
        tagDEVICEINFO records[4] = {};
        INT count = 0;
        // The size goes in as bytes, not as a number of records.
        UINT size = sizeof records;
        ASSERT_TRUE(EnumTokenDevices(handle, &count, records, &size));
        ASSERT_EQ(count, 1);
        device = records[0];
    }

    // The source is a link, a text of links or the path of a file. The last argument could name
    // one serial; null takes every token the source holds.
    BOOL import(const std::string& source) {
        return ImportTokensToDevice(handle, source.c_str(), nullptr, &device, nullptr);
    }

    // Writes the bytes into the test's own directory and returns the full path, ready to be used
    // as an import source.
    std::string file(const char* name, const std::string& bytes) {
        writeFile(dir / name, bytes);
        return (dir / name).string();
    }

    // Gives the serials in the order the session lists them, unsorted here. The 512 records leave
    // room for the 203 tokens of the largest test.
    std::vector<std::string> serials() {
        std::vector<tagTOKENBASICINFO> records(512);
        INT count = 0;
        INT selected = 0;
        UINT size = static_cast<UINT>(records.size() * sizeof(tagTOKENBASICINFO));
        EXPECT_TRUE(EnumToken(handle, &count, &selected, records.data(), &size));
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) out.emplace_back(records[i].serialNumber);
        return out;
    }

    // Reads the session's latest error. Take it before the next call that may fail, which would
    // replace it; an import that succeeds in part leaves one too.
    tagTOKENERRORINFO error() {
        tagTOKENERRORINFO info = {};
        EXPECT_TRUE(GetTokenError(handle, &info));
        return info;
    }

    // The token's code of one request: GetCurrentCode's or GetNextCode's tokencode.
    std::string code(const std::string& serial, bool next, INT* seconds = nullptr) {
        // `next` chooses between the two calls. For an HOTP token both use up one counter value,
        // so asking for a code here is not a mere read.
        char passcode[KELBIN32_CODE_BUFFER] = {};
        char tokencode[KELBIN32_CODE_BUFFER] = {};
        INT remaining = -1;
        const BOOL ok = next ? GetNextCode(handle, serial.c_str(), "", &remaining, passcode, tokencode)
                             : GetCurrentCode(handle, serial.c_str(), "", &remaining, passcode, tokencode);
        // These are EXPECTs since the function returns a value; after a failed request it still
        // returns whatever the buffer holds, and the comparison with the oracle fails as well.
        EXPECT_TRUE(ok) << serial << " " << error().text;
        EXPECT_STREQ(passcode, tokencode) << "no PIN: the passcode is the code";
        if (seconds != nullptr) *seconds = remaining;
        return tokencode;
    }

    // Each TOTP token's current and next codes at its time, and each HOTP token's next three,
    // equal the oracles' (oathtool where it knows the hash). Its HOTP counter moves on by three.
    void expectOracleCodes(const std::vector<StandardTokenCase*>& tokens, const std::vector<std::uint64_t>& times) {
        // The oracle for the serials takes a list, so the tokens are copied out of the pointers
        // and asked about in one go. The counters still stand at their first values here, which
        // does not matter, as a serial comes from issuer and account.
        std::vector<StandardTokenCase> cases;
        for (const StandardTokenCase* t : tokens) cases.push_back(*t);
        const std::vector<std::string> serialsOf = standardSerialOracles(cases);
        std::vector<CodeRequest> requests;
        std::vector<std::string> got;
        std::vector<std::string> traces;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            // A reference, not a copy: the counter moved on below is the caller's, so a second
            // call with the same tokens goes on where the store's counter stands.
            StandardTokenCase& token = *tokens[i];
            const std::uint64_t time = times[i];
            const std::string trace = serialsOf[i] + (token.hotp ? " HOTP " : " TOTP ") + token.hash + " " +
                                      std::to_string(token.digits) + " digits, secret " + token.secretHex;
            SCOPED_TRACE(trace);
            // oathtool is asked about TOTP with every hash but about HOTP with SHA1 alone; the
            // other HOTP codes are checked by twofactor at the end.
            const bool oathtoolKnowsIt = !token.hotp || token.hash == "SHA1";
            // The provider's time is shared by all tokens, so it is set again before the codes of
            // each one.
            setTime(time);
            if (token.hotp) {
                // Requests 0 and 2 ask for the current code and request 1 for the next one. Either
                // kind hands out one counter value, so a token at 41 gives the codes of 41, 42 and
                // 43.
                for (int request = 0; request < 3; ++request) {
                    got.push_back(code(serialsOf[i], request == 1));
                    // The request and its trace are recorded before the counter moves on, so that
                    // they name the value this code was made from.
                    requests.push_back({token, time});
                    traces.push_back(trace + ", counter " + std::to_string(token.counter));
                    if (oathtoolKnowsIt) {
                        EXPECT_EQ(got.back(), oathtoolCode(token, time)) << "counter " << token.counter;
                    }
                    ++token.counter;
                }
                continue;
            }
            INT seconds = 0;
            got.push_back(code(serialsOf[i], false, &seconds));
            // The seconds left in the running period. At 1765432109 with a period of 60 the
            // remainder is 29, so 31 are left; exactly on a boundary the whole period is left, not
            // 0.
            EXPECT_EQ(seconds, static_cast<INT>(token.period - time % token.period));
            EXPECT_EQ(got.back(), oathtoolCode(token, time));
            requests.push_back({token, time});
            traces.push_back(trace + ", current code at " + std::to_string(time));
            // The next code of a TOTP token is the one of a full period later, so the oracles are
            // asked for time + period while the provider's time stays as it is.
            got.push_back(code(serialsOf[i], true));
            EXPECT_EQ(got.back(), oathtoolCode(token, time + token.period));
            requests.push_back({token, time + token.period});
            traces.push_back(trace + ", next code at " + std::to_string(time));
        }
        // twofactor answers all requests in one run. Its answers are matched by position, so
        // `got`, `requests` and `traces` must grow together, one entry for each code.
        const std::vector<std::string> expected = twofactorCodes(requests);
        ASSERT_EQ(expected.size(), got.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << traces[i];
    }
    void expectOracleCodes(StandardTokenCase& token, std::uint64_t time) { expectOracleCodes({&token}, {time}); }

    // The target of the imports, filled in by openSession.
    tagDEVICEINFO device = {};
};

// Builds a case from its values, with the secret as hex digits. The counter matters to HOTP and
// the period to TOTP; the tests pass 0 and mostly 30 for the one that does not apply.
StandardTokenCase tokenCase(bool hotp, const char* hash, int digits, std::uint32_t period, std::uint64_t counter,
                            const char* issuer, const char* account, const char* secretHex) {
    StandardTokenCase t;
    t.hotp = hotp;
    t.hash = hash;
    t.digits = digits;
    t.period = period;
    t.counter = counter;
    t.issuer = issuer;
    t.account = account;
    t.secretHex = secretHex;
    return t;
}

// Every way in is used once, with hashes, digits and periods varied between them, and the codes
// are then checked in two sessions.
TEST_F(StandardImport, LinksTextsPicturesAndMigrationLinksStoreTokensWithTheOraclesCodes) {
    StandardTokenCase viaLink = tokenCase(false, "SHA256", 8, 60, 0, "Example", "alice@example.com",
                                          "3132333435363738393031323334353637383930313233343536373839303132");
    StandardTokenCase viaText1 =
        tokenCase(true, "SHA1", 6, 30, 41, "Forge", "carol", "3132333435363738393031323334353637383930");
    // No issuer, seven digits, a period of 45 and a secret of five bytes: values away from the
    // usual ones.
    StandardTokenCase viaText2 = tokenCase(false, "SHA512", 7, 45, 0, "", "no issuer", "a1b2c3d4e5");
    StandardTokenCase viaPng = tokenCase(false, "SHA1", 6, 30, 0, "Picture Co", "dave", "48656c6c6f21deadbeef");
    // This counter is above 2^32 - 1 (4294967295), so a store that kept 32 bits of it would give
    // wrong codes.
    StandardTokenCase viaJpeg =
        tokenCase(true, "SHA512", 8, 30, 123456789012ull, "Jpeg Bank", "erin", "00112233445566778899");
    StandardTokenCase migrated1 =
        tokenCase(false, "SHA256", 6, 30, 0, "Phone A", "frank", "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    StandardTokenCase migrated2 = tokenCase(true, "SHA1", 8, 30, 5, "Phone B", "grace", "cafebabecafebabecafe");

    ASSERT_TRUE(import(otpauthLink(viaLink))) << error().text;
    // The empty line between the links and the newline at the end must not count as bad lines.
    ASSERT_TRUE(import(file("links.txt", otpauthLink(viaText1) + "\n\n" + otpauthLink(viaText2) + "\n")))
        << error().text;
    const std::string png = qrencodePng(otpauthLink(viaPng));
    ASSERT_TRUE(import(file("code.png", png))) << error().text;
    ASSERT_TRUE(import(file("code.jpg", jpegOfPicture(qrencodePng(otpauthLink(viaJpeg)))))) << error().text;
    // One migration link brings two tokens, one of each kind.
    ASSERT_TRUE(import(migrationLink({migrated1, migrated2}))) << error().text;

    std::vector<StandardTokenCase*> all = {&viaLink, &viaText1, &viaText2, &viaPng, &viaJpeg, &migrated1, &migrated2};
    std::vector<std::string> expected;
    for (const StandardTokenCase* t : all) expected.push_back(standardSerialOracle(t->issuer, t->account));
    // The listing is compared as it comes, so this also expects the session to list serials in
    // ascending order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(serials(), expected);

    expectOracleCodes(all, std::vector<std::uint64_t>(all.size(), kStartTime));
    // Another session, after the counters moved, reads them from the store.
    ASSERT_TRUE(CloseTokenService(handle));
    // Set to 0 at once, so that TearDown does not close the old handle a second time should
    // openSession fail.
    handle = 0;
    openSession();
    // The first round moved the HOTP counters by three, here and in the store: the token that
    // began at 41 now gives 44, 45 and 46. The later time puts the TOTP tokens into other periods.
    expectOracleCodes(all, std::vector<std::uint64_t>(all.size(), kStartTime + 1000003));
}

TEST_F(StandardImport, RandomTokensGiveTheCodesOfOathtoolAndTwofactor) {
    std::vector<StandardTokenCase> tokens = randomStandardTokens(30);
    std::string text;
    for (const std::string& link : otpauthLinks(tokens)) text += link + "\n";
    ASSERT_TRUE(import(file("random.txt", text))) << error().text;
    // The count also shows that no two of the random tokens were taken for the same one.
    EXPECT_EQ(serials().size(), tokens.size());
    // Gives 30 moments from 1 to 2^32 - 172800, as many as there are tokens. With a period of at
    // most 86400, the next code's time, moment plus period, stays below 2^32.
    const std::string script =
        "import secrets\nprint(' '.join(str(secrets.randbelow(2**32 - 86400 * 2) + 1) for _ in range(30)))";
    std::istringstream words(runPython(script));
    std::vector<StandardTokenCase*> all;
    std::vector<std::uint64_t> times;
    for (StandardTokenCase& t : tokens) {
        // Pointers into `tokens` are kept, so the vector must not grow after this.
        all.push_back(&t);
        // Adds a zero and then reads the moment into it, which keeps `times` in step with `all`.
        times.emplace_back();
        words >> times.back();
    }
    expectOracleCodes(all, times);
}

TEST_F(StandardImport, EnumDistributionTokensListsWhatASourceHoldsWithoutStoringIt) {
    const StandardTokenCase totp = tokenCase(false, "SHA512", 8, 90, 0, "List Co", "henry", "0102030405060708090a");
    const StandardTokenCase hotp = tokenCase(true, "SHA256", 7, 30, 77, "List Co", "ivy", "0102030405060708090b");
    const std::string sources[] = {otpauthLink(totp) + "\n" + otpauthLink(hotp), migrationLink({totp})};
    // The same two tokens, by issuer and account, come as a text file, as one QR code holding both
    // links, and as a migration link. The serial does not depend on the secret, so one set of
    // expectations fits all three.
    for (const std::string& source :
         {file("list.txt", sources[0]), file("list.png", qrencodePng(sources[0])),
          migrationLink({tokenCase(false, "SHA512", 8, 30, 0, "List Co", "henry", "0102"),
                         tokenCase(true, "SHA256", 6, 30, 77, "List Co", "ivy", "0103")})}) {
        tagTOKENEXTENDEDINFO records[4] = {};
        INT count = 0;
        UINT size = sizeof records;
        ASSERT_TRUE(EnumDistributionTokens(handle, source.c_str(), nullptr, &count, records, &size)) << error().text;
        // An ASSERT, because the lines below read the records up to `count`.
        ASSERT_EQ(count, 2);
        // The order of the listing is not assumed, so the records are looked up by serial. A
        // missing serial gives a null pointer here, which the check on `h && i` catches before it
        // is used.
        std::map<std::string, const tagTOKENEXTENDEDINFO*> bySerial;
        for (int i = 0; i < count; ++i) bySerial[records[i].serialNumber] = &records[i];
        const tagTOKENEXTENDEDINFO* h = bySerial[standardSerialOracle("List Co", "henry")];
        const tagTOKENEXTENDEDINFO* i = bySerial[standardSerialOracle("List Co", "ivy")];
        ASSERT_TRUE(h && i);
        EXPECT_STREQ(h->label, "List Co: henry");
        EXPECT_STREQ(i->label, "List Co: ivy");
        EXPECT_EQ(h->algorithmType, 17);
        EXPECT_EQ(i->algorithmType, 16);
        EXPECT_EQ(h->digits, 8);
        EXPECT_EQ(h->pinRequired, 0);
        EXPECT_NE(std::string(h->extendedAttributes).find("<Kind>TOTP</Kind>"), std::string::npos);
        // The listing shows the counter the link gave, 77, so looking at a source uses up no code.
        EXPECT_NE(std::string(i->extendedAttributes).find("<Counter>77</Counter>"), std::string::npos);
    }
    // A serial the listing gave chooses that token alone; one it did not give, none.
    const std::string ivy = standardSerialOracle("List Co", "ivy");
    const std::string listed = file("chosen.txt", sources[0]);
    // A serial the source lacks refuses the whole import instead of falling back to its other
    // tokens.
    EXPECT_FALSE(ImportTokensToDevice(handle, listed.c_str(), nullptr, &device, "912345678901"));
    EXPECT_EQ(error().code, KELBIN32_ERROR_BAD_ARGUMENT);
    EXPECT_STREQ(error().text, "The source holds no token of that serial.");
    EXPECT_TRUE(serials().empty());
    ASSERT_TRUE(ImportTokensToDevice(handle, listed.c_str(), nullptr, &device, ivy.c_str())) << error().text;
    EXPECT_EQ(serials(), std::vector<std::string>{ivy});
    // Takes the token away again so that the last check of this test can expect an empty store.
    ASSERT_TRUE(DeleteToken(handle, ivy.c_str()));

    // Too few bytes: the size asked for comes back.
    INT count = 0;
    UINT size = 10;
    tagTOKENEXTENDEDINFO one = {};
    // Here the two links are passed as the source itself, without a file. Ten bytes do not hold
    // even one record, and the size that comes back is that of both.
    EXPECT_FALSE(EnumDistributionTokens(handle, sources[0].c_str(), nullptr, &count, &one, &size));
    EXPECT_EQ(size, 2 * sizeof(tagTOKENEXTENDEDINFO));
    EXPECT_TRUE(serials().empty());
}

// Each source goes through both the import and the listing, and both must refuse it with the same
// error code while the store stays empty. A recognised link or picture with bad content gives
// KELBIN32_ERROR_BAD_TOKEN_SOURCE; a file of another kind, or none at all, gives
// KELBIN32_ERROR_WRONG_FILE_KIND.
TEST_F(StandardImport, BadInputIsRefusedWithItsReasonAndNothingIsStored) {
    const std::string good =
        otpauthLink(tokenCase(false, "SHA1", 6, 30, 0, "Good", "one", "3132333435363738393031323334353637383930"));
    // A good picture, cut short below and also turned into the JPEG that is cut short, so the
    // missing end is what is wrong with them.
    const std::string png = qrencodePng(good);
    // A PNG of 48 megapixels, every chunk right: only its size is wrong.
    const std::string huge = runPython(R"(
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
c = zlib.compressobj(9)
body = b"".join(c.compress(b"\x00" * 8001) for _ in range(6000)) + c.flush()
sys.stdout.write((b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8000, 6000, 8, 0, 0, 0, 0)) +
                  chunk(b"IDAT", body) + chunk(b"IEND", b"")).hex())
)");
    // Python prints the picture as hex digits, since its output comes back as text; each pair
    // becomes one byte, so "89" gives 0x89. The picture has 6000 rows of 8001 zero bytes: a filter
    // byte and 8000 grey pixels each.
    std::string hugeBytes;
    // Stopping at the last full pair leaves out the newline that may end the output.
    for (std::size_t at = 0; at + 1 < huge.size(); at += 2)
        hugeBytes += char(std::stoi(huge.substr(at, 2), nullptr, 16));
    // The secret is a good one and the padding sits in a parameter of its own; 70000 characters
    // are more than the 65536 of 64 KiB.
    const std::string longLink = "otpauth://totp/A:b?secret=JBFHX9CSUMMI2IFV&x=" + std::string(70000, 'a');
    // `text` is a piece the message must contain, not the whole message, so the wording around it
    // may change.
    const struct {
        const char* name;
        std::string source;
        int error;
        const char* text;
    } cases[] = {
        {"a secret outside base32", "otpauth://totp/A:b?secret=JBSWY3DP1EHP", KELBIN32_ERROR_BAD_TOKEN_SOURCE,
         "secret"},
        {"a secret of a length that does not decode", "otpauth://totp/A:b?secret=JBSWY3DPE",
         KELBIN32_ERROR_BAD_TOKEN_SOURCE, "secret"},
        {"an empty secret", "otpauth://totp/A:b?secret=", KELBIN32_ERROR_BAD_TOKEN_SOURCE, "secret"},
        {"no secret", "otpauth://totp/A:b?issuer=A", KELBIN32_ERROR_BAD_TOKEN_SOURCE, "secret"},
        {"an unknown type", "otpauth://motp/A:b?secret=JBSWY3DP", KELBIN32_ERROR_BAD_TOKEN_SOURCE, "type"},
        {"an unknown algorithm", "otpauth://totp/A:b?secret=JBSWY3DP&algorithm=MD5", KELBIN32_ERROR_BAD_TOKEN_SOURCE,
         "algorithm"},
        {"digits 5", "otpauth://totp/A:b?secret=JBSWY3DP&digits=5", KELBIN32_ERROR_BAD_TOKEN_SOURCE, "digits"},
        {"digits 9", "otpauth://totp/A:b?secret=JBSWY3DP&digits=9", KELBIN32_ERROR_BAD_TOKEN_SOURCE, "digits"},
        {"a period of 0", "otpauth://totp/A:b?secret=JBSWY3DP&period=0", KELBIN32_ERROR_BAD_TOKEN_SOURCE, "period"},
        {"a negative period", "otpauth://totp/A:b?secret=JBSWY3DP&period=-30", KELBIN32_ERROR_BAD_TOKEN_SOURCE,
         "period"},
        {"a period in words", "otpauth://totp/A:b?secret=JBSWY3DP&period=thirty", KELBIN32_ERROR_BAD_TOKEN_SOURCE,
         "period"},
        {"a period over the range", "otpauth://totp/A:b?secret=JBSWY3DP&period=86401", KELBIN32_ERROR_BAD_TOKEN_SOURCE,
         "period"},
        {"a negative counter", "otpauth://hotp/A:b?secret=JBSWY3DP&counter=-1", KELBIN32_ERROR_BAD_TOKEN_SOURCE,
         "counter"},
        {"a counter in words", "otpauth://hotp/A:b?secret=JBSWY3DP&counter=ten", KELBIN32_ERROR_BAD_TOKEN_SOURCE,
         "counter"},
        {"a counter over 2^64 - 1", "otpauth://hotp/A:b?secret=JBSWY3DP&counter=18446744073709551616",
         KELBIN32_ERROR_BAD_TOKEN_SOURCE, "counter"},
        {"an HOTP link without a counter", "otpauth://hotp/A:b?secret=JBSWY3DP", KELBIN32_ERROR_BAD_TOKEN_SOURCE,
         "counter"},
        {"a parameter twice with two values", "otpauth://totp/A:b?secret=JBSWY3DP&digits=6&digits=8",
         KELBIN32_ERROR_BAD_TOKEN_SOURCE, "digits"},
        {"broken percent-encoding", "otpauth://totp/A%2:b?secret=JBSWY3DP", KELBIN32_ERROR_BAD_TOKEN_SOURCE,
         "percent-encoding"},
        {"a control character in the label", "otpauth://totp/A%07:b?secret=JBSWY3DP", KELBIN32_ERROR_BAD_TOKEN_SOURCE,
         "label"},
        {"a zero byte in the label", "otpauth://totp/A%00:b?secret=JBSWY3DP", KELBIN32_ERROR_BAD_TOKEN_SOURCE,
         "control character"},
        {"a link over 64 KiB", longLink, KELBIN32_ERROR_BAD_TOKEN_SOURCE, "longer than"},
        {"a migration payload cut short", "otpauth-migration://offline?data=CgoKBEhlbGxv",
         KELBIN32_ERROR_BAD_TOKEN_SOURCE, ""},
        {"a migration field number 0", "otpauth-migration://offline?data=AAE%3D", KELBIN32_ERROR_BAD_TOKEN_SOURCE, ""},
        {"one bad link of a text", file("mixed.txt", good + "\notpauth://totp/A:b?secret=JBSWY3DP&digits=12\n"),
         KELBIN32_ERROR_BAD_TOKEN_SOURCE, "Line 2"},
        {"not a picture", file("notes.txt", "just words\n"), KELBIN32_ERROR_WRONG_FILE_KIND, "no token file"},
        {"a GIF", file("a.gif", "GIF89a\x01\x00\x01\x00\x80\x00\x00;"), KELBIN32_ERROR_WRONG_FILE_KIND,
         "no token file"},
        {"a picture cut short", file("cut.png", png.substr(0, png.size() - 30)), KELBIN32_ERROR_BAD_TOKEN_SOURCE,
         "cut short"},
        {"a JPEG cut short", file("cut.jpg", jpegOfPicture(png).substr(0, 400)), KELBIN32_ERROR_BAD_TOKEN_SOURCE,
         "cut short"},
        {"a picture over 40 megapixels", file("huge.png", hugeBytes), KELBIN32_ERROR_BAD_TOKEN_SOURCE, "40 megapixels"},
        {"a picture without a code", file("blank.png", blankPng(300, 300)), KELBIN32_ERROR_BAD_TOKEN_SOURCE,
         "no QR code"},
        {"a code without a link", file("web.png", qrencodePng("https://example.com/")), KELBIN32_ERROR_BAD_TOKEN_SOURCE,
         "no otpauth link"},
        {"a missing file", (dir / "missing.png").string(), KELBIN32_ERROR_WRONG_FILE_KIND, "neither a link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(import(c.source));
        // Copied now, because the listing below fails too and sets the error again.
        const tagTOKENERRORINFO info = error();
        EXPECT_EQ(info.code, c.error);
        EXPECT_NE(std::string(info.text).find(c.text), std::string::npos) << info.text;
        EXPECT_GT(std::strlen(info.text), 10u) << "a message, not a number";
        // Most of the bad links carry this secret or begin with it; a message may name the
        // parameter but must not repeat its value.
        EXPECT_EQ(std::string(info.text).find("JBSWY3DP"), std::string::npos) << info.text;
        INT count = 0;
        UINT size = 0;
        // Without records and with a size of 0 the buffer is too small as well, yet the error
        // expected is the source's own: the source must be judged before the size.
        EXPECT_FALSE(EnumDistributionTokens(handle, c.source.c_str(), nullptr, &count, nullptr, &size));
        EXPECT_EQ(error().code, c.error);
        EXPECT_TRUE(serials().empty()) << "nothing stored";
    }
    // A later failure without a message of its own drops the message of the last one.
    EXPECT_FALSE(SelectToken(handle, "999999999999", 0, 0));
    const tagTOKENERRORINFO plain = error();
    EXPECT_EQ(plain.code, KELBIN32_ERROR_NO_SUCH_TOKEN);
    EXPECT_STREQ(plain.text, "Error #16");
    EXPECT_STREQ(plain.source, "Error #16");
}

// Goes through the outcomes in turn: a lone duplicate, a duplicate beside a new token, the same
// name with a new secret, and duplicates alone.
TEST_F(StandardImport, ATokenAlreadyThereIsNotStoredTwiceAndTheUserIsTold) {
    const StandardTokenCase first =
        tokenCase(false, "SHA1", 6, 30, 0, "Twice", "kate", "3132333435363738393031323334353637383930");
    const StandardTokenCase second =
        tokenCase(false, "SHA1", 6, 30, 0, "Twice", "liam", "3132333435363738393031323334353637383931");
    ASSERT_TRUE(import(otpauthLink(first))) << error().text;
    const std::string firstSerial = standardSerialOracle(first.issuer, first.account);
    EXPECT_EQ(serials(), std::vector<std::string>{firstSerial});

    // Nothing new could be stored, so the import as a whole fails, and the message names the
    // token.
    EXPECT_FALSE(import(otpauthLink(first)));
    tagTOKENERRORINFO info = error();
    EXPECT_EQ(info.code, KELBIN32_ERROR_ALREADY_ON_DEVICE);
    EXPECT_STREQ(info.text, "Twice: kate is already on this device.");
    EXPECT_EQ(serials().size(), 1u);

    // One new beside one already there: the new one is stored and the other named.
    ASSERT_TRUE(import(file("both.txt", otpauthLink(first) + "\n" + otpauthLink(second))));
    // The import returned true and still left an error to read: success here means that something
    // was stored, not that everything was.
    info = error();
    EXPECT_EQ(info.code, KELBIN32_ERROR_ALREADY_ON_DEVICE);
    EXPECT_STREQ(info.text, "1 of 2 tokens were already on this device: Twice: kate.");
    EXPECT_EQ(serials().size(), 2u);

    // The same issuer and account with another secret is another token: the next serial.
    StandardTokenCase renewed = first;
    // Replaces the first byte of the secret and keeps its length; issuer and account stay, so the
    // serial worked out from them is already taken.
    renewed.secretHex = "99" + first.secretHex.substr(2);
    ASSERT_TRUE(import(otpauthLink(renewed))) << error().text;
    const std::vector<std::string> now = serials();
    ASSERT_EQ(now.size(), 3u);
    // Adds one to the eleven digits after the leading 9 and pads them with zeros again:
    // 900000000099 gives 00000000100 and so 900000000100.
    const std::string next = "9" +
                             std::string(11 - std::to_string(std::stoull(firstSerial.substr(1)) + 1).size(), '0') +
                             std::to_string(std::stoull(firstSerial.substr(1)) + 1);
    EXPECT_NE(std::find(now.begin(), now.end(), next), now.end()) << next;
    setTime(kStartTime);
    // Both codes are asked for at the same time, which shows that the new secret went to the new
    // serial and the old token kept its own.
    EXPECT_EQ(code(next, false), twofactorCode(renewed, kStartTime));
    EXPECT_EQ(code(firstSerial, false), twofactorCode(first, kStartTime));

    // Both are known by now, so this fails like the lone duplicate, with the wording for several
    // tokens.
    EXPECT_FALSE(import(file("again.txt", otpauthLink(first) + "\n" + otpauthLink(second))));
    EXPECT_STREQ(error().text, "All 2 tokens are already on this device.");
}

TEST_F(StandardImport, TwoHundredStandardTokensLiveBesideTheSystemsOwnAndOutsideItsImportLimit) {
    // The system's own tokens first, through today's road.
    QMap<QString, std::shared_ptr<ZEL::Tavolix::Token>> own;
    for (const char* serial : {"000111222333", "000444555666", "000777888999"}) {
        Demo::TokenToStore wanted;
        wanted.serial = QString::fromLatin1(serial);
        wanted.label = QStringLiteral("own ") + wanted.serial;
        own.insert(wanted.serial, Demo::makeToken(wanted));
    }
    // The session is closed while the store is filled directly, and a new one is opened to work
    // with what was stored.
    ASSERT_TRUE(CloseTokenService(handle));
    handle = 0;
    ASSERT_EQ(Demo::importIntoStore(own), 0);
    openSession();

    std::vector<StandardTokenCase> tokens;
    std::string text;
    for (int i = 0; i < 200; ++i) {
        // Forty hex digits, a secret of 20 bytes, and the closing zero. The number grows with i,
        // so no two tokens share a secret.
        char secret[41];
        std::snprintf(secret, sizeof secret, "%040x", 0x5eed0000 + i);
        // Every fourth token is HOTP, while hash and digits go round in threes. Number 77 is TOTP
        // with SHA512, 8 digits and a period of 107, as user77 of Service 7; number 199 is HOTP
        // with SHA256, 7 digits and counter 199000.
        tokens.push_back(tokenCase(i % 4 == 3,
                                   i % 3 == 0   ? "SHA1"
                                   : i % 3 == 1 ? "SHA256"
                                                : "SHA512",
                                   6 + i % 3, 30 + i, i * 1000, ("Service " + std::to_string(i / 10)).c_str(),
                                   ("user" + std::to_string(i)).c_str(), secret));
    }
    for (const std::string& link : otpauthLinks(tokens)) text += link + "\n";
    // Past the limit of 24 listed tokens: the standard ones still come in, 100 at a time.
    const std::size_t half = text.find("\n", text.size() / 2);
    // The text is cut after the first newline past its middle, so no link is split between the two
    // files.
    ASSERT_TRUE(import(file("first.txt", text.substr(0, half + 1)))) << error().text;
    // The list must be over the limit before the second file comes, or that import would not show
    // that standard tokens are free of it.
    ASSERT_GT(serials().size(), 24u);
    ASSERT_TRUE(import(file("second.txt", text.substr(half + 1)))) << error().text;
    // The 3 tokens of the system's own and the 200 standard ones.
    EXPECT_EQ(serials().size(), 203u);
    // The system's own import keeps its limit, before its file is looked at.
    EXPECT_FALSE(ImportTokensToDevice(handle, (dir / "missing.tvtid").string().c_str(), "x", &device, nullptr));
    EXPECT_EQ(error().code, KELBIN32_ERROR_TOO_MANY_TOKENS);

    // Another session lists them all; codes come from both kinds.
    ASSERT_TRUE(CloseTokenService(handle));
    handle = 0;
    openSession();
    EXPECT_EQ(serials().size(), 203u);
    // Numbers 0, 77 and 150 are TOTP and 3 and 199 are HOTP, and the three hashes all occur among
    // them.
    expectOracleCodes({&tokens[0], &tokens[3], &tokens[77], &tokens[150], &tokens[199]},
                      std::vector<std::uint64_t>(5, kStartTime + 12345));
    // The codes above left the provider at another time; the oracle below works out its codes for
    // kStartTime.
    setTime(kStartTime);
    for (const QString& serial : own.keys()) {
        // The system's own tokens have an oracle of their own, which works from the serial, the
        // interval and the digits.
        const StoreCodes oracle = storeCodeOracle(serial, Demo::kDemoInterval, Demo::kDemoDigits, kStartTime);
        EXPECT_EQ(code(serial.toStdString(), false), oracle.current.toStdString()) << serial.toStdString();
    }
}

}  // namespace
}  // namespace zel::test
