// The import's worker thread: every import runs on the worker, one per request, on one thread
// that sleeps between requests; failures are reported by code and nothing leaves the thread.

#include "harness/ModalDriver.h"
#include "import/ImportWorkerThread.h"
#include "translation/IController.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

using namespace ZEL::Tavolix;

// The worker's signals come from its thread and may come before a wait would start, which
// QSignalSpy::wait would miss: poll the count instead.
bool arrived(const QSignalSpy& spy, qsizetype count = 1) {
    QDeadlineTimer deadline(zel::test::kWaitMs);
    while (spy.count() < count && !deadline.hasExpired()) QTest::qWait(5);
    return spy.count() >= count;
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
    QSignalSpy done(&worker, &ImportWorkerThread::importComplete);
    QSignalSpy failed(&worker, &ImportWorkerThread::importFailed);
    const QString guid = QStringLiteral("{0a1b2c3d-0000-4000-8000-000000000001}");

    worker.startImport("/tmp/a.tvtid", "pw", guid, "000100000001");
    ASSERT_TRUE(arrived(done));
    EXPECT_EQ(done.takeFirst().at(0).toString(), "000100000001");

    controller->outcome = RecordingController::Outcome::LibraryError;
    worker.startImport("https://h/ctkip", "code", guid, "");
    ASSERT_TRUE(arrived(failed));
    const auto failure = failed.takeFirst();
    EXPECT_EQ(failure.at(0).toString(), "duplicate");
    EXPECT_EQ(failure.at(1).toInt(), 44);
    EXPECT_EQ(failure.at(2).toString(), "");

    controller->outcome = RecordingController::Outcome::OtherError;
    worker.startImport("/tmp/b.tvtid", "", guid, "000100000002");
    ASSERT_TRUE(arrived(failed));
    EXPECT_EQ(failed.takeFirst().at(1).toInt(), 1) << "an unnamed failure still reaches the user";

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
        QSignalSpy done(&worker, &ImportWorkerThread::importComplete);
        worker.startImport("/tmp/a.tvtid", "pw", "{0a1b2c3d-0000-4000-8000-000000000001}", "1");
        ASSERT_TRUE(arrived(done));
        EXPECT_EQ(controller->calls.size(), 1u);
    }  // the destructor wakes the sleeping worker and waits for it, running nothing more
    {
        ImportWorkerThread never(std::make_unique<RecordingController>());
    }  // a worker never started ends at once
}

}  // namespace
