// The import orchestrator over the real public API (linked in, as the desktop holds it) and the
// software-token store, every dialog answered by the modal driver: file imports with their
// password loop, device choice and one confirmation per token; the failure boxes by code with
// Retry; the OnlyOneToken question.

#include "TranslationStoreFixture.h"

#include "ProvisionerFactory.h"
#include "TestProvisioner.h"
#include "dialogs/SelectDevice.h"
#include "harness/ModalDriver.h"
#include "import/ImportConfirmation.h"
#include "import/InstallToken.h"
#include "import/SuperHeroImport.h"
#include "import/TokenFilePassword.h"
#include "translation/ITranslationLayerAccessor.h"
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

class Orchestrator : public TranslationOverStore {
protected:
    void SetUp() override {
        TranslationOverStore::SetUp();
        Api::setProvisionerFactory(factory);
    }
    void TearDown() override {
        Api::setProvisionerFactory(nullptr);
        TranslationOverStore::TearDown();
    }
    static QStringList storedSerials() {
        const TransTokenMapPtr tokens = getTranslationLayerAccessor(kInProcessModel)->getTokens();
        return tokens ? tokens->keys() : QStringList();
    }
    // Waits for `complete` and hands over its arguments.
    static bool completed(QSignalSpy& spy) {
        return QTest::qWaitFor([&] { return spy.count() > 0; }, kWaitMs);
    }
    static QString serialOf(const QSignalSpy& spy, int at = 0) {
        const auto token = spy.at(at).at(0).value<TransTokenPtr>();
        return token ? token->serialNumber() : QString();
    }
    std::filesystem::path tokenFile(const char* name, const std::string& password,
                                    const std::vector<FileToken>& tokens) {
        const std::filesystem::path path = dir.path() / name;
        writeTokenFile(path, password, tokens);
        return path;
    }

    // Makes the provisioner fail with `code` from the moment the progress meter shows: the
    // file has been read then, and only the worker's import fails.
    void failImportWith(SuperHeroImport& orchestrator, int code) {
        m_failer.setInterval(0);
        QObject::disconnect(&m_failer, nullptr, nullptr, nullptr);
        QObject::connect(&m_failer, &QTimer::timeout, [this, &orchestrator, code] {
            if (!orchestrator.progressMeter()->isVisible()) return;
            factory->failProvision = code;
            m_failer.stop();
        });
        m_failer.start();
    }

    std::shared_ptr<TestProvisionerFactory> factory = std::make_shared<TestProvisionerFactory>();

private:
    QTimer m_failer;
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
        EXPECT_TRUE(script.confirmed[i].startsWith(QString("Token named imported 00010000000%1 successfully imported to ").arg(i + 1)))
            << script.confirmed[i].toStdString();
    EXPECT_EQ(storedSerials(), (QStringList{"000100000001", "000100000002", "000100000003"}));
    EXPECT_FALSE(std::filesystem::exists(file)) << "deleted, read-only as it was";
    EXPECT_TRUE(script.boxes.isEmpty()) << script.boxes.join("|").toStdString();
}

TEST_F(Orchestrator, PasswordLoopAsksWithoutLimitAndCancelEndsIt) {
    // The test files' tokens carry the file's password as their own.
    const auto file = tokenFile("locked.tvtid", " pw", {FileToken{"000100000007", "20991231", " pw"}});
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
        EXPECT_EQ(factory->lastPassword, " pw");
    }
    const auto second = tokenFile("locked2.tvtid", "pw", {FileToken{"000100000008", "20991231", "pw"}});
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
        {"bound.tvtid", {FileToken{"000100000009", "20991231", "", "SN-absent"}},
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

TEST_F(Orchestrator, FailureBoxesByCode) {
    // The provisioner's failure codes and the library's error code each becomes.
    const struct {
        int provisionerCode;
        int libraryCode;
        const char* text;
        QStringList buttons;
    } cases[] = {
        {0, 41, "Error communicating with server. Token import failed.", {"Retry", "Cancel"}},
        {1, 43, "Token import failed. Verify that the information entered is correct or contact your administrator.",
         {"Retry", "Cancel"}},
        {6, 37, "Token not intended for this device. Token import failed. Contact your administrator.", {"OK"}},
        {5, 14, "Token import failed. Invalid token. Contact your administrator.", {"OK"}},
        {8, 49, "Maximum Tokens Exceeded.", {"OK"}},
        {99, 1, "Token import failed. Cannot open file.", {"Retry", "Cancel"}},
    };
    for (const auto& c : cases) {
        const auto file = tokenFile("fails.tvtid", "", {FileToken{"000100000011"}, FileToken{"000100000012"}});
        factory->failProvision.reset();
        Script script;
        QStringList shownButtons;
        Driver driver(script);
        ModalAnswerer<TokenMessageBox> looker([&](TokenMessageBox* box) { shownButtons = zel::test::shownButtons(box); });
        script.boxAnswers = {c.buttons.size() > 1 ? "Cancel" : "OK"};
        SuperHeroImport orchestrator(nullptr, false);
        failImportWith(orchestrator, c.provisionerCode);
        QSignalSpy complete(&orchestrator, &SuperHeroImport::complete);
        EXPECT_EQ(orchestrator.importToken(q(file), true, true), SuperHeroImport::kStarted);
        ASSERT_TRUE(completed(complete)) << c.libraryCode;
        EXPECT_EQ(script.boxes, QStringList{c.text}) << c.libraryCode;
        EXPECT_EQ(serialOf(complete), "");
        EXPECT_TRUE(complete.at(0).at(1).toBool());
        EXPECT_TRUE(script.confirmed.isEmpty());
        EXPECT_TRUE(std::filesystem::exists(file)) << "a failure keeps the file";
        EXPECT_TRUE(storedSerials().isEmpty()) << "and drops the rest of its tokens";
    }
}

TEST_F(Orchestrator, RetryReopensTheDialogAndItsCancelEnds) {
    const auto file = tokenFile("retry.tvtid", "", {FileToken{"000100000021"}});
    Script script;
    script.boxAnswers = {"Retry"};
    Driver driver(script);
    SuperHeroImport orchestrator(nullptr, false);
    failImportWith(orchestrator, 0);  // server error: Retry offered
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
