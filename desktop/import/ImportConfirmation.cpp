/*
 * Tells the user which token went to which device and can end in a request to rename it. Closing
 * through the rename button both accepts the dialog and sets a flag, which the caller reads
 * afterwards.
 */
#include "import/ImportConfirmation.h"

#include "engine/policy/Settings.h"
#include "dialogs/DialogFrame.h"
#include "ui_ImportConfirmation.h"

namespace ZEL::Tavolix {

ImportConfirmation::ImportConfirmation(const QString& tokenName, const QString& deviceName, QWidget* parent,
                                       Qt::WindowFlags flags)
    : QDialog(parent, flags), m_ui(std::make_unique<Ui::importconfirmationDialog>()) {
    m_ui->setupUi(this);
    frameDesktopDialog(this);
    // One pass over the form's text, so that a '%2' inside the token's name stays as typed.
    const QString text = m_ui->importConfirmLabel->text().arg(tokenName, deviceName);
    m_ui->importConfirmLabel->setTextFormat(Qt::PlainText);
    m_ui->importConfirmLabel->setText(text);
    m_ui->importConfirmLabel->setAccessibleName(text);
    // With renaming disabled by policy, both the prompt and its button go, so the flag stays
    // false.
    if (policyDisableChangeTokenName()) {
        m_ui->changeNameLabel->hide();
        m_ui->changeNameButton->hide();
    }
}

ImportConfirmation::~ImportConfirmation() = default;

void ImportConfirmation::on_changeNameButton_clicked() {
    // Set before accept(), which ends the dialog.
    m_changeName = true;
    accept();
}

}  // namespace ZEL::Tavolix
