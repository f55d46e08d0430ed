// The XML token database over real token batch files: password-protected files signed by a
// test signer, written by the Python second implementation and by this library, imported
// whole or refused whole; the signer list; store mode.

#include "tokendb/databases/XMLTokenDatabase.h"

#include "TokenFileSupport.h"
#include "harness/Bytes.h"
#include "plugin/ZtpQString.h"
#include "tokendb/databases/TokenDatabasePassword.h"
#include "tokendb/databases/TokenRecordConversion.h"
#include "tokenfile/TknAccessors.h"
#include "tokenfile/TknContext.h"
#include "tokenfile/TknStatus.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

using namespace ZEL::Tavolix;
using zel::test::ModelFile;
using zel::test::ModelToken;
using zel::test::Signer;
using zel::test::TokenFileEnvironment;
using zel::test::makeToken;
using zel::test::seedHex;

constexpr const char* kFilePassword = "file secret";
constexpr const char* kSeedA = "00112233445566778899aabbccddeeff";
constexpr const char* kSeedB = "ffeeddccbbaa99887766554433221100";

std::string text(const ZtpBytes& bytes) { return ztpToQString(bytes).toStdString(); }

class XmlDatabaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        keys = new zel::test::TempDir;
        signer = new Signer(zel::test::makeSigner(keys->path(), "signer"));
        stranger = new Signer(zel::test::makeSigner(keys->path(), "stranger"));
        large = new Signer(zel::test::makeSigner(keys->path(), "large", 4200));
    }
    static void TearDownTestSuite() {
        delete large;
        delete stranger;
        delete signer;
        delete keys;
    }

    ModelFile signedFile(std::vector<ModelToken> tokens) {
        ModelFile f;
        f.password = kFilePassword;
        f.signer = *signer;
        f.tokens = std::move(tokens);
        return f;
    }
    static ModelToken modelToken(const std::string& serial, const char* seed = kSeedA) {
        ModelToken t;
        t.serial = serial;
        t.seedHex = seed;
        t.protectPassword = kFilePassword;
        t.deathDate = "20310316";
        t.label = "label " + serial;
        return t;
    }
    std::filesystem::path write(const ModelFile& f, const std::string& name = "tokens.tvtid") {
        const auto path = env.dir() / name;
        zel::test::writeModelFile(path, f);
        return path;
    }
    int load(const std::filesystem::path& path, const char* password, std::shared_ptr<TokenMap>* tokens = nullptr) {
        XMLTokenDatabase db;
        db.setPath(QString::fromStdString(path.string()));
        db.setPassword(QString::fromUtf8(password));
        db.setImportMode(true);
        const int rc = db.loadTokens();
        if (tokens) *tokens = db.tokens();
        return rc;
    }

    static zel::test::TempDir* keys;
    static Signer* signer;
    static Signer* stranger;
    static Signer* large;
    TokenFileEnvironment env;
};
zel::test::TempDir* XmlDatabaseTest::keys = nullptr;
Signer* XmlDatabaseTest::signer = nullptr;
Signer* XmlDatabaseTest::stranger = nullptr;
Signer* XmlDatabaseTest::large = nullptr;

