/*
 * Turns start arguments, messages from later starts and file-open events into importNotify.
 * isFirstInstance sends this process's argument through the SingleInstance member, whose
 * messageReceived signal leads to handleMessage in the process that serves.
 */
#include "instance/TavolixApplication.h"

#include "standard/StandardTokenView.h"

#include <QDir>
#include <QFileOpenEvent>
#include <QWidget>

namespace ZEL::Tavolix {
namespace {

bool onlyActivates(const QString& message) {
    return message.isEmpty() || message == QLatin1String(kSilentArgument) ||
           message == QLatin1String(kDesktopArgument);
}

}  // namespace

TavolixApplication::TavolixApplication(const QString& id, int& argc, char** argv, bool gui)
    : QApplication(argc, argv), m_argc(argc), m_argv(argv), m_instance(id) {
    static_cast<void>(gui);  // a widget application in every case here
    connect(&m_instance, &SingleInstance::messageReceived, this, &TavolixApplication::handleMessage);
}

// Started in /home/u, "a.txt" is sent as "/home/u/a.txt".
QString TavolixApplication::messageForArgument(const QString& argument) {
    // A link names no file: it goes to the running instance as written.
    if (onlyActivates(argument) || isStandardTokenLink(argument) || !QDir::isRelativePath(argument)) return argument;
    return QDir::current().absoluteFilePath(argument);
}

bool TavolixApplication::isFirstInstance() {
    // QApplication's constructor has already removed the options Qt handles itself, so index 1 is
    // the first argument left.
    const QString argument = m_argc > 1 ? QString::fromLocal8Bit(m_argv[1]) : QString();
    return !m_instance.sendMessageOrServe(messageForArgument(argument), kAnswerWaitMs);
}

void TavolixApplication::handleMessage(const QString& message) {
    if (!onlyActivates(message)) emit importNotify(message);
    if (QWidget* window = m_activationWindow) {
        // Clears the minimized bit only, so a maximized window comes back maximized.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
        window->activateWindow();
    }
}

bool TavolixApplication::event(QEvent* event) {
    if (event->type() == QEvent::FileOpen) {
        // The system's request to open a file joins the same import path, without raising the
        // window.
        emit importNotify(static_cast<QFileOpenEvent*>(event)->file());
        event->accept();
        return true;
    }
    return QApplication::event(event);
}

}  // namespace ZEL::Tavolix
