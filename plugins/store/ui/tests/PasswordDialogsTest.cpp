// The plug-in's password dialogs and their hand-off from a provider thread to the GUI
// thread, driven with QTest under the offscreen platform.

#include "DialogTestSupport.h"

#include "engine/policy/SettingsStores.h"
#include "harness/EnvironmentGuard.h"
#include "harness/TempDir.h"
#include "platform/SettingsLocator.h"
#include "ui/ChangePwd.h"
#include "ui/DesktopPreferences.h"
#include "ui/DevicePwd.h"
#include "ui/PasswordOperations.h"
#include "ui/PluginStyle.h"
#include "ui/PluginMessageBox.h"
#include "ui/PluginUI.h"
#include "MessageBoxProbe.h"

#include <QDesktopServices>
#include <QLabel>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace ZEL::Store;
using ZEL::Tavolix::TokenMessageBox;
using zel::test::defaultButtonText;
using zel::test::messageText;
using zel::test::pressMessageButton;
using zel::test::shownButtons;
using zel::test::shownIconKind;
using zel::test::click;
using zel::test::kWaitMs;
using zel::test::type;
using zel::test::whenModal;

// Gives a test its own runner and operations object on the thread that runs the test. The order of
// the two members matters: ops is built from the address of ui, so ui has to be constructed first
// and destroyed last. A prompt made through ops runs its slot directly here, while tests of the
// hand-off make a PasswordOperations of their own on a worker thread.
class PasswordDialogs : public testing::Test {
protected:
    PluginUI ui;
    PasswordOperations ops{&ui};
};

TEST_F(PasswordDialogs, RunnerUsesTheRunningApplicationAndItsStyle) {
    EXPECT_TRUE(ui.onOwningThread());
    EXPECT_EQ(qApp->styleSheet(), QLatin1String(kApplicationStyleSheet));
}

// The worker sleeps in the hand-off while qWaitFor turns this thread's event loop, which delivers
// the slot and runs the dialog. Joining the worker before that wait would hang: the dialog needs
// the loop of the very thread that would be blocked in join.
TEST_F(PasswordDialogs, HandOffFromAWorkerBlocksUntilTheDialogClosesAndReturnsTheAnswer) {
    std::atomic<bool> returned{false};
    // Starts as true, so the test fails if the dialog callback never ran to overwrite it.
    std::atomic<bool> returnedWhileOpen{true};
    int result = -1;
    QString password;
    whenModal<DevicePwd>([&](DevicePwd* dialog) {
        returnedWhileOpen = returned.load();
        EXPECT_TRUE(ui.onOwningThread());
        type(dialog, "pwdLine", "s3cret!");
        click(dialog, "okButton");
    });
    std::thread worker([&] {
        PasswordOperations workerOps(&ui);  // made on the provider's thread, as a provider would
        EXPECT_FALSE(ui.onOwningThread());
        workerOps.askPassword();
        result = ui.dialogResult();
        password = ui.password();
        // Stored last: result and password are plain variables, and the main thread reads them
        // only after it has joined the worker.
        returned = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, kWaitMs));
    worker.join();
    EXPECT_FALSE(returnedWhileOpen.load());
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(password, "s3cret!");
}

TEST_F(PasswordDialogs, PromptsFromSeveralWorkersAreServedOneAtATime) {
    constexpr int kWorkers = 3;
    std::atomic<int> shown{0};
    std::atomic<int> open{0};
    std::atomic<int> mostOpen{0};
    std::function<void(DevicePwd*)> answer = [&](DevicePwd* dialog) {
        // open is 1 while a single callback is at work; a second one entering before the decrement
        // would make it 2, and mostOpen would keep that value for the final check.
        mostOpen = std::max(mostOpen.load(), ++open);
        type(dialog, "pwdLine", QString("answer %1").arg(++shown));
        --open;
        click(dialog, "okButton");
        // Armed again after dialogs 1 and 2 but not after 3, so no driver is left waiting for a
        // dialog that will not come.
        if (shown < kWorkers) whenModal<DevicePwd>(answer);
    };
    whenModal<DevicePwd>(answer);
    std::vector<QString> answers(kWorkers);
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i)
        workers.emplace_back([&, i] {
            PasswordOperations workerOps(&ui);
            // Prompt and read as one step, as the provider does under its own lock.
            static std::mutex provider;
            // The workers share the one password field of ui. Without the lock, the next prompt's
            // slot could clear or refill it before this worker has copied its answer.
            std::lock_guard lock(provider);
            workerOps.askPassword();
            answers[i] = ui.password();
            ++done;
        });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load() == kWorkers; }, kWaitMs));
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(shown.load(), kWorkers);
    EXPECT_EQ(mostOpen.load(), 1);
    // The workers take the lock in no fixed order, so answers[0] may hold "answer 3". Sorted, the
    // list is the same on each run, and a lost or doubled answer still shows.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<QString>{"answer 1", "answer 2", "answer 3"}));
}

