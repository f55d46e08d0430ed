#include "window/PasscodeMode.h"

#include "ui_PasscodeFullWindow.h"

#include "CodeClipboard.h"
#include "TokenExpiry.h"
#include "dialogs/TokenInformation.h"
#include "import/SuperHeroImport.h"
#include "localisation/Localisation.h"
#include "menus/OptionMenu.h"
#include "resources/DesktopResources.h"
#include "settings/DesktopSettings.h"
#include "standard/StandardTokenView.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/Controller.h"
#include "ui/DesktopMessageBox.h"
#include "ui/DesktopPreferences.h"
#include "window/WindowFrame.h"
#include "worker/TokenCodeWorker.h"

#include <QApplication>
#include <QMessageBox>
#include <QKeyEvent>
#include <QMouseEvent>

namespace ZEL::Tavolix {
namespace {

constexpr const char* kHelpTopic = "index.htm";
constexpr const char* kRegularCodeStyle =
    "QLineEdit{font: \"MS Shell Dlg 2\";background-color: transparent;font-size: 23px;color: rgb(36, 91,109);}";
constexpr const char* kNextCodeStyle =
    "QLineEdit{font: bold \"MS Shell Dlg 2\";background-color: transparent;font-size: 23px;color: rgb(36, 91,109);}";

}  // namespace

PasscodeMode::PasscodeMode(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags),
      form(std::make_unique<Ui::PasscodeFullWindow>()),
      hideTimer(true, this),
      codeTimer(false, this),
      answerWatch(this) {
    ensureDesktopResources();
    form->setupUi(this);
    setWindowIcon(QApplication::windowIcon());
    setAcceptDrops(true);
    applyWindowSkin(this, QImage(QString::fromLatin1(kPasscodeWindowSkin)));
    onTop = readAlwaysOnTop();
    optionMenu = new OptionMenu(this);
    form->optionsButton->attachMenu(optionMenu, currentToken);
    worker = new TokenCodeWorker(this);
    connect(&hideTimer, &QTimer::timeout, this, &PasscodeMode::setHideFlag);
    move(savedWindowPosition(this));
    setUpCodeCycle();
}

PasscodeMode::~PasscodeMode() {
    // The import goes first: its worker abandons an exchange with a server that holds the
    // library, which the code worker (destroyed with the other children) may be waiting for.
    delete importer;
    importer = nullptr;
}

QPoint PasscodeMode::savedWindowPosition(QWidget* window) {
    const SavedPlacement placement = savedPlacement(*window);
    if (placement.centred) position = placement.position;
    return placement.position;
}

bool PasscodeMode::isTokenExpired() const { return currentToken && hasExpired(currentToken->deathDate()); }

bool PasscodeMode::tokenNeedsPin() const {
    return currentToken && currentToken->pinRequired() && currentToken->fobStyle() == 0;
}

bool PasscodeMode::hasEmptyTokenList(QWidget*) const { return tokens && tokens->isEmpty(); }

void PasscodeMode::closeForMissingToken(QWidget* window) {
    // The Import Token dialog's Cancel closes for the missing token, and the window's own import
    // request then hears of the same cancel: the user is told once, and the close happens once.
    if (closingForMissingToken) return;
    closingForMissingToken = true;
    (void)showTokenMessageBox(window, tr("You must have a token imported to run the application. Click Close to exit."),
                              kMessageIconWarning, kMessageButtonsClose, QMessageBox::Close);
    close();
    emit closeActionTriggered();
}

void PasscodeMode::on_minimizeButton_clicked() { showMinimized(); }

void PasscodeMode::on_closeButton_clicked() {
    close();
    emit closeActionTriggered();
}

void PasscodeMode::on_copyButton_clicked() { copyPasscode(); }

void PasscodeMode::copyPasscode() {
    if (isTokenExpired()) {
        clearCodeClipboards();
        return;
    }
    copyCodeToClipboard(lastPasscode);
}

void PasscodeMode::on_pinButton_clicked() {
    emit hideMe();
    optionMenu->setNextCodeState(false, true);
    if (nextCodeMode) forceRedisplay = true;
    nextCodeMode = false;
    worker->setNextTokencode(false);
}

void PasscodeMode::alwaysOnTop(bool on) {
    onTop = on;
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    optionMenu->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    writeAlwaysOnTop(on);
    optionMenu->refresh(currentToken);
    emit onTopChange(on);
    // Changing the flags hid the window: put it back where it was, and show it again only
    // when it is the window in use (not while the PIN window is).
    position = savedWindowPosition(this);
    position.ry() -= frameExtraHeight(*this);
    move(position);
    if (passcodeModeActive) show();
}

void PasscodeMode::setHideFlag() { hideFlag = true; }

void PasscodeMode::showHelp() { showHelpFile(QString::fromLatin1(kHelpTopic)); }

Qt::WindowFlags PasscodeMode::dialogFlags() const {
    Qt::WindowFlags flags = Qt::Dialog;
    if (onTop) flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

void PasscodeMode::showTokenInfo() {
    if (!currentToken) return;
    // A standard token's record is read again: its counter moves with every HOTP code.
    TransTokenPtr shown = currentToken;
    if (isStandardToken(*currentToken)) {
        try {
            if (TransTokenPtr fresh = accessor->getTokenInfo(currentToken->serialNumber())) shown = fresh;
        } catch (const TranslationLayerException&) {
            // The record the window holds is shown; the library's state is the code cycle's
            // to judge.
        }
    }
    TokenInformation dialog(shown, currentDevice, this, dialogFlags());
    dialog.exec();
}

void PasscodeMode::passcodeError() {
    // Nothing is on screen now: the next code is drawn even when it equals the last one, and
    // Copy has nothing to take.
    lastPasscode.clear();
    form->passcodeLabel->hide();
    form->passcodeText->setText(tr("No Code"));
    form->passcodeText->setAccessibleName(tr("No Code"));
    form->progressBox->setValue(0);
    form->progressBox->setAccessibleName(QString());
    showTitle(QString());
    dropStaleCodeCopy(QString());
}

void PasscodeMode::showTokenExpired() {
    form->passcodeLabel->hide();
    form->passcodeText->setStyleSheet(QString::fromLatin1(kRegularCodeStyle));
    form->passcodeText->setText(tr("Token Expired"));
    form->passcodeText->setAccessibleName(tr("Token Expired"));
    form->progressBox->setValue(0);
    form->progressBox->setAccessibleName(QString());
    dropStaleCodeCopy(QString());
}

void PasscodeMode::showCurrentCode() {
    if (lastPasscode.isEmpty()) return;
    const QString shown = spacedCode(lastPasscode);
    if (nextCodeMode) {
        form->passcodeText->setStyleSheet(QString::fromLatin1(kNextCodeStyle));
        form->passcodeText->setAccessibleName(tr("Next token code is %1").arg(shown));
    } else {
        form->passcodeText->setStyleSheet(QString::fromLatin1(kRegularCodeStyle));
        form->passcodeText->setAccessibleName(tr("Current code is %1").arg(shown));
    }
    form->passcodeText->setText(shown);
    form->passcodeText->clearFocus();
    form->passcodeText->setFocus(Qt::OtherFocusReason);
    dropStaleCodeCopy(lastPasscode);
}

void PasscodeMode::forceNewPasscode() {
    if (!currentToken) {
        passcodeError();
    } else if (isTokenExpired()) {
        showTokenExpired();
    } else if (currentTokenCounts()) {
        showCountingState();  // asked only by the user's press
    } else {
        if (!worker->forceNewTokencode(currentToken->serialNumber(), pin, currentToken->interval())) {
            countDownWithoutAnswer();
        }
    }
}

void PasscodeMode::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste) && importPastedLink()) return;
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    const QWidget* focused = focusWidget();
    if (focused == form->closeButton) {
        on_closeButton_clicked();
    } else if (focused == form->copyButton) {
        copyPasscode();
    } else if (focused == form->minimizeButton) {
        on_minimizeButton_clicked();
    } else if (focused == form->optionsButton) {
        form->optionsButton->popupMenu();
    } else if (focused == form->pinButton) {
        on_pinButton_clicked();
    } else if (focused == form->nextCodeButton) {
        requestCountedCode();
    }
}

void PasscodeMode::mousePressEvent(QMouseEvent* event) {
    dragging = true;
    position = event->position().toPoint();
    codeTimer.stop();  // a pause: the timer keeps its running mark for restart()
}

void PasscodeMode::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging) return;
    codeTimer.stop();
    const QPoint corner = event->globalPosition().toPoint() - position;
    move(corner.x() + kFrameOffsetX, corner.y() + kFrameOffsetY - frameExtraHeight(*this));
    writeLastXPosition(corner.x());
    writeLastYPosition(corner.y());
}

void PasscodeMode::mouseReleaseEvent(QMouseEvent*) {
    dragging = false;
    codeTimer.restart();
}

}  // namespace ZEL::Tavolix
