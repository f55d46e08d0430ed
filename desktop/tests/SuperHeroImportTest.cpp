// The import orchestrator over the real public API (linked in, as the desktop holds it) and the
// software-token store, every dialog answered by the modal driver, on token files the Python
// second implementation writes, signed by a test signer the machine settings trust: file
// imports with their password loop, device choice and one confirmation per token; failure
// boxes from real causes with Retry; the OnlyOneToken question.

#include "TranslationStoreFixture.h"

#include "TokenFileSupport.h"
#include "dialogs/SelectDevice.h"
#include "harness/ModalDriver.h"
#include "import/ImportConfirmation.h"
#include "import/InstallToken.h"
#include "import/SuperHeroImport.h"
#include "import/TokenFilePassword.h"
#include "translation/ITranslationLayerAccessor.h"
#include "tokendb/databases/XMLTokenDatabase.h"
#include "translation/TranslationFactories.h"
#include "ui/tests/MessageBoxProbe.h"

#include <QSignalSpy>
#include <QStackedWidget>
#include <QTreeWidget>

#include <filesystem>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

// What the user answers, in order, to each kind of dialog the import shows.
struct Script {
    QStringList passwords;        // typed into each Enter File Password dialog; "<cancel>" cancels
    QStringList boxAnswers;       // the button pressed in each message box
    QStringList confirmations;    // "ok", "rename" or "close" for each confirmation
    QStringList importDialog;     // "cancel" for each Import Token dialog shown

    QStringList boxes;            // what each message box said
    QStringList confirmed;        // the confirmation texts
    int passwordDialogs = 0;
    int importDialogs = 0;
    int deviceDialogs = 0;
};

class Driver {
public:
    explicit Driver(Script& script) : m_script(script) {
        m_watchdog.setSingleShot(true);
        QObject::connect(&m_watchdog, &QTimer::timeout, [] {
            while (QWidget* stuck = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "unanswered dialog " << stuck->metaObject()->className();
                stuck->close();
                if (auto* dialog = qobject_cast<QDialog*>(stuck)) dialog->reject();
            }
        });
        m_watchdog.start(kWaitMs);
    }

private:
    Script& m_script;
    ModalAnswerer<TokenMessageBox> m_boxes{[this](TokenMessageBox* box) {
        m_script.boxes << messageText(box);
        const QString answer = m_script.boxAnswers.isEmpty() ? QStringLiteral("OK") : m_script.boxAnswers.takeFirst();
        if (!shownButtons(box).contains(answer)) {
            ADD_FAILURE() << "no button " << answer.toStdString() << " in " << shownButtons(box).join(",").toStdString()
                          << " of " << messageText(box).toStdString();
            return static_cast<void>(box->reject());
        }
        pressMessageButton(box, answer);
    }};
    ModalAnswerer<TokenFilePassword> m_passwords{[this](TokenFilePassword* dialog) {
        ++m_script.passwordDialogs;
        const QString typed = m_script.passwords.isEmpty() ? QStringLiteral("<cancel>") : m_script.passwords.takeFirst();
        if (typed == "<cancel>") return click(dialog, "cancelButton");
        type(dialog, "pwdLine", typed);
        click(dialog, "okButton");
    }};
    ModalAnswerer<ImportConfirmation> m_confirmations{[this](ImportConfirmation* dialog) {
        m_script.confirmed << dialog->findChild<QLabel*>("importConfirmLabel")->text();
        const QString how = m_script.confirmations.isEmpty() ? QStringLiteral("ok") : m_script.confirmations.takeFirst();
        if (how == "close") return static_cast<void>(dialog->close());
        click(dialog, how == "rename" ? "changeNameButton" : "okButton");
    }};
    ModalAnswerer<SelectDevice> m_devices{[this](SelectDevice* dialog) {
        ++m_script.deviceDialogs;
        auto* tree = dialog->findChild<QTreeWidget*>("treeWidget");
        tree->setCurrentItem(tree->topLevelItem(0));  // the software-token store comes first
        click(dialog, "okButton");
    }};
    // A dialog nobody expected would hang the test: close it and fail.
    QTimer m_watchdog;
    ModalAnswerer<InstallToken> m_importDialogs{[this](InstallToken* dialog) {
        ++m_script.importDialogs;
        if (!m_script.importDialog.isEmpty()) m_script.importDialog.takeFirst();
        dialog->reject();
    }};
};

