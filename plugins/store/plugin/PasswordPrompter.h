#pragma once

// What the provider asks of the password dialogs: each call shows its dialog or message and
// returns once it has closed; the answers are then read from the getters (dialog result 1
// accepted, anything else cancelled). The dialogs themselves and their hand-off to the GUI
// thread are the runner's (ui/PluginUI.h); tests script the answers instead.

#include <QString>

#include <memory>

namespace ZEL::Store {

inline constexpr int kDialogAccepted = 1;

class PasswordPrompter {
public:
    virtual ~PasswordPrompter() = default;
    virtual void showError(const QString& message) = 0;
    virtual void showInfo(const QString& message) = 0;
    virtual void askPassword() = 0;
    virtual void askChangePassword(bool oldPasswordExists) = 0;

    virtual QString password() const = 0;     // entered, or the new one
    virtual QString oldPassword() const = 0;  // change prompt only
    virtual int dialogResult() const = 0;
    virtual bool resetRequested() const = 0;  // change prompt only
};

// The prompter over the plug-in's dialogs.
std::unique_ptr<PasswordPrompter> makeDialogPrompter();

}  // namespace ZEL::Store
