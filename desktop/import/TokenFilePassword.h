#pragma once

// The Enter File Password dialog of a token import: asks once for the password of a protected
// token file. The typed password is kept in a wiping holder until the dialog goes.

#include "platform/SecretQtText.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TokenFilePwdDialog;
}

namespace ZEL::Tavolix {

class TokenFilePassword : public QDialog {
    Q_OBJECT
public:
    // `filePath` names the file in the title (its file name only); `flags` adds the caller's
    // window flags (none, or stay-on-top).
    TokenFilePassword(const QString& filePath, QWidget* parent, Qt::WindowFlags flags);
    ~TokenFilePassword() override;
    TokenFilePassword(const TokenFilePassword&) = delete;
    TokenFilePassword& operator=(const TokenFilePassword&) = delete;

    // The password kept by OK; empty before OK and after Cancel.
    [[nodiscard]] QString getPassword() const { return m_password.text(); }

private slots:
    void on_okButton_clicked();
    void on_cancelButton_clicked();

private:
    std::unique_ptr<Ui::TokenFilePwdDialog> m_ui;
    Platform::SecretQString m_password;
};

}  // namespace ZEL::Tavolix
