/*
 * Turns each request for a dialog into a signal connected to the GUI runner. Every request passes
 * through one helper, which answers as cancelled when the runner shows no dialogs.
 */
#include "ui/PasswordOperations.h"

#include "ui/PluginUI.h"

namespace ZEL::Store {

// ui must not be null and must outlive this object, which keeps the pointer but does not own it.
PasswordOperations::PasswordOperations(PluginUI* ui) : QObject(nullptr), m_ui(ui) {
    connect(this, &PasswordOperations::errorMessageSignal, ui, &PluginUI::displayErrorMessage);
    connect(this, &PasswordOperations::passwordPromptSignal, ui, &PluginUI::displayPasswordPrompt);
    connect(this, &PasswordOperations::changePassSignal, ui, &PluginUI::displayChangePassPrompt);
    connect(this, &PasswordOperations::infoMessageSignal, ui, &PluginUI::displayInfoMessage);
}

template <typename Emit>
void PasswordOperations::handOff(Emit emitSignal) {
    if (!m_ui->showsDialogs()) {
        m_ui->answerCancelled();
        return;
    }
    // The callers' lambdas capture by reference, so the runner must call them before this returns.
    m_ui->handOff(emitSignal);
}

void PasswordOperations::showError(const QString& message) {
    handOff([&] { emit errorMessageSignal(message); });
}

void PasswordOperations::askPassword() {
    handOff([&] { emit passwordPromptSignal(); });
}

void PasswordOperations::askChangePassword(bool oldPwdExists) {
    handOff([&] { emit changePassSignal(oldPwdExists); });
}

void PasswordOperations::showInfo(const QString& message) {
    handOff([&] { emit infoMessageSignal(message); });
}

}  // namespace ZEL::Store
