#pragma once

// The new-PIN dialog: when a server asks for a new PIN, the user takes the PIN the server
// generated (shown once in SystemPin) or types and confirms an own PIN. The chosen PIN goes
// into the context block's pin; nothing in the block changes before a PIN is accepted. Run
// modally: result 1 when a PIN was chosen and written, else 0.

#include "context/TvuiContext.h"

#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace ZEL::Tavolix {

class NewPIN : public QDialog {
    Q_OBJECT
public:
    explicit NewPIN(TvuiContext* context, QWidget* parent = nullptr);
    ~NewPIN() override;

private slots:
    void on_cancelButton_clicked();
    void on_okButton_clicked();
    void on_userPIN_clicked(bool on);
    void on_systemPIN_clicked(bool on);

private:
    void setupUi();
    void retranslateUi();
    void setOwnPinEnabled(bool enabled);
    void takeSystemPin();
    [[nodiscard]] bool takeOwnPin();

    TvuiContext* m_context;  // the control's, not owned
    bool m_alphanumeric;     // the request allows letters
    // Letters are taken only when the request allows them and the token chosen for the
    // authentication does not mix its PIN into the tokencode (such a token takes digits).
    bool m_lettersAllowed;

    QWidget* m_buttonRow = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QLabel* m_textLabel = nullptr;
    QGroupBox* m_pinGroup = nullptr;
    QRadioButton* m_systemPIN = nullptr;
    QRadioButton* m_userPIN = nullptr;
    QLabel* m_pinLabel = nullptr;
    QLineEdit* m_pinEdit = nullptr;
    QLabel* m_confirmPinLabel = nullptr;
    QLineEdit* m_confirmPinEdit = nullptr;
    QLabel* m_pinConstrait = nullptr;
};

// Shows the PIN the server generated, once; its result is not used.
class SystemPin : public QDialog {
    Q_OBJECT
public:
    explicit SystemPin(const QString& pin, QWidget* parent = nullptr);

private:
    void setupUi();
    void retranslateUi();

    QWidget* m_buttonRow = nullptr;
    QPushButton* m_okButton = nullptr;
    QLabel* m_pinLabel = nullptr;
    QLabel* m_infoLabel = nullptr;
};

}  // namespace ZEL::Tavolix
