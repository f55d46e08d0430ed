/*
 * Offers the two ways to a new PIN and writes the accepted one into the context block. The
 * constructor enables the choices pinChoice allows and clicks the button itself where only one is
 * left, so the slots that serve the user also set up the typing fields. OK then goes by the
 * checked button: takeSystemPin shows the server's PIN and copies it, takeOwnPin compares and
 * judges the typed one. A refused own PIN empties the fields and keeps the dialog open.
 */
#include "dialogs/NewPIN.h"

#include "ui_NewPIN.h"
#include "ui_SystemPin.h"

#include "dialogs/ContextText.h"
#include "dialogs/DialogParts.h"
#include "engine/policy/PinRules.h"

#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace ZEL::Tavolix {

namespace {

constexpr const char* kFormName = "newPINDialog";

QString formText(const char* text) { return QCoreApplication::translate(kFormName, text); }

}  // namespace

// The context must not be null, as the initialisers read it. m_lettersAllowed uses m_alphanumeric,
// so the header must go on declaring m_alphanumeric first.
NewPIN::NewPIN(TvuiContext* context, QWidget* parent)
    : QDialog(parent),
      m_context(context),
      m_alphanumeric(context->pinAlphanumeric != 0),
      m_lettersAllowed(m_alphanumeric && context->tokenWithoutPin == 0),
      m_form(std::make_unique<Ui::newPINDialog>()) {
    m_form->setupUi(this);
    if (m_lettersAllowed)
        m_form->pinConstrait->setText(
            formText("Your Zel Tavolix PIN must contain between 4 to 8 alphanumeric characters."));
    m_form->pinConstrait->setAccessibleName(m_form->pinConstrait->text());
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowContextHelpButtonHint);
    setResult(Rejected);

    switch (m_context->pinChoice) {
    case kPinChoiceSystemOnly:
        // An uncheckable button reports isChecked() as false, so OK cannot take the typed path
        // here. The other button is enabled before its click(), because click() does nothing on a
        // disabled button.
        m_form->userPIN->setCheckable(false);
        m_form->userPIN->setEnabled(false);
        m_form->systemPIN->setEnabled(true);
        m_form->systemPIN->click();
        break;
    case kPinChoiceEither:
        m_form->userPIN->setEnabled(true);
        m_form->systemPIN->setEnabled(true);
        break;
    case kPinChoiceUserOnly:
        m_form->systemPIN->setCheckable(false);
        m_form->systemPIN->setEnabled(false);
        m_form->userPIN->setEnabled(true);
        m_form->userPIN->click();
        break;
    default:
        break;
    }
    // Where the user may type a PIN, the field has the keyboard, not the first button; Enter
    // is OK.
    if (m_form->pinEdit->isEnabled()) m_form->pinEdit->setFocus(Qt::OtherFocusReason);
    m_form->okButton->setDefault(true);
}

NewPIN::~NewPIN() {
    // An accepted PIN is still in both fields when the dialog goes, since the OK path empties them
    // only after a refusal.
    m_form->pinEdit->clear();
    m_form->confirmPinEdit->clear();
}

void NewPIN::setOwnPinEnabled(bool enabled) {
    for (QWidget* widget : std::initializer_list<QWidget*>{m_form->pinEdit, m_form->confirmPinEdit, m_form->pinLabel,
                                                           m_form->confirmPinLabel, m_form->pinConstrait})
        widget->setEnabled(enabled);
}

void NewPIN::on_systemPIN_clicked(bool on) {
    if (!on) return;
    // setChecked() emits toggled but not clicked, so clearing the other button does not run its
    // slot.
    m_form->userPIN->setChecked(false);
    setOwnPinEnabled(false);
}

void NewPIN::on_userPIN_clicked(bool on) {
    if (!on) return;
    m_form->systemPIN->setChecked(false);
    setOwnPinEnabled(true);
}

void NewPIN::takeSystemPin() {
    {
        Platform::SecretQString systemPin = readContextSecret(m_context->systemPin);
        SystemPin shown(systemPin, this);
        static_cast<void>(shown.exec());
    }
    // However the PIN's window was closed, the server's PIN is the new one.
    writeContextText(m_context->pin, contextText(m_context->systemPin));
}

bool NewPIN::takeOwnPin() {
    const Platform::SecretQString pin(m_form->pinEdit->text());
    const Platform::SecretQString confirmed(m_form->confirmPinEdit->text());
    // The match is judged before the rules: "123" against "1234" gets the mismatch message, not
    // the one about length.
    if (pin.text() != confirmed.text()) {
        showCriticalMessage(this, formText("The PINs entered do not match."));
        return false;
    }
    // A PIN of the wrong length is refused without asking isValidPinText; both failures share one
    // message.
    const bool lengthOk = pin.size() >= kShortestPin && pin.size() <= kLongestPin;
    if (!lengthOk || !isValidPinText(pin, m_lettersAllowed)) {
        showCriticalMessage(this, m_lettersAllowed ? formText("PIN must contain 4 to 8 alphanumeric characters.")
                                                   : formText("PIN must contain 4 to 8 digits."));
        return false;
    }
    // Written only after both checks, so a refusal leaves the block's pin as it was.
    writeContextQText(m_context->pin, pin);
    return true;
}

void NewPIN::on_okButton_clicked() {
    if (m_form->systemPIN->isChecked()) {
        takeSystemPin();
        done(Accepted);
        return;
    }
    if (!m_form->userPIN->isChecked()) {
        showCriticalMessage(this, formText("Select a PIN generation radio button."));
        return;
    }
    if (!takeOwnPin()) {
        m_form->pinEdit->clear();
        m_form->confirmPinEdit->clear();
        return;
    }
    done(Accepted);
}

void NewPIN::on_cancelButton_clicked() {
    m_form->pinEdit->clear();
    done(Rejected);
}

SystemPin::SystemPin(const QString& pin, QWidget* parent)
    : QDialog(parent), m_form(std::make_unique<Ui::systemPinDialog>()) {
    m_form->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowContextHelpButtonHint);
    // The form's own label text is the lead-in, and the PIN is appended to it.
    Platform::SecretQString shown(m_form->pinLabel->text() + pin);
    m_form->pinLabel->setText(shown);
}

SystemPin::~SystemPin() = default;

}  // namespace ZEL::Tavolix