TEST_F(PasswordDialogs, OnTheGuiThreadTheDialogRunsAtOnceBesideAnotherThreadsHandOff) {
    // Another thread is in the middle of its hand-off (its message posted, its answer awaited);
    // a prompt on the GUI thread neither waits for it nor takes its answer.
    std::atomic<bool> holderAnswered{false};
    std::thread holder([&] {
        PasswordOperations holderOps(&ui);
        holderOps.showInfo("held");
        holderAnswered = true;
    });
    bool shownDuringCall = false;
    QStringList boxes;
    // The held box may open inside the password dialog's nested event loop or only in the qWaitFor
    // below, so its answerer stays in place for both. The list of texts shows in the end that it
    // was answered once.
    zel::test::ModalAnswerer<TokenMessageBox> boxAnswer([&](TokenMessageBox* box) {
        boxes << box->findChild<QLabel*>("messageLabel")->text();
        box->accept();
    });
    whenModal<DevicePwd>([&](DevicePwd* dialog) {
        shownDuringCall = true;
        type(dialog, "pwdLine", "abc");
        click(dialog, "cancelButton");
    });
    ops.askPassword();
    EXPECT_TRUE(shownDuringCall);
    EXPECT_EQ(ui.dialogResult(), QDialog::Rejected);
    EXPECT_EQ(ui.password(), "");  // cancel leaves no password
    EXPECT_TRUE(QTest::qWaitFor([&] { return holderAnswered.load(); }, kWaitMs));
    holder.join();
    EXPECT_EQ(boxes, QStringList{"held"});
}

// The input has 26 letters, and typed.left(20) ends at "t". The limit is checked on the line while
// the dialog is open and again on the stored answer.
TEST_F(PasswordDialogs, PasswordLinesTakeAtMostTwentyCharacters) {
    const QString typed = "abcdefghijklmnopqrstuvwxyz";
    whenModal<DevicePwd>([&](DevicePwd* dialog) {
        auto* line = dialog->findChild<QLineEdit*>("pwdLine");
        EXPECT_EQ(line->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog->focusWidget(), line);
        type(dialog, "pwdLine", typed);
        EXPECT_EQ(line->text(), typed.left(20));
        click(dialog, "okButton");
    });
    ops.askPassword();
    EXPECT_EQ(ui.password(), typed.left(20));

    whenModal<ChangePwd>([&](ChangePwd* dialog) {
        for (const char* name : {"oldPwdLine", "newPwdLine", "confirmPwdLine"}) {
            type(dialog, name, typed);
            EXPECT_EQ(dialog->findChild<QLineEdit*>(name)->text(), typed.left(20)) << name;
            EXPECT_EQ(dialog->findChild<QLineEdit*>(name)->echoMode(), QLineEdit::Password) << name;
        }
        // All three lines were cut to the same 20 characters, so the new password and its
        // confirmation agree and OK closes the dialog without a message box.
        click(dialog, "okButton");
    });
    ops.askChangePassword(true);
    EXPECT_EQ(ui.dialogResult(), QDialog::Accepted);
    EXPECT_EQ(ui.password(), typed.left(20));
    EXPECT_EQ(ui.oldPassword(), typed.left(20));
}

