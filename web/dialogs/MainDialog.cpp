/*
 * Collects a user name and either a software token with its PIN or a typed passcode, and writes
 * them into the caller's context block. The token list comes from the accessor and is rebuilt at
 * construction and on each device refresh event; choosing a row sets m_selected and
 * m_softwareToken, which decide the labels, length limits and checks. OK validates first and
 * closes the dialog only after the block is filled, while a failed check shows a message and
 * leaves it open. The block is used through a plain pointer, so it must outlive the dialog.
 */
#include "dialogs/MainDialog.h"

#include "ui_MainDialog.h"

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
// The same line edit takes a passcode or a PIN; on_comboBox_changed switches between these two
// limits.
constexpr int kPasscodeChars = 16;
constexpr int kPinChars = 8;

QString formText(const char* text) { return QCoreApplication::translate(kFormName, text); }

}  // namespace

MainDialog::MainDialog(int modelType, TvuiContext* context, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags),
      m_modelType(modelType),
      m_context(context),
      m_accessor(getTranslationLayerAccessor(modelType)),
      m_form(std::make_unique<Ui::MainDialog>()) {
    m_form->setupUi(this);
    // The form does not connect slots by name: one slot here is named for no signal of its
    // widgets, which connecting by name would warn about each time the dialog is made.
    connect(m_form->okButton, &QPushButton::clicked, this, &MainDialog::on_okButton_clicked);
    connect(m_form->cancelButton, &QPushButton::clicked, this, &MainDialog::on_cancelButton_clicked);
    connect(m_form->helpLink, &QLabel::linkActivated, this, &MainDialog::on_helpLink_linkActivated);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    m_form->userLineEdit->setText(readContextText(m_context->userName));

    // Connected before the first refresh, so changes of row during the filling already reach the
    // slot.
    connect(m_form->comboBox, &QComboBox::currentIndexChanged, this, &MainDialog::on_comboBox_changed);
    m_controller = createController(m_modelType);
    if (m_controller) connect(m_controller.get(), &IController::deviceRefreshEvent, this, &MainDialog::refreshTokenList);

    refreshTokenList();

    // The refresh above has set m_selected. The cursor goes to the user name only when a chosen
    // token needs no typed PIN; with the hardware entry it goes to the passcode field.
    const bool needsPin = m_selected && m_selected->pinRequired() && m_selected->fobStyle() == 0;
    if (m_selected && !needsPin) m_form->userLineEdit->setFocus(Qt::OtherFocusReason);
    else m_form->pinLineEdit->setFocus(Qt::OtherFocusReason);
    setResult(Rejected);
}

// Defined here, where the generated form class is complete, as the unique_ptr to it requires.
MainDialog::~MainDialog() {
    m_selected.reset();
    m_form->pinLineEdit->clear();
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
    // The new map is stored before the box is cleared, because the slot that runs during the
    // refill looks serials up in it.
    m_tokens = tokens;
    const QString defaultSerial = readDefaultToken();

    m_form->comboBox->clear();
    m_form->comboBox->insertItem(0, formText("Hardware Token"));
    // Each token goes in at the top, so the list reads in descending serial order with the
    // hardware entry last; the default token ends as many places down as tokens came after it.
    int selectIndex = 0;
    // -1 means the default token has not been met. With serials A, B, C and default B, it becomes
    // 0 at B and 1 at C; the list reads C, B, A, Hardware Token, and row 1 is B. Without a match,
    // row 0 is chosen: the last token inserted, or the hardware entry if there are none.
    int insertedAfterDefault = -1;
    for (auto it = m_tokens->cbegin(); it != m_tokens->cend(); ++it) {
        const TransTokenPtr& token = it.value();
        // Skipped before the counter moves, so the counter matches the rows really inserted.
        if (!token) continue;
        m_form->comboBox->insertItem(0, QIcon(), token->displayName(), token->serialNumber());
        if (insertedAfterDefault >= 0) ++insertedAfterDefault;
        if (token->serialNumber() == defaultSerial) insertedAfterDefault = 0;
    }
    if (insertedAfterDefault >= 0) selectIndex = insertedAfterDefault;
    m_form->comboBox->setCurrentIndex(selectIndex);
    // Called directly because setCurrentIndex sends no signal when the row is already current, and
    // the labels and m_selected must still match the new list.
    on_comboBox_changed(selectIndex);
}

