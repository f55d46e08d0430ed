#include "window/PinMode.h"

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
constexpr int kShortestPin = 4;
constexpr const char* kPinPattern = "[0-9]\\d{0,8}";
constexpr const char* kPinLabelText = "<font size=\"3\" color=\"#24566d\"><b>Enter PIN:</b></font>";

QString buttonStyle(const char* picture, const char* extra = "") {
    const QString base = QStringLiteral(":/PeloraMainWindow/images/") + QString::fromLatin1(picture);
    return QStringLiteral("QPushButton{border-image: url(%1.png); %4}"
                          "QPushButton:hover{border-image: url(%2.png);}"
                          "QPushButton:pressed{border-image: url(%3.png);}")
        .arg(base, base + QStringLiteral("_rollover"), base + QStringLiteral("_pressed"), QString::fromLatin1(extra));
}

QPushButton* makeButton(QWidget* parent, const char* name, const QRect& geometry) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    return button;
}

}  // namespace

PinMode::PinMode(PasscodeMode* passcodeWindow, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), passcodeWindow(passcodeWindow) {
    ensureDesktopResources();
    buildForm();
    resize(kWindowWidth, kWindowHeight);
    move(passcodeWindow->savedWindowPosition(passcodeWindow));
    applyWindowSkin(this, QImage(QString::fromLatin1(kPinWindowSkin)));
    setWindowIcon(QApplication::windowIcon());
    pinText->setFocus();
    enterButton->setDefault(true);
    pinText->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(kPinPattern)), pinText));
    QMetaObject::connectSlotsByName(this);
    createMenu();
    updateTokenNameWidgets();
    connect(passcodeWindow, &PasscodeMode::hideMe, this, &PinMode::displayPINMode);
    connect(passcodeWindow, &PasscodeMode::showMe, this, &PinMode::displayPasscodeMode);
    connect(passcodeWindow, &PasscodeMode::onTopChange, this, &PinMode::alwaysOnTop);
    connect(passcodeWindow, &PasscodeMode::closeActionTriggered, this, &PinMode::on_closeButton_clicked);
    connect(passcodeWindow, &PasscodeMode::menuChanged, this, &PinMode::createMenu);
}

PinMode::~PinMode() = default;

void PinMode::buildForm() {
    setObjectName(QStringLiteral("PINMainWindow"));
    const QString title = tr("Zel Tavolix Token");
    setWindowTitle(title);
    setAccessibleName(title);

    tokenNameLabel = new QLabel(this);
    tokenNameLabel->setObjectName(QStringLiteral("tokenNameLabel"));
    tokenNameLabel->setGeometry(16, 10, 104, 20);
    tokenNameLabel->setTextFormat(Qt::PlainText);  // a token's name, never markup

    optionsButton = new OptionsButton(this);
    optionsButton->setObjectName(QStringLiteral("optionsButton"));
    optionsButton->setGeometry(124, 8, 66, 20);
    optionsButton->setText(tr("Options"));
    optionsButton->setAccessibleName(tr("Options menu"));
    optionsButton->setStyleSheet(
        buttonStyle("button_options") +
        QStringLiteral("QPushButton::menu-indicator{image: url(:/PeloraMainWindow/images/red_arrow.png);}"));

    minimizeButton = makeButton(this, "minimizeButton", QRect(196, 8, 18, 18));
    minimizeButton->setToolTip(tr("Minimize"));
    minimizeButton->setAccessibleName(tr("Minimize button"));
    minimizeButton->setStyleSheet(buttonStyle("but_min"));

    closeButton = makeButton(this, "closeButton", QRect(216, 8, 18, 18));
    closeButton->setToolTip(tr("Close"));
    closeButton->setAccessibleName(tr("Close button"));
    closeButton->setStyleSheet(buttonStyle("but_close"));

    pinText = new PinText(this);
    pinText->setObjectName(QStringLiteral("pinText"));
    pinText->setGeometry(90, 62, 100, 24);
    pinText->setAccessibleName(tr("Enter PIN"));

    enterButton = makeButton(this, "enterButton", QRect(150, 100, 70, 24));
    enterButton->setAutoDefault(true);
    enterButton->setToolTip(tr("Enter Pin"));
    enterButton->setAccessibleName(tr("Enter button"));
    enterButton->setStyleSheet(buttonStyle("button_enter"));

    pinLabel = new QLabel(this);
    pinLabel->setObjectName(QStringLiteral("pinLabel"));
    pinLabel->setGeometry(16, 64, 72, 20);
    pinLabel->setFocusPolicy(Qt::ClickFocus);
    pinLabel->setFrameShape(QFrame::NoFrame);
    pinLabel->setText(QString::fromLatin1(kPinLabelText));
    pinLabel->setAccessibleName(tr("Enter pin:"));

    tokenComboBox = makeButton(this, "tokenComboBox", QRect(16, 8, 104, 22));
    tokenComboBox->setStyleSheet(
        buttonStyle("button_name2") +
        QStringLiteral("QPushButton::menu-indicator{image: url(:/PeloraMainWindow/images/arrowblack.png);}"));
}

bool PinMode::noTokens() const {
    const TransTokenMapPtr tokens = passcodeWindow->tokenList();
    return !tokens || tokens->isEmpty();
}

