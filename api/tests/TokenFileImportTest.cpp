// Token import from token files end to end: password-protected token files signed by a test
// signer, one written by the Python second implementation and one by this library, imported
// through ImportTokensToDevice into the real store plug-in; each token's code read through the
// C API equals the Python second implementation of the token-code engine keyed with the seed
// the file carried, and EnumDistributionTokens lists the files' tokens.

#include "DemoStore.h"
#include "EngineTestSupport.h"
#include "StoreCodeOracle.h"
#include "TokenFileSupport.h"

#include "engine/policy/SettingsStores.h"
#include "kelbin32/Kelbin32.h"
#include "plugin/ZtpQString.h"
#include "tokendb/databases/TokenDatabasePassword.h"
#include "tokendb/databases/XMLTokenDatabase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <map>
#include <string>

namespace zel::test {
namespace {

namespace Demo = ZEL::Tavolix::Demo;

// Writes two signed token files from small tables of serials, keys, intervals and digits, imports
// both into the one store device, and compares each token's code with an oracle fed from the same
// table rows. The fixture makes a signer and registers its digest as trusted before a test body
// runs. The test enables the store plug-in before it opens the service, lists both files, imports
// them, and only then reads codes.
constexpr const char* kFilePassword = "road file secret";
// FIPS-197 Appendix C.1 and Appendix B's AES-128 keys: published test keys.
constexpr const char* kKeyC1 = "000102030405060708090a0b0c0d0e0f";
constexpr const char* kKeyB = "2b7e151628aed2a6abf7158809cf4f3c";

// One row drives both the writing of a token and the code expected of it. The key is hexadecimal
// text and the interval is in seconds.
struct FileTokenSpec {
    const char* serial;
    const char* key;
    int interval;
    int digits;
};

// The two tables cover 30, 60 and 120 second intervals and codes of 6 and 8 digits. Serials differ
// across both files, so all four tokens can be in the store together.
const FileTokenSpec kPythonTokens[] = {{"000111000111", kKeyC1, 60, 8}, {"000111000222", kKeyB, 30, 6}};
const FileTokenSpec kOurTokens[] = {{"000222000111", kKeyB, 60, 8}, {"000222000222", kKeyC1, 120, 6}};

class TokenFileImport : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        signer = makeSigner(dir.path(), "road-signer");
        auto machine = libraryMachine();
        machine.setValue(ZEL::Tavolix::kTrustedSignersSetting, QStringList{QString::fromStdString(signer.digest)});
        // The digest is written out here, before any session is opened, so the import finds the
        // signer among the trusted ones.
        machine.sync();
    }
    std::string pythonFile() {
        ModelFile f;
        f.password = kFilePassword;
        f.signer = signer;
        for (const FileTokenSpec& spec : kPythonTokens) {
            ModelToken t;
            t.serial = spec.serial;
            t.seedHex = spec.key;
            // The file and each of its tokens get the same password, so the one password given to
            // the import opens both layers.
            t.protectPassword = kFilePassword;
            t.interval = spec.interval;
            t.digits = spec.digits;
            t.timeDerivedSeeds = 1;
            t.label = std::string("python ") + spec.serial;
            f.tokens.push_back(t);
        }
        const auto path = dir.path() / "python.tvtid";
        writeModelFile(path, f);
        return path.string();
    }

    // Builds the second file with the library's own writer. The order matters: each token is
    // protected before it is added, the database is saved, and the saved file is signed last.
    std::string ourFile() {
        using namespace ZEL::Tavolix;
        const auto path = dir.path() / "ours.tvtid";
        XMLTokenDatabase db;
        db.setPath(QString::fromStdString(path.string()));
        db.setImportMode(true);
        for (const FileTokenSpec& spec : kOurTokens) {
            auto token = makeToken(spec.serial, spec.key);
            token->attributes()->setInterval(spec.interval);
            token->attributes()->setDigits(spec.digits);
            token->attributes()->setTimeDerivedSeed(true);
            // The token starts without protection, so its old password is a null string.
            EXPECT_TRUE(TokenDatabasePassword(token).changePassword(QString(), QString::fromLatin1(kFilePassword)));
            EXPECT_EQ(db.addToken(token), kTokenDbOk);
        }
        EXPECT_EQ(db.save(), kTokenDbOk);
        // Signing works on the file on disk, so it must follow save; a later change to the content
        // would no longer match the signature.
        signFile(path, signer);
        return path.string();
    }

