#include "dialogs/NextCodeFetch.h"

#include "dialogs/ContextText.h"
#include "dialogs/GetNextTokenCodeThread.h"
#include "dialogs/TVEventLoop.h"
#include "dialogs/WebDialogState.h"
#include "ui/ProgressMeter.h"

#include <QPointer>

#include <memory>

namespace ZEL::Tavolix {

namespace {

// Shows the meter for its scope and hides it on every way out.
class MeterShown {
public:
    explicit MeterShown(ProgressMeter* meter) : m_meter(meter) {
        if (!m_meter) return;
        m_meter->setLabelText(QStringLiteral("Getting next tokencode..."));
        m_meter->show();
    }
    ~MeterShown() {
        if (m_meter) m_meter->hide();
    }
    MeterShown(const MeterShown&) = delete;
    MeterShown& operator=(const MeterShown&) = delete;

private:
    QPointer<ProgressMeter> m_meter;
};

// Makes the worker the state's fetch in flight for its scope, so the shutdown can end it.
class FetchInFlight {
public:
    explicit FetchInFlight(GetNextTokenCodeThread* worker) : m_worker(worker) { webDialogState().fetchStarted(worker); }
    ~FetchInFlight() { webDialogState().fetchEnded(m_worker); }
    FetchInFlight(const FetchInFlight&) = delete;
    FetchInFlight& operator=(const FetchInFlight&) = delete;

private:
    GetNextTokenCodeThread* m_worker;
};

}  // namespace

TransPasscodePtr fetchNextCode(TvuiContext* context) {
    WebDialogState& state = webDialogState();
    // The thread object's destructor waits for the worker, so it goes on every way out
    // without ever being deleted while it runs.
    const auto worker = std::make_unique<GetNextTokenCodeThread>();
    {
        Platform::SecretQString pin = readContextSecret(context->pin);
        Platform::SecretQString passcode = readContextSecret(context->passcode);
        worker->StartGetNextTokenCodeThread(state.modelType(), readContextText(context->tokenSerial), pin, passcode);
    }  // this side's copies of the PIN and passcode are wiped here

    {
        const FetchInFlight inFlight(worker.get());
        const RememberedWindowDisabled disabled;
        const MeterShown shown(state.progressMeter());
        TVEventLoop loop(state.fetchTick());
        do {
            static_cast<void>(loop.exec());
        } while (!worker->isDone());
    }
    worker->wait();
    // A fetch the shutdown ended yields nothing, whatever came.
    if (worker->wasCancelled()) return nullptr;
    return worker->result();
}

}  // namespace ZEL::Tavolix
