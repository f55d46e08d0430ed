/*
 * Puts password prompts and messages on screen and keeps what the user entered for the caller to
 * read. A call enters through handOff, whose post leads to a display slot; the slot takes its
 * question number first, runs its dialog, fills the shared answer fields when the dialog finishes,
 * then gives the answer under that number. The fields hold one prompt's answers at a time, so a
 * caller must read them before the next prompt starts.
 */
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

// Stays outside the namespace because Q_INIT_RESOURCE declares a global function, which would not
// be found from inside ZEL::Store.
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
    // An object can only be pushed to another thread from the one it lives on, which holds here
    // because the constructor runs there. Queued signals then reach the slots on the application's
    // thread.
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

void PluginUI::handOff(const std::function<void()>& post) {
    if (onOwningThread()) {
        m_directCall = true;
        post();  // the slot runs at once, on this thread
        // Matters when the post reached no slot: a flag left set would make a later queued slot
        // pass for a direct call.
        m_directCall = false;
        return;
    }
    m_answer.ask(post);
}

std::uint64_t PluginUI::servedQuestion() {
    constexpr std::uint64_t kNoQuestion = 0;  // questions are numbered from 1
    // Reading the flag also clears it, so a queued slot that runs inside this slot's nested event
    // loop takes its own question number.
    return std::exchange(m_directCall, false) ? kNoQuestion : m_answer.question();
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
    const std::uint64_t question = servedQuestion();
    if (m_application != nullptr)
        showTokenMessageBox(QApplication::activeModalWidget(), message, kIconCritical, kButtonsOk, QMessageBox::Ok,
                            [this, question](bool) { m_answer.give(question); });
    m_answer.give(question);  // also when no box could be shown
}

void PluginUI::displayInfoMessage(QString message) {
    const std::uint64_t question = servedQuestion();
    if (m_application != nullptr)
        showTokenMessageBox(QApplication::activeModalWidget(), message, kIconInformation, kButtonsOk, QMessageBox::Ok,
                            [this, question](bool) { m_answer.give(question); });
    m_answer.give(question);
}

void PluginUI::displayPasswordPrompt() {
    const std::uint64_t question = servedQuestion();
    clearAnswers();
    m_dialogResult = QDialog::Rejected;
    if (m_application != nullptr) {
        DevicePwd dialog(QApplication::activeWindow(), Qt::WindowStaysOnTopHint);
        // The answer fields are filled before give, since a waiting caller may read them as soon
        // as it is released.
        connect(&dialog, &QDialog::finished, &dialog, [&](int result) {
            m_dialogResult = result;
            m_password = dialog.password();
            m_answer.give(question);
        });
        dialog.exec();
    }
    // The caller may have moved on to another question before exec returns; the number taken at
    // the start ties this call to the old one.
    m_answer.give(question);
}

void PluginUI::displayChangePassPrompt(bool oldPwdExists) {
    const std::uint64_t question = servedQuestion();
    clearAnswers();
    m_dialogResult = QDialog::Rejected;
    m_resetRequested = false;
    if (m_application != nullptr) {
        ChangePwd dialog(oldPwdExists, QApplication::activeWindow());
        connect(&dialog, &QDialog::finished, &dialog, [&](int result) {
            m_dialogResult = result;
            m_password = dialog.newPassword();
            m_oldPassword = dialog.oldPassword();
            m_resetRequested = dialog.resetRequested();
            m_answer.give(question);
        });
        dialog.exec();
    }
    m_answer.give(question);
}

}  // namespace ZEL::Store
