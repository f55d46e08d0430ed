/*
 * Runs the dialog that changes the device password or asks for a reset. OK copies the typed texts
 * into the members once the two new entries agree, and the caller reads them through the getters
 * after the dialog closes. A confirmed reset closes with the same result as Cancel, so the caller
 * must also look at the reset flag.
 */
#include "ui/ChangePwd.h"

#include "ui_ChangePwd.h"

#include "ui/DevicePwd.h"
#include "ui/PluginLocalisation.h"
#include "ui/PluginMessageBox.h"
#include "ui/PluginStyle.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace ZEL::Store {
namespace {

// The context is the form's name, not the class name that tr() would use, so it must match the
// context in the translation files.
QString translated(const char* text) { return QCoreApplication::translate("ChangePwdDialog", text); }

}  // namespace

ChangePwd::ChangePwd(bool oldPwdExists, QWidget* parent)
    : QDialog(parent), m_oldPwdExists(oldPwdExists), m_form(std::make_unique<Ui::ChangePwdDialog>()) {
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    m_form->setupUi(this);

    // Without an existing password there is nothing to enter or reset, so those controls are
    // disabled and typing starts at the new password.
    if (m_oldPwdExists) {
        m_form->oldPwdLine->setFocus();
    } else {
        m_form->oldPwdLabel->setEnabled(false);
        m_form->oldPwdLine->setEnabled(false);
        m_form->resetButton->setEnabled(false);
        m_form->newPwdLine->setFocus();
    }
}

// The line edits still exist here: the form and the child widgets are destroyed only after this
// body has run.
ChangePwd::~ChangePwd() {
    m_newPassword.clear();
    m_oldPassword.clear();
    for (QLineEdit* line : {m_form->oldPwdLine, m_form->newPwdLine, m_form->confirmPwdLine}) line->clear();
}

void ChangePwd::on_okButton_clicked() {
    // On a mismatch the dialog stays open with the stored passwords unchanged. Two empty entries
    // match and are accepted.
    if (m_form->newPwdLine->text() != m_form->confirmPwdLine->text()) {
        showTokenMessageBox(this, translated("You must enter the same password to confirm your change."), kIconCritical,
                            kButtonsOk, QMessageBox::Ok);
        return;
    }
    m_oldPassword.clear();
    m_newPassword.clear();
    if (m_oldPwdExists) m_oldPassword = m_form->oldPwdLine->text();
    m_newPassword = m_form->newPwdLine->text();
    done(QDialog::Accepted);
}

void ChangePwd::on_resetButton_clicked() {
    const bool proceed = showTokenMessageBox(this,
                                             translated("Warning: By proceeding, all tokens on the selected device will be "
                                                "deleted and the device password will be reset."),
                                             kIconNone, kButtonsRetryCancel, QMessageBox::Cancel);
    if (!proceed) return;
    // Set before closing, since the Rejected result alone would look like a cancel.
    m_resetRequested = true;
    done(QDialog::Rejected);
}

void ChangePwd::on_cancelButton_clicked() {
    m_oldPassword.clear();
    m_newPassword.clear();
    reject();
}

void ChangePwd::on_helpLabel_linkActivated(const QString&) { openPluginHelp(QLatin1String(kChangePasswordHelpTopic)); }

}  // namespace ZEL::Store
