// The hand-off rule under ThreadSanitizer, in the running desktop: the passcode window with
// its tokencode worker, a CT-KIP import through the orchestrator and a second API handle that
// writes the store all along. The store is protected by a device password, so the worker's
// first code request asks for it while it holds the library's lock; the GUI thread meanwhile
// lists the tokens, waiting for that lock. The prompt must be shown and answered, and the code
// drawn. A watchdog ends the program with a failure instead of letting a deadlock hang it.

#include "TranslationStoreFixture.h"

#include "DemoStore.h"
#include "FrameFixture.h"
#include "OracleCtkipServer.h"
#include "StoreCodeOracle.h"
#include "harness/ModalDriver.h"
#include "import/ImportConfirmation.h"
#include "import/SuperHeroImport.h"
#include "kelbin32/Kelbin32.h"
#include "osservice/ProcessOSServiceFactory.h"
#include "translation/Controller.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationFactories.h"
#include "MessageBoxProbe.h"
#include "window/PinMode.h"
#include "window/WindowFrame.h"
#include "worker/TokenCodeWorker.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>

// The CT-KIP server is a child process started after the library's threads run; it execs at
// once, so the fork from a threaded process is safe here.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
    return "die_after_fork=0";
}

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

constexpr const char* kStorePasswordPrompt = "ZEL::Store::DevicePwd";
constexpr const char* kStoreChangeDialog = "ZEL::Store::ChangePwd";
constexpr const char* kMessageBoxClass = "ZEL::Tavolix::TokenMessageBox";
constexpr const char* kDevicePassword = "hand-off 1";
// Far longer than any answer takes under the sanitizer; only a deadlock reaches it.
constexpr std::chrono::seconds kDeadlockLimit{240};
constexpr std::chrono::milliseconds kWritePause{50};

// Ends the program with a failure when `finish` is not called in time: a deadlocked GUI
// thread can run no test code any more, and a hanging test tells nothing.
class Watchdog {
public:
    explicit Watchdog(const char* what) : m_thread([this, what] {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_done.wait_for(lock, kDeadlockLimit, [this] { return m_finished; })) {
            std::fprintf(stderr, "FAILED: %s did not end: the threads wait for one another\n", what);
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
    }) {}
    ~Watchdog() { finish(); }
    void finish() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// Answers every store dialog and message box that comes up while it lives: the password
// prompt with the password, the change dialog with it as the new one, boxes with their
// first button. Counts the prompts.
class StoreDialogAnswerer {
public:
    StoreDialogAnswerer() {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* shown = QApplication::activeModalWidget();
            if (shown == nullptr || shown == m_answered) return;
            const QByteArray kind = shown->metaObject()->className();
            if (kind == kStorePasswordPrompt) {
                m_answered = shown;
                ++prompts;
                if (promptAction) {
                    promptAction(shown);
                } else {
                    answerPrompt(shown);
                }
            } else if (kind == kStoreChangeDialog) {
                m_answered = shown;
                shown->findChild<QLineEdit*>(QStringLiteral("newPwdLine"))->setText(kDevicePassword);
                shown->findChild<QLineEdit*>(QStringLiteral("confirmPwdLine"))->setText(kDevicePassword);
                shown->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
            } else if (auto* box = qobject_cast<TokenMessageBox*>(shown)) {
                m_answered = shown;
                boxes << messageText(box);
                const QStringList buttons = shownButtons(box);
                pressMessageButton(box, buttons.contains("Yes") ? QStringLiteral("Yes") : buttons.first());
            } else if (kind == kMessageBoxClass) {
                // The store's own copy of the box, a class this program does not share: its
                // messages have the one OK button in the middle.
                m_answered = shown;
                boxes << shown->findChild<QLabel*>(QStringLiteral("messageLabel"))->text();
                shown->findChild<QPushButton*>(QStringLiteral("middleButton"))->click();
            }
        });
        m_timer.start();
    }
    static void answerPrompt(QWidget* prompt) {
        prompt->findChild<QLineEdit*>(QStringLiteral("pwdLine"))->setText(kDevicePassword);
        prompt->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    }
    std::atomic<int> prompts{0};
    QStringList boxes;
    // What is done with a password prompt instead of answering it at once.
    std::function<void(QWidget*)> promptAction;

private:
    QTimer m_timer;
    QPointer<QWidget> m_answered;
};

class HandOffThreads : public TranslationOverStore {
protected:
    // Stores the tokens and gives the store its device password; the model is then let go, so
    // that the next session opens the store afresh and must be told the password once. The
    // store device's serial number.
    std::string protectStore(const QList<StoredToken>& tokens, StoreDialogAnswerer& answers) {
        store(tokens);
        std::string storeSerial;
        {
            ITranslationLayerAccessor* accessor = getTranslationLayerAccessor(kInProcessModel);
            const TransDeviceListPtr devices = accessor->getDevices();
            EXPECT_TRUE(devices);
            for (const TransDevicePtr& d : devices ? *devices : QList<TransDevicePtr>())
                if (d->GetGuid() == QUuid::fromString(QLatin1String(Demo::kStoreDeviceId)))
                    storeSerial = d->serialNumber().toStdString();
            Controller controller;
            controller.changeDeviceProtection(QUuid::fromString(QLatin1String(Demo::kStoreDeviceId)));
        }
        EXPECT_EQ(answers.boxes, QStringList{"Password change successful."});
        answers.boxes.clear();
        releaseTranslationLayerAccessor(kInProcessModel);
        releaseTranslationLayerMutator(kInProcessModel);
        return storeSerial;
    }
};

