// The passcode window's code cycle and the PIN window over the real in-process accessor, the
// public API and the store plug-in, with a time provider fixed at one time: the window shows
// the store's second implementation's code, labels it as the token asks, hands PIN tokens to
// the PIN window and comes back from a worker failure.

#include "FrameFixture.h"
#include "TranslationStoreFixture.h"

#include "StoreCodeOracle.h"
#include "harness/ModalDriver.h"
#include "menus/OptionMenu.h"
#include "translation/TranslationFactories.h"
#include "ui/TokenMessageBox.h"
#include "window/PinMode.h"
#include "window/PinText.h"
#include "window/WindowFrame.h"
#include "worker/TokenCodeWorker.h"
#include "widgets/ProgressBox.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

// Tests start with open(), which stores a list of tokens and builds a passcode window and a PIN
// window over it; most then call displayMainDialog() to begin the code cycle. A token without a
// PIN goes straight to the passcode window, while a plain PIN token first passes through
// enterPin(). Codes arrive later through the event loop, so tests wait for them with a limit
// instead of reading them at once. Expected codes are computed from the token's serial, interval
// and digits at the fixed time, and some tests reach into the window's timers, worker and last
// passcode to steer the cycle. The last tests cover the queue of import files held by the same
// window.
StoredToken token(const char* serial, const char* label, int digits = 8, bool pin = false, bool fob = false) {
    StoredToken t = labelled(QString::fromLatin1(serial), QString::fromLatin1(label));
    t.digits = digits;
    t.pinRequired = pin;
    t.fobStyle = fob;
    return t;
}

// The serials differ because the expected code is derived from the serial, and the two-token test
// tells its tokens apart by it.
const StoredToken kPlain = token("000300000001", "Plain");
const StoredToken kSixDigits = token("000300000002", "Six", 6);
const StoredToken kPinToken = token("000300000003", "WithPin", 8, true);
// Sets pinRequired as well as fobStyle, yet displayMainDialog() may show its code without asking
// first. Its PIN may hold letters, which kPinToken refuses.
const StoredToken kFobToken = token("000300000004", "Fob", 8, true, true);

// Returns the code without spacing, so callers pass it through spacedCode() before comparing it
// with the field. Only the current code is taken here; the next-code test asks the oracle for the
// next one itself.
QString oracleCode(const StoredToken& t) {
    return storeCodeOracle(t.serial, t.interval, t.digits, DESKTOP_TIME_SECONDS).current;
}

class PasscodeWindowTest : public TranslationOverStore {
protected:
    // The PIN window was built with a pointer to the passcode window, so it goes first, and both
    // go before the base fixture takes down what lies beneath them.
    void TearDown() override {
        pinWindow.reset();
        window.reset();
        TranslationOverStore::TearDown();
    }

    // The tokens must be stored before the windows are built: OneTokenIsNamedInTheLabel reads the
    // labels right after this call, without displayMainDialog(). Both windows have a null parent,
    // so the unique_ptrs are their only owners.
    void open(const QList<StoredToken>& stored) {
        store(stored);
        window = std::make_unique<PasscodeProbe>(nullptr, Qt::Window | Qt::FramelessWindowHint);
        pinWindow = std::make_unique<PinMode>(window.get(), nullptr, Qt::Window | Qt::FramelessWindowHint);
    }

    QLineEdit* codeField() const { return child<QLineEdit>(*window, "passcodeText"); }
    QLabel* codeLabel() const { return child<QLabel>(*window, "passcodeLabel"); }
    PinText* pinField() const { return child<PinText>(*pinWindow, "pinText"); }

    // Waits for the code field to show `text`; false after the wait limit.
    bool showsCode(const QString& text) const {
        // qWaitFor() keeps processing events while it waits, which lets the timer and the worker's
        // answer through, and it returns as soon as the text matches.
        return QTest::qWaitFor([&] { return codeField()->text() == text; }, kWaitMs);
    }

