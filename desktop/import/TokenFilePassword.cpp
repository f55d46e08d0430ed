#include "import/TokenFilePassword.h"

#include "dialogs/DialogFrame.h"
#include "ui_TokenFilePassword.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace ZEL::Tavolix {

namespace {
// A file password is at most 24 characters; the 25th is refused as it is typed.
const char* const kPasswordPattern = ".{0,24}";
}  // namespace

TokenFilePassword::TokenFilePassword(const QString& filePath, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_ui(std::make_unique<Ui::TokenFilePwdDialog>()) {
    m_ui->setupUi(this);
    frameDesktopDialog(this);
    m_ui->pwdLine->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(kPasswordPattern)), m_ui->pwdLine));
    const QString title = m_ui->titleLabel->text().arg(QFileInfo(filePath).fileName());
    m_ui->titleLabel->setTextFormat(Qt::PlainText);  // a file name is the user's, never markup
    m_ui->titleLabel->setText(title);
    m_ui->titleLabel->setAccessibleName(title);
    m_ui->pwdLine->setFocus();
}

TokenFilePassword::~TokenFilePassword() {
    // Take the line's text from it, so that this copy is the last holder of its characters and
    // the wipe reaches them.
    Platform::SecretQString typed(m_ui->pwdLine->text());
    m_ui->pwdLine->clear();
    typed.clear();
}

void TokenFilePassword::on_okButton_clicked() { m_password = m_ui->pwdLine->text(); }

void TokenFilePassword::on_cancelButton_clicked() { m_password.clear(); }

}  // namespace ZEL::Tavolix
