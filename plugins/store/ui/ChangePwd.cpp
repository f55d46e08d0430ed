#include "ui/ChangePwd.h"

#include "ui/DevicePwd.h"
#include "ui/PluginLocalisation.h"
#include "ui/PluginMessageBox.h"
#include "ui/PluginStyle.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace ZEL::Store {
namespace {

QString translated(const char* text) { return QCoreApplication::translate("ChangePwdDialog", text); }

}  // namespace

QLineEdit* ChangePwd::passwordLine(const char* name) {
    auto* line = new QLineEdit(this);
    line->setObjectName(QLatin1String(name));
    line->setEchoMode(QLineEdit::Password);
    line->setMaxLength(kPasswordMaxLength);
    return line;
}

QLabel* ChangePwd::boldLabel(const char* name, const QString& text) {
    auto* label = new QLabel(text, this);
    label->setObjectName(QLatin1String(name));
    QFont font(QLatin1String(kLabelFontFamily), kLabelPointSize);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QLatin1String(kBoldLabelStyle));
    label->setAccessibleName(text);
    return label;
}

ChangePwd::ChangePwd(bool oldPwdExists, QWidget* parent) : QDialog(parent), m_oldPwdExists(oldPwdExists) {
    setObjectName(QStringLiteral("ChangePwdDialog"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(kChangePwdWidth, kChangePwdHeight);
    setWindowIcon(QIcon(QLatin1String(kLogoIcon)));
    setWindowTitle(translated("Change Device Password"));
    setAccessibleName(windowTitle());

    m_titleLabel = new QLabel(translated("Set a password to protect tokens stored on your hard drive. To remove an existing "
                                 "password, leave the new and confirm password fields blank."),
                              this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setAccessibleName(translated("Set a password to protect tokens stored on your hard drive. To remove an "
                                       "existing password, leave the new password and confirm password fields blank."));

    m_oldPwdLabel = boldLabel("oldPwdLabel", translated("Current Password:"));
    m_newPwdLabel = boldLabel("newPwdLabel", translated("New Password:"));
    m_confirmPwdLabel = boldLabel("confirmPwdLabel", translated("Confirm Password:"));
    m_oldPwdLine = passwordLine("oldPwdLine");
    m_newPwdLine = passwordLine("newPwdLine");
    m_confirmPwdLine = passwordLine("confirmPwdLine");
    m_oldPwdLine->setAccessibleName(m_oldPwdLabel->text());
    m_newPwdLine->setAccessibleName(m_newPwdLabel->text());
    m_confirmPwdLine->setAccessibleName(m_confirmPwdLabel->text());

    const QString helpText = translated("Need help setting device password?");
    m_helpLabel = new QLabel(QStringLiteral("<a href=\" \">%1</a>").arg(helpText.toHtmlEscaped()), this);
    m_helpLabel->setObjectName(QStringLiteral("helpLabel"));
    m_helpLabel->setTextFormat(Qt::RichText);
    m_helpLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    m_helpLabel->setAccessibleName(helpText);

    m_forgotPwdLabel = new QLabel(translated("Forgot your password?"), this);
    m_forgotPwdLabel->setObjectName(QStringLiteral("forgotPwdLabel"));
    m_forgotPwdLabel->setAccessibleName(m_forgotPwdLabel->text());

    m_resetButton = new QPushButton(translated("Reset Device"), this);
    m_resetButton->setObjectName(QStringLiteral("resetButton"));
    m_resetButton->setAccessibleName(translated("Reset device button"));
    m_resetButton->setAutoDefault(false);

    m_okButton = new QPushButton(translated("OK"), this);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setAccessibleName(translated("OK button"));
    m_okButton->setDefault(true);
    m_okButton->setStyleSheet(QLatin1String(kButtonStyle));

    m_cancelButton = new QPushButton(translated("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setAccessibleName(translated("Cancel button"));
    m_cancelButton->setAutoDefault(false);

    auto* form = new QFormLayout;
    form->addRow(m_oldPwdLabel, m_oldPwdLine);
    form->addRow(m_newPwdLabel, m_newPwdLine);
    form->addRow(m_confirmPwdLabel, m_confirmPwdLine);
    auto* forgot = new QHBoxLayout;
    forgot->addWidget(m_forgotPwdLabel);
    forgot->addWidget(m_resetButton);
    forgot->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_titleLabel);
    layout->addSpacing(20);
    layout->addLayout(form);
    layout->addSpacing(10);
    layout->addWidget(m_helpLabel);
    layout->addStretch(1);
    layout->addLayout(forgot);
    layout->addStretch(1);
    layout->addLayout(buttons);

    QMetaObject::connectSlotsByName(this);

    if (m_oldPwdExists) {
        m_oldPwdLine->setFocus();
    } else {
        m_oldPwdLabel->setEnabled(false);
        m_oldPwdLine->setEnabled(false);
        m_resetButton->setEnabled(false);
        m_newPwdLine->setFocus();
    }
}

ChangePwd::~ChangePwd() {
    m_newPassword.clear();
    m_oldPassword.clear();
    for (QLineEdit* line : {m_oldPwdLine, m_newPwdLine, m_confirmPwdLine}) line->clear();
}

void ChangePwd::on_okButton_clicked() {
    if (m_newPwdLine->text() != m_confirmPwdLine->text()) {
        showTokenMessageBox(this, translated("You must enter the same password to confirm your change."), kIconCritical,
                            kButtonsOk, QMessageBox::Ok);
        return;
    }
    m_oldPassword.clear();
    m_newPassword.clear();
    if (m_oldPwdExists) m_oldPassword = m_oldPwdLine->text();
    m_newPassword = m_newPwdLine->text();
    done(QDialog::Accepted);
}

void ChangePwd::on_resetButton_clicked() {
    const bool proceed = showTokenMessageBox(this,
                                             translated("Warning: By proceeding, all tokens on the selected device will be "
                                                "deleted and the device password will be reset."),
                                             kIconNone, kButtonsRetryCancel, QMessageBox::Cancel);
    if (!proceed) return;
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
