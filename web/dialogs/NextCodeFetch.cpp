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
        const RememberedWindowDisabled disabled;
        const MeterShown shown(state.progressMeter());
        TVEventLoop loop(state.fetchTick());
        do {
            static_cast<void>(loop.exec());
        } while (!worker->isDone());
    }
    TransPasscodePtr result = worker->result();
    worker->wait();
    return result;
}

}  // namespace ZEL::Tavolix
