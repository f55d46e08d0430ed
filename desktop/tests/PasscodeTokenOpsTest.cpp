// The passcode window's token operations over the real public API (linked in, as the desktop
// holds it), the software-token store and the engine's scripted plug-in, whose devices serve
// tokens whose answers the tests choose: delete and rename with their questions and messages
// and the policies, a token deleted and devices coming and going through the library, the
// devices and About dialogs, the expiry notices and the CT-KIP marker, and a library that
// fails under the window. Every box and dialog is answered by the test's driver.

#include "DeviceFixture.h"

#include "StoreCodeOracle.h"
#include "dialogs/AboutTVX.h"
#include "engine/policy/Settings.h"
#include "dialogs/ExpirationNotification.h"
#include "dialogs/ManageDevice.h"
#include "dialogs/RenameToken.h"
#include "dialogs/SelectDevice.h"
#include "import/SuperHeroImport.h"
#include "harness/ModalDriver.h"
#include "import/InstallToken.h"
#include "kelbin32/Kelbin32.h"
#include "osservice/ProcessOSServiceFactory.h"
#include "translation/LibraryBusy.h"
#include "menus/MenuBar.h"
#include "menus/OptionMenu.h"
#include "translation/SharedTokenService.h"
#include "MessageBoxProbe.h"
#include "window/PinMode.h"
#include "window/WindowFrame.h"
#include "widgets/ProgressBox.h"

#include <QLabel>
#include <QMenuBar>
#include <QLineEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <deque>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zel::test {
namespace {

// A box answered: what it said and the button pressed.
struct Answer {
    QString text;
    const char* button;  // "Yes", "No", "OK", "Close"
};

// Answers each message box in turn with the next scripted button and keeps what each said;
// a box beyond the script is answered with its default button.
class MessageScript {
public:
    // The script keeps the bare pointers it is given, so the texts must live as long as it does.
    // String literals do; a name built at run time has to be held by the test.
    explicit MessageScript(std::deque<const char*> buttons)
        : m_buttons(std::move(buttons)), m_answerer([this](TokenMessageBox* box) {
              // Everything is read before the button is pressed, because the press closes the box.
              // The three lists grow together, so one index means the same box in each of them.
              m_texts << messageText(box);
              m_icons << shownIconKind(box);
              m_defaults << defaultButtonText(box);
              const QString button = m_buttons.empty() ? defaultButtonText(box) : QString::fromLatin1(m_buttons.front());
              if (!m_buttons.empty()) m_buttons.pop_front();
              pressMessageButton(box, button);
          }) {}
    const QStringList& texts() const { return m_texts; }
    const QList<int>& icons() const { return m_icons; }
    const QStringList& defaults() const { return m_defaults; }

private:
    std::deque<const char*> m_buttons;
    QStringList m_texts;
    QList<int> m_icons;
    QStringList m_defaults;
    // Declared last so that it is built after the lists its callback fills and destroyed before
    // them; a box answered at any point in its life finds them intact.
    ModalAnswerer<TokenMessageBox> m_answerer;
};

constexpr int kIconInformation = 1;
constexpr int kIconCritical = 3;
constexpr int kIconQuestion = 4;

// The two serials differ only in the last digit, which fixes their order. Tests that compare
// against the sorted result of librarySerials() can therefore write the first one first.
const StoredToken kFirst = labelled("000400000001", "First");
const StoredToken kSecond = labelled("000400000002", "Second");

// Works the code out apart from the window, for the time at which the fixture's clock starts. It
// holds only until a test moves that clock, and it comes without blanks, so callers pass it
// through spacedCode() to compare it with the field.
QString oracleCode(const StoredToken& t) {
    return storeCodeOracle(t.serial, t.interval, t.digits, DESKTOP_TIME_SECONDS).current;
}

// The serials the library lists to a session of its own.
QStringList librarySerials() {
    INT handle = 0;
    // A failed open returns a text that is no serial, so the caller's comparison fails and names
    // the reason. An empty list would look like a library without tokens.
    if (!OpenTokenService(&handle)) return {QStringLiteral("no session")};
    std::vector<tagTOKENEXTENDEDINFO> records(16);
    INT count = 0;
    // The size goes in as bytes, not records: it tells the library how much room the 16 records
    // offer.
    UINT size = static_cast<UINT>(records.size() * sizeof(tagTOKENEXTENDEDINFO));
    const bool listed = EnumTokenExtendedInfo(handle, &count, records.data(), &size);
    QStringList serials;
    // The loop is bounded three ways: nothing is read when the listing failed, nothing beyond the
    // reported count, and nothing beyond the 16 records even if the count is larger.
    for (INT i = 0; listed && i < count && i < INT(records.size()); ++i)
        serials << QString::fromLatin1(records[std::size_t(i)].serialNumber);
    EXPECT_TRUE(CloseTokenService(handle));
    // The library's own order does not matter to the tests, so the list is sorted and can be
    // compared with a fixed one.
    serials.sort();
    return serials;
}

QString libraryLabel(const QString& serial) {
    INT handle = 0;
    if (!OpenTokenService(&handle)) return QStringLiteral("no session");
    std::vector<tagTOKENEXTENDEDINFO> records(16);
    INT count = 0;
    UINT size = static_cast<UINT>(records.size() * sizeof(tagTOKENEXTENDEDINFO));
    // Stays as the answer when the listing fails or no record has the serial, so a test for a
    // label fails with a readable text.
    QString label = QStringLiteral("no such token");
    if (EnumTokenExtendedInfo(handle, &count, records.data(), &size)) {
        for (INT i = 0; i < count && i < INT(records.size()); ++i)
            if (QString::fromLatin1(records[std::size_t(i)].serialNumber) == serial)
                label = QString::fromUtf8(records[std::size_t(i)].label);
    }
    EXPECT_TRUE(CloseTokenService(handle));
    return label;
}

// Keeps a passcode window and a PIN window over the fixture's library, with a clock that stands
// still until a test moves it. Tests fill the store or the scripted devices and set policies
// first, then open the windows.
class TokenOps : public DeviceDialogs {
protected:
    void SetUp() override {
        DeviceDialogs::SetUp();
        clock = std::make_shared<SteppedClock>();
        clock->seconds = DESKTOP_TIME_SECONDS;
        // The clock is in place before any window exists, so the first code and the first expiry
        // check already use the fixed time.
        setDesktopClock(clock);
    }
    void TearDown() override {
        // The PIN window was given a pointer to the passcode window and so goes first. Both must
        // be gone before the clock is taken away and the base class clears the library they work
        // with.
        pinWindow.reset();
        window.reset();
        setDesktopClock(nullptr);
        DeviceDialogs::TearDown();
    }

