// The provider's prompter over the GUI runner and its dialogs.
//
// When the process already runs an application, the provider has a runner of its own whose
// dialogs belong to that application's thread. A process that uses the provider without a
// GUI (a command-line program over the public API) needs no dialog as long as no device
// password is set: the plug-in's one GUI thread is made at the first prompt, and every prompt
// from any thread is handed to it. Where no display opens, every prompt answers as cancelled.

#include "plugin/PasswordPrompter.h"

#include "ui/DialogThread.h"
#include "ui/PasswordOperations.h"
#include "ui/PluginUI.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>

namespace ZEL::Store {
namespace {

// An application of the process's own, not the one of the plug-in's GUI thread.
bool ownApplicationRuns() { return QCoreApplication::instance() != nullptr && !pluginGuiThreadRuns(); }

bool widgetApplicationRuns() {
    return ownApplicationRuns() && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// A runner that lives on the application's thread is deleted there.
struct RunnerDelete {
    void operator()(PluginUI* ui) const {
        if (ui->thread() == QThread::currentThread()) {
            delete ui;
        } else {
            ui->deleteLater();
        }
    }
};

class DialogPrompter final : public PasswordPrompter {
public:
    DialogPrompter() {
        if (widgetApplicationRuns()) makeRunner();
    }
    ~DialogPrompter() override {
        m_operations.reset();
        m_ownUi.reset();
    }

    void showError(const QString& message) override {
        if (ready()) m_operations->showError(message);
    }
    void showInfo(const QString& message) override {
        if (ready()) m_operations->showInfo(message);
    }
    void askPassword() override {
        if (ready()) m_operations->askPassword();
    }
    void askChangePassword(bool oldPasswordExists) override {
        if (ready()) m_operations->askChangePassword(oldPasswordExists);
    }

    QString password() const override { return m_ui ? m_ui->password() : QString(); }
    QString oldPassword() const override { return m_ui ? m_ui->oldPassword() : QString(); }
    int dialogResult() const override { return m_ui ? m_ui->dialogResult() : 0; }
    bool resetRequested() const override { return m_ui && m_ui->resetRequested(); }

private:
    void makeRunner() {
        m_ownUi.reset(new PluginUI);
        use(m_ownUi.get());
    }
    void use(PluginUI* ui) {
        m_ui = ui;
        if (m_ui != nullptr) m_operations = std::make_unique<PasswordOperations>(m_ui);
    }
    bool ready() {
        if (m_ui != nullptr) return true;
        if (ownApplicationRuns()) {
            makeRunner();
        } else {
            use(sharedDialogRunner());
        }
        return m_ui != nullptr;
    }

    std::unique_ptr<PluginUI, RunnerDelete> m_ownUi;  // when the process runs an application of its own
    PluginUI* m_ui = nullptr;
    std::unique_ptr<PasswordOperations> m_operations;
};

}  // namespace

std::unique_ptr<PasswordPrompter> makeDialogPrompter() { return std::make_unique<DialogPrompter>(); }

}  // namespace ZEL::Store