bool PinMode::displayMainDialog(bool pendingImport) {
    if (passcodeWindow->hasQueuedImports()) {
        if (passcodeWindow->importFile(passcodeWindow->takeQueuedImport(), pendingImport)) return true;
    }
    if (noTokens()) {
        // A pending import brings the first token; otherwise the user is asked for one.
        if (!pendingImport) (void)passcodeWindow->importFile(QString(), false);
        return true;
    }
    if (!passcodeWindow->currentTokenInfo()) passcodeWindow->setCurrentToken(passcodeWindow->tokenList()->first());
    if (!passcodeWindow->currentTokenInfo()) return true;
    if (passcodeWindow->tokenNeedsPin()) {
        displayPINMode();
    } else {
        displayPasscodeMode();
    }
    return true;
}

void PinMode::maximizeTriggeredByIcon(bool pendingImport) {
    if (!noTokens() || pendingImport) (void)displayMainDialog(pendingImport);
}

bool PinMode::isAcceptablePin(const QString& pin) const {
    const TransTokenPtr token = passcodeWindow->currentTokenInfo();
    if (!token || !token->pinRequired() || pin.isEmpty()) return true;
    if (pin.size() < kShortestPin || pin.size() > kPinMaxLength) return false;
    const bool lettersAllowed = token->fobStyle() != 0;
    for (const QChar c : pin) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (!digit && !(lettersAllowed && letter)) return false;
    }
    return true;
}

void PinMode::on_enterButton_clicked() {
    ZEL::Platform::SecretQString typed(pinText->text());
    if (!isAcceptablePin(typed.text())) {
        typed.clear();
        pinText->clear();
        (void)showTokenMessageBox(this, tr("PIN must contain 4 to 8 digits."), kMessageIconWarning, kMessageButtonsOk,
                                  QMessageBox::Ok);
        pinText->setFocus();
        return;
    }
    typed.clear();
    displayPasscodeMode();
}

void PinMode::displayPasscodeMode() {
    passcodeWindow->setPasscodeModeActive(true);
    ZEL::Platform::SecretQString typed(pinText->text());
    pinText->clear();
    passcodeWindow->enterPasscodeMode(typed.text());
    typed.clear();
    passcodeWindow->forceNewPasscode();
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
    passcodeWindow->setPasscodeModeActive(false);
    pinText->clear();
    position = passcodeWindow->savedWindowPosition(passcodeWindow);
    move(position);
    show();
    stackUnder(passcodeWindow);
    passcodeWindow->hide();
    passcodeWindow->pauseCodeTimers();
    setTokenTitle();
    if (isMinimized()) showNormal();
    pinText->setFocus();
}

void PinMode::setTokenTitle() {
    const TransTokenPtr token = passcodeWindow->currentTokenInfo();
    const QString title = (token ? token->displayName() : tr("No Token")) + tr(" - Zel Tavolix Token");
    setWindowTitle(title);
    setAccessibleName(title);
}

void PinMode::createMenu() {
    optionMenu = passcodeWindow->options();
    optionsButton->attachMenu(optionMenu, passcodeWindow->currentTokenInfo());
    updateTokenNameWidgets();
    setTokenTitle();
}

void PinMode::updateTokenNameWidgets() {
    tokenComboBox->setMenu(passcodeWindow->tokenMenu());
    const TransTokenPtr token = passcodeWindow->currentTokenInfo();
    if (token) {
        const QString shown = elideText(token->displayName(), kNameWidgetChars);
        tokenComboBox->setText(shown);
        tokenComboBox->setAccessibleName(shown);
        tokenComboBox->setToolTip(tr("Token Name:") + QLatin1Char(' ') + token->displayName());
    }
    const TransTokenMapPtr tokens = passcodeWindow->tokenList();
    const qsizetype count = tokens ? tokens->size() : 0;
    if (count > 1) {
        tokenComboBox->show();
        tokenNameLabel->hide();
    } else if (count == 1) {
        const QString name = tokens->first()->displayName();
        tokenNameLabel->setText(elideText(name, kNameWidgetChars));
        tokenNameLabel->setToolTip(tr("Token Name:") + QLatin1Char(' ') + name);
        tokenComboBox->hide();
        tokenNameLabel->show();
    } else {
        tokenNameLabel->clear();
        tokenNameLabel->hide();
        tokenComboBox->hide();
    }
    tokenNameLabel->setAccessibleName(tokenNameLabel->text());
}

void PinMode::alwaysOnTop(bool flag) {
    setWindowFlag(Qt::WindowStaysOnTopHint, flag);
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

void PinMode::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    emit closeActionTriggered();
}

void PinMode::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    QWidget* focused = focusWidget();
    if (focused == optionsButton) {
        optionsButton->popupMenu();
    } else if (focused == tokenComboBox) {
        tokenComboBox->showMenu();
    } else if (focused == closeButton) {
        on_closeButton_clicked();
    } else if (focused == minimizeButton) {
        on_minimizeButton_clicked();
    } else {
        on_enterButton_clicked();
    }
}

void PinMode::mousePressEvent(QMouseEvent* event) {
    dragging = true;
    position = event->position().toPoint();
}

void PinMode::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging) return;
    const QPoint corner = event->globalPosition().toPoint() - position;
    move(corner.x() + kFrameOffsetX, corner.y() + kFrameOffsetY - frameExtraHeight(*this));
    writeLastXPosition(corner.x());
    writeLastYPosition(corner.y());
}

void PinMode::mouseReleaseEvent(QMouseEvent*) { dragging = false; }

}  // namespace ZEL::Tavolix
