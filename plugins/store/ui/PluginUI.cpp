#include "ui/PluginUI.h"

#include "ui/ChangePwd.h"
#include "ui/DevicePwd.h"
#include "ui/DisplayProbe.h"
#include "ui/PluginLocalisation.h"
#include "ui/PluginMessageBox.h"
#include "ui/PluginStyle.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>
#include <QThread>

#include <utility>

static void initPluginResources() { Q_INIT_RESOURCE(PluginUi); }

namespace ZEL::Store {

PluginUI::PluginUI() : m_owningThread(QThread::currentThread()) {
    initPluginResources();
    m_application = qobject_cast<QApplication*>(QCoreApplication::instance());
    // A process that runs a non-widget application cannot show dialogs, and a second
    // application object cannot be made; nor can one be made on a display that does not open
    // (Qt would end the process). Every prompt then ends as cancelled.
    if (m_application == nullptr && QCoreApplication::instance() == nullptr && guiPlatformAvailable()) {
        m_application = new QApplication(m_argc, m_argv);
        m_ownsApplication = true;
    }
    if (m_application == nullptr) return;
    // The dialogs run on the application's thread, whichever thread made this runner.
    m_owningThread = m_application->thread();
    if (thread() != m_owningThread) moveToThread(m_owningThread);
    installPluginTranslator(m_application);
    QStyle* style = QStyleFactory::create(QLatin1String(kPreferredStyle));
    if (style == nullptr) style = QStyleFactory::create(QLatin1String(kFallbackStyle));
    if (style != nullptr) QApplication::setStyle(style);
    m_application->setStyleSheet(QLatin1String(kApplicationStyleSheet));
}

PluginUI::~PluginUI() {
    clearAnswers();
    if (m_ownsApplication) delete m_application;
}

bool PluginUI::onOwningThread() const { return QThread::currentThread() == m_owningThread; }

void PluginUI::lockForCall() {
    if (onOwningThread()) {
        m_directCall = true;
        return;
    }
    m_mutex.lock();
    m_answered = false;
}

void PluginUI::unlockAfterCall() {
    if (onOwningThread()) {
        m_directCall = false;
        return;
    }
    m_mutex.unlock();
}

void PluginUI::waitForGui() {
    if (onOwningThread()) return;
    while (!m_answered) m_guiDone.wait(&m_mutex);
}

bool PluginUI::beginSlot() {
    const bool handOff = !std::exchange(m_directCall, false);
    if (handOff) m_mutex.lock();
    return handOff;
}

void PluginUI::endSlot(bool handOff) {
    if (!handOff) return;
    m_answered = true;
    m_guiDone.wakeAll();
    m_mutex.unlock();
}

void PluginUI::answerCancelled() {
    clearAnswers();
    m_dialogResult = QDialog::Rejected;
    m_resetRequested = false;
}

void PluginUI::clearAnswers() {
    m_password.clear();
    m_oldPassword.clear();
}

void PluginUI::displayErrorMessage(QString message) {
    const bool handOff = beginSlot();
    if (m_application != nullptr)
        showTokenMessageBox(QApplication::activeModalWidget(), message, kIconCritical, kButtonsOk, QMessageBox::Ok);
    endSlot(handOff);
}

void PluginUI::displayInfoMessage(QString message) {
    const bool handOff = beginSlot();
    if (m_application != nullptr)
        showTokenMessageBox(QApplication::activeModalWidget(), message, kIconInformation, kButtonsOk, QMessageBox::Ok);
    endSlot(handOff);
}

void PluginUI::displayPasswordPrompt() {
    const bool handOff = beginSlot();
    clearAnswers();
    m_dialogResult = QDialog::Rejected;
    if (m_application != nullptr) {
        DevicePwd dialog(QApplication::activeWindow(), Qt::WindowStaysOnTopHint);
        m_dialogResult = dialog.exec();
        m_password = dialog.password();
    }
    endSlot(handOff);
}

void PluginUI::displayChangePassPrompt(bool oldPwdExists) {
    const bool handOff = beginSlot();
    clearAnswers();
    m_dialogResult = QDialog::Rejected;
    m_resetRequested = false;
    if (m_application != nullptr) {
        ChangePwd dialog(oldPwdExists, QApplication::activeWindow());
        m_dialogResult = dialog.exec();
        m_password = dialog.newPassword();
        m_oldPassword = dialog.oldPassword();
        m_resetRequested = dialog.resetRequested();
    }
    endSlot(handOff);
}

}  // namespace ZEL::Store