    void open() {
        window = std::make_unique<PasscodeProbe>(nullptr, Qt::Window | Qt::FramelessWindowHint);
        pinWindow = std::make_unique<PinMode>(window.get(), nullptr, Qt::Window | Qt::FramelessWindowHint);
    }
    // The window shown with its first token's code.
    void openShowing() {
        open();
        // The argument says that no import is pending. A failed ASSERT in here leaves only this
        // helper and not the calling test, which then goes on with whatever is open.
        ASSERT_TRUE(pinWindow->displayMainDialog(false));
        ASSERT_TRUE(window->currentToken);
    }
    // Until the worker has fetched the first code it holds the library, and on a loaded machine
    // a window that reads the library (About, Devices) may find it busy for longer than it
    // waits and say so instead of opening: tests of those windows start once the code is shown.
    void openShowingItsCode(const StoredToken& token) {
        openShowing();
        ASSERT_TRUE(showsCode(spacedCode(oracleCode(token))));
    }

    QLineEdit* codeField() const { return child<QLineEdit>(*window, "passcodeText"); }
    bool showsCode(const QString& text) const {
        // qWaitFor() runs the event loop while it waits, which is how the worker's answer reaches
        // the field. It returns as soon as the text matches and gives false once kWaitMs is over.
        return QTest::qWaitFor([&] { return codeField()->text() == text; }, kWaitMs);
    }
    QAction* manageEntry(const char* text) const {
        for (QAction* action : window->optionMenu->manageMenu()->actions())
            if (action->text() == QLatin1String(text)) return action;
        // A wrong or renamed entry is reported by name. The null returned after that is not
        // checked by the callers, which use the entry at once.
        ADD_FAILURE() << "no entry " << text;
        return nullptr;
    }
    static QString today(int plusDays) {
        // Days are counted from the fixture's fixed time and not from the real date, so a token
        // that dies in 5 days does so in each run. Negative numbers give a date in the past.
        return QDateTime::fromSecsSinceEpoch(DESKTOP_TIME_SECONDS, QTimeZone::utc())
            .date()
            .addDays(plusDays)
            .toString(QStringLiteral("yyyyMMdd"));
    }
    static StoredToken dying(const char* serial, const char* label, int days) {
        StoredToken t = labelled(QString::fromLatin1(serial), QString::fromLatin1(label));
        t.deathDate = today(days);
        return t;
    }
    static void setPolicyValue(const char* key, const QVariant& value) {
        auto store = policyStore();
        store->setValue(QLatin1String(key), value);
        // sync() writes the value out, so that a reader with a settings object of its own finds it
        // and not only this one.
        store->sync();
    }

