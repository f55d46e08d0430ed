// orwella's exports end to end in process, as the browser control uses them: liborwella.so
// loaded by its absolute path, the eight entry points looked up by name, the dialogs answered by
// the modal driver, over the real store plug-in with the test time provider at one instant. The
// codes in the context block are held against the public C API's own. Also shown: the site rule
// on every path that yields a code, a serial longer than its field, TVUI_Close letting go of the
// token service, the dialog exports, the Qt start-up and the library's symbols. The library
// keeps the broker for the rest of the process once a start-up asked for it, so the broker's
// cases run in a program of their own.

#include "OrwellaExportsFixture.h"

namespace zel::test {
namespace {

TEST_F(OrwellaOverStore, TheLibraryExportsItsEightEntriesAndNothingElse) {
    const ProcessResult listed = runProcess({"nm", "-D", "--defined-only", ORWELLA_LIBRARY});
    ASSERT_EQ(listed.exitCode, 0);
    std::set<std::string> global;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string address, kind, name;
        words >> address >> kind >> name;
        if (kind.size() == 1 && std::isupper(static_cast<unsigned char>(kind[0]))) global.insert(name);
    }
    EXPECT_EQ(global, (std::set<std::string>{"TVUI_Check", "TVUI_Close", "TVUI_Init", "TVUI_Next", "TVUI_Pin",
                                             "tvAuthDlg", "tvNextDlg", "tvPinDlg"}));
}

TEST_F(OrwellaOverStore, InitStartsQtWithAProgramNameAndTheWebStyleSheet) {
    ASSERT_EQ(Orwella::get().init(context.get()), 0);
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    EXPECT_EQ(QCoreApplication::arguments(), QStringList{"orwella"});
    EXPECT_TRUE(qApp->styleSheet().contains("Verdana"));
    EXPECT_FALSE(QApplication::windowIcon().isNull());
}

// Under an application style sheet the style is a wrapper with no name of its own, which hands
// the standard palette down from the style beneath it: Fusion's palette differs from every
// other built-in style's, so it tells which one is beneath. The start-up sets Fusion again on
// an application that already had another style.
TEST_F(OrwellaOverStore, InitSetsFusionBeneathTheStyleSheet) {
    ASSERT_EQ(Orwella::get().init(context.get()), 0);
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    ASSERT_TRUE(fusion && windows);
    ASSERT_NE(fusion->standardPalette(), windows->standardPalette());
    const auto styleBeneath = [&] {
        const QPalette palette = QApplication::style()->standardPalette();
        return palette == fusion->standardPalette() ? "Fusion" : palette == windows->standardPalette() ? "Windows" : "other";
    };
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    EXPECT_STREQ(styleBeneath(), "Fusion");

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    EXPECT_STREQ(styleBeneath(), "Windows") << "the check tells the styles apart";
    ASSERT_EQ(Orwella::get().init(context.get()), 0);
    EXPECT_STREQ(styleBeneath(), "Fusion");
    EXPECT_TRUE(qApp->styleSheet().contains("Tahoma"));
}

TEST_F(OrwellaOverStore, InProcessTheBlockCarriesTheApisCodes) { authenticateAndFollow(); }

TEST_F(OrwellaOverStore, APageOutsideTheTokensSitesGetsNoCodeOnAnyPath) {
    Orwella& o = Orwella::get();
    ASSERT_EQ(o.init(context.get()), 0);
    put(context->pageUrl, kOtherPage);
    const std::string untouched = "untouched";

    // The dialog path.
    put(context->passcode, untouched);
    auto shown = std::make_shared<QString>();
    answerPasscodeDialog(kSiteToken.label, kPin);
    answerMessageBox(shown);
    EXPECT_EQ(o.check(context.get()), 3);
    EXPECT_EQ(*shown, "You are not authorized to access this URL.");
    EXPECT_EQ(text(context->passcode), untouched);
    EXPECT_EQ(text(context->tokenSerial), kSiteToken.serial.toStdString()) << "the attempt's token is kept";

    // A passcode from the next tokencode, without a dialog.
    context->entryKind = kEntrySoftToken;
    context->pinState = kPinStateFromNextCode;
    put(context->pin, kPin);
    shown->clear();
    answerMessageBox(shown);
    EXPECT_EQ(o.check(context.get()), 3);
    EXPECT_EQ(*shown, "You are not authorized to access this URL.");
    EXPECT_EQ(text(context->passcode), untouched);
    EXPECT_EQ(context->pinState, kPinStateFromNextCode);

    // The next passcode.
    put(context->nextPasscode, untouched);
    shown->clear();
    answerMessageBox(shown);
    EXPECT_EQ(o.next(context.get()), 3);
    EXPECT_EQ(*shown, "You are not authorized to access this URL.");
    EXPECT_EQ(text(context->passcode), untouched);

    // A token that names no site serves the same page.
    context->pinState = kPinStateIdle;
    answerPasscodeDialog(kOpenToken.label, kPin);
    EXPECT_EQ(o.check(context.get()), 1);
    EXPECT_EQ(text(context->passcode), apiCode(kOpenToken, kPin, false).passcode);
}

// The dialog exports show their dialog and answer 1 or 2 as it closes; nothing is computed.
TEST_F(OrwellaOverStore, TheDialogExportsAnswerAsTheirDialogCloses) {
    Orwella& o = Orwella::get();
    ASSERT_EQ(o.init(context.get()), 0);
    struct DialogCase {
        const char* name;
        ContextCall call;
        const char* dialog;
        std::int32_t entryKind;
    };
    const DialogCase cases[] = {
        {"tvAuthDlg", o.authDlg, kMainDialog, kEntryNone},
        {"tvPinDlg", o.pinDlg, "ZEL::Tavolix::NewPIN", kEntryNone},
        {"TVUI_Pin", o.pin, "ZEL::Tavolix::NewPIN", kEntryNone},
        {"tvNextDlg", o.nextDlg, "ZEL::Tavolix::NextDialog", kEntryPasscode},
        {"TVUI_Next", o.next, "ZEL::Tavolix::NextDialog", kEntryPasscode},  // a hardware token's next code
    };
    for (const DialogCase& c : cases) {
        context->entryKind = c.entryKind;
        bool shown = false;
        whenModalNamed(c.dialog, [&shown](QWidget* dialog) {
            shown = true;
            click(dialog, "cancelButton");
        });
        EXPECT_EQ(c.call(context.get()), 2) << c.name;
        EXPECT_TRUE(shown) << c.name;
        EXPECT_TRUE(text(context->passcode).empty()) << c.name;
    }
}

// How many of this process's open files are the store's database.
int openStoreFiles(const std::filesystem::path& under) {
    int open = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), ignored);
        if (target.string().rfind(under.string(), 0) == 0 && target.filename().string().find("Storage") != std::string::npos) {
            ++open;
        }
    }
    return open;
}

TEST_F(OrwellaOverStore, CloseLetsGoOfTheTokenServiceAndTheNextInitOpensAnother) {
    Orwella& o = Orwella::get();
    const int before = openStoreFiles(userData);
    ASSERT_EQ(o.init(context.get()), 0);
    answerPasscodeDialog(kOpenToken.label, kPin);
    ASSERT_EQ(o.check(context.get()), 1);
    EXPECT_GT(openStoreFiles(userData), before) << "the library's token service holds the store";
    o.close(context.get());
    EXPECT_EQ(openStoreFiles(userData), before) << "closed with the token service";
    ASSERT_EQ(o.init(context.get()), 0);
    answerPasscodeDialog(kOpenToken.label, kPin);
    EXPECT_EQ(o.check(context.get()), 1);
    EXPECT_GT(openStoreFiles(userData), before);
}

TEST_F(OrwellaOverScriptedPlugin, InProcessALongSerialIsKeptCutAndNamesNoToken) {
    checkLongSerial(QStringLiteral("Unable to retrieve passcode. Contact your administrator."));
}

}  // namespace
}  // namespace zel::test
