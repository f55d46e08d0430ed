/*
 * Runs the PIN entry window and switches between it and the passcode window. displayMainDialog
 * handles a queued import first, then makes sure a token is current, and shows this window only if
 * that token needs a PIN. A confirmed PIN is checked and handed over by displayPasscodeMode, which
 * starts the code timers; displayPINMode goes the other way and pauses them. Tokens, menus and the
 * saved position are read from the passcode window through a raw pointer, so that window must
 * outlive the use of this one. Its signals drive the switches, the menu updates and the on-top
 * state here.
 */
#include "window/PinMode.h"

#include "ui_PinMode.h"

#include "menus/OptionMenu.h"
#include "menus/OptionsButton.h"
#include "menus/TokenListMenu.h"
#include "resources/DesktopResources.h"
#include "settings/DesktopSettings.h"
#include "ui/DesktopMessageBox.h"
#include "ui/DesktopPreferences.h"
#include "window/PasscodeMode.h"
#include "window/PinText.h"
#include "window/WindowFrame.h"

#include "platform/SecretQtText.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace ZEL::Tavolix {
namespace {

constexpr int kWindowWidth = 241;
constexpr int kWindowHeight = 147;
constexpr int kNameWidgetChars = 12;
// Inclusive lower bound, applied when Enter is pressed and not while typing, since a PIN has to
// pass through shorter lengths.
constexpr int kShortestPin = 4;
constexpr const char* kPinPattern = "[0-9]\\d{0,8}";

}  // namespace

// The passcode window must not be null and must already have its menus and saved position ready,
// because the constructor body reads them.
PinMode::PinMode(PasscodeMode* passcodeWindow, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), passcodeWindow(passcodeWindow), form(std::make_unique<Ui::PINMainWindow>()) {
    // Comes before the form and the skin, because the skin is loaded from a resource path.
    ensureDesktopResources();
    form->setupUi(this);
    resize(kWindowWidth, kWindowHeight);
    move(passcodeWindow->savedWindowPosition(passcodeWindow));
    applyWindowSkin(this, QImage(QString::fromLatin1(kPinWindowSkin)));
    setWindowIcon(QApplication::windowIcon());
    form->pinText->setFocus();
    // The validator has the field as its parent and is deleted with it.
    form->pinText->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(kPinPattern)), form->pinText));
    createMenu();
    updateTokenNameWidgets();
    // hideMe and showMe are about the passcode window: hiding it brings up this window, showing it
    // hides this one.
    connect(passcodeWindow, &PasscodeMode::hideMe, this, &PinMode::displayPINMode);
    connect(passcodeWindow, &PasscodeMode::showMe, this, &PinMode::displayPasscodeMode);
    connect(passcodeWindow, &PasscodeMode::onTopChange, this, &PinMode::alwaysOnTop);
    connect(passcodeWindow, &PasscodeMode::closeActionTriggered, this, &PinMode::on_closeButton_clicked);
    connect(passcodeWindow, &PasscodeMode::menuChanged, this, &PinMode::createMenu);
}

// Defined here because unique_ptr needs the complete form type to delete it, and the header only
// declares that type.
PinMode::~PinMode() = default;

// A list that was never loaded counts the same as an empty one.
bool PinMode::noTokens() const {
    const TransTokenMapPtr tokens = passcodeWindow->tokenList();
    return !tokens || tokens->isEmpty();
}

bool PinMode::displayMainDialog(bool pendingImport) {
    // A queued import goes before any choice of window. If it does not start, the steps below
    // continue with the tokens already there.
    if (passcodeWindow->hasQueuedImports()) {
        if (passcodeWindow->importFile(passcodeWindow->takeQueuedImport(), pendingImport)) return true;
    }
    if (noTokens()) {
        // A pending import brings the first token; otherwise the user is asked for one.
        if (!pendingImport) (void)passcodeWindow->importFile(QString(), false);
        return true;
    }
    // first() is valid here because the empty list was ruled out above.
    if (!passcodeWindow->currentTokenInfo()) passcodeWindow->setCurrentToken(passcodeWindow->tokenList()->first());
    // Selecting a token may still leave none current, and the PIN question below needs one.
    if (!passcodeWindow->currentTokenInfo()) return true;
    if (passcodeWindow->tokenNeedsPin()) {
        displayPINMode();
    } else {
        displayPasscodeMode();
    }
    return true;
}