    std::shared_ptr<SteppedClock> clock;
    std::unique_ptr<PasscodeProbe> window;
    std::unique_ptr<PinMode> pinWindow;
};

// ---- Delete ----------------------------------------------------------------------------

TEST_F(TokenOps, DeleteAskedNoKeepsTheToken) {
    store({kFirst, kSecond});
    openShowing();
    // Either token may be the current one, so the expected question is built from the one the
    // window shows, and before the menu entry runs.
    const QString shown = window->currentToken->displayName();
    MessageScript script({"No"});
    manageEntry("Delete Token")->trigger();
    EXPECT_EQ(script.texts(), QStringList{"Are you sure you want to delete \"" + shown + "\"?"});
    EXPECT_EQ(script.icons(), QList<int>{kIconQuestion});
    EXPECT_EQ(script.defaults(), QStringList{"No"});
    // Asks the library through a session of its own, so the check does not depend on the list the
    // window keeps.
    EXPECT_EQ(librarySerials(), (QStringList{kFirst.serial, kSecond.serial}));
    EXPECT_FALSE(window->deletingToken);
}

// Enter as a user presses it on the question, its default (No) standing: nothing is deleted.
TEST_F(TokenOps, EnterOnTheDeleteQuestionKeepsTheToken) {
    store({kFirst, kSecond});
    openShowing();
    QStringList texts;
    ModalAnswerer<TokenMessageBox> enter([&](TokenMessageBox* box) {
        texts << messageText(box);
        pressEnterOnceSettled(box);
    });
    manageEntry("Delete Token")->trigger();
    // One text means one box: had Enter confirmed the deletion, a second box would have told of
    // it.
    EXPECT_EQ(texts.size(), 1) << texts.join(" | ").toStdString();
    EXPECT_EQ(librarySerials(), (QStringList{kFirst.serial, kSecond.serial}));
}

TEST_F(TokenOps, DeleteOfOneOfTwoTellsAndShowsTheOther) {
    store({kFirst, kSecond});
    openShowing();
    const QString gone = window->currentToken->serialNumber();
    // Which token is current at the start is not fixed, so the test works out both roles from its
    // serial.
    const StoredToken& other = gone == kFirst.serial ? kSecond : kFirst;
    const StoredToken& deleted = gone == kFirst.serial ? kFirst : kSecond;
    MessageScript script({"Yes", "OK"});
    manageEntry("Delete Token")->trigger();
    EXPECT_EQ(script.texts(), (QStringList{"Are you sure you want to delete \"" + deleted.label + "\"?",
                                           deleted.label + " deleted."}));
    EXPECT_EQ(script.icons(), (QList<int>{kIconQuestion, kIconInformation}));
    EXPECT_EQ(librarySerials(), QStringList{other.serial});
    ASSERT_TRUE(window->currentToken);
    EXPECT_EQ(window->currentToken->serialNumber(), other.serial);
    // The remaining token must be worked with and not only selected: its own code has to arrive in
    // the field.
    EXPECT_TRUE(showsCode(spacedCode(oracleCode(other))));
    EXPECT_FALSE(window->deletingToken);
}

TEST_F(TokenOps, DeletingTheLastTokenAndAnsweringNoClosesTheApplication) {
    store({kFirst});
    openShowing();
    QSignalSpy closed(window.get(), &PasscodeMode::closeActionTriggered);
    QSignalSpy listChanged(window.get(), &PasscodeMode::tokenListChanged);
    // The four boxes come in this order: the question, the notice, the offer to import and, after
    // No, the one that closes the application. The entry's trigger() returns only when all are
    // answered.
    MessageScript script({"Yes", "OK", "No", "Close"});
    manageEntry("Delete Token")->trigger();
    EXPECT_EQ(script.texts(), (QStringList{"Are you sure you want to delete \"First\"?", "First deleted.",
                                           "Last token deleted. Import new token?",
                                           "You must have a token imported to run the application. Click Close to exit."}));
    // value(2) is the default of the third box and gives an empty text if there was none, where
    // at(2) would stop the run.
    EXPECT_EQ(script.defaults().value(2), "Yes");
    EXPECT_EQ(closed.count(), 1);
    // Guards first(), which must not be called on an empty spy. The first report after the last
    // token has gone carries false.
    ASSERT_FALSE(listChanged.isEmpty());
    EXPECT_FALSE(listChanged.first().first().toBool());
    EXPECT_TRUE(librarySerials().isEmpty());
    EXPECT_FALSE(window->deletingToken);
}

TEST_F(TokenOps, DeletingTheLastTokenAndAnsweringYesOpensTheImport) {
    store({kFirst});
    openShowing();
    bool importShown = false;
    whenModal<InstallToken>([&](InstallToken* dialog) {
        importShown = true;
        dialog->reject();
    });
    // The import dialog is cancelled above, so there is still no token when it returns; the last
    // answer is there for the box that then closes the application.
    MessageScript script({"Yes", "OK", "Yes", "Close"});
    manageEntry("Delete Token")->trigger();
    EXPECT_TRUE(importShown);
    ASSERT_GE(script.texts().size(), 3);
    EXPECT_EQ(script.texts().at(2), "Last token deleted. Import new token?");
    // The deleted token is asked for no more.
    EXPECT_FALSE(window->currentToken);
    // Both states matter. A timer that is merely paused would be started again by the next resume
    // and would ask for the code of a token that is gone.
    EXPECT_FALSE(window->codeTimer.isMarkedRunning());
    EXPECT_FALSE(window->codeTimer.isActive());
    EXPECT_EQ(codeField()->text(), "No Code");
}

TEST_F(TokenOps, ADeleteTheDeviceRefusesSaysItFailed) {
    // Nothing is put into the store, so the token on this device is the only one and the window
    // must select it.
    device(kDeviceA, "Alpha").tokens = {token("2000", "Scripted")};
    state->device(kDeviceA)->remove = 5;  // the provider refuses
    openShowing();
    ASSERT_EQ(window->currentToken->serialNumber(), "2000");
    MessageScript script({"Yes", "OK"});
    manageEntry("Delete Token")->trigger();
    EXPECT_EQ(script.texts(), (QStringList{"Are you sure you want to delete \"Scripted\"?", "Failed to delete token."}));
    EXPECT_EQ(script.icons(), (QList<int>{kIconQuestion, kIconCritical}));
    EXPECT_EQ(librarySerials(), QStringList{"2000"});
    EXPECT_FALSE(window->deletingToken);
}

TEST_F(TokenOps, PoliciesTakeDeleteAndRenameOffTheWindowsMenu) {
    // The policies are set before the window opens and lifted while it is open. A refresh() of the
    // menu is enough for either to show, without a new window.
    store({kFirst});
    setPolicy("DisableDeleteToken", true);
    setPolicy("DisableChangeTokenName", true);
    openShowing();
    window->optionMenu->refresh(window->currentToken);
    EXPECT_FALSE(manageEntry("Delete Token")->isVisible());
    EXPECT_FALSE(manageEntry("Change Token Name")->isVisible());
    setPolicy("DisableDeleteToken", false);
    setPolicy("DisableChangeTokenName", false);
    window->optionMenu->refresh(window->currentToken);
    EXPECT_TRUE(manageEntry("Delete Token")->isVisible());
    EXPECT_TRUE(manageEntry("Change Token Name")->isVisible());
}

// ---- Rename ----------------------------------------------------------------------------

// Answers the rename dialogs in turn: each entry is typed and confirmed; a null entry cancels.
class RenameScript {
public:
    explicit RenameScript(std::deque<const char*> names)
        : m_names(std::move(names)), m_answerer([this](RenameToken* dialog) {
              m_shownWith << dialog->findChild<QLineEdit*>("tokenNameEdit")->text();
              // A script that has run out cancels like a null entry does. A dialog that is
              // reopened more often than expected is therefore closed instead of being answered
              // for ever.
              const char* next = m_names.empty() ? nullptr : m_names.front();
              if (!m_names.empty()) m_names.pop_front();
              if (next == nullptr) {
                  click(dialog, "cancelButton");
                  return;
              }
              type(dialog, "tokenNameEdit", QString::fromUtf8(next));
              click(dialog, "okButton");
          }) {}
    const QStringList& shownWith() const { return m_shownWith; }

private:
    std::deque<const char*> m_names;
    QStringList m_shownWith;
    // Last for the same reason as in MessageScript: its callback uses the two members above, which
    // must outlive it.
    ModalAnswerer<RenameToken> m_answerer;
};

TEST_F(TokenOps, RenameToItsOwnNameDoesNothing) {
    store({kFirst});
    openShowing();
    RenameScript rename({"First"});
    // An empty script still answers and records each box, so a message that should not come shows
    // up as a text instead of blocking the test.
    MessageScript script({});
    manageEntry("Change Token Name")->trigger();
    EXPECT_EQ(rename.shownWith(), QStringList{"First"});
    EXPECT_TRUE(script.texts().isEmpty());
    EXPECT_EQ(libraryLabel(kFirst.serial), "First");
}

TEST_F(TokenOps, RenameRefusalsReopenTheDialogUntilANameIsTaken) {
    store({kFirst, kSecond});
    openShowing();
    const TransTokenPtr shown = window->currentToken;
    const StoredToken& other = shown->serialNumber() == kFirst.serial ? kSecond : kFirst;
    // Holds the bytes for the whole test, since the script below keeps only the pointer. A
    // temporary would be gone before the dialog opens.
    const QByteArray otherName = other.label.toUtf8();
    // Another token's name, blanks only (the dialog trims them), then a new name.
    RenameScript rename({otherName.constData(), "   ", "Renamed"});
    MessageScript script({"OK", "OK", "OK"});
    window->renameToken();
    // After a refusal the dialog starts again from the token's present name and not from the text
    // that was refused, so the same name appears three times.
    EXPECT_EQ(rename.shownWith(), (QStringList{shown->displayName(), shown->displayName(), shown->displayName()}));
    EXPECT_EQ(script.texts(), (QStringList{"Application already contains a token named " + other.label + ".",
                                           "Token name cannot be blank.", "Token name successfully changed."}));
    EXPECT_EQ(script.icons(), (QList<int>{kIconCritical, kIconCritical, kIconInformation}));
    EXPECT_EQ(libraryLabel(shown->serialNumber()), "Renamed");
    ASSERT_TRUE(window->currentToken);
    EXPECT_EQ(window->currentToken->displayName(), "Renamed");
    EXPECT_EQ(window->windowTitle(), "Renamed - Zel Tavolix Token");
}

TEST_F(TokenOps, ARenameTheDeviceRefusesSaysItFailedAndEnds) {
    device(kDeviceA, "Alpha").tokens = {token("2000", "Scripted")};
    state->device(kDeviceA)->label = 5;  // the provider refuses
    openShowing();
    // The second entry must stay unused: a refusal by the device ends the renaming, unlike a name
    // that is taken or blank, which opens the dialog again.
    RenameScript rename({"Other name", "never shown"});
    MessageScript script({"OK"});
    window->renameToken();
    EXPECT_EQ(rename.shownWith(), QStringList{"Scripted"});
    EXPECT_EQ(script.texts(), QStringList{"Failed to change token name."});
    EXPECT_EQ(libraryLabel("2000"), "Scripted");
}

TEST_F(TokenOps, RenameAfterAnImportSelectsTheImportedTokenFirst) {
    store({kFirst, kSecond});
    openShowing();
    const StoredToken& other = window->currentToken->serialNumber() == kFirst.serial ? kSecond : kFirst;
    const TransTokenPtr imported = window->tokens->value(other.serial);
    ASSERT_TRUE(imported);
    // The null entry cancels the dialog. The selection is made before the dialog opens, so the
    // imported token stays current even though no name was given.
    RenameScript rename({nullptr});
    window->renameToken(imported);
    EXPECT_EQ(rename.shownWith(), QStringList{other.label});
    EXPECT_EQ(window->currentToken->serialNumber(), other.serial);
}

// ---- What the library reports ------------------------------------------------------------

TEST_F(TokenOps, ATokenDeletedThroughASecondHandleLeavesTheWindowOnTheOther) {
    store({kFirst, kSecond});
    openShowing();
    const QString gone = window->currentToken->serialNumber();
    const StoredToken& other = gone == kFirst.serial ? kSecond : kFirst;
    INT handle = 0;
    ASSERT_TRUE(OpenTokenService(&handle));
    // Deletes behind the window's back: the window makes no call of its own and has to learn of it
    // from the library.
    ASSERT_TRUE(DeleteToken(handle, gone.toLatin1().constData()));
    EXPECT_TRUE(CloseTokenService(handle));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->currentToken && window->currentToken->serialNumber() == other.serial; }, kWaitMs));
    EXPECT_FALSE(window->tokens->contains(gone));
    // A code request for the deleted token may still fail on its way ("No Code", "No Token"
    // in the title); the other token's code names it again.
    EXPECT_TRUE(showsCode(spacedCode(oracleCode(other))));
    EXPECT_EQ(window->windowTitle(), other.label + " - Zel Tavolix Token");
}