TEST_F(PasswordDialogs, AConfirmationMismatchKeepsTheDialogOpen) {
    QString message;
    bool stillOpen = false;
    whenModal<ChangePwd>([&](ChangePwd* dialog) {
        type(dialog, "oldPwdLine", "old one");
        type(dialog, "newPwdLine", "new one");
        type(dialog, "confirmPwdLine", "new 0ne");
        // Armed before the click on OK, because that click opens the box and runs its event loop;
        // a driver set up afterwards would come too late to close it.
        whenModal<TokenMessageBox>([&](TokenMessageBox* box) {
            message = messageText(box);
            EXPECT_EQ(shownIconKind(box), kIconCritical);
            EXPECT_EQ(shownButtons(box), QStringList{"OK"});
            EXPECT_EQ(defaultButtonText(box), "OK");
            pressMessageButton(box, "OK");
        });
        click(dialog, "okButton");  // returns once the message box is closed
        stillOpen = dialog->isVisible();
        type(dialog, "confirmPwdLine", "new one");
        click(dialog, "okButton");
    });
    ops.askChangePassword(true);
    EXPECT_EQ(message, "You must enter the same password to confirm your change.");
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(ui.dialogResult(), QDialog::Accepted);
    EXPECT_EQ(ui.password(), "new one");
    EXPECT_EQ(ui.oldPassword(), "old one");
    EXPECT_FALSE(ui.resetRequested());
}

// The plug-in's messages are the desktop's: without the always-on-top preference the box is
// lifted once over the dialog it stands on; with it, the box stays on top and nothing is lifted.
TEST_F(PasswordDialogs, MessagesLiftTheirDialogAsTheDesktopsDo) {
    zel::test::TempDir settings;
    zel::test::EnvironmentGuard env;
    env.set(ZEL::Platform::kSettingsRootVariable, settings.path().string());
    QList<QWindow*> lifts;
    ZEL::Tavolix::setForegroundLiftObserver([&](QWindow* window) { lifts << window; });
    for (const bool onTop : {false, true}) {
        SCOPED_TRACE(onTop);
        ZEL::Tavolix::writeAlwaysOnTop(onTop);
        lifts.clear();
        QWindow* boxWindow = nullptr;
        // Begins as the opposite of the expected value, so a box that never opened fails the
        // comparison.
        bool boxOnTop = !onTop;
        whenModal<ChangePwd>([&](ChangePwd* dialog) {
            type(dialog, "oldPwdLine", "old one");
            type(dialog, "newPwdLine", "new one");
            type(dialog, "confirmPwdLine", "new 0ne");
            whenModal<TokenMessageBox>([&](TokenMessageBox* box) {
                boxOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                // Only the address is kept for the comparison below: by then the box has been
                // closed, and its window must not be used through this pointer.
                boxWindow = box->windowHandle();
                pressMessageButton(box, "OK");
            });
            click(dialog, "okButton");
            click(dialog, "cancelButton");
        });
        ops.askChangePassword(true);
        EXPECT_EQ(boxOnTop, onTop);
        // With onTop false one lift is expected, of the box's own window and not the dialog's;
        // with onTop true there is none.
        if (onTop) {
            EXPECT_TRUE(lifts.isEmpty());
        } else {
            ASSERT_EQ(lifts.size(), 1);
            EXPECT_EQ(lifts.first(), boxWindow);
        }
    }
    ZEL::Tavolix::setForegroundLiftObserver({});
}

// Two empty lines match, so OK raises no mismatch message and the prompt ends as accepted. A
// cancelled prompt also leaves an empty password, so the result and not the text tells the two
// apart.
TEST_F(PasswordDialogs, EmptyNewAndConfirmCloseWithAnEmptyNewPassword) {
    whenModal<ChangePwd>([&](ChangePwd* dialog) {
        type(dialog, "oldPwdLine", "current");
        click(dialog, "okButton");
    });
    ops.askChangePassword(true);
    EXPECT_EQ(ui.dialogResult(), QDialog::Accepted);
    EXPECT_EQ(ui.password(), "");
    EXPECT_EQ(ui.oldPassword(), "current");
}

