// The passcode window's state beyond its frame: the token list and the current token, the
// once-a-second code cycle with the tokencode worker, next-code mode, and the token-name
// widgets. Every slot here runs on the GUI thread; the worker answers through queued signals.

#include "window/PasscodeMode.h"

#include "ui_PasscodeFullWindow.h"

#include "CodeClipboard.h"
#include "DesktopClock.h"
#include "engine/policy/Settings.h"
#include "menus/OptionMenu.h"
#include "menus/TokenListMenu.h"
#include "standard/StandardTokenView.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationExceptions.h"
#include "translation/TranslationFactories.h"
#include "window/LibraryFailure.h"
#include "window/WindowFrame.h"
#include "worker/TokenCodeWorker.h"

#include <QApplication>
#include <QMessageBox>

namespace ZEL::Tavolix {
namespace {

constexpr int kNameWidgetChars = 12;
// An answer normally takes milliseconds; one that has not come by then is waited for no longer.
constexpr int kAnswerPatienceMs = 250;
constexpr int kSixDigits = 6;
constexpr const char* kSixDigitPrefix = "    ";
constexpr const char* kLabelStyle = "QLabel{font: 7pt \"Verdana\";}";
constexpr const char* kNextCodeLabelStyle = "QLabel{font: bold 8pt \"Verdana\";}";
// Slots that reach the library run under its guard.
template <typename Body>
void guarded(Body body) {
    guardLibraryCalls(body);
}

bool nextCodeAllowed(const TransDevicePtr& device) { return !device || device->option1() != 0; }

}  // namespace

void PasscodeMode::setUpCodeCycle() {
    form->passcodeLabel->setStyleSheet(QString::fromLatin1(kLabelStyle));
    form->passcodeLabel->hide();
    form->copyButton->setDefault(true);

    accessor = getTranslationLayerAccessor(kInProcessModel);
    devices = accessor->getDevices();
    tokens = accessor->getTokens();
    const QString preferred = readDefaultToken();
    if (!preferred.isEmpty() && tokens) {
        for (const TransTokenPtr& token : *tokens) {
            if (token && token->serialNumber() == preferred) {
                currentToken = token;
                currentDevice = accessor->getTokenDevice(preferred);
                form->progressBox->maximum = token->interval();
                break;
            }
        }
    }
    updateTokenNameWidgets();
    if (currentToken) {
        optionMenu->refresh(currentToken);
        currentDevice = accessor->getTokenDevice(currentToken->serialNumber());
    }
    optionMenu->setNextCodeState(false, nextCodeAllowed(currentDevice));
    form->optionsButton->attachMenu(optionMenu, currentToken);
    // The menu's entries also change when the window sets them; only a change of state is acted on.
    connect(optionMenu, &OptionMenu::nextTokencodeChanged, this, [this](bool on) {
        if (on != nextCodeMode) nextTokencode(on);
    });
    connect(optionMenu, &OptionMenu::tokenInfo, this, &PasscodeMode::showTokenInfo);
    connect(optionMenu, &OptionMenu::onTopChanged, this, [this](bool on) {
        if (on != onTop) alwaysOnTop(on);
    });
    connect(optionMenu, &OptionMenu::helpTriggered, this, &PasscodeMode::showHelp);
    connect(optionMenu, &OptionMenu::closeTriggered, this, &PasscodeMode::on_closeButton_clicked);

    tokenListMenu = new TokenListMenu(this);
    if (tokens && currentToken) {
        tokenListMenu->rebuild(tokens, currentToken);
        showTokenName(currentToken->displayName());
    }
    form->tokenComboBox->setMenu(tokenListMenu);
    connect(tokenListMenu, &TokenListMenu::menuChanged, this, &PasscodeMode::tokenSelected);
    connect(this, &PasscodeMode::currentTokenChanged, this, &PasscodeMode::refreshCurrentToken);
    connect(&codeTimer, &QTimer::timeout, this, &PasscodeMode::updatePasscode);
    connect(worker, &TokenCodeWorker::newPasscode, this, &PasscodeMode::handlePasscode);
    // One failed request must not leave "No Code" for good: the next second tries again.
    // Under the devices dialog the field stays blank and the dialog's end resumes the cycle.
    // An answer that does not come within a tick leaves the ticks to go on without it.
    answerWatch.setSingleShot(true);
    answerWatch.setInterval(kAnswerPatienceMs);
    connect(&answerWatch, &QTimer::timeout, this, &PasscodeMode::countDownWithoutAnswer);
    connect(worker, &TokenCodeWorker::error, this, [this] {
        answerWatch.stop();
        if (codeFieldBlanked) return;
        passcodeError();
        if (!currentTokenCounts()) codeTimer.restart();
    });
    connect(form->nextCodeButton, &QPushButton::clicked, this, &PasscodeMode::requestCountedCode);
    setUpImports();
    setUpTokenOps();
}

void PasscodeMode::showTokenName(const QString& name) {
    const QString shown = elideText(name, kNameWidgetChars);
    form->tokenComboBox->setText(shown);
    form->tokenComboBox->setAccessibleName(shown);
    form->tokenComboBox->setToolTip(tr("Token Name:") + QLatin1Char(' ') + name);
}

bool PasscodeMode::currentTokenCounts() const { return currentToken && isCountingToken(*currentToken); }

void PasscodeMode::showCountingState() {
    codeTimer.stopTimer();
    answerWatch.stop();
    form->progressBox->hide();
    if (!lastPasscode.isEmpty()) return;  // the code the user asked for stays until the next
    form->passcodeLabel->hide();
    form->passcodeText->clear();
    form->passcodeText->setAccessibleName(tr("Press Next Code for a code"));
    showTitle(currentToken ? currentToken->displayName() : QString());
    dropStaleCodeCopy(QString());
}

void PasscodeMode::requestCountedCode() {
    if (!currentTokenCounts() || codeFieldBlanked) return;
    // A fresh calculation, never the worker's copy of the last one: that code was used. A
    // request the worker drops (it is still in the library, held by an import) asks nothing,
    // and the user may press again.
    static_cast<void>(worker->forceNewTokencode(currentToken->serialNumber(), pin, currentToken->interval()));
}

void PasscodeMode::startCodeTimers() {
    if (!currentToken) return;
    if (currentTokenCounts()) {
        showCountingState();
        return;
    }
    codeTimer.startWithInterval(kCodeTickMs);
    if (tokenNeedsPin()) {
        hideTimer.startWithInterval(static_cast<int>(desktopClock()->wait(std::chrono::milliseconds(kPinHideMs)).count()));
    } else {
        hideTimer.stop();
    }
}

void PasscodeMode::pauseCodeTimers() {
    codeTimer.stop();
    hideTimer.stop();
}

void PasscodeMode::updatePasscode() {
    codeTimer.stop();  // resumed by the answer
    if (!currentToken) {
        passcodeError();
    } else if (isTokenExpired()) {
        showTokenExpired();
    } else if (currentTokenCounts()) {
        showCountingState();
    } else if (worker) {
        if (worker->requestNewTokencode(currentToken->serialNumber(), pin, currentToken->interval())) {
            answerWatch.start();
        } else {
            countDownWithoutAnswer();
        }
    }
}

void PasscodeMode::countDownWithoutAnswer() {
    // The worker is still in the library (another call holds it: an import waiting on its
    // server, say). The ticks go on; the code on screen is counted down from the clock, and
    // once its time is up it is not left there as if it were current.
    if (currentTokenCounts()) return;  // an HOTP code stays until the user asks again
    codeTimer.restart();
    if (codeFieldBlanked || lastPasscode.isEmpty()) return;
    const qint64 left = shownCodeEnds - desktopClock()->secondsNow();
    if (left <= 0) {
        passcodeError();
        return;
    }
    const int seconds = static_cast<int>(left);
    form->progressBox->setValue(seconds);
    form->progressBox->setAccessibleName(tr("%1 seconds remaining").arg(seconds, 0, 10));
}

void PasscodeMode::handlePasscode() {
    answerWatch.stop();
    if (codeFieldBlanked) return;  // an answer to a request sent before the devices dialog
    const TransPasscodePtr info = worker->code();
    if (!info || !currentToken) {
        passcodeError();
        if (!currentTokenCounts()) codeTimer.restart();
        return;
    }
    const bool counting = currentTokenCounts();
    form->passcodeLabel->show();
    const QString passcode = info->GetPasscode();
    const bool changed = passcode != lastPasscode.text();
    const bool backToPin = changed && hideFlag && tokenNeedsPin();
    if (backToPin) {
        codeTimer.stopTimer();
        emit hideMe();
        optionMenu->setNextCodeState(false, true);
        nextCodeMode = false;
        worker->setNextTokencode(false);
    } else if (changed || forceRedisplay) {
        forceRedisplay = false;
        const QString prefix = currentToken->digits() == kSixDigits ? QString::fromLatin1(kSixDigitPrefix) : QString();
        form->passcodeLabel->setStyleSheet(QString::fromLatin1(nextCodeMode ? kNextCodeLabelStyle : kLabelStyle));
        QString label;
        if (nextCodeMode) {
            label = prefix + tr("Next Code:");
        } else if (tokenNeedsPin() && !pin.isEmpty() && pin.text().toInt(nullptr, 10) != 0) {
            label = prefix + tr("Passcode:");
        } else {
            label = prefix + tr("Tokencode:");
        }
        form->passcodeLabel->setText(label);
        form->passcodeLabel->setAccessibleName(label);
        lastPasscode = ZEL::Platform::SecretQString(passcode);
        showCurrentCode();
        // A failure before this answer put "No Token" in the title (it may have been the
        // answer for a token deleted meanwhile); a drawn code names its token again.
        showTitle(currentToken->displayName());
    }
    if (counting) {
        // Shown until the user asks again: no countdown, no next tick.
        form->progressBox->hide();
        return;
    }
    shownCodeEnds = desktopClock()->secondsNow() + info->GetTimeLeft();
    form->progressBox->setValue(info->GetTimeLeft());
    form->progressBox->setAccessibleName(tr("%1 seconds remaining").arg(info->GetTimeLeft(), 0, 10));
    if (!backToPin) codeTimer.restart();
}

void PasscodeMode::enterPasscodeMode(const QString& typedPin) {
    move(savedWindowPosition(this));
    codeTimer.stopTimer();
    hideTimer.stopTimer();
    hideFlag = false;
    if (currentToken) {
        pin = ZEL::Platform::SecretQString(typedPin);
        if (isTokenExpired()) {
            showTokenExpired();
        } else if (currentTokenCounts()) {
            skipFirstRequest = false;
            showCountingState();
        } else if (skipFirstRequest) {
            skipFirstRequest = false;
        } else {
            (void)worker->requestNewTokencode(currentToken->serialNumber(), pin, currentToken->interval());
        }
        showTitle(currentToken->displayName());
    } else {
        passcodeError();
    }
    if (isMinimized()) showNormal();
    activateWindow();
}

void PasscodeMode::setCurrentToken(TransTokenPtr token) {
    if (!token) return;
    codeTimer.stopTimer();
    hideTimer.stopTimer();
    // An HOTP code on screen belongs to its token alone.
    if (!currentToken || currentToken->serialNumber() != token->serialNumber()) lastPasscode.clear();
    currentToken = token;
    currentDevice = accessor->getTokenDevice(token->serialNumber());
    emit currentTokenChanged(token->displayName());
    form->progressBox->maximum = token->interval();
    form->progressBox->setVisible(!currentTokenCounts());
    accessor->selectToken(token->serialNumber());
    // The next-code mode asks a code of its own each second: not for a token that counts.
    optionMenu->setNextCodeState(false, nextCodeAllowed(currentDevice) && !currentTokenCounts());
    nextCodeMode = false;
    worker->setNextTokencode(false);
    if (tokenNeedsPin()) {
        emit hideMe();
    } else {
        updatePasscode();
        emit showMe();
    }
}

void PasscodeMode::tokenSelected(QString tokenName) {
    guarded([&] {
        pin.clear();
        lastPasscode.clear();
        form->passcodeText->clear();
        form->passcodeText->setAccessibleName(QString());
        showTokenName(tokenName);
        const QString expiredMark = QLatin1Char(' ') + tr("expired");
        if (tokenName.contains(expiredMark)) tokenName.remove(expiredMark);
        if (!tokens) return;
        for (const TransTokenPtr& token : *tokens) {
            if (token && token->displayName() == tokenName) {
                setCurrentToken(token);
                return;
            }
        }
    });
}

void PasscodeMode::showTitle(const QString& tokenName) {
    const QString title = (tokenName.isEmpty() ? tr("No Token") : tokenName) + tr(" - Zel Tavolix Token");
    setAccessibleName(title);
    setWindowTitle(title);
}

void PasscodeMode::refreshCurrentToken(const QString& tokenName) {
    showTitle(tokenName);
    tokenListMenu->rebuild(tokens, currentToken);
    updateTokenNameWidgets();
    showTokenName(tokenName);
    optionMenu->refresh(currentToken);
    emit menuChanged();
    emit tokenListChanged(tokens && !tokens->isEmpty());
}

void PasscodeMode::updateTokenNameWidgets() {
    const qsizetype count = tokens ? tokens->size() : 0;
    QString text;
    if (count >= 2) {
        form->tokenComboBox->show();
        form->tokenNameLabel->hide();
    } else if (count == 1) {
        text = tokens->first()->displayName();
        form->tokenNameLabel->setToolTip(tr("Token Name:") + QLatin1Char(' ') + text);
        form->tokenComboBox->hide();
        form->tokenNameLabel->show();
    } else {
        form->tokenNameLabel->clear();
        form->tokenComboBox->hide();
        form->tokenNameLabel->hide();
    }
    if (count >= 1 && count < 2) {
        const QString shown = elideText(text, kNameWidgetChars);
        form->tokenNameLabel->setText(shown);
        form->tokenNameLabel->setAccessibleName(shown);
    }
    form->pinButton->setVisible(tokenNeedsPin());
    form->nextCodeButton->setVisible(currentTokenCounts());
}

void PasscodeMode::refreshTokenList() {
    guarded([&] { reloadTokenList(); });
}

void PasscodeMode::reloadTokenList() {
    tokens = accessor->getTokens();
    if (currentToken && tokens) {
        const auto found = tokens->constFind(currentToken->serialNumber());
        if (found != tokens->constEnd() && *found) {
            currentToken = *found;
            refreshCurrentToken(currentToken->displayName());
            return;
        }
    }
    selectFirstTokenOrNone(true);
}

void PasscodeMode::selectFirstTokenOrNone(bool importWhenEmpty) {
    if (tokens && !tokens->isEmpty()) {
        setCurrentToken(tokens->first());
        return;
    }
    if (!importWhenEmpty) return;
    forgetCurrentToken();
    refreshCurrentToken(QString());
    emit showMe();
    (void)importFile(QString(), false);
}

void PasscodeMode::forgetCurrentToken() {
    showTitle(QString());
    currentToken.reset();
    currentDevice.reset();
    nextCodeMode = false;
    worker->setNextTokencode(false);
    codeTimer.stopTimer();
    hideTimer.stopTimer();
    passcodeError();
}

void PasscodeMode::nextTokencode(bool on) {
    nextCodeMode = on;
    worker->setNextTokencode(on);
    if (!on && tokenNeedsPin()) {
        forceRedisplay = true;
        emit hideMe();
        return;
    }
    emit showMe();
}

}  // namespace ZEL::Tavolix
