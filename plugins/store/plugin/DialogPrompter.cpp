// The provider's prompter over the GUI runner and its dialogs.
//
// The runner makes a widget application when the process has none, which needs a display.
// A process that uses the provider without a GUI (a command-line program over the public
// API) must not end there, and needs no dialog as long as no device password is set. So the
// runner is made with the provider when the process already runs a widget application (its
// dialogs then belong to that application's thread), and otherwise only when a prompt is
// due and a display can be reached; without one every prompt answers as cancelled.

#include "plugin/PasswordPrompter.h"

#include "ui/PasswordOperations.h"
#include "ui/PluginUI.h"

#include <QApplication>
#include <QCoreApplication>

namespace ZEL::Store {
namespace {

bool widgetApplicationRuns() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

bool displayReachable() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

class DialogPrompter final : public PasswordPrompter {
public:
    DialogPrompter() {
        if (widgetApplicationRuns()) makeRunner();
    }
    ~DialogPrompter() override {
        m_operations.reset();
        m_ui.reset();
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
        m_ui = std::make_unique<PluginUI>();
        m_operations = std::make_unique<PasswordOperations>(m_ui.get());
    }
    bool ready() {
        if (!m_ui && (QCoreApplication::instance() != nullptr || displayReachable())) makeRunner();
        return m_ui != nullptr;
    }

    std::unique_ptr<PluginUI> m_ui;
    std::unique_ptr<PasswordOperations> m_operations;
};

}  // namespace

std::unique_ptr<PasswordPrompter> makeDialogPrompter() { return std::make_unique<DialogPrompter>(); }

}  // namespace ZEL::Store