// With no tokens and no import pending nothing happens, so a click on the icon does not open an
// import by itself.
void PinMode::maximizeTriggeredByIcon(bool pendingImport) {
    if (!noTokens() || pendingImport) (void)displayMainDialog(pendingImport);
}

// An empty PIN is accepted, as is any text when the token is missing or needs no PIN. Otherwise
// length and characters are both checked: "12" is too short, "1234" passes, and "12a4" passes only
// for a token whose fobStyle is not 0.
bool PinMode::isAcceptablePin(const QString& pin) const {
    const TransTokenPtr token = passcodeWindow->currentTokenInfo();
    if (!token || !token->pinRequired() || pin.isEmpty()) return true;
    if (pin.size() < kShortestPin || pin.size() > kPinMaxLength) return false;
    const bool lettersAllowed = token->fobStyle() != 0;
    for (const QChar c : pin) {
        // Compared with the ASCII ranges, so digits and letters of other scripts are refused,
        // which isDigit() and isLetter() would let through.
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (!digit && !(lettersAllowed && letter)) return false;
    }
    return true;
}

// A refused PIN is wiped from both the copy and the field before the message appears, and the user
// starts over with an empty field.
void PinMode::on_enterButton_clicked() {
    ZEL::Platform::SecretQString typed(form->pinText->text());
    if (!isAcceptablePin(typed.text())) {
        typed.clear();
        form->pinText->clear();
        (void)showTokenMessageBox(this, tr("PIN must contain 4 to 8 digits."), kMessageIconWarning, kMessageButtonsOk,
                                  QMessageBox::Ok);
        form->pinText->setFocus();
        return;
    }
    // Only the local copy is cleared. The field keeps the PIN because displayPasscodeMode reads it
    // from there.
    typed.clear();
    displayPasscodeMode();
}

// The PIN is handed over before a new passcode is forced, so that the request is made with the PIN
// just typed. The field is emptied as soon as it is read. When the switch comes from the showMe
// signal with nothing typed, an empty PIN is passed on.
void PinMode::displayPasscodeMode() {
    passcodeWindow->setPasscodeModeActive(true);
    ZEL::Platform::SecretQString typed(form->pinText->text());
    form->pinText->clear();
    passcodeWindow->enterPasscodeMode(typed.text());
    typed.clear();
    passcodeWindow->forceNewPasscode();
    // The other window is shown before this one hides, so the application is not left without a
    // visible window in between. The timers start once the switch is complete.
    passcodeWindow->show();
    passcodeWindow->stackUnder(this);
    hide();
    passcodeWindow->startCodeTimers();
}

void PinMode::displayPINMode() {
    // Without a token there is no PIN to ask for.
    if (!passcodeWindow->currentTokenInfo()) {
        displayPasscodeMode();
        return;
    }
    // Lowered first because alwaysOnTop reads this flag to decide whether the PIN window should be
    // shown again.
    passcodeWindow->setPasscodeModeActive(false);
    form->pinText->clear();
    position = passcodeWindow->savedWindowPosition(passcodeWindow);
    move(position);
    show();
    stackUnder(passcodeWindow);
    passcodeWindow->hide();
    passcodeWindow->pauseCodeTimers();
    setTokenTitle();
    // show() keeps a minimised window minimised, so it has to be restored explicitly before the
    // field can take the focus.
    if (isMinimized()) showNormal();
    form->pinText->setFocus();
}

void PinMode::setTokenTitle() {
    const TransTokenPtr token = passcodeWindow->currentTokenInfo();
    const QString title = (token ? token->displayName() : tr("No Token")) + tr(" - Zel Tavolix Token");
    setWindowTitle(title);
    setAccessibleName(title);
}

// Also runs on each menuChanged, so the menu pointer is fetched again and not kept from the
// constructor. The names and the title follow, as they depend on the same current token.
void PinMode::createMenu() {
    optionMenu = passcodeWindow->options();
    form->optionsButton->attachMenu(optionMenu, passcodeWindow->currentTokenInfo());
    updateTokenNameWidgets();
    setTokenTitle();
}

