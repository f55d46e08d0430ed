// The import's worker thread: every import runs on the worker, one per request, on one thread
// that sleeps between requests; failures are reported by code and nothing leaves the thread.

#include "harness/ModalDriver.h"
#include "import/ImportWorkerThread.h"
#include "translation/IController.h"

#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

using namespace ZEL::Tavolix;

// What the worker reported, gathered on this thread: its signals come from its own thread and
// reach this object queued, so nothing here is touched by two threads.
struct Reports : QObject {
    explicit Reports(ImportWorkerThread& worker) {
        connect(&worker, &ImportWorkerThread::importComplete, this, [this](const QString& serial) { completed << serial; });
        connect(&worker, &ImportWorkerThread::importFailed, this,
                [this](const QString& message, int code, const QString& serial) {
                    failed.push_back({message, code, serial});
                });
    }
    struct Failure {
        QString message;
        int code;
        QString serial;
    };
    QStringList completed;
    std::vector<Failure> failed;
};

// Lets the event loop run until `count` reports of a kind arrived.
template <typename List>
bool arrived(const List& list, std::size_t count = 1) {
    return QTest::qWaitFor([&] { return static_cast<std::size_t>(list.size()) >= count; }, zel::test::kWaitMs);
}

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
    ASSERT_TRUE(arrived(reports.completed));
    EXPECT_EQ(reports.completed.first(), "000100000001");

    controller->outcome = RecordingController::Outcome::LibraryError;
    worker.startImport("https://h/ctkip", "code", guid, "");
    ASSERT_TRUE(arrived(reports.failed));
    EXPECT_EQ(reports.failed[0].message, "duplicate");
    EXPECT_EQ(reports.failed[0].code, 44);
    EXPECT_EQ(reports.failed[0].serial, "");

    controller->outcome = RecordingController::Outcome::OtherError;
    worker.startImport("/tmp/b.tvtid", "", guid, "000100000002");
    ASSERT_TRUE(arrived(reports.failed, 2));
    EXPECT_EQ(reports.failed[1].code, 1) << "an unnamed failure still reaches the user";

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
        ASSERT_TRUE(arrived(reports.completed));
        EXPECT_EQ(controller->calls.size(), 1u);
    }  // the destructor wakes the sleeping worker and waits for it, running nothing more
    {
        ImportWorkerThread never(std::make_unique<RecordingController>());
    }  // a worker never started ends at once
}

}  // namespace
