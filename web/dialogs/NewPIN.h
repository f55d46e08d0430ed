#pragma once

// The new-PIN dialog: when a server asks for a new PIN, the user takes the PIN the server
// generated (shown once in SystemPin) or types and confirms an own PIN. The chosen PIN goes
// into the context block's pin; nothing in the block changes before a PIN is accepted. Run
// modally: result 1 when a PIN was chosen and written, else 0.

#include "context/TvuiContext.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class newPINDialog;
class systemPinDialog;
}  // namespace Ui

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
    void setOwnPinEnabled(bool enabled);
    void takeSystemPin();
    [[nodiscard]] bool takeOwnPin();

    TvuiContext* m_context;  // the control's, not owned
    bool m_alphanumeric;     // the request allows letters
    // Letters are taken only when the request allows them and the token chosen for the
    // authentication does not mix its PIN into the tokencode (such a token takes digits).
    bool m_lettersAllowed;

    std::unique_ptr<Ui::newPINDialog> m_form;
};

// Shows the PIN the server generated, once; its result is not used.
class SystemPin : public QDialog {
    Q_OBJECT
public:
    explicit SystemPin(const QString& pin, QWidget* parent = nullptr);
    ~SystemPin() override;

private:
    std::unique_ptr<Ui::systemPinDialog> m_form;
};

}  // namespace ZEL::Tavolix