TEST_F(TokenOps, AScriptedDeviceLeavingAndComingBackIsAnnounced) {
    store({kFirst});
    device(kDeviceB, "Beta");
    openShowing();
    ASSERT_TRUE(window->devices);
    QStringList announced;
    QObject::connect(window.get(), &PasscodeMode::deviceRemoved, window.get(),
                     [&](const QString& name) { announced << "removed " + name; });
    QObject::connect(window.get(), &PasscodeMode::deviceInserted, window.get(),
                     [&](const QString& name) { announced << "inserted " + name; });
    ASSERT_NE(state->pluginCallback, nullptr);

    // The device's state is changed before the notice goes out. The notice carries only the kind
    // of event and not which device it concerns, so that has to be found by looking at the
    // devices.
    state->device(kDeviceB)->present = false;
    const int gone = ZEL::kZtpNotifyDeviceGone;
    ASSERT_TRUE(state->pluginCallback->notify(&gone));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !announced.isEmpty(); }, kWaitMs));
    EXPECT_EQ(announced, QStringList{"removed Beta"});

    state->device(kDeviceB)->present = true;
    const int arrived = ZEL::kZtpNotifyDeviceArrived;
    ASSERT_TRUE(state->pluginCallback->notify(&arrived));
    // The list keeps its first entry, so this waits for the second; a wait for a list that is not
    // empty would be over at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return announced.size() >= 2; }, kWaitMs));
    EXPECT_EQ(announced, (QStringList{"removed Beta", "inserted Beta"}));
}