    // Returns the record that names the import target. There is room for four devices so that an
    // unexpected second one shows up in the count instead of failing for lack of room.
    static tagDEVICEINFO storeDevice(INT handle) {
        tagDEVICEINFO records[4] = {};
        INT count = 0;
        UINT size = sizeof records;
        EXPECT_TRUE(EnumTokenDevices(handle, &count, records, &size));
        EXPECT_EQ(count, 1);
        return records[0];
    }

    static std::vector<std::string> distributionSerials(INT handle, const std::string& file) {
        tagTOKENEXTENDEDINFO records[4] = {};
        INT count = 0;
        UINT size = sizeof records;
        EXPECT_TRUE(EnumDistributionTokens(handle, file.c_str(), kFilePassword, &count, records, &size));
        std::vector<std::string> serials;
        // The second bound keeps the loop inside the array even if the reported count is larger
        // than the room given.
        for (int i = 0; i < count && i < 4; ++i) serials.emplace_back(records[i].serialNumber);
        return serials;
    }

    // The token's current code through the C API equals the oracle's at the same moment.
    static void expectOracleCode(INT handle, const FileTokenSpec& spec) {
        // A code is only comparable if the call began and ended in the same interval. With a 30
        // second interval, a call from second 59 to second 60 gives 59 / 30 = 1 and 60 / 30 = 2,
        // so it is tried again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            char passcode[KELBIN32_CODE_BUFFER] = {};
            char code[KELBIN32_CODE_BUFFER] = {};
            INT seconds = 0;
            const std::time_t before = std::time(nullptr);
            // A failed ASSERT leaves only this helper, so the caller's loop goes on to the
            // remaining tokens.
            ASSERT_TRUE(GetCurrentCode(handle, spec.serial, "", &seconds, passcode, code)) << spec.serial;
            const std::time_t after = std::time(nullptr);
            if (before / spec.interval != after / spec.interval) continue;  // the interval turned meanwhile
            EXPECT_EQ(QString::fromLatin1(code),
                      storeCodeOracleForKey(spec.serial, spec.interval, spec.digits, spec.key, after).current)
                << spec.serial;
            return;
        }
        // Reached only when all three attempts crossed an interval boundary.
        ADD_FAILURE() << "no stable interval for " << spec.serial;
    }

    Signer signer;
};

TEST_F(TokenFileImport, SignedFilesOfBothWritersGiveTheCodesOfTheirSeeds) {
    Demo::enableStorePlugin(QStringLiteral(ROAD_STORE_PLUGIN));
    const std::string python = pythonFile();
    const std::string ours = ourFile();
    INT handle = 0;
    ASSERT_TRUE(OpenTokenService(&handle));
    EXPECT_EQ(distributionSerials(handle, python), (std::vector<std::string>{"000111000111", "000111000222"}));
    EXPECT_EQ(distributionSerials(handle, ours), (std::vector<std::string>{"000222000111", "000222000222"}));

    const tagDEVICEINFO device = storeDevice(handle);
    // The refused attempt comes first, so the success on the next line also shows that a wrong
    // password does not block a later import of the same file.
    EXPECT_FALSE(ImportTokensToDevice(handle, python.c_str(), "not the password", &device, nullptr));
    ASSERT_TRUE(ImportTokensToDevice(handle, python.c_str(), kFilePassword, &device, nullptr));
    ASSERT_TRUE(ImportTokensToDevice(handle, ours.c_str(), kFilePassword, &device, nullptr));

    tagTOKENBASICINFO records[8] = {};
    INT count = 0;
    INT selected = 0;
    UINT size = sizeof records;
    ASSERT_TRUE(EnumToken(handle, &count, &selected, records, &size));
    // Two tokens from each file. Codes are read only after both imports, so the second import must
    // have left the first file's tokens working.
    EXPECT_EQ(count, 4);
    for (const FileTokenSpec& spec : kPythonTokens) expectOracleCode(handle, spec);
    for (const FileTokenSpec& spec : kOurTokens) expectOracleCode(handle, spec);
    EXPECT_TRUE(CloseTokenService(handle));
}

}  // namespace
}  // namespace zel::test
