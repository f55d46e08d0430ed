#pragma once

// The desktop's application object: one instance per user. A second start hands its first
// argument to the running instance, which imports the file it names and comes to the front.

#include "instance/SingleInstance.h"

#include <QApplication>
#include <QPointer>

namespace ZEL::Tavolix {

// The start-up arguments that only bring the running instance to the front.
inline constexpr const char* kSilentArgument = "-s";
inline constexpr const char* kDesktopArgument = "-d";

class TavolixApplication : public QApplication {
    Q_OBJECT
public:
    static constexpr int kAnswerWaitMs = 5000;

    TavolixApplication(const QString& id, int& argc, char** argv, bool gui = true);

    // Hands the first argument (empty without one) to a running instance; false when one took
    // it. Otherwise this process is the first instance from now on: true. A relative path is
    // sent made absolute, since the running instance has a working directory of its own.
    bool isFirstInstance();

    // The application is closing: later starts no longer wait for this one.
    void stopServing() { m_instance.stopServing(); }

    // The window that comes to the front when a message arrives.
    void setActivationWindow(QWidget* window) { m_activationWindow = window; }

    // What a start argument is sent as: a relative path made absolute from the working
    // directory; "-s", "-d" and the empty text as they are.
    static QString messageForArgument(const QString& argument);

signals:
    void importNotify(const QString& path);

public slots:
    // A path is imported; "-s", "-d" and the empty text only bring the window to the front.
    void handleMessage(const QString& message);

protected:
    bool event(QEvent* event) override;

private:
    int m_argc;
    char** m_argv;
    SingleInstance m_instance;
    QPointer<QWidget> m_activationWindow;
};

}  // namespace ZEL::Tavolix
