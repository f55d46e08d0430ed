// Standard tokens through the provisioner: links, texts of links and QR pictures are told
// apart by their bytes (never by a file's name) from token files and servers; each token they
// offer becomes a store token with its parameters, label, secret and a serial of its issuer and
// account (checked against Python's SHA-256); a source that cannot be read is refused, whole,
// with a message naming what is wrong.

#include "provisioning/Provisioner.h"
#include "provisioning/StandardSerial.h"
#include "provisioning/StandardSource.h"

#include "QrPictureSupport.h"
#include "StandardTokenOracles.h"
#include "engine/tokens/StandardOtp.h"
#include "engine/tokens/Token.h"
#include "harness/Process.h"
#include "harness/TempDir.h"
#include "plugin/ZtpQString.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

namespace {

using namespace ZEL::Tavolix;
using zel::test::StandardTokenCase;

// Every Provisioner built in this file gets this value. Its four set flags differ from the
// default-constructed OtpAlgorithmType that expectToken wants on the token, so a token that merely
// copied the provisioner's argument would fail there.
const OtpAlgorithmType kAnyAlgorithm(true, true, true, true);

// The caller passes the length separately, and bytes must hold at least that many; nothing here
// checks it. The digits are lower case because the result is compared as text with secretHex.
std::string hexOf(const ZtpBytes& bytes, std::uint32_t length) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::uint32_t i = 0; i < length; ++i) {
        // High half first, so the byte 0x10 becomes "10" and a zero byte still takes two digits.
        out += digits[bytes.data()[i] >> 4];
        out += digits[bytes.data()[i] & 15];
    }
    return out;
}

// Starts a Python process at each call, so the wanted serial is worked out apart from the C++ rule
// it is compared with.
std::string pythonSerial(const std::string& issuer, const std::string& account) {
    return zel::test::standardSerialOracle(issuer, account);
}

// The status is read before provision(), so the constructor alone must have told the kind of
// source. It is an EXPECT because gtest's ASSERT macros return without a value and cannot stand in
// a function that returns tokens.
ProvisionedTokens provisioned(const std::string& source) {
    Provisioner provisioner(QString::fromStdString(source), QString(), kAnyAlgorithm, nullptr, QUuid());
    EXPECT_EQ(provisioner.status(), kProvisionerStandardSource);
    return provisioner.provision();
}

// The code and message a source is refused with, at construction or at provision.
std::pair<int, std::string> refusal(const std::string& source) {
    // Both steps stand inside the try, since a source may be refused when the provisioner is built
    // or only when its tokens are asked for.
    try {
        Provisioner provisioner(QString::fromStdString(source), QString(), kAnyAlgorithm, nullptr, QUuid());
        static_cast<void>(provisioner.provision());
        // An accepted source gives a code and an empty message that the refusal test rejects, so a
        // missing exception shows as a failure.
        return {-1, ""};
    } catch (const StandardSourceError& e) {
        // Only this exception's text is passed on. The other handler gives a fixed text, which
        // holds none of the words the refusal cases look for.
        return {e.code(), e.message()};
    } catch (const ProvisionerException& e) {
        return {e.code(), "(no message)"};
    }
}

// Compares one store token with the case it was made from. It returns void because the ASSERT
// macros need that; a failed one leaves this function only, and the calling test goes on.
void expectToken(const Token& token, const StandardTokenCase& wanted) {
    SCOPED_TRACE(wanted.issuer + ":" + wanted.account);
    const QString serial = ztpToQString(token.serialNumber());
    EXPECT_EQ(serial.toStdString(), pythonSerial(wanted.issuer, wanted.account));
    EXPECT_EQ(ztpToQString(token.label()).toStdString(),
              wanted.issuer.empty() ? wanted.account : wanted.issuer + ": " + wanted.account);
    EXPECT_EQ(token.digits(), wanted.digits);
    // A counter token has no period of its own, so the store token is expected to show 30 whatever
    // the case says.
    EXPECT_EQ(token.interval(), wanted.hotp ? 30 : int(wanted.period));
    EXPECT_FALSE(token.pinRequired());
    EXPECT_EQ(token.algorithm(), OtpAlgorithmType());  // none of the system's own algorithms
    EXPECT_TRUE(token.deathDate().isEmpty());
    // The kind, hash, counter, period and names are read back from the element kept in the token's
    // extended attributes. The ASSERT below guards the dereferences that follow.
    const auto parameters = readStandardOtpElement(ztpToQString(token.extendedAttributes()));
    ASSERT_TRUE(parameters);
    EXPECT_EQ(parameters->kind, wanted.hotp ? StandardOtpKind::Hotp : StandardOtpKind::Totp);
    EXPECT_EQ(standardOtpHashName(parameters->hash).toStdString(), wanted.hash);
    EXPECT_EQ(parameters->digits, wanted.digits);
    // Only the moving value that belongs to the kind is compared: the counter for HOTP, the period
    // for TOTP.
    if (wanted.hotp) {
        EXPECT_EQ(parameters->counter, wanted.counter);
    } else {
        EXPECT_EQ(parameters->period, wanted.period);
    }
    EXPECT_EQ(parameters->issuer.toStdString(), wanted.issuer);
    EXPECT_EQ(parameters->account.toStdString(), wanted.account);
    // Two hex digits a byte: 32 bytes of seed must face 64 digits. This is an ASSERT because hexOf
    // then reads seedLength() bytes.
    ASSERT_EQ(token.seedLength() * 2, wanted.secretHex.size());
    ZtpBytes seed = token.seed();
    // An EXPECT, so that a mismatch still reaches the wipe of the seed below.
    EXPECT_EQ(hexOf(seed, token.seedLength()), wanted.secretHex);
    seed.wipe();
}

