/*
 * Builds the password prompt in code, without a form file, and keeps the typed text until the
 * dialog is destroyed. The buttons reach their slots through object names, so the names given in
 * the constructor and the slot names must change together. The caller runs the dialog and then
 * reads the password; an empty one can come from OK as well as Cancel, and only the dialog result
 * tells them apart.
 */
#include "ui/DevicePwd.h"

#include "ui/PluginStyle.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace ZEL::Store {
namespace {

// Looks texts up under the context DevicePwdDialog, which differs from the class name and must
// match the translation files.
QString translated(const char* text) { return QCoreApplication::translate("DevicePwdDialog", text); }

QFont labelFont() {
    QFont font(QLatin1String(kLabelFontFamily), kLabelPointSize);
    font.setBold(true);
    return font;
}

}  // namespace

DevicePwd::DevicePwd(QWidget* parent, Qt::WindowFlags extraFlags)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint |
                          extraFlags) {
    setObjectName(QStringLiteral("DevicePwdDialog"));
    setFixedSize(kDevicePwdWidth, kDevicePwdHeight);
    setWindowIcon(QIcon(QLatin1String(kLogoIcon)));
    setWindowTitle(translated("Enter Device Password"));
    setAccessibleName(windowTitle());

    m_titleLabel = new QLabel(translated("The token database on your hard drive is protected by a password."), this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setAccessibleName(m_titleLabel->text());

    m_pwdLabel = new QLabel(translated("Enter Password:"), this);
    m_pwdLabel->setObjectName(QStringLiteral("pwdLabel"));
    m_pwdLabel->setFont(labelFont());
    m_pwdLabel->setStyleSheet(QLatin1String(kBoldLabelStyle));
    m_pwdLabel->setAccessibleName(m_pwdLabel->text());

    m_pwdLine = new QLineEdit(this);
    m_pwdLine->setObjectName(QStringLiteral("pwdLine"));
    m_pwdLine->setEchoMode(QLineEdit::Password);
    m_pwdLine->setMaxLength(kPasswordMaxLength);
    // The line edit is the validator's parent and so deletes it.
    m_pwdLine->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QLatin1String(kPasswordPattern)), m_pwdLine));
    m_pwdLine->setAccessibleName(m_pwdLabel->text());
    m_pwdLabel->setBuddy(m_pwdLine);

    m_okButton = new QPushButton(translated("OK"), this);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setAccessibleName(translated("OK button"));
    // Makes Enter in the password line press OK.
    m_okButton->setDefault(true);
    m_okButton->setStyleSheet(QLatin1String(kButtonStyle));

    m_cancelButton = new QPushButton(translated("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setAccessibleName(translated("Cancel button"));

    auto* entry = new QHBoxLayout;
    entry->addWidget(m_pwdLabel);
    entry->addWidget(m_pwdLine, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    // Passing the dialog makes this its top layout; the two rows are adopted through addLayout.
    // The equal stretches above and below the entry row share the spare height.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_titleLabel);
    layout->addStretch(1);
    layout->addLayout(entry);
    layout->addStretch(1);
    layout->addLayout(buttons);

    // Connects on_okButton_clicked and on_cancelButton_clicked by finding children named okButton
    // and cancelButton. It must come after the buttons have been made and named, or the clicks
    // would do nothing.
    QMetaObject::connectSlotsByName(this);
    m_pwdLine->setFocus();
}

// Empties the stored copy and the line edit, which as a child widget lives until the base class
// destructor runs.
DevicePwd::~DevicePwd() {
    m_password.clear();
    m_pwdLine->clear();
}

void DevicePwd::on_okButton_clicked() {
    m_password.clear();
    // Stored before accept() so that the password is ready when the dialog reports its result.
    m_password = m_pwdLine->text();
    accept();
}

void DevicePwd::on_cancelButton_clicked() {
    m_password.clear();
    reject();
}

}  // namespace ZEL::Store
