#include "dialogs/MainDialog.h"

#include "dialogs/ContextText.h"
#include "dialogs/DialogParts.h"
#include "engine/policy/PinRules.h"
#include "engine/policy/Settings.h"
#include "localisation/Localisation.h"
#include "translation/IController.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationFactories.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ZEL::Tavolix {

namespace {

constexpr const char* kFormName = "MainDialog";
constexpr int kUserNameChars = 64;
constexpr int kPasscodeChars = 16;
constexpr int kPinChars = 8;

QString formText(const char* text) { return QCoreApplication::translate(kFormName, text); }

}  // namespace

MainDialog::MainDialog(int modelType, TvuiContext* context, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags),
      m_modelType(modelType),
      m_context(context),
      m_accessor(getTranslationLayerAccessor(modelType)) {
    setupUi();
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    m_userLineEdit->setText(readContextText(m_context->userName));

    connect(m_comboBox, &QComboBox::currentIndexChanged, this, &MainDialog::on_comboBox_changed);
    m_controller = createController(m_modelType);
    if (m_controller) connect(m_controller.get(), &IController::deviceRefreshEvent, this, &MainDialog::refreshTokenList);

    refreshTokenList();

    const bool needsPin = m_selected && m_selected->pinRequired() && m_selected->fobStyle() == 0;
    if (m_selected && !needsPin)
        m_userLineEdit->setFocus(Qt::OtherFocusReason);
    else
        m_pinLineEdit->setFocus(Qt::OtherFocusReason);
    setResult(Rejected);
}

MainDialog::~MainDialog() {
    m_selected.reset();
    m_pinLineEdit->clear();
}

void MainDialog::setupUi() {
    setObjectName(QString::fromLatin1(kFormName));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(470, 290);

    const ButtonRow buttons = makeButtonRow(this, true);
    m_buttonRow = buttons.row;
    m_okButton = buttons.ok;
    m_cancelButton = buttons.cancel;
    m_buttonRow->setGeometry(230, 240, 220, 32);

    m_selectTokenLabel = new QLabel(this);
    m_selectTokenLabel->setObjectName(QStringLiteral("selectTokenLabel"));
    m_selectTokenLabel->setGeometry(20, 30, 150, 24);
    m_comboBox = new QComboBox(this);
    m_comboBox->setObjectName(QStringLiteral("comboBox"));
    m_comboBox->setGeometry(180, 30, 270, 26);
    m_comboBox->setStyleSheet(QStringLiteral("QComboBox { background-color: rgb(212, 229, 217); }\n"
                                             "QComboBox:hover { background-color: rgb(179, 208, 228); }\n"
                                             "QComboBox:pressed { background-color: rgb(212, 229, 217); }"));

    m_userNameLabel = new QLabel(this);
    m_userNameLabel->setObjectName(QStringLiteral("userNameLabel"));
    m_userNameLabel->setGeometry(20, 85, 150, 24);
    m_userLineEdit = new QLineEdit(this);
    m_userLineEdit->setObjectName(QStringLiteral("userLineEdit"));
    m_userLineEdit->setGeometry(180, 85, 270, 26);
    m_userLineEdit->setMaxLength(kUserNameChars);

    m_pinLabel = new QLabel(this);
    m_pinLabel->setObjectName(QStringLiteral("pinLabel"));
    m_pinLabel->setGeometry(20, 140, 150, 24);
    m_pinLineEdit = new QLineEdit(this);
    m_pinLineEdit->setObjectName(QStringLiteral("pinLineEdit"));
    m_pinLineEdit->setGeometry(180, 140, 270, 26);
    m_pinLineEdit->setEchoMode(QLineEdit::Password);
    m_pinLineEdit->setMaxLength(kPasscodeChars);

    m_helpLink = makeHelpLink(this, "helpLink");
    m_helpLink->setGeometry(20, 195, 300, 24);

    setTabOrder(m_comboBox, m_userLineEdit);
    setTabOrder(m_userLineEdit, m_pinLineEdit);
    setTabOrder(m_pinLineEdit, m_okButton);
    setTabOrder(m_okButton, m_cancelButton);
    setTabOrder(m_cancelButton, m_helpLink);

    retranslateUi();

    connect(m_okButton, &QPushButton::clicked, this, &MainDialog::on_okButton_clicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &MainDialog::on_cancelButton_clicked);
    connect(m_helpLink, &QLabel::linkActivated, this, &MainDialog::on_helpLink_linkActivated);
}

void MainDialog::retranslateUi() {
    setWindowTitle(formText("Zel Tavolix"));
    setButtonText(m_okButton, formText("OK"));
    setButtonText(m_cancelButton, formText("Cancel"));
    m_selectTokenLabel->setText(formText("Select Token:"));
    m_userNameLabel->setText(formText("Enter User Name:"));
    m_pinLabel->setText(formText("Enter PIN:"));
    m_helpLink->setText(formText("<a href=\" \">Need help logging on?</a>"));
    m_selectTokenLabel->setAccessibleName(m_selectTokenLabel->text());
    m_userNameLabel->setAccessibleName(m_userNameLabel->text());
    m_comboBox->setAccessibleName(formText("Select Token"));
    m_userLineEdit->setAccessibleName(formText("User Name"));
    m_pinLineEdit->setAccessibleName(formText("PIN or passcode"));
    m_helpLink->setAccessibleName(formText("Need help logging on?"));
}

