#pragma once

// A tokencode worker over a given accessor and the stepped clock, with the signals it sent
// counted as they are sent.

#include "ScriptedAccessor.h"
#include "worker/TokenCodeWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace zel::test {

class WorkerFixture {
public:
    explicit WorkerFixture(ZEL::Tavolix::TokenCodeWorker::AccessorSource source)
        : clock(std::make_shared<SteppedClock>()) {
        ZEL::Tavolix::setDesktopClock(clock);
        worker = std::make_unique<ZEL::Tavolix::TokenCodeWorker>(nullptr, std::move(source));
        QObject::connect(worker.get(), &ZEL::Tavolix::TokenCodeWorker::newPasscode, worker.get(),
                         [this] { ++published; }, Qt::DirectConnection);
        QObject::connect(worker.get(), &ZEL::Tavolix::TokenCodeWorker::error, worker.get(), [this] { ++errors; },
                         Qt::DirectConnection);
    }
    ~WorkerFixture() {
        worker.reset();
        ZEL::Tavolix::setDesktopClock(nullptr);
    }

    // One timer tick: a request, its publication (or error), and the worker asleep again
    // (code() waits for that). Null when the tick answered nothing within the limit.
    ZEL::Tavolix::TransPasscodePtr tick(const QString& serial, const QString& pin = {}, int interval = 60,
                                        bool force = false) {
        const int before = published + errors;
        if (force)
            (void)worker->forceNewTokencode(serial, pin, interval);
        else
            (void)worker->requestNewTokencode(serial, pin, interval);
        if (!waitUntil([&] { return published + errors > before; })) {
            ADD_FAILURE() << "no answer to the request";
            return nullptr;
        }
        return worker->code();
    }

    std::shared_ptr<SteppedClock> clock;
    std::unique_ptr<ZEL::Tavolix::TokenCodeWorker> worker;
    std::atomic<int> published{0};
    std::atomic<int> errors{0};
};

}  // namespace zel::test