// A token of a test file: its serial, the file's password as its own seed password (empty
// for none), and optionally the device serial number it is bound to and its death date.
struct FileToken {
    std::string serial;
    std::string password;
    std::string binding;
    std::string deathDate = "20991231";
};

class Orchestrator : public TranslationOverStore {
protected:
    void SetUp() override {
        TranslationOverStore::SetUp();
        signer = makeSigner(dir.path(), "desktop-signer");
        QSettings machine = libraryMachine();
        machine.setValue(ZEL::Tavolix::kTrustedSignersSetting, QStringList{QString::fromStdString(signer.digest)});
        machine.sync();
    }
    static QStringList storedSerials() {
        const TransTokenMapPtr tokens = getTranslationLayerAccessor(kInProcessModel)->getTokens();
        return tokens ? tokens->keys() : QStringList();
    }
    static bool completed(QSignalSpy& spy) {
        return QTest::qWaitFor([&] { return spy.count() > 0; }, kWaitMs);
    }
    static QString serialOf(const QSignalSpy& spy, int at = 0) {
        const auto token = spy.at(at).at(0).value<TransTokenPtr>();
        return token ? token->serialNumber() : QString();
    }
    // A signed token file of the Python second implementation; `password` protects the file
    // and, when given, each token's seed.
    std::filesystem::path tokenFile(const char* name, const std::string& password,
                                    const std::vector<FileToken>& tokens) {
        ModelFile file;
        file.password = password;
        file.signer = signer;
        for (const FileToken& t : tokens) {
            ModelToken token;
            token.serial = t.serial;
            token.seedHex = "000102030405060708090a0b0c0d0e0f";  // FIPS-197 Appendix C.1's key
            if (!password.empty()) token.protectPassword = password;
            token.deathDate = t.deathDate;
            if (!t.binding.empty()) token.attributes = {{"DeviceSerialNumber", t.binding}};
            file.tokens.push_back(token);
        }
        const std::filesystem::path path = dir.path() / name;
        writeModelFile(path, file);
        return path;
    }
    // Runs `act` once the progress meter shows: the file has been read then, and the worker is
    // about to import.
    void whenImporting(SuperHeroImport& orchestrator, std::function<void()> act) {
        m_hook.setInterval(0);
        QObject::disconnect(&m_hook, nullptr, nullptr, nullptr);
        QObject::connect(&m_hook, &QTimer::timeout, [this, &orchestrator, act] {
            if (!orchestrator.progressMeter()->isVisible()) return;
            m_hook.stop();
            act();
        });
        m_hook.start();
    }

    Signer signer;

private:
    QTimer m_hook;
};

