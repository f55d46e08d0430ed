#pragma once

// Runs the plug-in's dialogs and message boxes on the thread that owns the Qt application.
// The token provider may be called on any thread: PasswordOperations hands each prompt to
// this object's slots and, from another thread, waits until the dialog has closed; the
// answers are then read from the getters. From the owning thread the slots run at once.
//
// The hand-off keeps the system's one rule (engine/runtime/GuiHandOff.h): the caller may hold
// the library's lock while it waits, so each slot gives its answer the moment its dialog
// closes, not when the GUI thread's stack has returned to the slot. Waiting has no time
// limit: a prompt blocks its caller until the user answers.

#include "platform/SecretQtText.h"

#include "engine/runtime/GuiHandOff.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QApplication;
class QThread;

namespace ZEL::Store {

class PluginUI : public QObject {
    Q_OBJECT
public:
    // Finds the running widget application or makes one (owned), installs the translation,
    // the style and the style sheet. The constructing thread owns the dialogs.
    PluginUI();
    ~PluginUI() override;
    PluginUI(const PluginUI&) = delete;
    PluginUI& operator=(const PluginUI&) = delete;

    // Runs `post` (which emits the signal bound to a slot) and returns once the slot's dialog
    // has answered: at once on the owning thread, by the hand-off from any other.
    void handOff(const std::function<void()>& post);

    QString password() const { return m_password.text(); }
    QString oldPassword() const { return m_oldPassword.text(); }
    int dialogResult() const { return m_dialogResult; }
    bool resetRequested() const { return m_resetRequested; }
    bool onOwningThread() const;
    // Without a widget application nothing can be shown: every prompt is answered cancelled
    // at once, on the caller's thread.
    bool showsDialogs() const { return m_application != nullptr; }
    void answerCancelled();

public slots:
    void displayErrorMessage(QString message);
    void displayInfoMessage(QString message);
    void displayPasswordPrompt();
    void displayChangePassPrompt(bool oldPwdExists);

private:
    // The question a slot starting now serves; none (0) for a call made on the owning thread,
    // whose answers its caller reads at once.
    std::uint64_t servedQuestion();
    void clearAnswers();

    QApplication* m_application = nullptr;
    bool m_ownsApplication = false;
    int m_argc = 0;
    char* m_argv[1] = {nullptr};
    ZEL::Platform::SecretQString m_password;
    ZEL::Platform::SecretQString m_oldPassword;
    ZEL::Tavolix::HandOffAnswer m_answer;
    int m_dialogResult = 0;
    QThread* m_owningThread;
    bool m_resetRequested = false;
    // Touched on the owning thread only: set while a call from that thread runs its slot
    // directly, and taken back by the slot as it starts.
    bool m_directCall = false;
};

}  // namespace ZEL::Store