// Asks twice through the same runner, first without and then with an old password. In the first
// round the focus starts on the new password because the old line is disabled.
TEST_F(PasswordDialogs, WithoutAnOldPasswordItsLineAndResetAreDisabled) {
    whenModal<ChangePwd>([&](ChangePwd* dialog) {
        EXPECT_FALSE(dialog->findChild<QLineEdit*>("oldPwdLine")->isEnabled());
        EXPECT_FALSE(dialog->findChild<QLabel*>("oldPwdLabel")->isEnabled());
        EXPECT_FALSE(dialog->findChild<QPushButton*>("resetButton")->isEnabled());
        EXPECT_EQ(dialog->focusWidget(), dialog->findChild<QLineEdit*>("newPwdLine"));
        type(dialog, "newPwdLine", "first");
        type(dialog, "confirmPwdLine", "first");
        click(dialog, "okButton");
    });
    ops.askChangePassword(false);
    EXPECT_EQ(ui.dialogResult(), QDialog::Accepted);
    EXPECT_EQ(ui.password(), "first");
    EXPECT_EQ(ui.oldPassword(), "");

    whenModal<ChangePwd>([&](ChangePwd* dialog) {
        EXPECT_TRUE(dialog->findChild<QPushButton*>("resetButton")->isEnabled());
        EXPECT_EQ(dialog->focusWidget(), dialog->findChild<QLineEdit*>("oldPwdLine"));
        click(dialog, "cancelButton");
    });
    ops.askChangePassword(true);
    EXPECT_EQ(ui.dialogResult(), QDialog::Rejected);
    // The first round had stored "first"; the empty value shows that nothing of it survives into
    // the cancelled second prompt.
    EXPECT_EQ(ui.password(), "");
}

// The warning box opens over the password dialog, and its Cancel closes only the box. The second
// Cancel, on the dialog itself, is what ends the prompt.
TEST_F(PasswordDialogs, ResetAskedThenDeclinedKeepsTheDialogAndTheFlagClear) {
    bool stillOpen = false;
    whenModal<ChangePwd>([&](ChangePwd* dialog) {
        whenModal<TokenMessageBox>([&](TokenMessageBox* box) { pressMessageButton(box, "Cancel"); });
        click(dialog, "resetButton");
        stillOpen = dialog->isVisible();
        click(dialog, "cancelButton");
    });
    ops.askChangePassword(true);
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(ui.resetRequested());
    EXPECT_EQ(ui.dialogResult(), QDialog::Rejected);
}

TEST_F(PasswordDialogs, ResetConfirmedClosesTheDialogWithTheFlagSet) {
    QString warning;
    QString defaultButton;
    std::thread worker;
    std::atomic<bool> done{false};
    bool reset = false;
    int result = -1;
    whenModal<ChangePwd>([&](ChangePwd* dialog) {
        whenModal<TokenMessageBox>([&](TokenMessageBox* box) {
            warning = messageText(box);
            defaultButton = defaultButtonText(box);
            EXPECT_EQ(shownIconKind(box), kIconNone);
            EXPECT_EQ(shownButtons(box), (QStringList{"Retry", "Cancel"}));
            pressMessageButton(box, "Retry");
        });
        click(dialog, "resetButton");
    });
    worker = std::thread([&] {
        PasswordOperations workerOps(&ui);
        workerOps.askChangePassword(true);
        reset = ui.resetRequested();
        result = ui.dialogResult();
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, kWaitMs));
    worker.join();
    EXPECT_EQ(warning, "Warning: By proceeding, all tokens on the selected device will be deleted and the device "
                       "password will be reset.");
    EXPECT_EQ(defaultButton, "Cancel");
    EXPECT_TRUE(reset);
    // A confirmed reset ends with Rejected, just as a cancel does. A caller that looks at the
    // result alone would miss it and has to read resetRequested as well.
    EXPECT_EQ(result, QDialog::Rejected);
}

TEST_F(PasswordDialogs, MessagesFromAWorkerWaitForTheUser) {
    struct Case {
        bool error;
        int icon;
    };
    for (const Case& c : {Case{true, kIconCritical}, Case{false, kIconInformation}}) {
        QString text;
        int icon = -1;
        std::atomic<bool> done{false};
        whenModal<TokenMessageBox>([&](TokenMessageBox* box) {
            text = messageText(box);
            icon = shownIconKind(box);
            EXPECT_EQ(shownButtons(box), QStringList{"OK"});
            // The worker is still inside its show call while the box is open; done turns true only
            // once the box has been answered.
            EXPECT_FALSE(done.load());
            pressMessageButton(box, "OK");
        });
        std::thread worker([&] {
            PasswordOperations workerOps(&ui);
            if (c.error) workerOps.showError("The store could not be opened.");
            else workerOps.showInfo("The device password was changed.");
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, kWaitMs));
        worker.join();
        EXPECT_EQ(text, c.error ? "The store could not be opened." : "The device password was changed.");
        EXPECT_EQ(icon, c.icon);
    }
}

