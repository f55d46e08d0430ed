// The import orchestrator over the real public API (linked in, as the desktop holds it) and the
// software-token store, every dialog answered by the modal driver, on token files the Python
// second implementation writes, signed by a test signer the machine settings trust: file
// imports with their password loop, device choice and one confirmation per token; failure
// boxes from real causes with Retry; the OnlyOneToken question.

#include "TranslationStoreFixture.h"

#include "ImportDriver.h"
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
#include "MessageBoxProbe.h"
#include "window/PasscodeMode.h"

#include <QSignalSpy>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTreeWidget>

#include <filesystem>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

// Fixture of the file and cancel tests: a store the base class sets up, plus one signer whose
// digest the machine settings list as trusted. Every file that tokenFile writes is signed by that
// signer, so a test that expects a refusal has to cause it by something other than the signature.
class Orchestrator : public TranslationOverStore {
protected:
    void SetUp() override {
        TranslationOverStore::SetUp();
        signer = makeSigner(dir.path(), "desktop-signer");
        QSettings machine = libraryMachine();
        machine.setValue(ZEL::Tavolix::kTrustedSignersSetting, QStringList{QString::fromStdString(signer.digest)});
        // Writes the setting out now rather than when Qt next gets round to it, so whoever reads
        // the machine settings after SetUp finds the signer's digest.
        machine.sync();
    }
    // Reads back through the engine's accessor, not from the store file. A null map gives the same
    // empty list as a store without tokens, so comparing with a list of expected serials is the
    // stronger check.
    static QStringList storedSerials() {
        const TransTokenMapPtr tokens = getTranslationLayerAccessor(kInProcessModel)->getTokens();
        return tokens ? tokens->keys() : QStringList();
    }
    // A signed token file in the test's folder; `password` protects the file and, when given,
    // each token's seed.
    std::filesystem::path tokenFile(const char* name, const std::string& password,
                                    const std::vector<FileToken>& tokens) {
        return writeSignedTokenFile(dir.path() / name, signer, password, tokens);
    }
    // Runs `act` once the progress meter shows.
    void whenImporting(SuperHeroImport& orchestrator, std::function<void()> act) {
        // The hook belongs to the fixture, so it outlives the test's local orchestrator, and a
        // second call replaces the first. The action often captures locals by reference; those
        // must still exist when the progress meter shows.
        m_hook = std::make_unique<WhenImporting>(orchestrator, std::move(act));
    }

    Signer signer;

private:
    std::unique_ptr<WhenImporting> m_hook;
};

// Tokens are imported in ascending order of serial, not in file order. The file lists 3, 1, 2, yet
// the confirmations come as 1, 2, 3 and complete carries 000100000003; a run in file order would
// have ended with 000100000002.
TEST_F(Orchestrator, ThreeTokensOneConfirmationEachThenTheFileGoes) {
    const auto file = tokenFile("three.tvtid", "", {FileToken{"000100000003"}, FileToken{"000100000001"},
                                                    FileToken{"000100000002"}});
    // Makes the cleanup harder on purpose: Windows refuses to delete a file marked read-only, so
    // the check that the file has gone also covers lifting that mark.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    Script script;
    Driver driver(script);
    SuperHeroImport orchestrator(nullptr, false);
    QSignalSpy complete(&orchestrator, &SuperHeroImport::complete);
    EXPECT_EQ(orchestrator.importToken(q(file), true, true), SuperHeroImport::kStarted);
    ASSERT_TRUE(completed(complete));
    // Keeps the event loop running a little longer, so that a second complete arriving late would
    // be counted by the next check.
    QTest::qWait(50);
    ASSERT_EQ(complete.count(), 1) << "one complete for the whole file";
    EXPECT_EQ(serialOf(complete), "000100000003") << "the last token imported";
    EXPECT_TRUE(complete.at(0).at(1).toBool()) << "autoImport passed back";
    ASSERT_EQ(script.confirmed.size(), 3);
    // For i = 0 the pattern gives 000100000001, and so on up to 3. The comparison stops before the
    // device name, which the store chooses for itself.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(script.confirmed[i].startsWith(QString("Token named 00010000000%1 successfully imported to ").arg(i + 1)))
            << script.confirmed[i].toStdString();
    EXPECT_EQ(storedSerials(), (QStringList{"000100000001", "000100000002", "000100000003"}));
    EXPECT_FALSE(std::filesystem::exists(file)) << "deleted, read-only as it was";
    EXPECT_TRUE(script.boxes.isEmpty()) << script.boxes.join("|").toStdString();
}