TEST_F(TokenOps, TheCodeFieldIsBlankUnderTheDevicesDialog) {
    store({kFirst});
    openShowing();
    const QString code = spacedCode(oracleCode(kFirst));
    ASSERT_TRUE(showsCode(code));
    const QString spoken = codeField()->accessibleName();
    // Neither value is an empty text, so the checks below fail if the dialog never opened and the
    // callback never ran.
    QString textUnder = QStringLiteral("unset");
    QString nameUnder = QStringLiteral("unset");
    bool stayedBlank = false;
    whenModal<ManageDevice>([&](ManageDevice* dialog) {
        textUnder = codeField()->text();
        nameUnder = codeField()->accessibleName();
        // Ticks and answers go on under a modal dialog; none may draw the code.
        stayedBlank = !QTest::qWaitFor([&] { return !codeField()->text().isEmpty(); }, 2500);
        dialog->accept();
    });
    // trigger() returns after the dialog has closed. The checks that follow therefore see the
    // window as it is left: the same code and spoken name are back and the timer runs.
    for (QAction* action : window->optionMenu->actions())
        if (action->text() == "Token Storage Devices") action->trigger();
    EXPECT_EQ(textUnder, "");
    EXPECT_EQ(nameUnder, "");
    EXPECT_TRUE(stayedBlank);
    EXPECT_EQ(codeField()->text(), code);
    EXPECT_EQ(codeField()->accessibleName(), spoken);
    EXPECT_TRUE(window->codeTimer.isActive());
}

TEST_F(TokenOps, AboutOpensOnTopWhenTheWindowIs) {
    store({kFirst});
    openShowingItsCode(kFirst);
    for (const bool onTop : {false, true}) {
        window->alwaysOnTop(onTop);
        bool shown = false;
        // Starts as the opposite of what is expected, so a dialog that never opened cannot pass
        // the comparison at the end.
        bool stays = !onTop;
        whenModal<AboutTVX>([&](AboutTVX* dialog) {
            shown = true;
            stays = dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            dialog->accept();
        });
        for (QAction* action : window->optionMenu->actions())
            if (action->text() == "About...") action->trigger();
        EXPECT_TRUE(shown);
        EXPECT_EQ(stays, onTop);
    }
}

TEST_F(TokenOps, TheHiddenMenuBarsAboutOpensTheAboutDialog) {
    store({kFirst});
    openShowingItsCode(kFirst);
    MenuBar bar(false);
    window->attachMenuBar(bar);
    bool shown = false;
    whenModal<AboutTVX>([&](AboutTVX* dialog) {
        shown = true;
        dialog->accept();
    });
    // The menu bar's entry is called "About", without the dots it has in the window's option menu,
    // so the two texts cannot be shared.
    for (QMenu* menu : bar.bar()->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            if (action->text() == "About") action->trigger();
    EXPECT_TRUE(shown);
}

// A CT-KIP server on the loopback interface that takes connections and never answers.
class SilentServer {
public:
    SilentServer() {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The address is left with port 0, so the system picks a free one and getsockname() reads
        // it back. Parallel runs do not collide. The kernel completes connections on a listening
        // socket by itself, so a client connects and then waits, as accept() is never called.
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_socket, 8) != 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no silent server");
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(m_socket); }
    // A copy would close the same descriptor a second time, when it may already belong to
    // something else.
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/ctkip").arg(m_port); }

private:
    int m_socket = -1;
    int m_port = 0;
};

