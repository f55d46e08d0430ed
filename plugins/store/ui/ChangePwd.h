#pragma once

// "Change Device Password": sets, changes or removes (new and confirm left blank) the
// password that protects the token store, or resets the device (every token deleted).

#include "platform/SecretQtText.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class ChangePwdDialog;
}

namespace ZEL::Store {

inline constexpr int kChangePwdWidth = 570;
inline constexpr int kChangePwdHeight = 600;

class ChangePwd : public QDialog {
    Q_OBJECT
public:
    explicit ChangePwd(bool oldPwdExists, QWidget* parent = nullptr);
    ~ChangePwd() override;

    QString newPassword() const { return m_newPassword.text(); }
    QString oldPassword() const { return m_oldPassword.text(); }
    bool resetRequested() const { return m_resetRequested; }

private slots:
    void on_resetButton_clicked();
    void on_helpLabel_linkActivated(const QString& link);
    void on_cancelButton_clicked();
    void on_okButton_clicked();

private:
    bool m_oldPwdExists;
    bool m_resetRequested = false;
    ZEL::Platform::SecretQString m_newPassword;
    ZEL::Platform::SecretQString m_oldPassword;
    std::unique_ptr<Ui::ChangePwdDialog> m_form;
};

}  // namespace ZEL::Store