// The widget depends on the token count: a drop-down for two or more, a plain label for exactly
// one, and neither for none. Names are shortened to fit, and the tooltip carries the full name.
void PinMode::updateTokenNameWidgets() {
    form->tokenComboBox->setMenu(passcodeWindow->tokenMenu());
    const TransTokenPtr token = passcodeWindow->currentTokenInfo();
    if (token) {
        const QString shown = elideText(token->displayName(), kNameWidgetChars);
        form->tokenComboBox->setText(shown);
        form->tokenComboBox->setAccessibleName(shown);
        form->tokenComboBox->setToolTip(tr("Token Name:") + QLatin1Char(' ') + token->displayName());
    }
    const TransTokenMapPtr tokens = passcodeWindow->tokenList();
    const qsizetype count = tokens ? tokens->size() : 0;
    if (count > 1) {
        form->tokenComboBox->show();
        form->tokenNameLabel->hide();
    } else if (count == 1) {
        const QString name = tokens->first()->displayName();
        form->tokenNameLabel->setText(elideText(name, kNameWidgetChars));
        form->tokenNameLabel->setToolTip(tr("Token Name:") + QLatin1Char(' ') + name);
        form->tokenComboBox->hide();
        form->tokenNameLabel->show();
    } else {
        form->tokenNameLabel->clear();
        form->tokenNameLabel->hide();
        form->tokenComboBox->hide();
    }
    // Set after the branches so that screen readers get the label's final text, which is empty
    // when there are no tokens.
    form->tokenNameLabel->setAccessibleName(form->tokenNameLabel->text());
}

void PinMode::alwaysOnTop(bool flag) {
    setWindowFlag(Qt::WindowStaysOnTopHint, flag);
    // The choice is saved in the settings as well as applied to the window.
    writeAlwaysOnTop(flag);
    position = passcodeWindow->savedWindowPosition(passcodeWindow);
    position.ry() -= frameExtraHeight(*this);
    move(position);
    // Changing the flags hid the window.
    if (!passcodeWindow->isPasscodeModeActive()) show();
}

void PinMode::on_minimizeButton_clicked() { showMinimized(); }

void PinMode::on_closeButton_clicked() {
    close();
    closing = true;
    emit closeActionTriggered();
}

// Covers closings that do not come from the close button, such as one asked for by the window
// manager, so listeners hear of those too.
void PinMode::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    emit closeActionTriggered();
}

// Return and Enter act on the focused button. With the focus in the PIN field, or on nothing
// listed here, they confirm the PIN; other keys go to the base class.
void PinMode::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    QWidget* focused = focusWidget();
    if (focused == form->optionsButton) {
        form->optionsButton->popupMenu();
    } else if (focused == form->tokenComboBox) {
        form->tokenComboBox->showMenu();
    } else if (focused == form->closeButton) {
        on_closeButton_clicked();
    } else if (focused == form->minimizeButton) {
        on_minimizeButton_clicked();
    } else {
        on_enterButton_clicked();
    }
}

void PinMode::mousePressEvent(QMouseEvent* event) {
    dragging = true;
    // During a drag, position holds the cursor's offset inside the window, whereas the switching
    // methods use the same field for a screen position.
    position = event->position().toPoint();
}

void PinMode::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging) return;
    // Subtracting the offset keeps the grabbed point under the cursor: pressed at (20, 10) and
    // moved to (520, 310) on the screen, the corner is (500, 300).
    const QPoint corner = event->globalPosition().toPoint() - position;
    move(corner.x() + kFrameOffsetX, corner.y() + kFrameOffsetY - frameExtraHeight(*this));
    // The corner is saved without the frame offsets applied in move(). Both windows are placed
    // from this saved pair, so the passcode window later opens where this one was dragged.
    writeLastXPosition(corner.x());
    writeLastYPosition(corner.y());
}

void PinMode::mouseReleaseEvent(QMouseEvent*) { dragging = false; }

}  // namespace ZEL::Tavolix