// Hash, digits and period all differ from the defaults of StandardTokenCase (SHA1, 6, 30), so a
// parameter lost on the way cannot pass unnoticed. The space in the issuer and the @ in the
// account have to survive percent-encoding.
StandardTokenCase totpCase() {
    StandardTokenCase t;
    t.hash = "SHA256";
    t.digits = 8;
    t.period = 60;
    t.issuer = "Example Co";
    t.account = "alice@example.com";
    t.secretHex = "3132333435363738393031323334353637383930313233343536373839303132";
    return t;
}

// The counter twin of totpCase, again with a hash and a digit count that are not the defaults.
StandardTokenCase hotpCase() {
    StandardTokenCase t;
    t.hotp = true;
    t.hash = "SHA512";
    t.digits = 7;
    // 2^64 - 1, the largest value the field holds; a reader that went through a signed or a 32-bit
    // number would lose it.
    t.counter = 18446744073709551615ull;
    t.issuer = "Bänk Ünion";  // letters outside ASCII
    t.account = "bob";
    // Starts with a zero byte, so code that took the secret for a C string would see nothing.
    // Three bytes also make five base32 characters, a length that needs padding, which the link
    // leaves out.
    t.secretHex = "00ff10";
    return t;
}

TEST(StandardSerial, IssuerAndAccountGiveThePythonSerialAndTheNextFreeOne) {
    // Covers a missing issuer, a missing account, letters outside ASCII, and a newline and a colon
    // inside the names. The newline would split the oracle's input row if the names were not sent
    // as hex.
    const std::pair<std::string, std::string> names[] = {
        {"Example Co", "alice@example.com"}, {"", "alone"}, {"Ärger", "ünï"}, {"a", ""}, {"x\ny", "a:b"}};
    // Each pair is tried with no serial taken, with the first one taken and with the first two
    // taken.
    for (const auto& [issuer, account] : names) {
        const std::string wanted = pythonSerial(issuer, account);
        const QString i = QString::fromStdString(issuer);
        const QString a = QString::fromStdString(account);
        EXPECT_EQ(standardSerialOf(i, a).toStdString(), wanted) << issuer << "|" << account;
        EXPECT_EQ(freeStandardSerial(i, a, {}).toStdString(), wanted);
        // Taken: the next, then the one after.
        const QString next = QStringLiteral("9%1").arg(QString::fromStdString(wanted).mid(1).toULongLong() + 1, 11, 10,
                                                       QLatin1Char('0'));
        // Drops the leading 9, adds to the number and pads it to 11 digits again: 900000000041
        // gives 900000000042 for the next and 900000000043 for this one.
        const QString after = QStringLiteral("9%1").arg(QString::fromStdString(wanted).mid(1).toULongLong() + 2, 11, 10,
                                                        QLatin1Char('0'));
        EXPECT_EQ(freeStandardSerial(i, a, {QString::fromStdString(wanted)}), next);
        // With both taken the search has to step twice, which a single "add one" would not do.
        EXPECT_EQ(freeStandardSerial(i, a, {QString::fromStdString(wanted), next}), after);
    }
    // The issuer and account are apart: moving the zero byte gives another serial.
    EXPECT_NE(standardSerialOf("ab", "c"), standardSerialOf("a", "bc"));
}

// One link must give exactly one token, and the size is asserted before first() is dereferenced.
TEST(StandardSource, ALinkGivesItsTokenWithItsParametersAndSecret) {
    for (const StandardTokenCase& wanted : {totpCase(), hotpCase()}) {
        const ProvisionedTokens tokens = provisioned(zel::test::otpauthLink(wanted));
        ASSERT_EQ(tokens.size(), 1);
        expectToken(*tokens.first(), wanted);
    }
}