TEST_F(PasswordDialogs, DialogsCarryTheirSizesTitlesAndNames) {
    DevicePwd device;
    EXPECT_EQ(device.size(), QSize(kDevicePwdWidth, kDevicePwdHeight));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    EXPECT_EQ(device.minimumSize(), device.maximumSize());
    EXPECT_EQ(device.windowTitle(), "Enter Device Password");
    EXPECT_TRUE(device.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(device.windowIcon().isNull());
    EXPECT_EQ(device.findChild<QPushButton*>("okButton")->accessibleName(), "OK button");
    EXPECT_TRUE(device.findChild<QPushButton*>("okButton")->isDefault());
    EXPECT_EQ(device.findChild<QPushButton*>("cancelButton")->accessibleName(), "Cancel button");
    EXPECT_EQ(device.findChild<QLabel*>("titleLabel")->text(),
              "The token database on your hard drive is protected by a password.");
    PluginUI styled;  // the application style sheet, which sets a plain font on labels
    // The dialog is never shown, so its style has to be resolved by hand. ensurePolished also
    // polishes the child widgets, and only then does the label's font tell whether bold won over
    // the plain font of the application sheet.
    device.ensurePolished();
    EXPECT_TRUE(device.findChild<QLabel*>("pwdLabel")->font().bold());

    ChangePwd change(true);
    EXPECT_EQ(change.size(), QSize(kChangePwdWidth, kChangePwdHeight));
    EXPECT_EQ(change.windowTitle(), "Change Device Password");
    EXPECT_FALSE(change.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(change.findChild<QPushButton*>("resetButton")->text(), "Reset Device");
    EXPECT_EQ(change.findChild<QPushButton*>("resetButton")->accessibleName(), "Reset device button");
    EXPECT_EQ(change.findChild<QLabel*>("forgotPwdLabel")->text(), "Forgot your password?");
    EXPECT_EQ(change.findChild<QLabel*>("helpLabel")->accessibleName(), "Need help setting device password?");
    EXPECT_TRUE(change.findChild<QLabel*>("titleLabel")->accessibleName().contains("new password and confirm"));
    change.ensurePolished();
    for (const char* name : {"oldPwdLabel", "newPwdLabel", "confirmPwdLabel"})
        EXPECT_TRUE(change.findChild<QLabel*>(name)->font().bold()) << name;
    EXPECT_FALSE(change.findChild<QLabel*>("forgotPwdLabel")->font().bold());
}

// Records every URL the desktop would open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Redirects only the file scheme, and does so for the whole process, which is why the
    // destructor takes it out again. Qt calls the handler by name through the meta-object, so open
    // has to be a slot and the class needs Q_OBJECT.
    OpenedUrls() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// Builds a small desktop installation in a temporary folder, with help_de as its only help folder,
// and names it in the machine store's InstallDir. The dialog must find the page from that setting.
TEST_F(PasswordDialogs, TheHelpLinkOpensTheLocalisedHelpPage) {
    zel::test::TempDir dir;
    zel::test::EnvironmentGuard env;
    env.set(ZEL::Platform::kSettingsRootVariable, (dir / "settings").string());
    const auto install = dir / "desktop";
    std::filesystem::create_directories(install / "help_de");
    zel::test::writeFile(install / "help_de" / "change_device_password.htm", "help");
    auto store = ZEL::Tavolix::desktopMachineStore();
    store->setValue("InstallDir", QString::fromStdString(install.string() + "/"));
    // Written out before the dialog is made, so a reader that opens the settings afresh sees
    // InstallDir.
    store->sync();

    OpenedUrls opened;
    ChangePwd dialog(false);
    // Emitted directly, with no click on rendered text. The link itself is a blank, so the address
    // that is opened cannot come from it.
    emit dialog.findChild<QLabel*>("helpLabel")->linkActivated(" ");
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0],
              QUrl::fromLocalFile(QString::fromStdString((install / "help_de" / "change_device_password.htm").string())));
}

}  // namespace

#include "PasswordDialogsTest.moc"