// A file of the Python implementation: every software token arrives with its values; the
// first token of a serial wins; a record without bit 29 of its form factor is passed over;
// each protected seed opens with its password.
TEST_F(XmlDatabaseTest, ImportsASignedPasswordProtectedFileOfThePythonImplementation) {
    env.trust({signer->digest});
    ModelToken first = modelToken("000000004000");
    first.addPin = 0;
    first.pinType = 0;
    first.attributes = {{"TOOLBAR_SITEURL1", "https://site.example/a?b=1&c=2"}, {"DeviceSerialNumber", "SN-da000000"}};
    ModelToken second = modelToken("000000004100", kSeedB);
    second.digits = 6;
    second.interval = 30;
    second.protectPassword.reset();
    ModelToken duplicate = modelToken("000000004000", kSeedB);
    ModelToken hardware = modelToken("000000004200");
    hardware.formFactor = 0x10000001u;
    const auto path = write(signedFile({first, second, duplicate, hardware}));

    std::shared_ptr<TokenMap> tokens;
    ASSERT_EQ(load(path, kFilePassword, &tokens), kTokenDbOk);
    ASSERT_EQ(tokens->keys(), (QStringList{QStringLiteral("000000004000"), QStringLiteral("000000004100")}));
    const std::shared_ptr<Token> a = tokens->value(QStringLiteral("000000004000"));
    const std::shared_ptr<Token> b = tokens->value(QStringLiteral("000000004100"));
    EXPECT_TRUE(a->hasCryptoChecksum());
    EXPECT_NE(seedHex(*a), kSeedA);
    EXPECT_FALSE(TokenDatabasePassword(a).changePassword(QStringLiteral("wrong"), QString()));
    EXPECT_TRUE(TokenDatabasePassword(a).changePassword(QString::fromUtf8(kFilePassword), QString()));
    EXPECT_EQ(seedHex(*a), kSeedA);  // the first record of the serial
    EXPECT_FALSE(b->hasCryptoChecksum());
    EXPECT_EQ(seedHex(*b), kSeedB);
    EXPECT_EQ(text(a->label()), "label 000000004000");
    EXPECT_EQ(text(a->url()), "https://site.example/a?b=1&c=2");
    EXPECT_NE(text(a->extendedAttributes()).find("<DeviceSerialNumber>SN-da000000</DeviceSerialNumber>"), std::string::npos);
    EXPECT_TRUE(a->pinRequired());
    EXPECT_TRUE(a->fobStyle());
    EXPECT_EQ(a->digits(), 8);
    EXPECT_EQ(b->digits(), 6);
    EXPECT_EQ(b->interval(), 30);
    EXPECT_TRUE(b->algorithm().aesTimeBased);
    EXPECT_EQ(std::string(a->deathDate().text, 8), "20310316");
    EXPECT_EQ(std::string(b->birthDate().text, 8), "20200101");
}