// An import waits on a server that never answers, holding the library for the whole exchange:
// the window never shows a code whose time is up as current, the devices dialog opens at once
// and says that it waits, and closing the window does not wait the server out.
TEST_F(TokenOps, AnImportWaitingOnASilentServerNeitherShowsAStaleCodeNorHoldsTheWindows) {
    using namespace std::chrono_literals;
    const OSService::HttpTransportSettings saved = OSService::processHttpSettings();
    OSService::HttpTransportSettings bounded = saved;
    bounded.exchangeTimeout = 20s;  // a run that waits the server out fails in 20 s, not in two minutes
    OSService::setProcessHttpSettings(bounded);
    store({kFirst});
    openShowing();
    const QString code = spacedCode(oracleCode(kFirst));
    ASSERT_TRUE(showsCode(code));

    SilentServer server;
    // The import asks for the device to store the token on. The first one in the list is taken, so
    // that the exchange with the server can begin.
    ModalAnswerer<SelectDevice> device([](SelectDevice* dialog) {
        auto* tree = dialog->findChild<QTreeWidget*>("treeWidget");
        tree->setCurrentItem(tree->topLevelItem(0));
        click(dialog, "okButton");
    });
    ASSERT_TRUE(window->importer->importCtkip(server.url(), QStringLiteral("1234-5678")));
    // Everything after this is about a library that is held. Without the wait the next checks
    // could run before the import has taken it and would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([] { return tokenLibraryBusy(); }, kWaitMs)) << "the import holds the library";

    // The shown code's time runs out while the worker waits for the library.
    clock->seconds += 61;
    QElapsedTimer watched;
    // The old code may stay for the first 1500 ms, which gives the window time to notice. Seen
    // after that it counts as stale. The loop ends as soon as "No Code" appears, or after 3000 ms.
    watched.start();
    bool staleShown = false;
    while (watched.elapsed() < 3000 && codeField()->text() != "No Code") {
        QTest::qWait(20);
        staleShown = staleShown || (watched.elapsed() > 1500 && codeField()->text() == code);
    }
    EXPECT_EQ(codeField()->text(), "No Code") << "an expired code is left as current";
    EXPECT_FALSE(staleShown);

    QElapsedTimer opened;
    // Stays at -1 if the dialog never opens, which the check for at least 0 catches; the upper
    // limit alone would let it pass.
    qint64 openedAfter = -1;
    QString said;
    whenModal<ManageDevice>([&](ManageDevice* dialog) {
        openedAfter = opened.elapsed();
        said = dialog->findChild<QTextEdit*>("deviceTextEdit")->toPlainText();
        dialog->reject();
    });
    opened.start();
    window->manageDevices();
    EXPECT_GE(openedAfter, 0);
    EXPECT_LT(openedAfter, 1000) << "the devices dialog waited for the library";
    EXPECT_TRUE(said.contains("busy")) << said.toStdString();

    QElapsedTimer closing;
    closing.start();
    // The import is still waiting when the windows go, so the time measured covers taking them
    // down in the middle of an exchange. The limit of 2000 ms is well below the 20 s timeout.
    pinWindow.reset();
    window.reset();
    EXPECT_LT(closing.elapsed(), 2000) << "closing waited for the server";
    // The settings belong to the whole process, so later tests would otherwise run with the short
    // timeout.
    OSService::setProcessHttpSettings(saved);
}

// The end of an import re-reads the library; when that fails the run ends as for any library
// failure under the windows (the box, then 1), never by an exception leaving a slot.
TEST_F(TokenOps, ALibraryFailureAtTheEndOfAnImportShowsTheBoxAndEndsTheRunWithOne) {
    store({kFirst});
    openShowing();
    MessageScript script({"OK"});
    // Closes the session that the window shares, so the next read of the library fails as if the
    // library had broken down.
    EXPECT_TRUE(CloseTokenService(ZEL::Tavolix::Translation::SharedTokenService::instance().handle()));
    // Queued so that it runs inside exec(): the failure has to end that loop, and its exit code is
    // what the test reads.
    QTimer::singleShot(0, window.get(), [&] { window->importFinished(TransTokenPtr(), false); });
    QTimer guard;
    // Ends the loop with a code of its own if the failure does not, so the test fails on 99
    // instead of hanging.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(kWaitMs);
    EXPECT_EQ(QApplication::exec(), 1);
    EXPECT_EQ(script.texts(), QStringList{"Software token library failed. Contact your administrator."});
}

TEST_F(TokenOps, ALibraryFailureUnderTheWindowShowsTheBoxAndEndsTheRunWithOne) {
    store({kFirst});
    openShowing();
    MessageScript script({"OK"});
    // The window's session goes away beneath it: its next list fails.
    EXPECT_TRUE(CloseTokenService(ZEL::Tavolix::Translation::SharedTokenService::instance().handle()));
    // Uses the ordinary reading of the lists, where the test above takes the road at the end of an
    // import; both must end in the same box and the same exit code.
    QTimer::singleShot(0, window.get(), [&] { window->updateLists(); });
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(kWaitMs);
    EXPECT_EQ(QApplication::exec(), 1);
    EXPECT_EQ(script.texts(), QStringList{"Software token library failed. Contact your administrator."});
    EXPECT_EQ(script.icons(), QList<int>{kIconCritical});
}

// ---- Expiry notices and the CT-KIP marker -------------------------------------------------

struct ExpiryCase {
    const char* name;
    QList<int> days;   // one token per entry, dying so many days from today
    int policyDays;    // TokenExpirationNotification; -1 leaves the default
    bool renewal;      // a renewal address is set
    const char* notice;  // the notice's text, or empty for none
    int expired;       // what the check answers
};

class ExpiryNoticeTest : public TokenOps, public testing::WithParamInterface<ExpiryCase> {};

TEST_P(ExpiryNoticeTest, TheStartUpCheckShowsTheRightNoticeOnce) {
    const ExpiryCase& c = GetParam();
    QList<StoredToken> stored;
    const char* names[] = {"Alpha", "Bravo", "Charlie"};
    for (int i = 0; i < c.days.size(); ++i) {
        // Joins eleven digits and the running number, as in 000500000001. Together with the three
        // names this allows up to three tokens in a case.
        const QByteArray serial = QByteArray("00050000000") + QByteArray::number(i + 1);
        stored << dying(serial.constData(), names[i], c.days[i]);
    }
    store(stored);
    if (c.policyDays >= 0) setPolicyValue("TokenExpirationNotification", c.policyDays);
    if (c.renewal) setPolicyValue("TokenRenewalURL", QStringLiteral("https://renew.example/"));
    // Only the windows are made and the main dialog is not displayed, so the call below is the
    // first check of this run.
    open();
    QStringList notices;
    ModalAnswerer<ExpirationNotification> answer([&](ExpirationNotification* dialog) {
        notices << dialog->findChild<QLabel*>("aboutToExpireLabel")->text();
        dialog->accept();
    });
    // The answer is the number of expired tokens, whether or not a notice was shown. The second
    // call further down gives 0 although the tokens are just as expired.
    EXPECT_EQ(window->checkTokenExpiry(true), c.expired);
    // Lets the event loop run, so that a notice opened late would still be counted.
    QTest::qWait(20);
    EXPECT_EQ(notices, c.notice[0] ? QStringList{QString::fromUtf8(c.notice)} : QStringList{});
    EXPECT_EQ(window->checkTokenExpiry(true), 0) << "once per run";
    EXPECT_EQ(notices.size(), c.notice[0] ? 1 : 0);
}

