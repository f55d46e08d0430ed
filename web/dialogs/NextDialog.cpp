#include "dialogs/NextDialog.h"

#include "dialogs/ContextText.h"
#include "dialogs/DialogParts.h"
#include "localisation/Localisation.h"
#include "translation/TranslationFactories.h"

#include <QCoreApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ZEL::Tavolix {

namespace {

constexpr const char* kFormName = "nextTokenDialog";
constexpr int kTokencodeChars = 8;

QString formText(const char* text) { return QCoreApplication::translate(kFormName, text); }

}  // namespace

NextDialog::NextDialog(int modelType, TvuiContext* context, QWidget* parent)
    : QDialog(parent), m_context(context), m_modelType(modelType), m_accessor(getTranslationLayerAccessor(modelType)) {
    setupUi();
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowContextHelpButtonHint);
    // The user types the code at once: the field has the keyboard, not the first button, and
    // Enter in it is OK.
    m_tokencodeEdit->setFocus(Qt::OtherFocusReason);
    m_okButton->setDefault(true);
    setResult(Rejected);
}

NextDialog::~NextDialog() { m_tokencodeEdit->clear(); }

void NextDialog::setupUi() {
    setObjectName(QString::fromLatin1(kFormName));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(500, 290);

    const ButtonRow buttons = makeButtonRow(this, true);
    m_buttonRow = buttons.row;
    m_okButton = buttons.ok;
    m_cancelButton = buttons.cancel;
    m_buttonRow->setGeometry(260, 240, 220, 32);

    m_textLabel = new QLabel(this);
    m_textLabel->setObjectName(QStringLiteral("textLabel"));
    m_textLabel->setFont(formFont());
    m_textLabel->setWordWrap(true);
    m_textLabel->setGeometry(20, 20, 460, 60);

    auto* fieldRow = new QWidget(this);
    fieldRow->setObjectName(QStringLiteral("horizontalLayoutWidget"));
    fieldRow->setGeometry(20, 100, 460, 34);
    auto* horizontalLayout = new QHBoxLayout(fieldRow);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    auto* hboxLayout1 = new QHBoxLayout();
    hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
    horizontalLayout->addLayout(hboxLayout1);
    m_tokenLabel = new QLabel(fieldRow);
    m_tokenLabel->setObjectName(QStringLiteral("tokenLabel"));
    m_tokenLabel->setFont(formFont());
    hboxLayout1->addWidget(m_tokenLabel);
    m_tokencodeEdit = new QLineEdit(fieldRow);
    m_tokencodeEdit->setObjectName(QStringLiteral("tokencodeEdit"));
    m_tokencodeEdit->setEchoMode(QLineEdit::Password);
    m_tokencodeEdit->setMaxLength(kTokencodeChars);
    hboxLayout1->addWidget(m_tokencodeEdit);

    m_helpLabel = makeHelpLink(this, "helpLabel");
    m_helpLabel->setGeometry(20, 160, 460, 24);

    retranslateUi();

    connect(m_okButton, &QPushButton::clicked, this, &NextDialog::on_okButton_clicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &NextDialog::on_cancelButton_clicked);
    connect(m_helpLabel, &QLabel::linkActivated, this, &NextDialog::on_helpLabel_linkActivated);
}

void NextDialog::retranslateUi() {
    setWindowTitle(formText("Enter Next Tokencode"));
    setButtonText(m_okButton, formText("OK"));
    setButtonText(m_cancelButton, formText("Cancel"));
    m_textLabel->setText(formText("Wait for the code on your token to change and enter it below."));
    m_textLabel->setAccessibleName(m_textLabel->text());
    m_tokenLabel->setText(formText("Enter Next Tokencode:"));
    m_tokenLabel->setAccessibleName(m_tokenLabel->text());
    m_tokencodeEdit->setAccessibleName(formText("Next tokencode"));
    m_helpLabel->setText(formText("<a href=\" \">Need help with next tokencode?</a>"));
    m_helpLabel->setAccessibleName(formText("Need help with next token code"));
}

void NextDialog::on_okButton_clicked() {
    // After a software token the code is computed, not typed: the field is not looked at.
    if (m_context->entryKind != kEntrySoftToken) {
        if (m_tokencodeEdit->text().isEmpty()) {
            showCriticalMessage(this, formText("Enter the next tokencode displayed on your token."));
            return;
        }
        writeContextQText(m_context->nextPasscode, m_tokencodeEdit->text());
    }
    done(Accepted);
    m_tokencodeEdit->clear();
}

void NextDialog::on_cancelButton_clicked() {
    m_tokencodeEdit->clear();
    done(Rejected);
}

void NextDialog::on_helpLabel_linkActivated(const QString& /*link*/) { showHelpFile(QStringLiteral("next_code.htm")); }

}  // namespace ZEL::Tavolix