TEST_F(HandOffThreads, AStorePromptFromTheWorkersCallIsAnsweredWhileTheGuiThreadListsTokens) {
    Watchdog watchdog("the desktop with a password prompt from the worker's call");
    const OSService::HttpTransportSettings before = OSService::processHttpSettings();
    const StoredToken read = labelled("000100000081", "read");
    StoreDialogAnswerer answers;
    const std::string storeSerial = protectStore({read, labelled("000100000082", "renamed")}, answers);
    OracleCtkipServer server({}, OracleCtkipServer::Transport::Https, storeSerial);

    PasscodeProbe window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    PinMode pinWindow(&window, nullptr, Qt::Window | Qt::FramelessWindowHint);
    ASSERT_EQ(answers.prompts.load(), 0) << "listing the tokens needs no password";

    // The window shows the first token: the worker's request asks for the password. The GUI
    // thread lists tokens until the prompt was answered, never going back to its event loop in
    // between: only a lock wait that serves the thread's events can show the prompt.
    ASSERT_TRUE(pinWindow.displayMainDialog(false));
    ITranslationLayerAccessor* accessor = getTranslationLayerAccessor(kInProcessModel);
    int lists = 0;
    while (answers.prompts.load() == 0) {
        ASSERT_TRUE(accessor->getTokens());
        ++lists;
    }
    EXPECT_GT(lists, 0);
    ASSERT_TRUE(window.currentToken);
    const QString code = spacedCode(
        storeCodeOracle(window.currentToken->serialNumber(), read.interval, read.digits, DESKTOP_TIME_SECONDS).current);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.findChild<QLineEdit*>("passcodeText")->text() == code; }, kWaitMs))
        << window.findChild<QLineEdit*>("passcodeText")->text().toStdString();

    // A second handle renames the other token all along.
    std::atomic<bool> done{false};
    auto writer = std::async(std::launch::async, [&] {
        INT handle = 0;
        if (!OpenTokenService(&handle)) return 0;
        int renames = 0;
        while (!done) {
            const std::string label = "renamed " + std::to_string(renames % 7);
            if (SetTokenLabel(handle, "000100000082", label.c_str())) ++renames;
            // Each write has every other session reload its lists: a writer without pause
            // would keep the GUI thread reloading, slower than the writes under the sanitizer.
            std::this_thread::sleep_for(kWritePause);
        }
        EXPECT_TRUE(CloseTokenService(handle));
        return renames;
    });

    // A CT-KIP import beside it all: the unknown authority is accepted, the token confirmed.
    ModalAnswerer<ImportConfirmation> confirmation([](ImportConfirmation* dialog) { click(dialog, "okButton"); });
    SuperHeroImport orchestrator(nullptr, true);
    QSignalSpy complete(&orchestrator, &SuperHeroImport::complete);
    orchestrator.importCtkip(QString::fromStdString(server.url()), QStringLiteral("activation-1"));
    const bool ended = QTest::qWaitFor([&] { return complete.count() > 0; }, kWaitMs * 4);

    done = true;
    const int renames = writer.get();
    watchdog.finish();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(complete.at(0).at(0).value<TransTokenPtr>()) << "the import went through: "
                                                              << answers.boxes.join("|").toStdString();
    // The store's provider is shared by the sessions of the process: told once, it knows it.
    EXPECT_EQ(answers.prompts.load(), 1) << "the password is asked once";
    EXPECT_GT(renames, 0);
    OSService::setProcessHttpSettings(before);
}

TEST_F(HandOffThreads, APromptClosedWhileTheGuiThreadWaitsDeeperForTheLockLetsBothGoOn) {
    // The prompt's own event loop lists the tokens again, waiting for the lock the asking
    // worker holds; the prompt is closed meanwhile. Its answer must reach the worker at once:
    // the GUI thread's stack cannot return to the prompt before that listing has its lock.
    Watchdog watchdog("a prompt closed under a deeper wait for the lock");
    const StoredToken read = labelled("000100000091", "read");
    StoreDialogAnswerer answers;
    (void)protectStore({read}, answers);
    PasscodeProbe window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    PinMode pinWindow(&window, nullptr, Qt::Window | Qt::FramelessWindowHint);
    bool deeperListed = false;
    answers.promptAction = [&](QWidget* prompt) {
        QTimer::singleShot(100, prompt, [prompt] { StoreDialogAnswerer::answerPrompt(prompt); });
        deeperListed = static_cast<bool>(getTranslationLayerAccessor(kInProcessModel)->getTokens());
    };
    ASSERT_TRUE(pinWindow.displayMainDialog(false));
    ITranslationLayerAccessor* accessor = getTranslationLayerAccessor(kInProcessModel);
    while (answers.prompts.load() == 0) ASSERT_TRUE(accessor->getTokens());
    EXPECT_TRUE(deeperListed);
    ASSERT_TRUE(window.currentToken);
    const QString code = spacedCode(
        storeCodeOracle(window.currentToken->serialNumber(), read.interval, read.digits, DESKTOP_TIME_SECONDS).current);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.findChild<QLineEdit*>("passcodeText")->text() == code; }, kWaitMs));
    EXPECT_EQ(answers.prompts.load(), 1);
    watchdog.finish();
}

}  // namespace
}  // namespace zel::test