// A token about to expire wins over an expired one, and of several the smallest number of days is
// named. Day 0 already counts as expired, which makes two in {0, -1, 90}. Expired tokens are
// announced only when a renewal address is set. With a policy of 10 days a token with 11 left
// stays quiet, and a policy of 0 stops the notices but not the count.
INSTANTIATE_TEST_SUITE_P(
    Notices, ExpiryNoticeTest,
    testing::Values(
        ExpiryCase{"oneExpiredWithRenewal", {-3, 200, 300}, -1, true,
                   "Token named \"Alpha\" has expired.  Contact your administrator.", 1},
        ExpiryCase{"soonWinsOverExpired", {-3, 5, 300}, -1, true,
                   "Token named \"Bravo\" will expire in 5 days. Contact your administrator.", 1},
        ExpiryCase{"twoSoonGiveTheSmallest", {12, 5}, -1, false,
                   "Multiple tokens will expire in 5 days. Contact your administrator.", 0},
        ExpiryCase{"twoExpiredWithRenewal", {0, -1, 90}, -1, true,
                   "Multiple tokens have expired. Contact your administrator.", 2},
        ExpiryCase{"expiredWithoutRenewal", {-3, 200}, -1, false, "", 1},
        ExpiryCase{"beyondThePolicysDays", {11}, 10, false, "", 0},
        ExpiryCase{"noticesOffStillCount", {-3, 5}, 0, true, "", 1}),
    [](const testing::TestParamInfo<ExpiryCase>& info) { return std::string(info.param.name); });

TEST_F(TokenOps, TheCtkipMarkerWithAValidTokenOnlySelectsItAgain) {
    // One valid and one expired token: the valid one makes an import needless, and the expired one
    // still has to be announced.
    store({kFirst, dying("000400000009", "Old", -2)});
    setPolicyValue("CtkipUrl", QStringLiteral("http://127.0.0.1:9/"));
    setPolicyValue("TokenRenewalURL", QStringLiteral("https://renew.example/"));
    open();
    QStringList notices;
    ModalAnswerer<ExpirationNotification> answer([&](ExpirationNotification* dialog) {
        notices << dialog->findChild<QLabel*>("aboutToExpireLabel")->text();
        dialog->accept();
    });
    bool importShown = false;
    ModalAnswerer<QDialog> anyOther([&](QDialog* dialog) {
        // This answerer catches dialogs of any class, the notice included, so the notice is left
        // to the answerer above. Whatever else opens is noted as an import and cancelled.
        if (qobject_cast<ExpirationNotification*>(dialog) != nullptr) return;
        importShown = true;
        dialog->reject();
    });
    // Set beforehand to show that importFile() clears the flag on this road too, where no import
    // is started.
    window->setImportBusy(true);
    EXPECT_FALSE(window->importFile("CTKIP"));
    EXPECT_FALSE(window->isImportBusy());
    EXPECT_FALSE(importShown);
    EXPECT_EQ(notices, QStringList{"Token named \"Old\" has expired.  Contact your administrator."});
    EXPECT_FALSE(window->expiryCheckPending);
}

// ---- The code cycle ------------------------------------------------------------------------

// Changes what the scripted device answers while no request is on its way: the code timer
// paused long enough for an answer in flight to arrive, then resumed.
template <typename Change>
void betweenRequests(PasscodeProbe& window, Change change) {
    // Stopping the timer holds back new requests but not one already sent. The wait lets that
    // answer arrive, and the second stop is there because handling it may start the timer again.
    // Only then is the device changed, so no answer mixes the old state with the new one.
    window.codeTimer.stop();
    QTest::qWait(300);
    window.codeTimer.stop();
    change();
    window.codeTimer.restart();
}

TEST_F(TokenOps, AnUnchangedCodeMovesOnlyTheCountdown) {
    scripted::Device& alpha = device(kDeviceA, "Alpha");
    alpha.tokens = {token("2000", "Scripted")};
    alpha.seconds = 40;
    openShowing();
    auto* box = window->findChild<ProgressBox*>("progressBox");
    ASSERT_TRUE(showsCode("1234 5678"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->value() == 40; }, kWaitMs));
    auto* label = child<QLabel>(*window, "passcodeLabel");
    // Marks on the code and label: a redraw would replace them.
    betweenRequests(*window, [&] {
        codeField()->setText("marked");
        label->setText("marked");
        state->device(kDeviceA)->seconds = 9;
    });
    // The box moving from 40 to 9 proves that a new answer has been handled, so the marks found
    // unchanged below were left alone and not simply not reached yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->value() == 9; }, kWaitMs));
    EXPECT_EQ(box->accessibleName(), "9 seconds remaining");
    QTest::qWait(1200);
    EXPECT_EQ(codeField()->text(), "marked");
    EXPECT_EQ(label->text(), "marked");
    // A new code is drawn.
    betweenRequests(*window, [&] { state->device(kDeviceA)->currentCode = "24681357"; });
    EXPECT_TRUE(showsCode("2468 1357"));
    // The new code writes the label as well as the field. This token needs no PIN, so it reads
    // "Tokencode:" where the bare form says "Passcode:".
    EXPECT_EQ(label->text(), "Tokencode:");
}