TEST(StandardSource, FilesAreJudgedByTheirBytesNotTheirNames) {
    zel::test::TempDir dir;
    const StandardTokenCase wanted = totpCase();
    const std::string link = zel::test::otpauthLink(wanted);
    const std::string png = zel::test::qrencodePng(link);
    // Only the hash changes, so this token keeps the issuer, account and serial of hotpCase.
    StandardTokenCase second = hotpCase();
    second.hash = "SHA1";
    // The two links stand among a blank line, leading spaces and both kinds of line end, none of
    // which may count as a link or spoil one.
    const std::string text = "\n  " + link + "\r\n\n" + zel::test::otpauthLink(second) + "\n";
    const struct {
        const char* name;
        std::string bytes;
        int tokens;
    } files[] = {
        {"code.png", png, 1},
        {"code.txt", png, 1},  // a PNG whatever its name
        {"photo", zel::test::jpegOfPicture(png), 1},
        {"links.txt", text, 2},
        {"links.png", text, 2},  // text whatever its name
    };
    // Each file is written under a name that may contradict its bytes, and the token count has to
    // follow the bytes.
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        zel::test::writeFile(dir / f.name, f.bytes);
        const ProvisionedTokens tokens = provisioned((dir / f.name).string());
        ASSERT_EQ(tokens.size(), f.tokens);
        for (const auto& token : tokens) {
            const auto p = readStandardOtpElement(ztpToQString(token->extendedAttributes()));
            ASSERT_TRUE(p);
            // The text files hold one TOTP and one HOTP link, so the kind is enough to find the
            // wanted case and the order of the tokens does not matter. The pictures hold the TOTP
            // link only.
            expectToken(*token, p->kind == StandardOtpKind::Totp ? wanted : second);
        }
    }
}

// Five different tokens go into one payload, and each must come back under its own serial with its
// own values.
TEST(StandardSource, AMigrationLinkGivesEveryTokenItHolds) {
    std::vector<StandardTokenCase> cases;
    for (int i = 0; i < 5; ++i) {
        StandardTokenCase t;
        // Odd rows are HOTP with 8 digits, even ones TOTP with 6, while the hash turns every
        // three. Row 3 is thus HOTP, SHA1, 8 digits, counter 3000. The period stays at 30, because
        // migrationLink does not write one.
        t.hotp = i % 2 == 1;
        t.hash = i % 3 == 0 ? "SHA1" : i % 3 == 1 ? "SHA256" : "SHA512";
        t.digits = i % 2 == 0 ? 6 : 8;
        t.counter = t.hotp ? 1000u * i : 0;
        // The last token has no issuer, which checks the bare account as name and label.
        t.issuer = i == 4 ? "" : "Service " + std::to_string(i);
        t.account = "user" + std::to_string(i);
        // Secrets of 10, 15, 20, 25 and 30 bytes, each of one repeated digit from 3 to 7, so that
        // swapped or cut secrets show.
        t.secretHex = std::string(2 * (10 + 5 * i), "0123456789abcdef"[i + 3]);
        cases.push_back(t);
    }
    const ProvisionedTokens tokens = provisioned(zel::test::migrationLink(cases));
    ASSERT_EQ(tokens.size(), 5);
    for (const StandardTokenCase& wanted : cases) {
        const QString serial = QString::fromStdString(pythonSerial(wanted.issuer, wanted.account));
        // The tokens are keyed by serial, so they are looked up and not compared in order. The key
        // must be there before the value is dereferenced below.
        ASSERT_TRUE(tokens.contains(serial)) << wanted.account;
        expectToken(*tokens.value(serial), wanted);
    }
}

