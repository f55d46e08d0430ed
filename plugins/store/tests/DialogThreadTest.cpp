// The provider's prompts in a process that runs no application of its own, as a command-line
// program over the public API does: the plug-in's one GUI thread serves prompts from any
// thread, and a display that does not open counts as cancelled instead of ending the process.

#include "DialogTestSupport.h"

#include "harness/EnvironmentGuard.h"
#include "plugin/PasswordPrompter.h"
#include "ui/DevicePwd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

// The plug-in's widget application is kept for the life of the process (a GUI torn down
// during exit would crash), so the font configuration it loaded is never given back.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using namespace ZEL::Store;
using zel::test::EnvironmentGuard;

struct DisplayCase {
    const char* platform;  // empty: Qt's own choice
    const char* display;
    const char* wayland;
};

TEST(DialogThread, ADisplayThatDoesNotOpenCountsAsCancelled) {
    // Display numbers nobody listens on, and a Wayland socket that is not there.
    for (const DisplayCase& c : {DisplayCase{"", ":4093", ""}, DisplayCase{"xcb", ":4093.0", ""},
                                 DisplayCase{"wayland", "", "zel-no-such-wayland-socket"}}) {
        EnvironmentGuard env;
        if (*c.platform) env.set("QT_QPA_PLATFORM", c.platform); else env.unset("QT_QPA_PLATFORM");
        if (*c.display) env.set("DISPLAY", c.display); else env.unset("DISPLAY");
        if (*c.wayland) env.set("WAYLAND_DISPLAY", c.wayland); else env.unset("WAYLAND_DISPLAY");
        env.set("XDG_SESSION_TYPE", *c.wayland ? "wayland" : "x11");
        std::unique_ptr<PasswordPrompter> prompter = makeDialogPrompter();
        prompter->askPassword();
        EXPECT_NE(prompter->dialogResult(), kDialogAccepted) << c.platform << c.display;
        EXPECT_EQ(prompter->password(), "") << c.platform << c.display;
        prompter->showError("not shown");
        prompter->askChangePassword(true);
        EXPECT_NE(prompter->dialogResult(), kDialogAccepted);
        EXPECT_FALSE(prompter->resetRequested());
    }
}

// Answers every password dialog that comes up, with the given text, from outside the GUI
// thread: the answer is posted to the application's thread, wherever that is.
class Answerer {
public:
    explicit Answerer(QString text) : m_thread([this, text] { run(text); }) {}
    ~Answerer() {
        m_stop = true;
        m_thread.join();
    }

private:
    void run(const QString& text) {
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            QCoreApplication* app = QCoreApplication::instance();
            if (app == nullptr) continue;
            QMetaObject::invokeMethod(
                app,
                [text] {
                    if (auto* dialog = qobject_cast<DevicePwd*>(QApplication::activeModalWidget())) {
                        zel::test::type(dialog, "pwdLine", text);
                        zel::test::click(dialog, "okButton");
                    }
                },
                Qt::QueuedConnection);
        }
    }

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(DialogThread, PromptsFromDifferentThreadsAreAllServed) {
    EnvironmentGuard env;
    env.set("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<PasswordPrompter> prompter = makeDialogPrompter();
    Answerer answerer("typed");
    // One prompt on each of three threads in turn, as three API callers would make them; the
    // first thread has ended before the others ask.
    for (int i = 0; i < 3; ++i) {
        auto asked = std::async(std::launch::async, [&] {
            prompter->askPassword();
            return std::pair{prompter->dialogResult(), prompter->password()};
        });
        if (asked.wait_for(std::chrono::milliseconds(zel::test::kWaitMs)) != std::future_status::ready) {
            ADD_FAILURE() << "prompt " << i << " was never served";
            std::_Exit(1);  // the asking thread waits for ever; nothing else can end it
        }
        const auto [result, password] = asked.get();
        EXPECT_EQ(result, kDialogAccepted) << i;
        EXPECT_EQ(password, "typed") << i;
    }
}

}  // namespace