TEST_F(TokenOps, AFailingDeviceShowsNoCodeAndTheCodeComesBack) {
    scripted::Device& alpha = device(kDeviceA, "Alpha");
    alpha.tokens = {token("2000", "Scripted")};
    openShowing();
    ASSERT_TRUE(showsCode("1234 5678"));
    // Any value but 0 makes the scripted device fail its code requests; setting it back to 0
    // further down lets them succeed again.
    betweenRequests(*window, [&] { state->device(kDeviceA)->code = 5; });
    ASSERT_TRUE(showsCode("No Code"));
    EXPECT_EQ(window->windowTitle(), "No Token - Zel Tavolix Token");
    // The stored code has to go with the failure. It also lets the same code count as new
    // afterwards, so that it is drawn again over "No Code".
    EXPECT_TRUE(window->lastPasscode.isEmpty()) << "nothing left to copy";
    betweenRequests(*window, [&] { state->device(kDeviceA)->code = 0; });
    EXPECT_TRUE(showsCode("1234 5678")) << "the same code as before the failure is drawn again";
    EXPECT_EQ(window->windowTitle(), window->currentToken->displayName() + " - Zel Tavolix Token")
        << "a drawn code names its token again";
}

TEST_F(TokenOps, TheHideTimerBringsThePinWindowAtTheNextNewCode) {
    scripted::Device& alpha = device(kDeviceA, "Alpha");
    scripted::Token pinToken = token("2000", "Scripted");
    // A token that needs a PIN makes the PIN window come up first; the passcode window follows
    // once Enter is pressed.
    pinToken.pinRequired = true;
    alpha.tokens = {pinToken};
    open();
    ASSERT_TRUE(pinWindow->displayMainDialog(false));
    ASSERT_TRUE(pinWindow->isVisible());
    child<QLineEdit>(*pinWindow, "pinText")->setText("1234");
    QTest::mouseClick(child<QPushButton>(*pinWindow, "enterButton"), Qt::LeftButton);
    ASSERT_TRUE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->lastPasscode.isEmpty(); }, kWaitMs));
    const QString first = window->lastPasscode.text();
    // The seam shortens the three minutes a hundredfold.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->hideFlag; }, kWaitMs));
    // The flag by itself hides nothing. The device goes on giving the same code during this wait,
    // and the passcode window must stay until a different one arrives.
    QTest::qWait(1500);
    EXPECT_TRUE(window->isVisible()) << "the same code keeps the passcode window";
    EXPECT_FALSE(pinWindow->isVisible());
    betweenRequests(*window, [&] { state->device(kDeviceA)->currentCode = "24681357"; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return pinWindow->isVisible(); }, kWaitMs));
    EXPECT_FALSE(window->isVisible());
    // The new code served only as the signal to change windows. The stored code is still the first
    // one, so the new one was not taken over before a PIN was given.
    EXPECT_EQ(window->lastPasscode.text(), first) << "the new code is not drawn";
}

// ---- Which window start-up shows -----------------------------------------------------------

struct MainDialogCase {
    // Ends up in the name of the test, where GoogleTest takes only letters, digits and
    // underscores.
    const char* name;
    QList<StoredToken> stored;
    bool pendingImport;
    const char* shown;  // "passcode", "pin", "import" or "none"
};

class MainDialogTest : public TokenOps, public testing::WithParamInterface<MainDialogCase> {};

StoredToken pinStored() {
    StoredToken t = labelled("000400000003", "WithPin");
    t.pinRequired = true;
    return t;
}

TEST_P(MainDialogTest, DisplayMainDialogShowsTheRightWindow) {
    const MainDialogCase& c = GetParam();
    store(c.stored);
    open();
    bool importShown = false;
    ModalAnswerer<InstallToken> cancelImport([&](InstallToken* dialog) {
        importShown = true;
        dialog->reject();
    });
    // Needed for the row that asks for an import: cancelling it leaves no token, and the box that
    // says so must be closed. Rows that open no box leave the script unused.
    MessageScript script({"Close"});
    EXPECT_TRUE(pinWindow->displayMainDialog(c.pendingImport));
    // Made a std::string so that the comparisons below compare characters; two const char pointers
    // would be compared by address.
    const std::string shown = c.shown;
    EXPECT_EQ(window->isVisible(), shown == "passcode");
    EXPECT_EQ(pinWindow->isVisible(), shown == "pin");
    EXPECT_EQ(importShown, shown == "import");
    // Only these rows have stored tokens, which first() below depends on. The others end without a
    // current token to check.
    if (shown == "passcode" || shown == "pin") {
        ASSERT_TRUE(window->currentToken);
        // The token the library's settings name as the default (the session names one as it
        // opens), else the first in serial order.
        const QString preferred = readDefaultToken();
        EXPECT_EQ(window->currentToken->serialNumber(), preferred.isEmpty() ? c.stored.first().serial : preferred);
    }
}

// A pending import holds back the import dialog only when there is no token, and then no window is
// shown at all. With a token in the store the passcode window opens either way.
// displayMainDialog() answers true in each row.
INSTANTIATE_TEST_SUITE_P(
    Start, MainDialogTest,
    testing::Values(MainDialogCase{"noTokensPending", {}, true, "none"},
                    MainDialogCase{"noTokensAsksForAnImport", {}, false, "import"},
                    MainDialogCase{"plainToken", {kFirst, kSecond}, false, "passcode"},
                    MainDialogCase{"plainTokenPending", {kFirst}, true, "passcode"},
                    MainDialogCase{"pinToken", {pinStored()}, false, "pin"}),
    [](const testing::TestParamInfo<MainDialogCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zel::test