// Each wrong password costs one dialog and one box: "wrong" and "again" give two boxes, and " pw"
// in the third dialog opens the file, hence three dialogs. A cancel adds no box of its own.
TEST_F(Orchestrator, PasswordLoopAsksWithoutLimitAndCancelEndsIt) {
    // The password begins with a blank. If any step trimmed the input, the third answer would be
    // wrong as well and the import would not start.
    const auto file = tokenFile("locked.tvtid", " pw", {FileToken{"000100000007"}});
    {
        // The inner block ends the first driver before the second is made, so the two scripts
        // never compete to answer the same dialog.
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
    // No wait is needed here: when the import ends at once, complete has already been emitted by
    // the time importToken returns.
    ASSERT_EQ(complete.count(), 1);
    EXPECT_EQ(serialOf(complete), "");
    EXPECT_EQ(script.boxes, QStringList{"Incorrect password."});
    EXPECT_TRUE(std::filesystem::exists(second));
}

// Both cases fail while the file is being examined, before the worker starts: one file holds no
// token at all, the other a token bound to a device that is not present. The caller still gets
// exactly one complete, with an empty serial.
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

// These failures, unlike those that end at once, come after importToken has returned kStarted. The
// first token of each file causes the failure and the second one is sound, so a run that carried
// on past the failure would show as a confirmation or an extra serial in the store.
TEST_F(Orchestrator, FailureBoxesFromRealCauses) {
    // Puts the serial of the "duplicate" case in the store beforehand. It is also the only serial
    // that may be there once all cases have run.
    store({labelled("000100000011", "already here")});
    // The expiry case uses the current date, which shows that a token whose last day is today
    // already counts as expired. Only the vanished file offers Retry; the other two boxes have a
    // lone OK.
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
        // Only notes the button labels while the box is open and presses nothing; the answer is
        // left to the driver.
        ModalAnswerer<TokenMessageBox> looker([&](TokenMessageBox* box) { buttons = shownButtons(box); });
        // Where Retry is offered, Cancel is pressed, because Retry would open the Import Token
        // dialog instead of ending the import.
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
        if (!c.removeFileWhileImporting) {
            EXPECT_TRUE(std::filesystem::exists(file)) << "a failure keeps the file";
        }
        // Every case writes to the same name, so the file is cleared before the next one. Where
        // the hook has already removed it, remove just returns false.
        std::filesystem::remove(file);
    }
    EXPECT_EQ(storedSerials(), QStringList{"000100000011"});
}

// The import starts with autoImport true but complete reports false: after Retry, it is the
// cancelled dialog that ends the run, not the import that failed.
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

