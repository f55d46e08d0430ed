#include "ui/DialogThread.h"

#include "ui/DisplayProbe.h"
#include "ui/PluginUI.h"

#include <QApplication>
#include <QCoreApplication>

#include <atomic>
#include <future>
#include <thread>

namespace ZEL::Store {
namespace {

std::atomic<bool> g_threadRuns{false};

class DialogThread {
public:
    DialogThread() {
        std::promise<PluginUI*> started;
        std::future<PluginUI*> runner = started.get_future();
        m_thread = std::thread([this, &started] { run(started); });
        m_ui = runner.get();
        if (m_ui == nullptr) m_thread.join();
        g_threadRuns = m_ui != nullptr;
    }
    ~DialogThread() {
        if (!m_thread.joinable()) return;
        // Queued, so it also ends a loop that has not started yet.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        m_thread.join();
    }
    DialogThread(const DialogThread&) = delete;
    DialogThread& operator=(const DialogThread&) = delete;

    PluginUI* runner() const { return m_ui; }

private:
    void run(std::promise<PluginUI*>& started) {
        if (QCoreApplication::instance() != nullptr || !guiPlatformAvailable()) {
            started.set_value(nullptr);
            return;
        }
        // Makes and owns the widget application, on this thread. It is kept, not deleted, when
        // the loop ends: that happens as the process exits or the plug-in is unloaded, when
        // Qt's own process state may already be gone and tearing a GUI down would crash.
        s_ui = new PluginUI;
        // Closing a dialog closes the last window; the loop must still serve the next prompt.
        QApplication::setQuitOnLastWindowClosed(false);
        started.set_value(s_ui);
        QApplication::exec();
    }

    static inline PluginUI* s_ui = nullptr;

    std::thread m_thread;
    PluginUI* m_ui = nullptr;
};

}  // namespace

bool pluginGuiThreadRuns() { return g_threadRuns; }

PluginUI* sharedDialogRunner() {
    static DialogThread thread;
    return thread.runner();
}

}  // namespace ZEL::Store
