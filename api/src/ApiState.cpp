#include "ApiState.h"

#include "engine/runtime/CallbackMutex.h"
#include "engine/runtime/GuiHandOff.h"

#include <algorithm>
#include <cstring>

namespace ZEL::Tavolix::Api {

// A function-local static is made exactly once, even when two threads make their first
// calls at the same moment.
QMutex& apiMutex() {
    static QMutex* mutex = new QMutex;  // never destroyed: exports may run during exit
    return *mutex;
}

ApiLock::ApiLock() {
    QMutex& api = apiMutex();
    // A call holding it may be waiting for a dialog on the GUI thread; a GUI-thread call
    // keeps serving that thread's events while it waits (the hand-off rule).
    lockServingGui(api);
    try {
        pluginCallbackMutex().lock();  // made at its first use, which can fail
    } catch (...) {
        api.unlock();  // never left held by a call that could not start
        throw;
    }
    m_previousLender = lendToDeviceWaits(this);
}

ApiLock::~ApiLock() {
    lendToDeviceWaits(m_previousLender);
    pluginCallbackMutex().unlock();
    apiMutex().unlock();
}

// Both locks go, in the reverse order of taking, and come back in the order of taking, so
// that no call waits for one while holding the other the wrong way round. A notification
// lock held more than once on this thread (a plug-in notifying inside the call) stays: the
// wait then keeps both.
bool ApiLock::letGo() {
    if (pluginCallbackMutex().depthHeldByThisThread() != 1) return false;
    pluginCallbackMutex().unlock();
    apiMutex().unlock();
    return true;
}

void ApiLock::takeAgain() noexcept {
    lockServingGui(apiMutex());
    pluginCallbackMutex().lock();  // made long ago: taking it cannot fail now
}

std::shared_ptr<ServiceHandleManager>& sessionTable() {
    static auto* table = new std::shared_ptr<ServiceHandleManager>;
    return *table;
}

int& legacyHandle() {
    static int handle = 0;
    return handle;
}

void SessionCall::refreshOtherSessions() {
    try {
        PendingRefreshes more = table.reloadOtherSessions(handle);
        pending.insert(pending.end(), more.begin(), more.end());
    } catch (...) {
        // A failed refresh of the others does not fail the change.
    }
}

int SessionCall::fail(int code) {
    manager.setLastError(code);
    return kFailure;
}

void copyBounded(char* field, std::size_t fieldSize, const char* text, std::size_t length) {
    if (field == nullptr || fieldSize == 0) return;
    std::size_t n = 0;
    const std::size_t limit = text == nullptr ? 0 : std::min(length, fieldSize - 1);
    while (n < limit && text[n] != 0) ++n;
    if (n > 0) std::memcpy(field, text, n);
    field[n] = 0;
}

void copyBounded(char* field, std::size_t fieldSize, const QByteArray& text) {
    copyBounded(field, fieldSize, text.constData(), static_cast<std::size_t>(text.size()));
}

QString fromLatin1(const char* text) { return text == nullptr ? QString() : QString::fromLatin1(text); }

}  // namespace ZEL::Tavolix::Api
