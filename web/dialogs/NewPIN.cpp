#include "dialogs/NewPIN.h"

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
constexpr int kPinChars = 8;

QString formText(const char* text) { return QCoreApplication::translate(kFormName, text); }

QLineEdit* makePinField(QWidget* dialog, const char* objectName) {
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QString::fromLatin1(objectName));
    field->setEchoMode(QLineEdit::Password);
    field->setMaxLength(kPinChars);
    return field;
}

}  // namespace

NewPIN::NewPIN(TvuiContext* context, QWidget* parent)
    : QDialog(parent),
      m_context(context),
      m_alphanumeric(context->pinAlphanumeric != 0),
      m_lettersAllowed(m_alphanumeric && context->tokenWithoutPin == 0) {
    setupUi();
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowContextHelpButtonHint);
    setResult(Rejected);

    switch (m_context->pinChoice) {
    case kPinChoiceSystemOnly:
        m_userPIN->setCheckable(false);
        m_userPIN->setEnabled(false);
        m_systemPIN->setEnabled(true);
        m_systemPIN->click();
        break;
    case kPinChoiceEither:
        m_userPIN->setEnabled(true);
        m_systemPIN->setEnabled(true);
        break;
    case kPinChoiceUserOnly:
        m_systemPIN->setCheckable(false);
        m_systemPIN->setEnabled(false);
        m_userPIN->setEnabled(true);
        m_userPIN->click();
        break;
    default:
        break;
    }
    // Where the user may type a PIN, the field has the keyboard, not the first button; Enter
    // is OK.
    if (m_pinEdit->isEnabled()) m_pinEdit->setFocus(Qt::OtherFocusReason);
    m_okButton->setDefault(true);
}

NewPIN::~NewPIN() {
    m_pinEdit->clear();
    m_confirmPinEdit->clear();
}

void NewPIN::setupUi() {
    setObjectName(QString::fromLatin1(kFormName));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(580, 410);
    setFont(formFont());

    const ButtonRow buttons = makeButtonRow(this, true);
    m_buttonRow = buttons.row;
    m_okButton = buttons.ok;
    m_cancelButton = buttons.cancel;
    m_buttonRow->setGeometry(340, 360, 220, 32);

    m_textLabel = new QLabel(this);
    m_textLabel->setObjectName(QStringLiteral("textLabel"));
    m_textLabel->setWordWrap(true);
    m_textLabel->setGeometry(20, 20, 540, 50);

    m_pinGroup = new QGroupBox(this);
    m_pinGroup->setObjectName(QStringLiteral("pinGroup"));
    m_pinGroup->setFont(QFont(QStringLiteral("Verdana")));
    m_pinGroup->setGeometry(20, 80, 540, 100);
    m_systemPIN = new QRadioButton(m_pinGroup);
    m_systemPIN->setObjectName(QStringLiteral("systemPIN"));
    m_systemPIN->setGeometry(20, 30, 500, 26);
    m_userPIN = new QRadioButton(m_pinGroup);
    m_userPIN->setObjectName(QStringLiteral("userPIN"));
    m_userPIN->setGeometry(20, 62, 500, 26);

    m_pinLabel = new QLabel(this);
    m_pinLabel->setObjectName(QStringLiteral("pinLabel"));
    m_pinLabel->setGeometry(40, 200, 150, 24);
    m_pinEdit = makePinField(this, "pinEdit");
    m_pinEdit->setGeometry(200, 200, 220, 26);
    m_confirmPinLabel = new QLabel(this);
    m_confirmPinLabel->setObjectName(QStringLiteral("confirmPinLabel"));
    m_confirmPinLabel->setGeometry(40, 240, 150, 24);
    m_confirmPinEdit = makePinField(this, "confirmPinEdit");
    m_confirmPinEdit->setGeometry(200, 240, 220, 26);

    m_pinConstrait = new QLabel(this);
    m_pinConstrait->setObjectName(QStringLiteral("pinConstrait"));
    m_pinConstrait->setWordWrap(true);
    m_pinConstrait->setGeometry(40, 285, 520, 50);

    retranslateUi();

    connect(m_okButton, &QPushButton::clicked, this, &NewPIN::on_okButton_clicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &NewPIN::on_cancelButton_clicked);
    connect(m_systemPIN, &QRadioButton::clicked, this, &NewPIN::on_systemPIN_clicked);
    connect(m_userPIN, &QRadioButton::clicked, this, &NewPIN::on_userPIN_clicked);
}

