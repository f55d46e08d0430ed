#pragma once

// Runs the plug-in's dialogs and message boxes on the thread that owns the Qt application.
// The token provider may be called on any thread: PasswordOperations hands each prompt to
// this object's slots and, from another thread, waits until the dialog has closed; the
// answers are then read from the getters. From the owning thread the slots run at once and
// no lock is taken.
//
// The hand-off: the caller takes the mutex, emits (a queued call to the slot), and waits on
// the condition, which releases the mutex. The slot takes the mutex first, so it cannot
// finish before the caller waits; it shows its dialog, stores the answer, marks it given,
// wakes the caller and releases the mutex. The caller wakes holding the mutex and releases
// it. Waiting has no time limit: a prompt blocks its caller until the user answers.

#include "platform/SecretQtText.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>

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

    void lockForCall();
    void unlockAfterCall();
    void waitForGui();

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
    // Whether this run of a slot serves a caller on another thread (and so holds the mutex).
    bool beginSlot();
    void endSlot(bool handOff);
    void clearAnswers();

    QApplication* m_application = nullptr;
    bool m_ownsApplication = false;
    int m_argc = 0;
    char* m_argv[1] = {nullptr};
    ZEL::Platform::SecretQString m_password;
    ZEL::Platform::SecretQString m_oldPassword;
    QMutex m_mutex;
    QWaitCondition m_guiDone;
    int m_dialogResult = 0;
    QThread* m_owningThread;
    bool m_resetRequested = false;
    // Touched on the owning thread only: set while a call from that thread runs its slot
    // directly, and taken back by the slot as it starts.
    bool m_directCall = false;
    // Under the mutex: the slot has answered the waiting caller.
    bool m_answered = false;
};

}  // namespace ZEL::Store
