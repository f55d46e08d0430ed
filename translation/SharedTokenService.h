#pragma once

// The one token-service handle that the model objects of a process share, and the relay that
// carries the token service's refresh notices to them.
//
// The token service keeps one refresh callback per handle and may be running it on its own
// thread while a model object goes away. So the context it is given is not a model object
// but the relay, which lives as long as the handle: a model object attaches to the relay when
// it is made and detaches under the relay's lock when it is destroyed, so a notice in flight
// either finishes before the object goes or finds it gone. The last object attached receives
// the notices; when it goes, the one attached before it (if it lives) receives them again.

#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ZEL::Tavolix::Translation {

class RefreshRelay {
public:
    // `notify` runs on the token service's refresh path, under the relay's lock.
    void attach(const void* owner, std::function<void()> notify);
    void detach(const void* owner);
    // The callback the token service is given, with the relay as its context.
    static void trampoline(void* context);

private:
    void notifyLatest();

    std::mutex m_mutex;
    struct Receiver {
        const void* owner;
        std::function<void()> notify;
    };
    std::vector<Receiver> m_receivers;  // in the order attached
};

class SharedTokenService {
public:
    static SharedTokenService& instance();

    // One more user of the handle; the first opens it (closing a stale one first). Throws
    // TranslationLayerException "Token Service Error" / "Unable to open token service".
    void acquire();
    // One user less; the last closes the handle, and the relay with it.
    void release();
    // The open handle; throws "Token Service Error" / "No token service available" when none.
    [[nodiscard]] std::int32_t checkedHandle() const;
    // The open handle or 0.
    [[nodiscard]] std::int32_t handle() const { return m_handle.load(); }
    // The relay of the open handle; null when none is open.
    [[nodiscard]] RefreshRelay* relay();

private:
    SharedTokenService() = default;

    std::mutex m_mutex;
    std::atomic<std::int32_t> m_handle{0};
    int m_useCount = 0;
    std::unique_ptr<RefreshRelay> m_relay;
};

// One model object's use of the shared handle, for that object's lifetime.
class TokenServiceUse {
public:
    TokenServiceUse() { SharedTokenService::instance().acquire(); }
    ~TokenServiceUse() { SharedTokenService::instance().release(); }
    TokenServiceUse(const TokenServiceUse&) = delete;
    TokenServiceUse& operator=(const TokenServiceUse&) = delete;
};

// One model object's place at the relay, for that object's lifetime; registers the relay as
// the handle's refresh callback. Throws the API's error when the registration fails.
class RelayAttachment {
public:
    RelayAttachment(const void* owner, std::function<void()> notify);
    ~RelayAttachment();
    RelayAttachment(const RelayAttachment&) = delete;
    RelayAttachment& operator=(const RelayAttachment&) = delete;

private:
    const void* m_owner;
    RefreshRelay* m_relay;
};

}  // namespace ZEL::Tavolix::Translation
