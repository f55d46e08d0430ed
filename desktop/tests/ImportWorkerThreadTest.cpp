// The import's worker thread: every import runs on the worker, one per request, on one thread
// that sleeps between requests; failures are reported by code and nothing leaves the thread.

#include "harness/ModalDriver.h"
#include "import/ImportWorkerThread.h"
#include "translation/IController.h"

#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

using namespace ZEL::Tavolix;

// What the worker reported. Its signals are taken directly on its own thread and kept under a
// lock of this test's own, so every hand-off between the two threads is one ThreadSanitizer
// sees: a queued signal would pass through Qt's event queue, whose locks it cannot see.
class Reports {
public:
    struct Failure {
        QString message;
        int code;
        QString serial;
    };

    explicit Reports(ImportWorkerThread& worker) {
        QObject::connect(
            &worker, &ImportWorkerThread::importComplete, &m_context,
            [this](const QString& serial) { record([&] { m_completed << serial; }); }, Qt::DirectConnection);
        QObject::connect(
            &worker, &ImportWorkerThread::importFailed, &m_context,
            [this](const QString& message, int code, const QString& serial) {
                record([&] { m_failed.push_back({message, code, serial}); });
            },
            Qt::DirectConnection);
    }

    // Waits until `count` completions (or failures) arrived; false when they did not in time.
    bool completed(std::size_t count = 1) { return waitFor([&] { return std::size_t(m_completed.size()) >= count; }); }
    bool failed(std::size_t count = 1) { return waitFor([&] { return m_failed.size() >= count; }); }

    QStringList completions() {
        std::lock_guard lock(m_lock);
        return m_completed;
    }
    std::vector<Failure> failures() {
        std::lock_guard lock(m_lock);
        return m_failed;
    }

private:
    template <typename Change>
    void record(Change change) {
        // Told under the lock: once the waiter may go on, the worker touches nothing of this.
        std::lock_guard lock(m_lock);
        change();
        m_arrived.notify_all();
    }
    template <typename Condition>
    bool waitFor(Condition condition) {
        std::unique_lock lock(m_lock);
        return m_arrived.wait_for(lock, std::chrono::milliseconds(zel::test::kWaitMs), condition);
    }

    std::mutex m_lock;
    std::condition_variable m_arrived;
    QStringList m_completed;
    std::vector<Failure> m_failed;
    QObject m_context;  // last, so the connections end before the lists go
};

// A controller that records each import and the thread it ran on, and fails as told.
class RecordingController : public IController {
public:
    struct Call {
        QString source, password, serial;
        QUuid device;
        QThread* thread;
    };
    enum class Outcome { Success, LibraryError, OtherError };

    void changeDeviceProtection(const QUuid&) override {}
    void setTokenLabel(const QString&, const QString&) override {}
    void importTokensToDevice(const QString& source, const QString& password, const QUuid& device,
                              const QString& serial) override {
        std::lock_guard lock(m_lock);
        calls.push_back({source, password, serial, device, QThread::currentThread()});
        if (outcome == Outcome::LibraryError) throw TranslationLayerException(44, "duplicate", "detail");
        if (outcome == Outcome::OtherError) throw std::runtime_error("unexpected");
    }
    void deleteToken(const QString&) override {}
    void activateDevice(const QUuid&) override {}
    void deactivateDevice(const QUuid&) override {}

    std::vector<Call> calls;
    Outcome outcome = Outcome::Success;

private:
    std::mutex m_lock;
};

TEST(ImportWorker, WorkerRunsEachRequestOnceOnItsThread) {
    auto owned = std::make_unique<RecordingController>();
    auto* controller = owned.get();
    ImportWorkerThread worker(std::move(owned));
    Reports reports(worker);
    const QString guid = QStringLiteral("{0a1b2c3d-0000-4000-8000-000000000001}");

    worker.startImport("/tmp/a.tvtid", "pw", guid, "000100000001");
    ASSERT_TRUE(reports.completed());
    EXPECT_EQ(reports.completions().first(), "000100000001");

    controller->outcome = RecordingController::Outcome::LibraryError;
    worker.startImport("https://h/ctkip", "code", guid, "");
    ASSERT_TRUE(reports.failed());
    EXPECT_EQ(reports.failures()[0].message, "duplicate");
    EXPECT_EQ(reports.failures()[0].code, 44);
    EXPECT_EQ(reports.failures()[0].serial, "");

    controller->outcome = RecordingController::Outcome::OtherError;
    worker.startImport("/tmp/b.tvtid", "", guid, "000100000002");
    ASSERT_TRUE(reports.failed(2));
    EXPECT_EQ(reports.failures()[1].code, 1) << "an unnamed failure still reaches the user";

    ASSERT_EQ(controller->calls.size(), 3u) << "each wake runs exactly one import";
    EXPECT_EQ(controller->calls[0].source, "/tmp/a.tvtid");
    EXPECT_EQ(controller->calls[0].password, "pw");
    EXPECT_EQ(controller->calls[0].device, QUuid::fromString(guid));
    EXPECT_EQ(controller->calls[1].password, "code");
    for (const auto& call : controller->calls) {
        EXPECT_NE(call.thread, QThread::currentThread());
        EXPECT_EQ(call.thread, controller->calls[0].thread) << "one thread sleeps between requests";
    }
}

TEST(ImportWorker, WorkerEndsWithoutARequest) {
    auto owned = std::make_unique<RecordingController>();
    auto* controller = owned.get();
    {
        ImportWorkerThread worker(std::move(owned));
        Reports reports(worker);
        worker.startImport("/tmp/a.tvtid", "pw", "{0a1b2c3d-0000-4000-8000-000000000001}", "1");
        ASSERT_TRUE(reports.completed());
        EXPECT_EQ(controller->calls.size(), 1u);
    }  // the destructor wakes the sleeping worker and waits for it, running nothing more
    {
        ImportWorkerThread never(std::make_unique<RecordingController>());
    }  // a worker never started ends at once
}

}  // namespace
