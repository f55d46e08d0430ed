#pragma once

// "Enter Device Password": asks for the password that protects the token store. OK keeps the
// typed password; Cancel leaves it empty.

#include "platform/SecretQtText.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ZEL::Store {

inline constexpr int kDevicePwdWidth = 520;
inline constexpr int kDevicePwdHeight = 240;
inline constexpr int kPasswordMaxLength = 20;
inline constexpr const char* kPasswordPattern = ".{0,24}";

class DevicePwd : public QDialog {
    Q_OBJECT
public:
    explicit DevicePwd(QWidget* parent = nullptr, Qt::WindowFlags extraFlags = {});
    ~DevicePwd() override;

    QString password() const { return m_password.text(); }

private slots:
    void on_cancelButton_clicked();
    void on_okButton_clicked();

private:
    QLabel* m_titleLabel;
    QLabel* m_pwdLabel;
    QLineEdit* m_pwdLine;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
    ZEL::Platform::SecretQString m_password;
};

}  // namespace ZEL::Store