void MainDialog::on_comboBox_changed(int /*index*/) {
    const QVariant serial = m_form->comboBox->currentData(Qt::UserRole);
    // Only token rows carry a serial as data, so an invalid value means the hardware entry, or no
    // row while the box is being cleared.
    if (!serial.isValid()) {
        m_form->pinLabel->setText(formText("Enter Passcode:"));
        m_form->pinLineEdit->setMaxLength(kPasscodeChars);
        m_softwareToken = false;
        m_selected.reset();
    } else {
        m_form->pinLabel->setText(formText("Enter PIN:"));
        // Lowering the limit also cuts text already typed: a 16-character passcode keeps its first
        // 8 characters.
        m_form->pinLineEdit->setMaxLength(kPinChars);
        m_softwareToken = true;
        // A serial missing from the map gives a null token, which acceptSoftwareEntry refuses.
        m_selected = m_tokens ? m_tokens->value(serial.toString()) : TransTokenPtr();
    }
    m_form->pinLabel->setAccessibleName(m_form->pinLabel->text());
    // The field is locked only for a chosen token that requires no PIN; the hardware entry always
    // needs it for the passcode.
    m_form->pinLineEdit->setEnabled(!m_selected || m_selected->pinRequired());
}

bool MainDialog::acceptSoftwareEntry() {
    if (!m_selected) {
        showCriticalMessage(this, formText("Choose a token from the token selction box."));
        return false;
    }
    const bool fobStyle = m_selected->fobStyle() != 0;
    const bool pinRequired = m_selected->pinRequired();
    // Set before the PIN check, so it changes even when the PIN is then refused.
    m_context->tokenWithoutPin = fobStyle ? 0 : 1;

    const Platform::SecretQString pin(m_form->pinLineEdit->text());
    const bool needsPin = pinRequired && !fobStyle;
    // An empty PIN is refused here for a token that needs one and is not fob-style; in the other
    // cases isValidPin alone decides.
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
    if (fobStyle && pin.text() == QLatin1String("0000")) m_form->pinLineEdit->clear();
    m_context->entryKind = kEntrySoftToken;
    m_context->entryKindCopy = kEntrySoftToken;
    // Read from the field again, not from pin, because the step above may have emptied it: a
    // fob-style "0000" is stored as an empty PIN.
    writeContextQText(m_context->pin, m_form->pinLineEdit->text());
    return true;
}

void MainDialog::on_okButton_clicked() {
    if (m_form->userLineEdit->text().isEmpty()) {
        showCriticalMessage(this, formText("Enter your user name."));
        return;
    }
    if (!m_softwareToken && m_form->pinLineEdit->text().isEmpty()) {
        showCriticalMessage(this, formText("Enter your passcode."));
        return;
    }
    if (m_softwareToken) {
        // On refusal the dialog stays open and the user name is not written.
        if (!acceptSoftwareEntry()) return;
    } else {
        m_context->entryKind = kEntryPasscode;
        m_context->entryKindCopy = kEntryPasscode;
        writeContextQText(m_context->passcode, m_form->pinLineEdit->text());
        // No token may stay selected after a passcode entry, so selectedSerial() and
        // selectedDisplayName() return empty strings.
        m_selected.reset();
    }
    writeContextQText(m_context->userName, m_form->userLineEdit->text());
    // Closing comes last, so the block is complete when the modal call returns.
    done(Accepted);
}

void MainDialog::on_cancelButton_clicked() {
    // After a cancel the caller reads an empty serial and display name.
    m_selected.reset();
    done(Rejected);
}

void MainDialog::on_helpLink_linkActivated(const QString& /*link*/) {
    showHelpFile(QStringLiteral("browserpluginhelp.htm"));
}

}  // namespace ZEL::Tavolix
