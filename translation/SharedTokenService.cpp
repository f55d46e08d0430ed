#include "SharedTokenService.h"

#include "ApiErrors.h"
#include "TranslationExceptions.h"

#include "kelbin32/Kelbin32.h"

#include <algorithm>

namespace ZEL::Tavolix::Translation {
namespace {

TranslationLayerException serviceError(const char* detail) {
    return TranslationLayerException(0, QStringLiteral("Token Service Error"), QString::fromLatin1(detail));
}

}  // namespace

void RefreshRelay::attach(const void* owner, std::function<void()> notify) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_receivers.push_back(Receiver{owner, std::move(notify)});
}

void RefreshRelay::detach(const void* owner) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_receivers.erase(std::remove_if(m_receivers.begin(), m_receivers.end(),
                                     [owner](const Receiver& r) { return r.owner == owner; }),
                      m_receivers.end());
}

void RefreshRelay::notifyLatest() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_receivers.empty() && m_receivers.back().notify) m_receivers.back().notify();
}

void RefreshRelay::trampoline(void* context) {
    try {
        if (context != nullptr) static_cast<RefreshRelay*>(context)->notifyLatest();
    } catch (...) {
        // Nothing may leave a callback of the token service.
    }
}

SharedTokenService& SharedTokenService::instance() {
    static auto* service = new SharedTokenService;  // never destroyed: a handle may outlive static destruction
    return *service;
}

// The lock guards the count, the handle and the relay only; the service is opened and closed
// outside it. Opening waits for the library's lock, and on the GUI thread that wait serves
// the thread's events: one of them may make another model object, whose acquire must not
// find this lock taken by its own thread.
void SharedTokenService::acquire() {
    std::int32_t stale = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_useCount > 0) {
            ++m_useCount;
            return;
        }
        stale = m_handle.exchange(0);
    }
    if (stale != 0) static_cast<void>(CloseTokenService(stale));
    INT opened = 0;
    if (OpenTokenService(&opened) != 1) throw serviceError("Unable to open token service");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_useCount == 0) {
            m_handle = opened;
            m_relay = std::make_unique<RefreshRelay>();
            m_useCount = 1;
            return;
        }
        // Another acquire (of another thread, or made while this one waited) opened one first.
        ++m_useCount;
    }
    static_cast<void>(CloseTokenService(opened));
}

void SharedTokenService::release() {
    std::int32_t closing = 0;
    std::unique_ptr<RefreshRelay> relay;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_useCount > 0) {
            --m_useCount;
            if (m_useCount > 0) return;
        }
        closing = m_handle.exchange(0);
        relay = std::move(m_relay);
    }
    // Closing waits for a callback in flight, and afterwards the service never calls it
    // again: only then may the relay go.
    static_cast<void>(CloseTokenService(closing));
    relay.reset();
}

std::int32_t SharedTokenService::checkedHandle() const {
    const std::int32_t open = m_handle.load();
    if (open == 0) throw serviceError("No token service available");
    return open;
}

RefreshRelay* SharedTokenService::relay() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_relay.get();
}

RelayAttachment::RelayAttachment(const void* owner, std::function<void()> notify)
    : m_owner(owner), m_relay(SharedTokenService::instance().relay()) {
    if (m_relay == nullptr) throw std::logic_error("no token service");
    m_relay->attach(m_owner, std::move(notify));
    try {
        const std::int32_t handle = SharedTokenService::instance().checkedHandle();
        if (SetRefreshCallback(handle, &RefreshRelay::trampoline, m_relay) != 1) throwApiError(handle);
    } catch (...) {
        m_relay->detach(m_owner);
        throw;
    }
}

RelayAttachment::~RelayAttachment() { m_relay->detach(m_owner); }

}  // namespace ZEL::Tavolix::Translation