void NewPIN::retranslateUi() {
    setWindowTitle(formText("Set New Zel Tavolix PIN"));
    setButtonText(m_okButton, formText("OK"));
    setButtonText(m_cancelButton, formText("Cancel"));
    m_textLabel->setText(
        formText("You do not have a Zel Tavolix PIN, or your security policy requires a PIN change."));
    m_pinGroup->setTitle(formText("Zel Tavolix PIN Creation Method"));
    m_systemPIN->setText(formText("Generate PIN for me"));
    m_userPIN->setText(formText("I will create my own PIN"));
    m_pinLabel->setText(formText("Enter PIN:"));
    m_confirmPinLabel->setText(formText("Confirm PIN:"));
    m_pinConstrait->setText(m_lettersAllowed
                                ? formText("Your Zel Tavolix PIN must contain between 4 to 8 alphanumeric characters.")
                                : formText("Your Zel Tavolix PIN must contain between 4 to 8 digits."));
    for (QLabel* label : {m_textLabel, m_pinLabel, m_confirmPinLabel, m_pinConstrait})
        label->setAccessibleName(label->text());
    m_pinGroup->setAccessibleName(m_pinGroup->title());
    m_systemPIN->setAccessibleName(m_systemPIN->text());
    m_userPIN->setAccessibleName(m_userPIN->text());
    m_pinEdit->setAccessibleName(formText("PIN"));
    m_confirmPinEdit->setAccessibleName(formText("Confirm PIN"));
}

void NewPIN::setOwnPinEnabled(bool enabled) {
    for (QWidget* widget : std::initializer_list<QWidget*>{m_pinEdit, m_confirmPinEdit, m_pinLabel, m_confirmPinLabel,
                                                           m_pinConstrait})
        widget->setEnabled(enabled);
}

void NewPIN::on_systemPIN_clicked(bool on) {
    if (!on) return;
    m_userPIN->setChecked(false);
    setOwnPinEnabled(false);
}

void NewPIN::on_userPIN_clicked(bool on) {
    if (!on) return;
    m_systemPIN->setChecked(false);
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
    const Platform::SecretQString pin(m_pinEdit->text());
    const Platform::SecretQString confirmed(m_confirmPinEdit->text());
    if (pin.text() != confirmed.text()) {
        showCriticalMessage(this, formText("The PINs entered do not match."));
        return false;
    }
    const bool lengthOk = pin.size() >= kShortestPin && pin.size() <= kLongestPin;
    if (!lengthOk || !isValidPinText(pin, m_lettersAllowed)) {
        showCriticalMessage(this, m_lettersAllowed ? formText("PIN must contain 4 to 8 alphanumeric characters.")
                                                   : formText("PIN must contain 4 to 8 digits."));
        return false;
    }
    writeContextQText(m_context->pin, pin);
    return true;
}

void NewPIN::on_okButton_clicked() {
    if (m_systemPIN->isChecked()) {
        takeSystemPin();
        done(Accepted);
        return;
    }
    if (!m_userPIN->isChecked()) {
        showCriticalMessage(this, formText("Select a PIN generation radio button."));
        return;
    }
    if (!takeOwnPin()) {
        m_pinEdit->clear();
        m_confirmPinEdit->clear();
        return;
    }
    done(Accepted);
}

void NewPIN::on_cancelButton_clicked() {
    m_pinEdit->clear();
    done(Rejected);
}

namespace {

constexpr const char* kSystemPinFormName = "systemPinDialog";

QString systemPinText(const char* text) { return QCoreApplication::translate(kSystemPinFormName, text); }

}  // namespace

SystemPin::SystemPin(const QString& pin, QWidget* parent) : QDialog(parent) {
    setupUi();
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowContextHelpButtonHint);
    Platform::SecretQString shown(m_pinLabel->text() + pin);
    m_pinLabel->setText(shown);
}

void SystemPin::setupUi() {
    setObjectName(QString::fromLatin1(kSystemPinFormName));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(500, 240);

    const ButtonRow buttons = makeButtonRow(this, false);
    m_buttonRow = buttons.row;
    m_okButton = buttons.ok;
    m_buttonRow->setGeometry(260, 190, 220, 32);

    m_pinLabel = new QLabel(this);
    m_pinLabel->setObjectName(QStringLiteral("pinLabel"));
    m_pinLabel->setFont(formFont());
    m_pinLabel->setGeometry(20, 40, 460, 30);
    m_infoLabel = new QLabel(this);
    m_infoLabel->setObjectName(QStringLiteral("infoLabel"));
    m_infoLabel->setFont(formFont());
    m_infoLabel->setGeometry(20, 100, 460, 30);

    retranslateUi();
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
}

void SystemPin::retranslateUi() {
    setWindowTitle(systemPinText("New Zel Tavolix PIN"));
    setButtonText(m_okButton, systemPinText("OK"));
    m_pinLabel->setText(systemPinText("Your New PIN: "));
    m_pinLabel->setAccessibleName(systemPinText("Your New PIN"));
    m_infoLabel->setText(systemPinText("Please memorize your PIN and click Ok."));
    m_infoLabel->setAccessibleName(m_infoLabel->text());
}

}  // namespace ZEL::Tavolix