    // Waits for a code drawn under `label` (the form's own text is no answer).
    bool waitForDrawnCode(const QString& label) const {
        return QTest::qWaitFor(
            [&] { return !window->lastPasscode.isEmpty() && !codeField()->text().isEmpty() && codeLabel()->text() == label; },
            kWaitMs);
    }

    // Callers check the windows right after this returns, so the click has to switch them, or
    // refuse the PIN, before control comes back.
    void enterPin(const QString& pin) {
        pinField()->setText(pin);
        QTest::mouseClick(child<QPushButton>(*pinWindow, "enterButton"), Qt::LeftButton);
    }

    // Declared before pinWindow, so that plain member destruction, which runs in reverse, would
    // also drop the PIN window first.
    std::unique_ptr<PasscodeProbe> window;
    std::unique_ptr<PinMode> pinWindow;
};

struct LabelCase {
    const char* name;
    StoredToken stored;
    const char* label;
};

class CodeLabelTest : public PasscodeWindowTest, public testing::WithParamInterface<LabelCase> {};

TEST_P(CodeLabelTest, ShowsTheStoresCodeWithItsLabelAndCountdown) {
    const LabelCase& c = GetParam();
    open({c.stored});
    ASSERT_TRUE(pinWindow->displayMainDialog(false));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(pinWindow->isVisible());
    const QString expected = spacedCode(oracleCode(c.stored));
    ASSERT_TRUE(showsCode(expected)) << codeField()->text().toStdString();
    EXPECT_EQ(codeLabel()->text(), c.label);
    EXPECT_TRUE(codeLabel()->isVisible());
    // The label and the countdown are read without a wait of their own, so they have to be in
    // place by the time the code shows.
    EXPECT_GT(window->findChild<ProgressBox*>("progressBox")->value(), 0);
    EXPECT_TRUE(window->codeTimer.isMarkedRunning());
    EXPECT_FALSE(window->hideTimer.isMarkedRunning()) << "no PIN, no hide timer";
}