TEST(StandardSource, SourcesThatCannotBeReadAreRefusedWithWhatIsWrong) {
    zel::test::TempDir dir;
    const std::string good = zel::test::otpauthLink(totpCase());
    const std::string png = zel::test::qrencodePng(good);
    // Writes the bytes and returns the path, so that the table below can make its files in place.
    const auto file = [&](const char* name, const std::string& bytes) {
        zel::test::writeFile(dir / name, bytes);
        return (dir / name).string();
    };
    std::filesystem::create_directory(dir / "folder");
    const std::string fifo = (dir / "fifo").string();
    // Opening a pipe that has no writer normally blocks the reader, so this source must be refused
    // by its file type before it is read, or the test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string large = file("large.txt", "");
    // One byte over the bound is the smallest size that must be refused. The file is made empty
    // above because resize_file needs one that exists.
    std::filesystem::resize_file(large, kMostStandardSourceFileBytes + 1);
    // Two codes divide the table. A source recognised as a link, a list of links or a picture, but
    // with wrong content, gives kProvisionerBadStandardSource; one that is none of these, or
    // cannot be read as a file, gives kProvisionerNotXml. In the text with a bad line the first
    // link is good, and the whole file is refused all the same.
    const struct {
        const char* name;
        std::string source;
        int code;
        const char* message;
    } cases[] = {
        {"a bad secret", "otpauth://totp/A:b?secret=JBSWY3DP1", kProvisionerBadStandardSource, "secret"},
        {"no secret", "otpauth://totp/A:b?issuer=A", kProvisionerBadStandardSource, "secret"},
        {"an unknown type", "otpauth://motp/A:b?secret=JBSWY3DP", kProvisionerBadStandardSource, ""},
        {"digits 9", "otpauth://totp/A:b?secret=JBSWY3DP&digits=9", kProvisionerBadStandardSource, "digits"},
        {"a bad line in a text", file("bad.txt", good + "\notpauth://totp/x?secret=%%\n"),
         kProvisionerBadStandardSource, "Line 2"},
        {"a code of another text", file("other.png", zel::test::qrencodePng("https://example.com/")),
         kProvisionerBadStandardSource, "no otpauth link"},
        {"a bad link in a picture", file("bad.png", zel::test::qrencodePng("otpauth://totp/A:b?secret=")),
         kProvisionerBadStandardSource, "secret"},
        {"a picture cut short", file("cut.png", png.substr(0, png.size() / 2)), kProvisionerBadStandardSource,
         "cut short"},
        {"a picture without a code", file("blank.png", zel::test::blankPng(100, 100)), kProvisionerBadStandardSource,
         "no QR code"},
        {"text that is not a link", file("notes.txt", "hello\notpauth://totp/A:b?secret=JBSWY3DP\n"),
         kProvisionerNotXml, "no token file"},
        {"a GIF", file("a.gif", "GIF89a\x01\x00\x01\x00"), kProvisionerNotXml, "no token file"},
        {"an empty file", file("empty", ""), kProvisionerNotXml, "no token file"},
        {"a missing file", (dir / "missing.png").string(), kProvisionerNotXml, "neither a link"},
        {"a folder", (dir / "folder").string(), kProvisionerNotXml, "not a regular file"},
        {"a named pipe", fifo, kProvisionerNotXml, "not a regular file"},
        {"a file over the size", large, kProvisionerNotXml, "larger than 16 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [code, message] = refusal(c.source);
        EXPECT_EQ(code, c.code);
        // An empty wanted message is found in any text, so the unknown type is checked by its code
        // and by the next line only.
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find("JBSWY3DP"), std::string::npos) << message;  // never the secret
    }
}

// Pins the order of the decisions: an otpauth link first, then the name of a token file, then the
// bytes.
TEST(StandardSource, TokenFilesAndServersKeepTheirRoads) {
    zel::test::TempDir dir;
    // A token file's name decides for it, whatever it holds; a link decides before any name.
    zel::test::writeFile(dir / "code.tvtid", zel::test::qrencodePng("otpauth://totp/A:b?secret=JBSWY3DP"));
    // The picture holds a valid link and would give a token under another name; the .tvtid ending
    // alone sends it to the token file reader, which refuses it.
    EXPECT_EQ(refusal((dir / "code.tvtid").string()).first, kProvisionerNotXml);
    // Only the status is read and provision() is not called, since the choice of road is all that
    // matters here.
    Provisioner server("https://ctkip.example/service", "code", kAnyAlgorithm, nullptr, QUuid());
    EXPECT_EQ(server.status(), kProvisionerCtkipSource);
    // The link ends like a token file's name, yet its scheme must win.
    Provisioner link("otpauth://totp/A:b?secret=JBSWY3DP&issuer=x.tvtid", "", kAnyAlgorithm, nullptr, QUuid());
    EXPECT_EQ(link.status(), kProvisionerStandardSource);
    // The scheme counts in capitals too, even with .tvtid inside the label.
    EXPECT_TRUE(mayBeStandardSource("OTPAUTH://totp/A:b.tvtid?secret=JBSWY3DP"));
    EXPECT_TRUE(mayBeStandardSource((dir / "code.png").string().c_str()));
    EXPECT_FALSE(mayBeStandardSource((dir / "code.tvtid").string().c_str()));
    EXPECT_FALSE(mayBeStandardSource("https://ctkip.example/service"));
}

}  // namespace
