#pragma once

// The token provider's side of the plug-in's dialogs. Each call shows its dialog or message
// through the GUI runner and returns once it has closed; the answers (password, old
// password, dialog result 1 accepted or 0 cancelled, reset flag) are then read from the
// runner's getters. A cancelled password prompt leaves the password empty; a change prompt
// accepted with both new lines empty gives an empty new password (remove the password).

#include <QObject>
#include <QString>

namespace ZEL::Store {

class PluginUI;

class PasswordOperations : public QObject {
    Q_OBJECT
public:
    explicit PasswordOperations(PluginUI* ui);

    void showError(const QString& message);
    void askPassword();
    void askChangePassword(bool oldPwdExists);
    void showInfo(const QString& message);

signals:
    void errorMessageSignal(QString message);
    void passwordPromptSignal();
    void changePassSignal(bool oldPwdExistFlag);
    void infoMessageSignal(QString message);

private:
    template <typename Emit>
    void handOff(Emit emitSignal);

    PluginUI* m_ui;
};

}  // namespace ZEL::Store