QString MainDialog::selectedSerial() const { return m_selected ? m_selected->serialNumber() : QString(); }

QString MainDialog::selectedDisplayName() const { return m_selected ? m_selected->displayName() : QString(); }

void MainDialog::refreshTokenList() {
    TransTokenMapPtr tokens;
    try {
        tokens = m_accessor->getTokens();
    } catch (const TranslationLayerException&) {
        return;  // the list keeps what it shows
    }
    if (!tokens) return;
    m_tokens = tokens;
    const QString defaultSerial = readDefaultToken();

    m_comboBox->clear();
    m_comboBox->insertItem(0, formText("Hardware Token"));
    // Each token goes in at the top, so the list reads in descending serial order with the
    // hardware entry last; the default token ends as many places down as tokens came after it.
    int selectIndex = 0;
    int insertedAfterDefault = -1;
    for (auto it = m_tokens->cbegin(); it != m_tokens->cend(); ++it) {
        const TransTokenPtr& token = it.value();
        if (!token) continue;
        m_comboBox->insertItem(0, QIcon(), token->displayName(), token->serialNumber());
        if (insertedAfterDefault >= 0) ++insertedAfterDefault;
        if (token->serialNumber() == defaultSerial) insertedAfterDefault = 0;
    }
    if (insertedAfterDefault >= 0) selectIndex = insertedAfterDefault;
    m_comboBox->setCurrentIndex(selectIndex);
    on_comboBox_changed(selectIndex);
}

void MainDialog::on_comboBox_changed(int /*index*/) {
    const QVariant serial = m_comboBox->currentData(Qt::UserRole);
    if (!serial.isValid()) {
        m_pinLabel->setText(formText("Enter Passcode:"));
        m_pinLineEdit->setMaxLength(kPasscodeChars);
        m_softwareToken = false;
        m_selected.reset();
    } else {
        m_pinLabel->setText(formText("Enter PIN:"));
        m_pinLineEdit->setMaxLength(kPinChars);
        m_softwareToken = true;
        m_selected = m_tokens ? m_tokens->value(serial.toString()) : TransTokenPtr();
    }
    m_pinLabel->setAccessibleName(m_pinLabel->text());
    m_pinLineEdit->setEnabled(!m_selected || m_selected->pinRequired());
}

bool MainDialog::acceptSoftwareEntry() {
    if (!m_selected) {
        showCriticalMessage(this, formText("Choose a token from the token selction box."));
        return false;
    }
    const bool fobStyle = m_selected->fobStyle() != 0;
    const bool pinRequired = m_selected->pinRequired();
    m_context->tokenWithoutPin = fobStyle ? 0 : 1;

    const Platform::SecretQString pin(m_pinLineEdit->text());
    const bool needsPin = pinRequired && !fobStyle;
    const bool acceptable = isValidPin(pin, !pinRequired, fobStyle) && !(needsPin && pin.isEmpty());
    if (!acceptable) {
        if (pin.isEmpty())
            showCriticalMessage(this, formText("Enter PIN."));
        else if (fobStyle && m_context->pinAlphanumeric != 0)
            showCriticalMessage(this, formText("PIN must contain 4 to 8 alphanumeric characters."));
        else
            showCriticalMessage(this, formText("PIN must contain 4 to 8 digits."));
        return false;
    }
    // For a fob-style token "0000" stands for no PIN.
    if (fobStyle && pin.text() == QLatin1String("0000")) m_pinLineEdit->clear();
    m_context->entryKind = kEntrySoftToken;
    m_context->entryKindCopy = kEntrySoftToken;
    writeContextQText(m_context->pin, m_pinLineEdit->text());
    return true;
}

void MainDialog::on_okButton_clicked() {
    if (m_userLineEdit->text().isEmpty()) {
        showCriticalMessage(this, formText("Enter your user name."));
        return;
    }
    if (!m_softwareToken && m_pinLineEdit->text().isEmpty()) {
        showCriticalMessage(this, formText("Enter your passcode."));
        return;
    }
    if (m_softwareToken) {
        if (!acceptSoftwareEntry()) return;
    } else {
        m_context->entryKind = kEntryPasscode;
        m_context->entryKindCopy = kEntryPasscode;
        writeContextQText(m_context->passcode, m_pinLineEdit->text());
        m_selected.reset();
    }
    writeContextQText(m_context->userName, m_userLineEdit->text());
    done(Accepted);
}

void MainDialog::on_cancelButton_clicked() {
    m_selected.reset();
    done(Rejected);
}

void MainDialog::on_helpLink_linkActivated(const QString& /*link*/) {
    showHelpFile(QStringLiteral("browserpluginhelp.htm"));
}

}  // namespace ZEL::Tavolix
