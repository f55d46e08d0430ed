/*
 * Takes a token import from the request to the complete() signal, with dialogs on this side and a
 * worker that does the storing. A request, given as a path or sent by the import dialog, must pass
 * the only-one-token rule; then the file, CT-KIP or standard route settles the device and starts
 * the worker. The result comes back through importComplete() or importErrorx(), which go by
 * m_importKind and the token maps the start left in shared members. Those must therefore be set
 * before the worker starts. An ordinary file with several tokens goes round once per token.
 */
#include "import/SuperHeroImport.h"

#include "ZelLogger/Logger.h"
#include "dialogs/SelectDevice.h"
#include "engine/policy/Settings.h"
#include "import/ImportConfirmation.h"
#include "import/InstallToken.h"
#include "import/RaisedDialog.h"
#include "import/ServerCertificateCheck.h"
#include "import/TokenFilePassword.h"
#include "standard/StandardImportConfirmation.h"
#include "standard/StandardTokenView.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationExceptions.h"
#include "translation/TranslationFactories.h"
#include "ui/DesktopMessageBox.h"
#include "ui/DesktopPreferences.h"
#include "ui/ProgressMeter.h"
#include "window/LibraryFailure.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QWidget>

namespace ZEL::Tavolix {

namespace {

constexpr const char* kLibraryCategory = "Software Token Library";

// The library's error codes that choose a failure's box.
constexpr int kErrorInvalidToken = 14;
constexpr int kErrorDeviceInaccessible = 32;
constexpr int kErrorOtherDevice = 37;
constexpr int kErrorServer = 41;
constexpr int kErrorServerRefused = 43;
constexpr int kErrorDuplicate = 44;
constexpr int kErrorDeviceFull = 46;
constexpr int kErrorExpired = 48;
constexpr int kErrorTooManyTokens = 49;

// The text is the untranslated literal; importErrorx() passes it through tr() when it shows the
// box.
struct FailureBox {
    int code;
    const char* text;
    int iconKind;
    bool retry;  // "Retry" and "Cancel" (default Cancel), else "OK" alone
};

const FailureBox kFailureBoxes[] = {
    {kErrorInvalidToken, "Token import failed. Invalid token. Contact your administrator.", kMessageIconInformation,
     false},
    {kErrorDeviceInaccessible, "Device inaccessible. Cannot retrieve token.", kMessageIconCritical, false},
    {kErrorOtherDevice, "Token not intended for this device. Token import failed. Contact your administrator.",
     kMessageIconInformation, false},
    {kErrorServer, "Error communicating with server. Token import failed.", kMessageIconCritical, true},
    {kErrorServerRefused,
     "Token import failed. Verify that the information entered is correct or contact your administrator.",
     kMessageIconCritical, true},
    {kErrorDuplicate, "Token import failed. Duplicate token.", kMessageIconInformation, false},
    {kErrorDeviceFull, "Token import failed.  Maximum number of tokens already stored on device.",
     kMessageIconCritical, false},
    {kErrorExpired, "Token import failed. Expired token.  Contact your administrator.", kMessageIconCritical, false},
    {kErrorTooManyTokens, "Maximum Tokens Exceeded.", kMessageIconCritical, false},
};
// Used for a code that no row of the table has. Its own code is not compared with anything.
const FailureBox kOtherFailure = {0, "Token import failed. Cannot open file.", kMessageIconCritical, true};

const char* const kInvalidTokenText = "Token import failed. Invalid token. Contact your administrator.";

// What the library said of a failure, for the user: its text, else its source.
QString libraryText(const QString& source, const QString& detail) {
    // Text of blanks alone counts as missing: detail "  " with source "Bad link " gives "Bad
    // link", and two blank texts give the general sentence.
    const QString text = detail.trimmed().isEmpty() ? source.trimmed() : detail.trimmed();
    return text.isEmpty() ? QObject::tr("Token import failed.") : text;
}

// Every token the source listed is a standard one: they take the standard road together.
bool allStandard(const TransTokenMapPtr& tokens) {
    // An empty or missing list must not count as standard, and one null or ordinary token is
    // enough for false: three standard tokens and one other take the ordinary route.
    if (!tokens || tokens->isEmpty()) return false;
    for (const TransTokenPtr& token : *tokens)
        if (!token || !isStandardToken(*token)) return false;
    return true;
}

// The label is also a key: completeStandardImport() matches listed tokens with stored ones by it,
// so both sides must be built here.
QString shownName(const TranslationTokenInfo& token) {
    const IssuerAndAccount names = issuerAndAccount(token);
    return standardOtpLabel(names.issuer, names.account);
}

void logStep(const char* step, const QString& detail = QString()) {
    // The bytes are kept in a local because constData() points into them and they must outlive the
    // logging call.
    const QByteArray text = (QString::fromLatin1(step) + detail).toUtf8();
    ZelLogger::Logger::logDebug(kLibraryCategory, text.constData());
}

}  // namespace

SuperHeroImport::SuperHeroImport(QObject* mainWindow, bool hasTokens)
    : SuperHeroImport(mainWindow, hasTokens, std::make_unique<ImportWorkerThread>()) {}

// Takes ownership of the worker passed in; the shorter constructor creates one and delegates here,
// so the wiring is done in one place.
SuperHeroImport::SuperHeroImport(QObject* mainWindow, bool hasTokens, std::unique_ptr<ImportWorkerThread> worker)
    : m_worker(std::move(worker)), m_mainWindow(qobject_cast<QWidget*>(mainWindow)), m_hasTokens(hasTokens) {
    // Must be settled before the dialog and the meter are built, as both get these flags.
    if (readAlwaysOnTop()) m_windowFlags = Qt::WindowStaysOnTopHint;
    m_importDialog = new InstallToken(m_mainWindow, hasTokens, m_windowFlags);
    m_progressMeter = new ProgressMeter(m_importDialog, m_windowFlags);
    connect(m_worker.get(), &ImportWorkerThread::importComplete, this, &SuperHeroImport::importComplete);
    connect(m_worker.get(), &ImportWorkerThread::importFailed, this, &SuperHeroImport::importErrorx);
    connect(m_worker.get(), &ImportWorkerThread::certificateQuestion, this, &SuperHeroImport::askServerCertificate);
    installDesktopCertificatePrompt();
    // Queued, so importFromFile() runs from the event loop after the dialog's slot has returned
    // and not inside its emit. The CT-KIP connection below has the default type, so on the same
    // thread that import starts inside the emit.
    connect(m_importDialog, &InstallToken::doFileImport, this, &SuperHeroImport::importFromFile, Qt::QueuedConnection);
    connect(m_importDialog, &InstallToken::doCtkip, this, &SuperHeroImport::importCtkip);
    if (mainWindow != nullptr) {
        // The main window's own slot and signal, where it has them.
        const QMetaObject* window = mainWindow->metaObject();
        // The string form of connect() lets the main window be any QObject. A missing slot or
        // signal gives the index -1 and is left unconnected.
        if (window->indexOfSlot("about()") >= 0)
            connect(m_importDialog, SIGNAL(displayAboutDialog()), mainWindow, SLOT(about()));
        if (window->indexOfSignal("onTopChange(bool)") >= 0)
            connect(mainWindow, SIGNAL(onTopChange(bool)), this, SLOT(setAlwaysOnTop(bool)));
    }
}

SuperHeroImport::~SuperHeroImport() {
    delete m_importDialog;  // and the progress meter with it
    m_filePassword.clear();
    m_fileTokens.reset();
    m_tokensBeforeImport.reset();
    m_importedToken.reset();
    m_worker.reset();  // stops and joins the worker
}

ITranslationLayerAccessor* SuperHeroImport::accessor() const {
    return getTranslationLayerAccessor(kInProcessModel);
}

// Callers read a true result as the accepting button, OK or Retry.
bool SuperHeroImport::showBox(const QString& text, int iconKind, int buttonSet, int defaultButton) {
    return showTokenMessageBox(m_mainWindow, text, iconKind, buttonSet, defaultButton);
}

void SuperHeroImport::setHasTokens(bool hasTokens) {
    m_hasTokens = hasTokens;
    if (m_importDialog) m_importDialog->setHasTokens(hasTokens);
}

// With an empty path the import dialog runs and the request arrives through its signals; with a
// path the import starts directly. After the dialog, kStarted says only that it was accepted: a
// file import it asked for is queued and may not have run yet.
int SuperHeroImport::importToken(const QString& path, bool resetDialog, bool autoImport) {
    m_autoImport = autoImport;
    m_filePath = path;
    // A map left from an earlier run would make filePasswordLoop() skip reading the new file.
    m_fileTokens.reset();
    m_importedToken.reset();
    confirmOverwrite();
    if (!m_overwriteConfirmed && m_hasTokens && policyOnlyOneToken()) {
        emit complete(m_importedToken, m_autoImport);
        return kCancelled;
    }
    // A retry passes false here, so that the dialog's entries and the file password survive into
    // the next run.
    if (resetDialog) {
        m_importDialog->reset();
        m_filePassword.clear();
    }
    if (m_filePath.isEmpty()) {
        return execRaised(*m_importDialog) == QDialog::Rejected ? kCancelled : kStarted;
    }
    // kEndedAtOnce means that no import was handed to the worker, so neither importComplete() nor
    // importErrorx() follows.
    return importFromFile(m_filePath) ? kStarted : kEndedAtOnce;
}

// Clears the last answer on every call. The flag also stays false when there is nothing to ask,
// which is no refusal: the callers test the policy and m_hasTokens along with it.
void SuperHeroImport::confirmOverwrite() {
    m_overwriteConfirmed = false;
    if (!policyOnlyOneToken() || !m_hasTokens) return;
    m_overwriteConfirmed =
        showBox(QObject::tr("You can store only one token. Importing a new token will overwrite all your existing "
                            "tokens. Click OK to import the new token."),
                kMessageIconInformation, kMessageButtonsOkCancel, QMessageBox::Ok);
}

// Uses the answer confirmOverwrite() left but reads m_hasTokens afresh, so tokens reported through
// setHasTokens() after the question count as well.
bool SuperHeroImport::refusedByOnlyOneToken() const {
    return policyOnlyOneToken() && !m_overwriteConfirmed && m_hasTokens;
}

// The slots reach the library (lists of tokens, devices and plug-ins): a failure of it ends the
// run with the library's box, as anywhere under the windows.
bool SuperHeroImport::importFromFile(const QString& path) {
    // complete() is emitted here only when nothing was started; after a start the worker's result
    // slots emit it. An exception from executeFileImport() skips the emit and leaves started
    // false.
    bool started = false;
    guardLibraryCalls([&] {
        started = executeFileImport(path);
        if (!started) emit complete(m_importedToken, m_autoImport);
    });
    return started;
}

bool SuperHeroImport::importCtkip(const QString& url, const QString& actCode) {
    bool started = false;
    guardLibraryCalls([&] {
        started = executeCtkipImport(url, actCode);
        if (!started) emit complete(m_importedToken, m_autoImport);
    });
    return started;
}

// Reads the file with the password at hand and asks for another until it opens, the user cancels
// or the library reports a different failure. Trace: the empty password fails and the user is
// asked without a box; a wrong one fails, shows "Incorrect password." and asks again; the right
// one returns true. Each return sets m_firstPasswordAttempt back, so the next file again starts
// without the box.
bool SuperHeroImport::filePasswordLoop() {
    for (;;) {
        // A request from the dialog names no file of its own: take the dialog's.
        if (m_filePath.isEmpty() && m_importDialog) m_filePath = m_importDialog->filePath();
        try {
            // Reads only when no map is held. On the later rounds of a file with several tokens
            // the map holds those still to do, and reading again would bring back the ones already
            // taken out.
            if (!m_fileTokens) m_fileTokens = accessor()->getDistributionTokens(m_filePath, m_filePassword);
            m_firstPasswordAttempt = true;
            return true;
        } catch (const PasswordException&) {
            logStep("In filePasswordLoop() -- Caught PasswordException");
            if (!m_firstPasswordAttempt)
                static_cast<void>(showBox(QObject::tr("Incorrect password."), kMessageIconInformation,
                                          kMessageButtonsOk, QMessageBox::Ok));
            m_firstPasswordAttempt = false;
            TokenFilePassword dialog(m_filePath, m_mainWindow, m_windowFlags);
            if (execRaised(dialog) != QDialog::Accepted) {
                logStep("In filePasswordLoop() -- password dialog cancelled");
                m_firstPasswordAttempt = true;
                return false;
            }
            // Kept in the member because the next turn of the loop reads with it and the worker
            // later needs it too.
            m_filePassword = dialog.getPassword();
        } catch (const TranslationLayerException& failure) {
            logStep("In filePasswordLoop() -- Caught TranslationLayerException, code ", QString::number(failure.code()));
            // A link or picture that the library refuses is named by its own message: what is
            // wrong with it is the user's to fix.
            if (isStandardTokenSource(m_filePath)) showLibraryMessage(libraryText(failure.message(), failure.detail()));
            else
                static_cast<void>(showBox(QObject::tr(kInvalidTokenText), kMessageIconInformation, kMessageButtonsOk,
                                          QMessageBox::Ok));
            m_firstPasswordAttempt = true;
            return false;
        }
    }
}

// Does not clear m_fileTokens, since completeImport() comes back here for the rest of the same
// file.
bool SuperHeroImport::executeFileImport(const QString& path) {
    m_importedToken.reset();
    m_filePath = path;
    m_importKind = ImportKind::File;
    if (refusedByOnlyOneToken()) return false;
    if (!filePasswordLoop()) return false;
    logStep("In executeFileImport() -- m_fileTokens->count = ", QString::number(m_fileTokens->count()));
    if (m_fileTokens->isEmpty()) {
        static_cast<void>(showBox(QObject::tr(kInvalidTokenText), kMessageIconInformation, kMessageButtonsOk,
                                  QMessageBox::Ok));
        return false;
    }
    // Standard tokens go to the device in one worker run, and m_importKind changes so that the
    // result slots treat them as a group.
    if (allStandard(m_fileTokens)) return executeStandardImport();
    // Each run imports one token, the first still in the map. Its serial goes to the worker, and
    // the result slots use the serial they get back to take the entry out.
    const TransTokenPtr token = m_fileTokens->first();
    const QString binding = token->deviceSerialNumber();
    logStep("In executeFileImport() -- Token GetDeviceBinding shows: ", binding);

    // Built even if it is never shown: the device checks are asked of it, and the name and GUID
    // are read from it either way.
    SelectDevice devices(binding, m_mainWindow, m_windowFlags);
    bool useOnlyDevice = false;
    if (!binding.isEmpty()) {
        if (!devices.isBoundToDevice()) {
            static_cast<void>(showBox(QObject::tr("Device intended for this token not found. Token import failed. "
                                                  "Connect the device or contact your administrator."),
                                      kMessageIconInformation, kMessageButtonsOk, QMessageBox::Ok));
            return false;
        }
        useOnlyDevice = devices.isThereOnlyOneDevice();
    } else if (devices.isThereOnlyOneDevice()) {
        // An unbound token skips the choice only with one device and one plug-in; one device with
        // two plug-ins still shows the dialog. For a bound token, above, one device is enough.
        const TransDllListPtr plugins = accessor()->getPlugins();
        useOnlyDevice = plugins && plugins->size() == 1;
    }
    if (!useOnlyDevice) {
        if (execRaised(devices) != QDialog::Accepted) return false;
    }
    // Kept in a member for the messages shown after the worker has finished, when the selection
    // dialog is gone.
    m_deviceName = devices.selectedDeviceName();
    const QString guid = devices.selectedDeviceGuid().toString(QUuid::WithBraces);

    showProgress(QObject::tr("Importing token..."));
    // The worker reads the file exactly as the password loop did: a blank at either end of the
    // path or the password belongs to them.
    m_worker->startImport(m_filePath, m_filePassword, guid, token->serialNumber());
    return true;
}

bool SuperHeroImport::executeCtkipImport(const QString& url, const QString& actCode) {
    m_importedToken.reset();
    if (refusedByOnlyOneToken()) return false;
    m_importKind = ImportKind::Ctkip;

    SelectDevice devices(QString(), m_mainWindow, m_windowFlags);
    // The plug-ins are fetched only if there is a single device. A null list fails the next test,
    // so the dialog is shown.
    const TransDllListPtr plugins = devices.isThereOnlyOneDevice() ? accessor()->getPlugins() : nullptr;
    if (!(devices.isThereOnlyOneDevice() && plugins && plugins->size() == 1)) {
        if (execRaised(devices) != QDialog::Accepted) {
            logStep("In executeCtkipImport() -- device choice cancelled");
            return false;
        }
    }
    m_deviceName = devices.selectedDeviceName();
    const QString guid = devices.selectedDeviceGuid().toString(QUuid::WithBraces);
    // Taken before the worker starts, because the token's serial is not known here and an empty
    // one is passed below. findImportedToken() later finds the new token by comparing with this
    // snapshot; taken after the start, it might already contain it.
    m_tokensBeforeImport = accessor()->getTokens();
    logStep("In executeCtkipImport() -- importing to device ", m_deviceName);

    showProgress(QObject::tr("Importing token from web..."));
    m_worker->startImport(url.trimmed(), actCode.trimmed(), guid, QString());
    return true;
}

bool SuperHeroImport::executeStandardImport() {
    m_importKind = ImportKind::Standard;
    // A list of the tokens for the question; m_fileTokens itself stays, as
    // completeStandardImport() needs it for the comparison.
    const QList<TransTokenPtr> offered = m_fileTokens->values();
    SelectDevice devices(QString(), m_mainWindow, m_windowFlags);
    const TransDllListPtr plugins = devices.isThereOnlyOneDevice() ? accessor()->getPlugins() : nullptr;
    if (!(devices.isThereOnlyOneDevice() && plugins && plugins->size() == 1)) {
        if (execRaised(devices) != QDialog::Accepted) return false;
    }
    m_deviceName = devices.selectedDeviceName();
    const QString guid = devices.selectedDeviceGuid().toString(QUuid::WithBraces);
    // Nothing is stored before the user has seen what the source holds.
    StandardImportConfirmation question(offered, m_deviceName, m_mainWindow, m_windowFlags);
    if (execRaised(question) != QDialog::Accepted) {
        logStep("In executeStandardImport() -- the user declined");
        return false;
    }
    // Taken after the user has agreed and before the worker starts, so that what the device gains
    // can be told from what it held.
    m_tokensBeforeImport = accessor()->getTokens();
    logStep("In executeStandardImport() -- importing standard tokens: ", QString::number(offered.size()));
    showProgress(QObject::tr("Importing token..."));
    // Neither a password nor a serial is passed: the request covers the whole source and not one
    // token of it.
    m_worker->startImport(m_filePath, QString(), guid, QString());
    return true;
}

void SuperHeroImport::showLibraryMessage(const QString& text) {
    static_cast<void>(showBox(text, kMessageIconInformation, kMessageButtonsOk, QMessageBox::Ok));
}

// The tokens that are new in the device are the ones stored; every listed token whose issuer
// and account none of them has was already there.
void SuperHeroImport::completeStandardImport() {
    const TransTokenMapPtr now = accessor()->getTokens();
    QList<TransTokenPtr> added;
    if (now) {
        for (auto it = now->cbegin(); it != now->cend(); ++it)
            if (it.value() && (!m_tokensBeforeImport || !m_tokensBeforeImport->contains(it.key())))
                added.append(it.value());
    }
    // Example: the source lists A, B and C and the device held B. The snapshots differ by A and C,
    // so those are reported as imported, and B, whose label is not among them, as already there.
    QStringList addedNames;
    for (const TransTokenPtr& token : added) addedNames << shownName(*token);
    QStringList already;
    if (m_fileTokens) {
        for (const TransTokenPtr& offered : *m_fileTokens)
            if (offered && !addedNames.contains(shownName(*offered))) already << shownName(*offered);
    }
    m_fileTokens.reset();
    m_tokensBeforeImport.reset();
    // The signal carries a single token, so the first new one stands for the group; it is null if
    // nothing was added.
    m_importedToken = added.isEmpty() ? TransTokenPtr() : added.first();
    // One name goes into the sentence itself and several into a list. With none the text stays
    // empty, and the part about tokens already there comes without a blank line before it.
    QString text;
    if (addedNames.size() == 1) {
        text = QObject::tr("Token %1 successfully imported to %2.").arg(addedNames.first(), m_deviceName);
    } else if (!addedNames.isEmpty()) {
        text =
            QObject::tr("%n tokens successfully imported to %1:", nullptr, int(addedNames.size())).arg(m_deviceName) +
            QLatin1Char('\n') + addedNames.join(QLatin1Char('\n'));
    }
    if (!already.isEmpty()) {
        if (!text.isEmpty()) text += QLatin1String("\n\n");
        text += QObject::tr("Already on this device, not imported again:") + QLatin1Char('\n') +
                already.join(QLatin1Char('\n'));
    }
    showLibraryMessage(text);
    emit complete(m_importedToken, m_autoImport);
}

void SuperHeroImport::showProgress(const QString& text) {
    m_progressMeter->setLabelText(text);
    m_progressMeter->show();
    // Lets the meter paint before the caller goes on. Other pending events are delivered here too,
    // so callers must have their members set by then.
    QApplication::processEvents();
}

// Takes the first key that the snapshot from executeCtkipImport() lacks. Without a snapshot, a
// current list or a new key, m_importedToken stays null, and completeImport() handles that.
void SuperHeroImport::findImportedToken() {
    if (!m_tokensBeforeImport) return;
    const TransTokenMapPtr now = accessor()->getTokens();
    if (!now) return;
    for (auto it = now->cbegin(); it != now->cend(); ++it) {
        if (!m_tokensBeforeImport->contains(it.key())) {
            m_importedToken = it.value();
            return;
        }
    }
}

void SuperHeroImport::importComplete(const QString& serial) {
    guardLibraryCalls([&] { completeImport(serial); });
}

void SuperHeroImport::completeImport(const QString& serial) {
    // Ends the meter first, before any result box or confirmation opens.
    m_progressMeter->complete();
    if (m_importKind == ImportKind::Standard) {
        completeStandardImport();
        return;
    }
    if (m_importKind == ImportKind::Ctkip) {
        findImportedToken();
    } else if (m_fileTokens && !m_fileTokens->isEmpty()) {
        // take() returns the token and removes it, so the map keeps only what is left to import.
        // An unknown serial yields a null token, which ends the run in the next branch.
        m_importedToken = m_fileTokens->take(serial);
    }
    if (!m_importedToken) {
        // A server may hand out a serial the device already holds: the import worked but
        // nothing new can be named. The main window still has to reload and go on.
        emit complete(m_importedToken, m_autoImport);
        return;
    }
    ImportConfirmation confirmation(m_importedToken->displayName(), m_deviceName, m_mainWindow, m_windowFlags);
    if (execRaised(confirmation) == QDialog::Accepted && confirmation.changeNameRequested())
        emit tokenRename(m_importedToken);
    if (m_importKind == ImportKind::File) {
        // A file with three tokens leaves two after the first round, so the import starts again,
        // then one, then none; only then is the file deleted and complete() emitted. The return
        // matters, because the new round reports its own end.
        if (m_fileTokens && !m_fileTokens->isEmpty()) {
            importFromFile(m_filePath);
            return;
        }
        // Reached only for the ordinary file route. Standard imports returned earlier, so a
        // picture the user chose is not deleted.
        deleteImportedFile();
    }
    emit complete(m_importedToken, m_autoImport);
}

// Adds the owner's write permission before removing the file. Both results are ignored: a file
// that cannot be removed stays, and the import still counts as done.
void SuperHeroImport::deleteImportedFile() {
    QFile file(m_filePath);
    static_cast<void>(file.setPermissions(file.permissions() | QFileDevice::WriteOwner));
    static_cast<void>(file.remove());
}

void SuperHeroImport::importErrorx(const QString& text, int code, const QString& serial, const QString& detail) {
    m_progressMeter->complete();
    if (m_importKind == ImportKind::Standard) {
        // The library names what is wrong with a link or picture, or that its tokens are
        // already on the device; nothing of it was stored.
        m_fileTokens.reset();
        m_tokensBeforeImport.reset();
        showLibraryMessage(libraryText(text, detail));
        emit complete(m_importedToken, m_autoImport);
        return;
    }
    // A token file or CT-KIP import: the user sees the code's message, never the library's text.
    if (m_fileTokens && !m_fileTokens->isEmpty()) m_fileTokens->remove(serial);
    // Starts from the general box and replaces it if a row matches. Code 41 gives "Retry" and
    // "Cancel", 44 gives "OK" alone, and a code without a row, such as 7, keeps the general box.
    const FailureBox* box = &kOtherFailure;
    for (const FailureBox& candidate : kFailureBoxes)
        if (candidate.code == code) box = &candidate;
    // "Retry" and "Cancel" (default Cancel) where a retry can help, else "OK" alone.
    const int buttons = box->retry ? kMessageButtonsRetryCancel : kMessageButtonsOk;
    const int defaultButton = box->retry ? QMessageBox::Cancel : QMessageBox::Ok;
    const bool accepted = showBox(QObject::tr(box->text), box->iconKind, buttons, defaultButton);
    if (box->retry && accepted) {
        // The empty path reopens the dialog, and false for the reset keeps its entries. Cancelling
        // that dialog emits nothing by itself, so complete() is sent here.
        if (importToken(QString(), false, false) == kCancelled) emit complete(m_importedToken, false);
        return;
    }
    emit complete(m_importedToken, m_autoImport);
}

// Asked by the worker before a CT-KIP exchange, above the progress meter; the worker waits.
void SuperHeroImport::askServerCertificate(const QString& question) {
    const bool accepted = showTokenMessageBox(m_progressMeter, question, kMessageIconQuestion, kMessageButtonsYesNo,
                                              QMessageBox::No);
    // Sent for a No as well, since the worker stays blocked until it has an answer.
    m_worker->answerCertificate(accepted);
}

void SuperHeroImport::setAlwaysOnTop(bool flag) {
    if (!m_importDialog || !m_progressMeter) return;
    for (QWidget* dialog : {static_cast<QWidget*>(m_importDialog.data()), static_cast<QWidget*>(m_progressMeter.data())})
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint, flag);
    // Stored for dialogs built later, such as SelectDevice, which take these flags when they are
    // constructed; the two long-lived windows were changed above.
    m_windowFlags = flag ? Qt::WindowFlags(Qt::WindowStaysOnTopHint) : Qt::WindowFlags();
}

}  // namespace ZEL::Tavolix