// The six-digit label carries four leading spaces, and the comparison is exact, so they are part
// of what is tested.
INSTANTIATE_TEST_SUITE_P(Digits, CodeLabelTest,
                         testing::Values(LabelCase{"eight", kPlain, "Tokencode:"},
                                         LabelCase{"six", kSixDigits, "    Tokencode:"}),
                         [](const testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

struct PinLabelCase {
    const char* name;
    const char* pin;
    const char* label;
};

class PinLabelTest : public PasscodeWindowTest, public testing::WithParamInterface<PinLabelCase> {};

// The PIN's value picks the label, not the token's flag: "1234" gives "Passcode:", while an empty
// PIN and "0000" are accepted but keep "Tokencode:". The oracle takes no PIN, so this test waits
// for some drawn code under the right label instead of comparing digits.
TEST_P(PinLabelTest, PinTokenAsksForThePinFirstAndLabelsByItsValue) {
    const PinLabelCase& c = GetParam();
    open({kPinToken});
    ASSERT_TRUE(pinWindow->displayMainDialog(false));
    EXPECT_TRUE(pinWindow->isVisible());
    EXPECT_FALSE(window->isVisible());
    enterPin(QString::fromLatin1(c.pin));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(pinWindow->isVisible());
    EXPECT_TRUE(pinField()->text().isEmpty()) << "the PIN left the field";
    ASSERT_TRUE(waitForDrawnCode(c.label)) << codeLabel()->text().toStdString();
    EXPECT_TRUE(window->hideTimer.isMarkedRunning());
}

INSTANTIATE_TEST_SUITE_P(Pins, PinLabelTest,
                         testing::Values(PinLabelCase{"empty", "", "Tokencode:"},
                                         PinLabelCase{"zeros", "0000", "Tokencode:"},
                                         PinLabelCase{"four", "1234", "Passcode:"},
                                         PinLabelCase{"eight", "12345678", "Passcode:"}),
                         [](const testing::TestParamInfo<PinLabelCase>& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    StoredToken stored;
    const char* pin;
    bool accepted;
};

class PinRefusalTest : public PasscodeWindowTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(PinRefusalTest, ShortOrLetteredPinsAreRefusedWithTheWarning) {
    const RefusalCase& c = GetParam();
    open({c.stored});
    ASSERT_TRUE(pinWindow->displayMainDialog(false));
    // A fob token shows its code at once; "Re-enter PIN" still brings the PIN window.
    if (!pinWindow->isVisible()) emit window->hideMe();
    ASSERT_TRUE(pinWindow->isVisible());
    QString shown;
    // Has to exist before enterPin(), because the warning comes up while the PIN is being handled.
    // It copies the text before accept() closes the box; if no box appears, shown stays empty,
    // which is what the accepted cases check.
    ModalAnswerer<TokenMessageBox> answer([&](TokenMessageBox* box) {
        shown = box->findChild<QLabel*>("messageLabel")->text();
        box->accept();
    });
    // Set directly: letters cannot be typed past the field's validator.
    enterPin(QString::fromLatin1(c.pin));
    // Gives a late warning time to appear before the accepted branch claims there was none.
    QTest::qWait(50);
    if (c.accepted) {
        EXPECT_TRUE(shown.isEmpty());
        EXPECT_TRUE(window->isVisible());
    } else {
        EXPECT_EQ(shown, "PIN must contain 4 to 8 digits.");
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(pinWindow->isVisible());
        EXPECT_TRUE(pinField()->text().isEmpty());
    }
}

// The same "abcd" is refused for kPinToken and accepted for kFobToken. Fob PINs still have limits:
// "ab" fails on length and "ab-1" on its sign.
INSTANTIATE_TEST_SUITE_P(
    Pins, PinRefusalTest,
    testing::Values(RefusalCase{"three", kPinToken, "123", false}, RefusalCase{"letters", kPinToken, "abcd", false},
                    RefusalCase{"fobLetters", kFobToken, "abcd", true}, RefusalCase{"fobMixed", kFobToken, "a1B2", true},
                    RefusalCase{"fobShort", kFobToken, "ab", false}, RefusalCase{"fobSign", kFobToken, "ab-1", false}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(PasscodeWindowTest, PastedLettersAreRefusedAndUndoDoesNothing) {
    open({kPinToken});
    ASSERT_TRUE(pinWindow->displayMainDialog(false));
    PinText* field = pinField();
    QGuiApplication::clipboard()->setText("12ab");
    // A paste is taken whole or not at all: "12ab" leaves the field empty and is not cut down to
    // "12". Typing works by key, so "9x8" below loses only the letter and gives "98".
    QTest::keySequence(field, QKeySequence::Paste);
    EXPECT_TRUE(field->text().isEmpty());
    QGuiApplication::clipboard()->setText("4321");
    QTest::keySequence(field, QKeySequence::Paste);
    EXPECT_EQ(field->text(), "4321");
    // On a plain QLineEdit clear() can be undone, whereas setText() drops the undo history, so
    // clear() is the call that puts undo to the test.
    field->clear();
    QTest::keySequence(field, QKeySequence::Undo);
    EXPECT_TRUE(field->text().isEmpty()) << "undo brought a PIN back";
    QTest::keyClicks(field, "9x8");
    EXPECT_EQ(field->text(), "98");
}

TEST_F(PasscodeWindowTest, WorkerErrorShowsNoCodeAndTheCycleRecovers) {
    open({kPlain});
    ASSERT_TRUE(pinWindow->displayMainDialog(false));
    const QString expected = spacedCode(oracleCode(kPlain));
    ASSERT_TRUE(showsCode(expected));
    // Raised by the test itself, and the next check does not wait, so the window must react within
    // the emit. With the time fixed, the code that follows equals the one drawn before; a window
    // that skipped it as unchanged would stay on "No Code".
    emit window->worker->error();
    EXPECT_EQ(codeField()->text(), "No Code");
    EXPECT_TRUE(window->codeTimer.isActive()) << "the timer must run on after an error";
    EXPECT_EQ(window->windowTitle(), "No Token - Zel Tavolix Token");
    // The same passcode as before the failure comes back on screen, under its token's name.
    EXPECT_TRUE(showsCode(expected));
    EXPECT_EQ(window->windowTitle(), window->currentToken->displayName() + " - Zel Tavolix Token");
}

TEST_F(PasscodeWindowTest, HideFlagBringsThePinWindowBackAtTheNextNewCode) {
    open({kPinToken});
    ASSERT_TRUE(pinWindow->displayMainDialog(false));
    enterPin("1234");
    ASSERT_TRUE(waitForDrawnCode("Passcode:"));
    // The same code again moves nothing even with the flag set.
    const QString before = window->lastPasscode.text();
    QStringList seen;
    // Only feeds the failure message below: it notes the code and time left of the answers that
    // arrive, or "null". The window is the context object, so the connection ends with it.
    QObject::connect(window->worker, &TokenCodeWorker::newPasscode, window.get(), [&] {
        const TransPasscodePtr code = window->worker->code();
        seen << (code ? code->GetPasscode() + "/" + QString::number(code->GetTimeLeft()) : QString("null"));
    });
    window->setHideFlag();
    // Nothing is expected to change, so there is no condition to wait for. qWait() still runs
    // events, so the cycle goes on during this time.
    QTest::qWait(1500);
    EXPECT_EQ(window->lastPasscode.text(), before);
    EXPECT_FALSE(pinWindow->isVisible()) << before.toStdString() << " then " << seen.join(",").toStdString();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    // A new code (the last one forgotten) with the flag set returns to the PIN window.
    window->lastPasscode.clear();
    // The fixed time keeps the store's code from changing by itself. Clearing lastPasscode makes
    // the same code count as new, and the flag set earlier is still waiting for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pinWindow->isVisible(); }, kWaitMs));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->codeTimer.isMarkedRunning());
}

TEST_F(PasscodeWindowTest, OneTokenIsNamedInTheLabel) {
    open({kPlain});
    // The window has not been shown, so isVisible() would be false for both widgets. isVisibleTo()
    // tells whether a widget would appear once the window does.
    EXPECT_TRUE(child<QLabel>(*window, "tokenNameLabel")->isVisibleTo(window.get()));
    EXPECT_FALSE(child<QPushButton>(*window, "tokenComboBox")->isVisibleTo(window.get()));
    EXPECT_EQ(child<QLabel>(*window, "tokenNameLabel")->text(), "Plain");
    EXPECT_EQ(child<QLabel>(*pinWindow, "tokenNameLabel")->text(), "Plain");
}

TEST_F(PasscodeWindowTest, TwoTokensShowTheButtonAndAnExpiredEntrySelects) {
    open({kPlain, kSixDigits});
    ASSERT_TRUE(pinWindow->displayMainDialog(false));
    EXPECT_FALSE(child<QLabel>(*window, "tokenNameLabel")->isVisibleTo(window.get()));
    EXPECT_TRUE(child<QPushButton>(*window, "tokenComboBox")->isVisibleTo(window.get()));
    ASSERT_TRUE(window->currentToken);
    // The entry of the other token, as the menu lists an expired one.
    const StoredToken& other = window->currentToken->serialNumber() == kPlain.serial ? kSixDigits : kPlain;
    // If "Plain" is current, the entry is "Six expired"; the selection must still find the token
    // labelled "Six", and the title must carry the label without the suffix. The test does not
    // assume which token is current at first.
    window->tokenSelected(other.label + " expired");
    ASSERT_TRUE(window->currentToken);
    EXPECT_EQ(window->currentToken->serialNumber(), other.serial);
    EXPECT_EQ(window->windowTitle(), other.label + " - Zel Tavolix Token");
    EXPECT_TRUE(showsCode(spacedCode(oracleCode(other))));
}

TEST_F(PasscodeWindowTest, NextCodeModeDrawsBoldAndLeavingItOnAPinTokenAsksAgain) {
    open({kPinToken});
    ASSERT_TRUE(pinWindow->displayMainDialog(false));
    enterPin("1234");
    ASSERT_TRUE(waitForDrawnCode("Passcode:"));
    window->nextTokencode(true);
    // An answer to a request sent before the switch may still be drawn first.
    const QString next = spacedCode(
        storeCodeOracle(kPinToken.serial, kPinToken.interval, kPinToken.digits, DESKTOP_TIME_SECONDS).next);
    // Waits for the exact next code and not just for any drawn one, so an earlier answer cannot
    // satisfy it.
    ASSERT_TRUE(showsCode(next)) << codeField()->text().toStdString();
    EXPECT_EQ(codeLabel()->text(), "Next Code:");
    EXPECT_TRUE(codeLabel()->styleSheet().contains("bold"));
    // The PIN entered before does not carry over: leaving the mode shows the PIN window at once,
    // with no wait for a new code.
    window->nextTokencode(false);
    EXPECT_TRUE(pinWindow->isVisible());
    EXPECT_TRUE(window->forceRedisplay);
}

TEST_F(PasscodeWindowTest, NoTokensAndAPendingImportOpenNoWindow) {
    open({});
    // A true result does not mean that a window is on screen: with an empty store it comes back
    // true while both stay hidden.
    EXPECT_TRUE(pinWindow->displayMainDialog(true));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(pinWindow->isVisible());
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

TEST_F(PasscodeWindowTest, TokenFilesOfAFolderAreQueuedOnceAndTheMarkerAsItIs) {
    open({kPlain});
    TempDir files;
    const QString folder = QString::fromStdString(files.path().string());
    QDir().mkpath(folder + "/inner");
    // Created out of order, with one wrong extension and one file in a subfolder. The queue must
    // hold a before b, and neither note.txt nor inner/c.tvtid. The files stay empty, as queueing
    // goes by name.
    for (const char* name : {"b.tvtid", "a.tvtid", "note.txt", "inner/c.tvtid"}) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(window->importFilesFromPath(folder));
    // The result tells that token files were found, not that something was added, so the repeat
    // also returns true. A path that does not exist returns false, while "CTKIP" is queued
    // unchanged without being a file.
    EXPECT_TRUE(window->importFilesFromPath(folder)) << "found again, queued once";
    EXPECT_TRUE(window->importFilesFromPath("CTKIP"));
    EXPECT_FALSE(window->importFilesFromPath(folder + "/inner/none"));
    QStringList taken;
    while (window->hasQueuedImports()) taken << window->takeQueuedImport();
    const QString canonical = QDir(folder).absolutePath();
    EXPECT_EQ(taken, (QStringList{canonical + "/a.tvtid", canonical + "/b.tvtid", "CTKIP"}));
    // Taking from an empty queue gives an empty string, so callers need no check before the call.
    EXPECT_TRUE(window->takeQueuedImport().isEmpty());
}

TEST_F(PasscodeWindowTest, AFileArrivingWhileAnImportRunsIsQueued) {
    open({kPlain});
    // The busy state makes doubleClickImport() queue the path instead of starting on it. The same
    // path given twice is held once, and it comes out unchanged though no such file was created.
    window->setImportBusy(true);
    window->doubleClickImport("/nowhere/one.tvtid");
    window->doubleClickImport("/nowhere/one.tvtid");
    EXPECT_EQ(window->takeQueuedImport(), "/nowhere/one.tvtid");
    EXPECT_FALSE(window->hasQueuedImports());
}

}  // namespace
}  // namespace zel::test