TEST_F(XmlDatabaseTest, RefusalsImportNothing) {
    const struct {
        const char* name;
        std::function<void(ModelFile&)> change;
        const char* password;
        std::vector<std::string> trusted;
        int expected;
    } cases[] = {
        {"the file's own password", [](ModelFile&) {}, kFilePassword, {"signer"}, kTokenDbOk},
        {"a wrong password", [](ModelFile&) {}, "not the file's", {"signer"}, kTokenDbWrongPassword},
        {"no password", [](ModelFile&) {}, "", {"signer"}, kTokenDbWrongPassword},
        {"no certificate", [](ModelFile& f) { f.withCertificate = false; }, kFilePassword, {"signer"}, kTokenDbFailed},
        {"no signature at all", [](ModelFile& f) { f.signer.reset(); }, kFilePassword, {"signer"}, kTokenDbFailed},
        {"an unlisted signer", [](ModelFile&) {}, kFilePassword, {"stranger"}, kTokenDbFailed},
        {"no signer listed", [](ModelFile&) {}, kFilePassword, {}, kTokenDbFailed},
        {"a stranger's certificate and signature", [](ModelFile& f) { f.signer = *stranger; }, kFilePassword,
         {"signer"}, kTokenDbFailed},
        {"one flipped signature byte", [](ModelFile& f) { f.flipSignature = true; }, kFilePassword, {"signer"},
         kTokenDbFailed},
        {"a certificate over 4096 bytes", [](ModelFile& f) { f.signer = *large; }, kFilePassword, {"large"},
         kTokenDbFailed},
        {"a tampered record", [](ModelFile& f) { f.tamperRecord = 1; }, kFilePassword, {"signer"}, kTokenDbFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFile f = signedFile({modelToken("000000004000"), modelToken("000000004100"), modelToken("000000004200")});
        c.change(f);
        std::vector<std::string> digests;
        for (const std::string& who : c.trusted) {
            digests.push_back(who == "signer" ? signer->digest : who == "stranger" ? stranger->digest : large->digest);
        }
        env.trust(digests);
        std::shared_ptr<TokenMap> tokens;
        EXPECT_EQ(load(write(f), c.password, &tokens), c.expected);
        EXPECT_EQ(tokens->size(), c.expected == kTokenDbOk ? 3 : 0);
    }
    EXPECT_GT(large->certificateDer.size(), 4096u);
}

// A record whose TokenMAC does not match, in a file whose signature covers it as it stands,
// fails the whole load: nothing of the file is imported.
TEST_F(XmlDatabaseTest, ARecordThatFailsItsMacFailsTheWholeLoad) {
    env.trust({signer->digest});
    ModelFile f = signedFile({modelToken("000000004000"), modelToken("000000004100"), modelToken("000000004200")});
    f.signer.reset();
    const auto path = write(f);
    std::string file = zel::test::readFile(path);
    const auto record = file.find("<SN>000000004200</SN>");  // the last: the signature covers every line
    ASSERT_NE(record, std::string::npos);
    const auto seed = file.find("<Seed>=", record) + std::string("<Seed>=").size();
    file[seed] = file[seed] == 'B' ? 'C' : 'B';
    zel::test::writeFile(path, file);
    zel::test::signFile(path, *signer);
    XMLTokenDatabase db;
    db.setPath(QString::fromStdString(path.string()));
    db.setPassword(QString::fromUtf8(kFilePassword));
    db.setImportMode(true);
    EXPECT_EQ(db.loadTokens(), kTokenDbFailed);
    EXPECT_EQ(db.lastStatus(), kTknErrTokenMac);  // the signature held; the record's own MAC did not
    EXPECT_TRUE(db.tokens()->isEmpty());
}

// A date the calendar does not have (the record's own or the header's default) and a serial
// whose bytes are not UTF-8 refuse the whole file: such a token could never give a code, nor
// be named again once stored.
TEST_F(XmlDatabaseTest, ImpossibleDatesAndSerialsOutsideUtf8RefuseTheFile) {
    env.trust({signer->digest});
    const struct {
        const char* name;
        std::function<void(ModelFile&)> change;
        int expected;
    } cases[] = {
        {"a birth date that exists", [](ModelFile& f) { f.tokens[1].birthDate = "20240229"; }, kTokenDbOk},
        {"a birth date of day and month that exists", [](ModelFile& f) { f.tokens[1].birthDate = "2/28"; }, kTokenDbOk},
        {"a birth date of 2/30", [](ModelFile& f) { f.tokens[1].birthDate = "2/30"; }, kTokenDbFailed},
        {"a birth date of 13/45", [](ModelFile& f) { f.tokens[1].birthDate = "13/45"; }, kTokenDbFailed},
        {"a default birth date of 2/30", [](ModelFile& f) { f.defBirth = "2/30"; }, kTokenDbFailed},
        {"a birth date of 4/31", [](ModelFile& f) { f.tokens[2].birthDate = "4/31"; }, kTokenDbFailed},
        {"a serial that is not UTF-8",
         [](ModelFile& f) { f.tokens[1].serialBytes = std::string("4301\xff\xfe\x30\x30\x30\x31"); }, kTokenDbFailed},
        {"a serial in UTF-8",
         [](ModelFile& f) { f.tokens[1].serialBytes = std::string("4301\xc3\xa9\x30\x30\x30\x31"); }, kTokenDbOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFile f = signedFile({modelToken("000000004000"), modelToken("000000004100"), modelToken("000000004200")});
        c.change(f);
        std::shared_ptr<TokenMap> tokens;
        EXPECT_EQ(load(write(f), kFilePassword, &tokens), c.expected);
        EXPECT_EQ(tokens->size(), c.expected == kTokenDbOk ? 3 : 0);
    }
}

namespace {

std::string g_planted;
std::atomic<int> g_swaps{0};

// Overwrites the file in place (the same file, as one who may write it would) with other
// bytes, between the signature check and the reading of the records.
void swapInPlantedFile(const QString& path) {
    std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc) << g_planted;
    g_swaps += 1;
}

}  // namespace

// A file is read once: its records come from the bytes whose signature was checked, so a file
// changed on disk after the check (here with a planted seed under the same keys, records in
// the same places) imports what was signed. The file is larger than one read window.
TEST_F(XmlDatabaseTest, AFileChangedAfterItsSignatureCheckImportsWhatWasSigned) {
    env.trust({signer->digest});
    constexpr int kTokens = 48;
    constexpr int kPlantedIndex = 37;
    std::vector<ModelToken> tokens;
    for (int i = 0; i < kTokens; ++i) tokens.push_back(modelToken("0000000" + std::to_string(40000 + i)));
    const auto path = write(signedFile(tokens));
    ASSERT_GT(std::filesystem::file_size(path), 30000u);
    tokens[kPlantedIndex].seedHex = kSeedB;
    ModelFile planted = signedFile(tokens);
    planted.signer.reset();
    g_planted = zel::test::readFile(write(planted, "planted.tvtid"));

    g_swaps = 0;
    setSignatureCheckedHook(swapInPlantedFile);
    std::shared_ptr<TokenMap> loaded;
    const int rc = load(path, kFilePassword, &loaded);
    setSignatureCheckedHook(nullptr);
    EXPECT_EQ(g_swaps, 1);
    EXPECT_EQ(zel::test::readFile(path), g_planted);
    ASSERT_EQ(rc, kTokenDbOk);
    ASSERT_EQ(loaded->size(), kTokens);
    const auto token = loaded->value(QString::fromStdString(tokens[kPlantedIndex].serial));
    ASSERT_TRUE(token);
    ASSERT_TRUE(TokenDatabasePassword(token).changePassword(QString::fromLatin1(kFilePassword), QString()));
    EXPECT_EQ(seedHex(*token), kSeedA);
}

// The setting may list several signers, in either case, as a list or as one comma-separated
// text.
TEST_F(XmlDatabaseTest, TheSignerListReadsEitherWay) {
    const auto path = write(signedFile({modelToken("000000004000")}));
    env.trust({stranger->digest, signer->digest});
    EXPECT_EQ(load(path, kFilePassword), kTokenDbOk);
    QString upper = QString::fromStdString(signer->digest).toUpper();
    env.trustAsText(stranger->digest + " , " + upper.toStdString());
    EXPECT_EQ(load(path, kFilePassword), kTokenDbOk);
    env.trustAsText(stranger->digest);
    EXPECT_EQ(load(path, kFilePassword), kTokenDbFailed);
}

// This library's writer: tokens whose seeds it protected, saved in import mode (file mode
// 0600), signed, read back with every token and its seed.
TEST_F(XmlDatabaseTest, OurFilesRoundTrip) {
    env.trust({signer->digest});
    const auto path = env.dir() / "ours.tvtid";
    {
        XMLTokenDatabase db;
        db.setPath(QString::fromStdString(path.string()));
        db.setImportMode(true);
        for (const auto& [serial, seed] : {std::pair{"000000005000", kSeedA}, std::pair{"000000005100", kSeedB}}) {
            auto token = makeToken(serial, seed, "20310316");
            token->attributes()->setLabel(ZtpBytes::fromQString(QStringLiteral("mine")));
            ASSERT_TRUE(TokenDatabasePassword(token).changePassword(QString(), QStringLiteral("token pw")));
            ASSERT_EQ(db.addToken(token), kTokenDbOk);
        }
        EXPECT_EQ(db.addToken(makeToken("000000005000", kSeedB)), kTokenDbSerialPresent);
        EXPECT_EQ(db.addToken(nullptr), kTokenDbNothing);
        ASSERT_EQ(db.save(), kTokenDbOk) << db.lastStatus();
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(load(path, "whatever"), kTokenDbFailed);  // not signed yet
    zel::test::signFile(path, *signer);
    std::shared_ptr<TokenMap> tokens;
    ASSERT_EQ(load(path, "whatever", &tokens), kTokenDbOk);  // no file password: any opens it
    ASSERT_EQ(tokens->size(), 2);
    for (const auto& [serial, seed] : {std::pair{"000000005000", kSeedA}, std::pair{"000000005100", kSeedB}}) {
        auto token = tokens->value(QString::fromLatin1(serial));
        ASSERT_TRUE(token);
        EXPECT_EQ(text(token->label()), "mine");
        EXPECT_TRUE(TokenDatabasePassword(token).changePassword(QStringLiteral("token pw"), QString()));
        EXPECT_EQ(seedHex(*token), seed);
    }
}

TEST_F(XmlDatabaseTest, HeaderOfAWrittenFile) {
    const auto path = env.dir() / "header.tvtid";
    XMLTokenDatabase db;
    db.setPath(QString::fromStdString(path.string()));
    db.setImportMode(true);
    ASSERT_EQ(db.addToken(makeToken("000000000900", kSeedA)), kTokenDbOk);
    ASSERT_EQ(db.addToken(makeToken("000000000100", kSeedB)), kTokenDbOk);
    ASSERT_EQ(db.addToken(makeToken("000000000500", kSeedB)), kTokenDbOk);
    ASSERT_EQ(db.save(), kTokenDbOk);
    const std::string file = zel::test::readFile(path);
    EXPECT_NE(file.find("<FirstToken>000000000100</FirstToken>"), std::string::npos);
    EXPECT_NE(file.find("<LastToken>000000000900</LastToken>"), std::string::npos);
    EXPECT_NE(file.find("<NumTokens>3</NumTokens>"), std::string::npos);
    EXPECT_NE(file.find("<Name>Software Token Database</Name>"), std::string::npos);

    // Removing the last token of an import-mode database deletes its file.
    EXPECT_EQ(db.removeToken(QStringLiteral("000000000100")), kTokenDbOk);
    EXPECT_EQ(db.removeToken(QStringLiteral("000000000100")), kTokenDbNothing);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(db.removeToken(QStringLiteral("000000000500")), kTokenDbOk);
    EXPECT_EQ(db.removeToken(QStringLiteral("000000000900")), kTokenDbOk);
    EXPECT_FALSE(std::filesystem::exists(path));

    XMLTokenDatabase empty;
    EXPECT_EQ(empty.open(2), kTokenDbBadMode);
    EXPECT_EQ(empty.close(), kTokenDbOk);  // open(2) made the context ready
    EXPECT_EQ(empty.close(), kTokenDbNothing);
}

// Store mode reads an unkeyed, wrapped store file without a signature, and never writes:
// the file stays as it was.
TEST_F(XmlDatabaseTest, StoreModeReadsButNeverWrites) {
    const auto path = env.dir() / "store.db";
    {
        TknContext* ctx = new TknContext{};
        ASSERT_EQ(TknContextInit(ctx), kTknOk);
        ASSERT_EQ(TknSetBufferSize(ctx, 1800000), kTknOk);
        ASSERT_EQ(TknEnableWrapping(ctx), kTknOk);
        ASSERT_EQ(TknOpen(ctx, path.c_str(), kTknModeWrite, "", nullptr), kTknOk);
        ASSERT_EQ(TknSetFlavour(ctx, kTknFlavourXml), kTknOk);
        ASSERT_EQ(TknSetName(ctx, "Store"), kTknOk);
        TknDateTime birth{2020, 1, 1, 0, 0, 0, 0, 3, 1};
        ASSERT_EQ(TknSetDefBirth(ctx, &birth), kTknOk);
        ASSERT_EQ(TknSetDefDeath(ctx, &birth), kTknOk);
        ASSERT_EQ(TknSetDefFormFactor(ctx, 0x20000000), kTknOk);
        ASSERT_EQ(recordFromToken(ctx, *makeToken("000000006000", kSeedA)), kTknOk);
        ASSERT_EQ(TknWriteToken(ctx), kTknOk);
        ASSERT_EQ(TknClose(ctx), kTknOk);
        delete ctx;
    }
    const std::string before = zel::test::readFile(path);
    XMLTokenDatabase store;
    store.setPath(QString::fromStdString(path.string()));
    ASSERT_EQ(store.loadTokens(), kTokenDbOk) << store.lastStatus();
    ASSERT_EQ(store.tokens()->size(), 1);
    EXPECT_EQ(seedHex(*store.tokens()->first()), kSeedA);
    EXPECT_EQ(store.addToken(makeToken("000000006100", kSeedB)), kTokenDbOk);
    EXPECT_EQ(store.save(), kTokenDbFailed);
    EXPECT_EQ(zel::test::readFile(path), before);

    XMLTokenDatabase missing;
    missing.setPath(QString::fromStdString((env.dir() / "none.db").string()));
    EXPECT_EQ(missing.loadTokens(), kTokenDbFailed);
    EXPECT_FALSE(std::filesystem::exists(env.dir() / "none.db"));
}

// A new database's default death date: five years on, the same day, and 28 February for a
// birth on 29 February.
TEST(XmlDatabaseDates, DefaultDeathFiveYearsOn) {
    const struct {
        TknDateTime birth;
        int year, month, day;
    } cases[] = {
        {{2024, 2, 29, 10, 0, 0, 0, 4, 60}, 2029, 2, 28},
        {{2024, 3, 1, 0, 0, 0, 0, 5, 61}, 2029, 3, 1},
        {{2023, 2, 28, 0, 0, 0, 0, 2, 59}, 2028, 2, 28},
        {{2095, 2, 28, 0, 0, 0, 0, 1, 59}, 2100, 2, 28},
        {{2096, 2, 29, 0, 0, 0, 0, 3, 60}, 2101, 2, 28},
        {{2031, 12, 31, 23, 59, 59, 99, 3, 365}, 2036, 12, 31},
    };
    for (const auto& c : cases) {
        const TknDateTime death = fiveYearsAfter(c.birth);
        EXPECT_EQ(death.year, c.year);
        EXPECT_EQ(death.month, c.month);
        EXPECT_EQ(death.day, c.day);
        EXPECT_EQ(death.hour, c.birth.hour);
    }
    // A new database's own default: five years after today (UTC).
    const QDate today = QDateTime::currentDateTimeUtc().date();
    XMLTokenDatabase db;
    const TknDateTime death = db.defaultDeath();
    EXPECT_EQ(death.year, today.year() + 5);
    EXPECT_EQ(death.month, today.month());
    EXPECT_EQ(death.day, today.month() == 2 && today.day() == 29 ? 28 : today.day());
}

}  // namespace