TEST_F(Orchestrator, ThreeTokensOneConfirmationEachThenTheFileGoes) {
    const auto file = tokenFile("three.tvtid", "", {FileToken{"000100000003"}, FileToken{"000100000001"},
                                                    FileToken{"000100000002"}});
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    Script script;
    Driver driver(script);
    SuperHeroImport orchestrator(nullptr, false);
    QSignalSpy complete(&orchestrator, &SuperHeroImport::complete);
    EXPECT_EQ(orchestrator.importToken(q(file), true, true), SuperHeroImport::kStarted);
    ASSERT_TRUE(completed(complete));
    QTest::qWait(50);
    ASSERT_EQ(complete.count(), 1) << "one complete for the whole file";
    EXPECT_EQ(serialOf(complete), "000100000003") << "the last token imported";
    EXPECT_TRUE(complete.at(0).at(1).toBool()) << "autoImport passed back";
    ASSERT_EQ(script.confirmed.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(script.confirmed[i].startsWith(QString("Token named 00010000000%1 successfully imported to ").arg(i + 1)))
            << script.confirmed[i].toStdString();
    EXPECT_EQ(storedSerials(), (QStringList{"000100000001", "000100000002", "000100000003"}));
    EXPECT_FALSE(std::filesystem::exists(file)) << "deleted, read-only as it was";
    EXPECT_TRUE(script.boxes.isEmpty()) << script.boxes.join("|").toStdString();
}

TEST_F(Orchestrator, PasswordLoopAsksWithoutLimitAndCancelEndsIt) {
    const auto file = tokenFile("locked.tvtid", " pw", {FileToken{"000100000007"}});
    {
        Script script;
        script.passwords = {"wrong", "again", " pw"};
        Driver driver(script);
        SuperHeroImport orchestrator(nullptr, false);
        QSignalSpy complete(&orchestrator, &SuperHeroImport::complete);
        EXPECT_EQ(orchestrator.importToken(q(file), true, false), SuperHeroImport::kStarted);
        ASSERT_TRUE(completed(complete));
        EXPECT_EQ(script.passwordDialogs, 3);
        EXPECT_EQ(script.boxes, (QStringList{"Incorrect password.", "Incorrect password."}))
            << "no message before the first dialog";
        EXPECT_EQ(serialOf(complete), "000100000007") << "a password with a leading blank imports";
    }
    const auto second = tokenFile("locked2.tvtid", "pw", {FileToken{"000100000008"}});
    Script script;
    script.passwords = {"wrong", "<cancel>"};
    Driver driver(script);
    SuperHeroImport orchestrator(nullptr, false);
    QSignalSpy complete(&orchestrator, &SuperHeroImport::complete);
    EXPECT_EQ(orchestrator.importToken(q(second), true, false), SuperHeroImport::kEndedAtOnce);
    ASSERT_EQ(complete.count(), 1);
    EXPECT_EQ(serialOf(complete), "");
    EXPECT_EQ(script.boxes, QStringList{"Incorrect password."});
    EXPECT_TRUE(std::filesystem::exists(second));
}

TEST_F(Orchestrator, FilesThatEndAtOnce) {
    const struct {
        const char* name;
        std::vector<FileToken> tokens;
        const char* box;
    } cases[] = {
        {"empty.tvtid", {}, "Token import failed. Invalid token. Contact your administrator."},
        {"bound.tvtid", {FileToken{"000100000009", "", "SN-absent"}},
         "Device intended for this token not found. Token import failed. Connect the device or contact your "
         "administrator."},
    };
    for (const auto& c : cases) {
        const auto file = tokenFile(c.name, "", c.tokens);
        Script script;
        Driver driver(script);
        SuperHeroImport orchestrator(nullptr, false);
        QSignalSpy complete(&orchestrator, &SuperHeroImport::complete);
        EXPECT_EQ(orchestrator.importToken(q(file), true, false), SuperHeroImport::kEndedAtOnce) << c.name;
        EXPECT_EQ(script.boxes, QStringList{c.box}) << c.name;
        ASSERT_EQ(complete.count(), 1) << c.name;
        EXPECT_EQ(serialOf(complete), "");
        EXPECT_FALSE(orchestrator.worker()->isRunning()) << "no worker run for " << c.name;
        EXPECT_TRUE(std::filesystem::exists(file));
    }
}

TEST_F(Orchestrator, FailureBoxesFromRealCauses) {
    store({labelled("000100000011", "already here")});
    const struct {
        const char* name;
        std::vector<FileToken> tokens;
        bool removeFileWhileImporting;
        const char* text;
        QStringList buttons;
    } cases[] = {
        {"duplicate", {FileToken{"000100000011"}, FileToken{"000100000012"}}, false,
         "Token import failed. Duplicate token.", {"OK"}},
        {"expires today",
         {FileToken{"000100000013", "", "", QDate::currentDate().toString("yyyyMMdd").toStdString()},
          FileToken{"000100000014"}},
         false, "Token import failed. Expired token.  Contact your administrator.", {"OK"}},
        // The file goes between reading and importing: a code outside the table.
        {"file gone", {FileToken{"000100000015"}, FileToken{"000100000016"}}, true,
         "Token import failed. Cannot open file.", {"Retry", "Cancel"}},
    };
    for (const auto& c : cases) {
        const auto file = tokenFile("fails.tvtid", "", c.tokens);
        Script script;
        QStringList buttons;
        ModalAnswerer<TokenMessageBox> looker([&](TokenMessageBox* box) { buttons = shownButtons(box); });
        script.boxAnswers = {c.buttons.size() > 1 ? "Cancel" : "OK"};
        Driver driver(script);
        SuperHeroImport orchestrator(nullptr, false);
        if (c.removeFileWhileImporting) whenImporting(orchestrator, [&] { std::filesystem::remove(file); });
        QSignalSpy complete(&orchestrator, &SuperHeroImport::complete);
        EXPECT_EQ(orchestrator.importToken(q(file), true, true), SuperHeroImport::kStarted) << c.name;
        ASSERT_TRUE(completed(complete)) << c.name;
        EXPECT_EQ(script.boxes, QStringList{c.text}) << c.name;
        EXPECT_EQ(buttons, c.buttons) << c.name;
        EXPECT_EQ(serialOf(complete), "");
        EXPECT_TRUE(complete.at(0).at(1).toBool());
        EXPECT_TRUE(script.confirmed.isEmpty()) << "the rest of the file is dropped";
        if (!c.removeFileWhileImporting) EXPECT_TRUE(std::filesystem::exists(file)) << "a failure keeps the file";
        std::filesystem::remove(file);
    }
    EXPECT_EQ(storedSerials(), QStringList{"000100000011"});
}

TEST_F(Orchestrator, RetryReopensTheDialogAndItsCancelEnds) {
    const auto file = tokenFile("retry.tvtid", "", {FileToken{"000100000021"}});
    Script script;
    script.boxAnswers = {"Retry"};
    Driver driver(script);
    SuperHeroImport orchestrator(nullptr, false);
    whenImporting(orchestrator, [&] { std::filesystem::remove(file); });  // a failure with Retry
    QSignalSpy complete(&orchestrator, &SuperHeroImport::complete);
    orchestrator.importToken(q(file), true, true);
    ASSERT_TRUE(completed(complete));
    EXPECT_EQ(script.importDialogs, 1) << "Retry shows the Import Token dialog again";
    EXPECT_FALSE(complete.at(0).at(1).toBool()) << "its Cancel ends with autoImport false";
}

TEST_F(Orchestrator, OnlyOneTokenAsksBeforeReplacing) {
    store({labelled("000100000031", "kept")});
    const auto file = tokenFile("one.tvtid", "", {FileToken{"000100000032"}});
    QSettings policy = policies();
    policy.setValue("OnlyOneToken", 1);
    policy.sync();
    for (bool hasTokens : {true, false}) {
        Script script;
        script.boxAnswers = {"Cancel"};
        Driver driver(script);
        SuperHeroImport orchestrator(nullptr, hasTokens);
        QSignalSpy complete(&orchestrator, &SuperHeroImport::complete);
        const int result = orchestrator.importToken(q(file), true, false);
        if (hasTokens) {
            EXPECT_EQ(result, SuperHeroImport::kCancelled);
            EXPECT_EQ(script.boxes, QStringList{"You can store only one token. Importing a new token will overwrite "
                                                "all your existing tokens. Click OK to import the new token."});
            ASSERT_EQ(complete.count(), 1);
            EXPECT_EQ(serialOf(complete), "");
        } else {
            EXPECT_TRUE(script.boxes.isEmpty()) << "no question without tokens";
            ASSERT_TRUE(completed(complete));
            EXPECT_EQ(serialOf(complete), "000100000032");
        }
    }
}

TEST_F(Orchestrator, ChangeNameAsksForARename) {
    for (const char* how : {"rename", "ok", "close"}) {
        const auto file = tokenFile("name.tvtid", "", {FileToken{std::string("00010000004") + how[0]}});
        Script script;
        script.confirmations = {how};
        Driver driver(script);
        SuperHeroImport orchestrator(nullptr, false);
        QSignalSpy rename(&orchestrator, &SuperHeroImport::tokenRename);
        QSignalSpy complete(&orchestrator, &SuperHeroImport::complete);
        orchestrator.importToken(q(file), true, false);
        ASSERT_TRUE(completed(complete)) << how;
        EXPECT_EQ(rename.count(), QString(how) == "rename" ? 1 : 0) << how;
    }
}

}  // namespace
}  // namespace zel::test