// The question depends on the flag given to the constructor, not on the store's contents:
// 000100000031 is stored before both passes, yet the pass with hasTokens false shows no box.
TEST_F(Orchestrator, OnlyOneTokenAsksBeforeReplacing) {
    store({labelled("000100000031", "kept")});
    const auto file = tokenFile("one.tvtid", "", {FileToken{"000100000032"}});
    QSettings policy = policies();
    policy.setValue("OnlyOneToken", 1);
    policy.sync();
    // The cancelled pass has to come first, since both passes use the same file and the second one
    // imports it.
    for (bool hasTokens : {true, false}) {
        Script script;
        script.boxAnswers = {"Cancel"};
        Driver driver(script);
        SuperHeroImport orchestrator(nullptr, hasTokens);
        QSignalSpy complete(&orchestrator, &SuperHeroImport::complete);
        const int result = orchestrator.importToken(q(file), true, false);
        if (hasTokens) {
            // Declining the question has a result of its own, kCancelled, distinct from the
            // kEndedAtOnce of a cancelled password dialog, though both emit complete with an empty
            // serial.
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
        // The first letter of the answer completes the serial, giving 00010000004r, 00010000004o
        // and 00010000004c. The store is kept between passes, so a repeated serial would fail as a
        // duplicate.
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

// The main window, with the orchestrator it made at hand.
class ImportingWindow : public PasscodeMode {
public:
    using PasscodeMode::PasscodeMode;
    using PasscodeMode::importer;
};

// Cancel on the first page of the Import Token dialog, opened by the main window's own request:
// without tokens the application closes, with tokens only the dialog does; either way the
// orchestrator reports nothing (the request's result tells the window), hands nothing to its
// worker and leaves the dialog reset.
class CancelFromTheMainWindow : public Orchestrator {
protected:
    // An ASSERT that fails in here leaves only this helper, not the test that called it.
    void cancelOnTheFirstPage(bool hasTokens) {
        // The token is stored before the window is built, so the window finds it from the start.
        if (hasTokens) store({labelled("000100000051", "kept")});
        window = std::make_unique<ImportingWindow>(nullptr, Qt::Window | Qt::FramelessWindowHint);
        window->show();
        orchestrator = window->importer;
        ASSERT_NE(orchestrator, nullptr);
        complete = std::make_unique<QSignalSpy>(orchestrator, &SuperHeroImport::complete);
        QSignalSpy closing(window.get(), &PasscodeMode::closeActionTriggered);
        script.importDialog = {"cancelButton_defaultPage"};
        // Holds one answer more than the single box expected. A second box would be closed too and
        // then show up in script.boxes, which the tests compare as a whole list.
        script.boxAnswers = {"Close", "Close"};
        {
            Driver driver(script);
            EXPECT_FALSE(window->importFile());
            // Still inside the driver's scope, so a box or signal that comes late is answered and
            // counted.
            QTest::qWait(50);
        }
        // The spy ends with this function, so its count is copied for the tests to read.
        closed = closing.count();
        EXPECT_EQ(script.importDialogs, 1);
        EXPECT_EQ(script.importPages, QList<int>{InstallToken::kDefaultPage});
        EXPECT_EQ(complete->count(), 0) << "the window's own request reports its cancel by its result alone";
        InstallToken* dialog = orchestrator->importDialog();
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->findChild<QStackedWidget*>("pagesWidget")->currentIndex(), InstallToken::kDefaultPage);
        for (const char* line : {"fileNameLine_filePage", "urlLine_webPage", "actCodeLine_webPage"})
            EXPECT_TRUE(dialog->findChild<QLineEdit*>(line)->text().isEmpty()) << line;
        EXPECT_TRUE(dialog->filePath().isEmpty());
        EXPECT_FALSE(orchestrator->progressMeter()->isVisible());
        EXPECT_FALSE(orchestrator->worker()->isRunning()) << "nothing was handed to the worker";
    }
    // The spy goes before the window whose orchestrator it watches, and both go before the base
    // fixture is torn down.
    void TearDown() override {
        complete.reset();
        window.reset();
        Orchestrator::TearDown();
    }

    Script script;
    std::unique_ptr<ImportingWindow> window;
    SuperHeroImport* orchestrator = nullptr;
    std::unique_ptr<QSignalSpy> complete;
    int closed = 0;
};

TEST_F(CancelFromTheMainWindow, WithoutTokensTheApplicationCloses) {
    cancelOnTheFirstPage(false);
    // The dialog's Cancel closes for the missing token; the window's own request hears of the
    // same cancel and must not tell the user a second time.
    EXPECT_EQ(script.boxes,
              QStringList{"You must have a token imported to run the application. Click Close to exit."});
    EXPECT_EQ(script.boxButtons, QList<QStringList>{QStringList{"Close"}});
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closed, 1) << "the application is told to close, once";
}

TEST_F(CancelFromTheMainWindow, WithTokensOnlyTheDialogClosesAndTheNextRequestImports) {
    cancelOnTheFirstPage(true);
    EXPECT_TRUE(script.boxes.isEmpty()) << script.boxes.join("|").toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(closed, 0);

    // The next request of the window runs through the same orchestrator to its end.
    const auto file = tokenFile("after.tvtid", "", {FileToken{"000100000052"}});
    // A new script starts with empty records, so the single confirmation counted below belongs to
    // this import alone.
    Script next;
    Driver driver(next);
    EXPECT_TRUE(window->importFile(q(file)));
    // The spy is the one from the cancel. It had counted nothing until now, so the signal it
    // reports can only come from this request.
    ASSERT_TRUE(completed(*complete));
    EXPECT_EQ(serialOf(*complete), "000100000052");
    EXPECT_EQ(next.confirmed.size(), 1);
    ASSERT_TRUE(window->currentTokenInfo());
    // 000100000051 was in the store before the window opened, so finding 52 here means the
    // selection moved to the imported token.
    EXPECT_EQ(window->currentTokenInfo()->serialNumber(), "000100000052") << "the window selects the new token";
}

}  // namespace
}  // namespace zel::test
