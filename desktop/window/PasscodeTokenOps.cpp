// The passcode window's token operations: deleting and renaming the current token with their
// questions and messages, following device changes the library reports, and the devices and
// About dialogs. Every box has the window as parent; dialogs stay on top while the window does.

#include "window/PasscodeMode.h"

#include "ui_PasscodeFullWindow.h"

#include "dialogs/AboutTVX.h"
#include "dialogs/ManageDevice.h"
#include "dialogs/RenameToken.h"
#include "import/SuperHeroImport.h"
#include "menus/MenuBar.h"
#include "menus/OptionMenu.h"
#include "translation/Controller.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/LibraryBusy.h"
#include "ui/DesktopMessageBox.h"
#include "window/LibraryFailure.h"

#include <QMessageBox>

namespace ZEL::Tavolix {
namespace {

// Marks a delete flow for its whole length, whichever way it ends.
class DeleteFlow {
public:
    // Takes a reference to the window's own flag, so the change is visible to other methods while
    // the question boxes run their event loops.
    explicit DeleteFlow(bool& running) : m_running(running) { m_running = true; }
    // Runs on every return and on an exception, so no path out of the delete can leave the flag
    // set.
    ~DeleteFlow() { m_running = false; }
    DeleteFlow(const DeleteFlow&) = delete;
    DeleteFlow& operator=(const DeleteFlow&) = delete;

private:
    bool& m_running;
};

// Devices are compared by GUID and not by pointer, so a device present in two lists matches even
// if each list holds its own object for it. Null entries are skipped, and an empty list holds
// nothing.
bool holdsDevice(const QList<TransDevicePtr>& list, const QUuid& guid) {
    for (const TransDevicePtr& device : list) {
        if (device && device->GetGuid() == guid) return true;
    }
    return false;
}

}  // namespace

// The option menu and the importer must exist before this runs, because both are senders here. The
// controller is made first, as its refresh event is connected below.
void PasscodeMode::setUpTokenOps() {
    controller = std::make_unique<Controller>();
    connect(optionMenu, &OptionMenu::importTriggered, this, [this] { (void)importFile(); });
    connect(optionMenu, &OptionMenu::renameTriggered, this, qOverload<>(&PasscodeMode::renameToken));
    connect(optionMenu, &OptionMenu::deleteTriggered, this, &PasscodeMode::deleteToken);
    connect(optionMenu, &OptionMenu::devicesTriggered, this, &PasscodeMode::manageDevices);
    connect(optionMenu, &OptionMenu::aboutTriggered, this, &PasscodeMode::about);
    // A device change reloads the tokens as well as the devices, since updateLists does both.
    connect(controller.get(), &IController::deviceRefreshEvent, this, &PasscodeMode::updateLists);
    // This overload carries the token to rename, which need not be the current one yet.
    connect(importer, &SuperHeroImport::tokenRename, this, qOverload<TransTokenPtr>(&PasscodeMode::renameToken));
}

// The connections end by themselves when either the bar or the window is destroyed, so nothing has
// to be detached.
void PasscodeMode::attachMenuBar(const MenuBar& bar) {
    connect(&bar, &MenuBar::aboutTriggered, this, &PasscodeMode::about);
    connect(&bar, &MenuBar::helpTriggered, this, &PasscodeMode::showHelp);
}

void PasscodeMode::deleteToken() {
    const DeleteFlow flow(deletingToken);
    if (!currentToken) return;
    // Name and serial are copied before the question: the box runs an event loop, in which
    // currentToken may change, and the delete must still hit the token the user was asked about.
    const QString name = currentToken->displayName();
    const QString serial = currentToken->serialNumber();
    const bool confirmed = showTokenMessageBox(this, tr("Are you sure you want to delete \"%1\"?").arg(name),
                                               kMessageIconQuestion, kMessageButtonsYesNo, QMessageBox::No);
    if (!confirmed) return;
    // The delete has a try block of its own so that its failure is reported and ends the flow with
    // the token list untouched. Exceptions after it are handled separately, as the token is
    // already gone by then.
    try {
        controller->deleteToken(serial);
    } catch (const TranslationLayerException&) {
        (void)showTokenMessageBox(this, tr("Failed to delete token."), kMessageIconCritical, kMessageButtonsOk,
                                  QMessageBox::Ok);
        return;
    }
    try {
        (void)showTokenMessageBox(this, tr("%1 deleted.").arg(name), kMessageIconInformation, kMessageButtonsOk,
                                  QMessageBox::Ok);
        // The list is read again before a token is selected, otherwise the deleted one could be
        // picked as the first.
        tokens = accessor->getTokens();
        // With false, the question about importing a new token is left to the code below, which
        // asks it once the window has dropped the old token.
        selectFirstTokenOrNone(false);
        if (tokens && !tokens->isEmpty()) return;
        // The deleted token is no longer asked for: no code, no timers, until a new one comes.
        forgetCurrentToken();
        emit tokenListChanged(false);
        const bool importNew = showTokenMessageBox(this, tr("Last token deleted. Import new token?"),
                                                   kMessageIconQuestion, kMessageButtonsYesNo, QMessageBox::Yes);
        // Lowered here and not at the end of the scope, so that neither the import nor the closing
        // runs as part of a delete. The destructor's later write of false changes nothing.
        deletingToken = false;
        if (importNew) {
            (void)importFile(QString(), false);
        } else {
            closeForMissingToken(this);
        }
    } catch (const TranslationLayerException&) {
        // The token is gone; what failed after it changes nothing the user can act on.
    }
}

// Asks again until the name is accepted or the user gives up. A name already in use or refused by
// the controller reopens the dialog, while cancel, an unchanged name, success and a library
// failure end the loop. The current token is read anew on each pass, and the loop also ends when
// there is none.
void PasscodeMode::renameToken() {
    while (currentToken) {
        const QString current = currentToken->displayName();
        RenameToken dialog(this, dialogFlags());
        dialog.setTokenName(current);
        if (dialog.exec() != QDialog::Accepted) return;
        const QString name = dialog.tokenName();
        if (name == current) return;
        // The comparison is exact and case-sensitive. With tokens "Work" and "Home", renaming
        // "Work" to "Home" sets taken and asks again, while "home" goes on to the controller.
        bool taken = false;
        if (tokens) {
            for (const TransTokenPtr& token : *tokens) {
                if (!token || token->displayName() != name) continue;
                taken = true;
                (void)showTokenMessageBox(this, tr("Application already contains a token named %1.").arg(name),
                                          kMessageIconCritical, kMessageButtonsOk, QMessageBox::Ok);
            }
        }
        if (taken) continue;
        try {
            // The controller may still refuse a name that passed the check above. Its refusal
            // brings its own text and another try, unlike a library failure, which ends the
            // rename.
            controller->setTokenLabel(currentToken->serialNumber(), name);
        } catch (const ControllerException& refused) {
            (void)showTokenMessageBox(this, refused.message(), kMessageIconCritical, kMessageButtonsOk,
                                      QMessageBox::Ok);
            continue;
        } catch (const TranslationLayerException&) {
            (void)showTokenMessageBox(this, tr("Failed to change token name."), kMessageIconCritical,
                                      kMessageButtonsOk, QMessageBox::Ok);
            return;
        }
        (void)showTokenMessageBox(this, tr("Token name successfully changed."), kMessageIconInformation,
                                  kMessageButtonsOk, QMessageBox::Ok);
        // Reads the list again so that the window works with the new name and not the one loaded
        // before the change.
        refreshTokenList();
        return;
    }
}

// The overload without arguments works on currentToken, so the given token is made current first.
// A null token leaves the current one alone and opens no dialog.
void PasscodeMode::renameToken(TransTokenPtr token) {
    if (!token) return;
    guardLibraryCalls([&] { setCurrentToken(token); });
    renameToken();
}

// Compares the device list last seen with a fresh one and announces the differences. With A and B
// before and B and C now, deviceInserted is emitted for C and deviceRemoved for A. The first list
// is only stored, so devices already there at the start are not announced as new.
void PasscodeMode::updateLists() {
    guardLibraryCalls([&] {
        reloadTokenList();
        const TransDeviceListPtr fresh = accessor->getDevices();
        if (!devices) {
            devices = fresh;
            return;
        }
        if (!fresh) return;  // nothing known of the devices now: the last list stays
        const TransDeviceListPtr old = devices;
        // Stored before the signals go out, so a slot that calls deviceList() sees the new state.
        // The old list stays reachable through the local pointer for both comparisons.
        devices = fresh;
        for (const TransDevicePtr& device : *fresh) {
            if (device && !holdsDevice(*old, device->GetGuid())) emit deviceInserted(device->name());
        }
        for (const TransDevicePtr& device : *old) {
            if (device && !holdsDevice(*fresh, device->GetGuid())) emit deviceRemoved(device->name());
        }
    });
}

void PasscodeMode::manageDevices() {
    guardLibraryCalls([&] {
        // Without a current token the dialog gets an empty serial number.
        ManageDevice dialog(currentToken ? currentToken->serialNumber() : QString(), this, dialogFlags());
        // With no code cycle running there is nothing to blank, and the timer must not be started
        // by the restore step when the dialog closes.
        if (!codeTimer.isMarkedRunning()) {
            dialog.exec();
            return;
        }
        // The code is not shown under the dialog; it comes back as it was when the dialog ends.
        const QString shownCode = form->passcodeText->text();
        const QString shownName = form->passcodeText->accessibleName();
        codeTimer.stop();
        // Raised before the field is cleared, so there is no gap in which an answer from the
        // worker could be drawn over the blank field.
        codeFieldBlanked = true;
        form->passcodeText->clear();
        form->passcodeText->setAccessibleName(QString());
        // Restoring in a destructor also covers an exception thrown while the dialog runs. The
        // struct holds references to the two strings above, which are declared earlier and
        // therefore outlive it.
        struct Restore {
            PasscodeMode& window;
            const QString& code;
            const QString& name;
            ~Restore() {
                window.codeFieldBlanked = false;
                window.form->passcodeText->setText(code);
                window.form->passcodeText->setAccessibleName(name);
                window.codeTimer.restart();
            }
        } restore{*this, shownCode, shownName};
        dialog.exec();
    });
}

void PasscodeMode::about() {
    // The dialog lists what the library reads; a library busy with another task (an import
    // waiting on its server) would keep the click unanswered for as long.
    if (tokenLibraryBusy()) {
        (void)showTokenMessageBox(this,
                                  tr("The token library is busy with another task, such as a token import. "
                                     "Try again when it is done."),
                                  kMessageIconInformation, kMessageButtonsOk, QMessageBox::Ok);
        return;
    }
    // The plugin and library details are read while the dialog is being constructed, so the reads
    // belong inside the guard together with it.
    guardLibraryCalls([&] {
        AboutTVX dialog(accessor->getPlugins(), accessor->getDllInfo(), this, dialogFlags());
        dialog.exec();
    });
}

}  // namespace ZEL::Tavolix
