#pragma once

// What every export of the public API shares: the library-wide lock, the session table, the
// handle of the legacy exports, the frame of a session-bound call, and bounded copies into
// the caller's buffers.

#include "ServiceHandleManager.h"

#include "engine/runtime/DeviceWait.h"
#include "engine/runtime/GuiHandOff.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <cstddef>
#include <memory>

namespace ZEL::Tavolix::Api {

inline constexpr int kFailure = 0;
inline constexpr int kSuccess = 1;

// Error codes the exports record themselves.
inline constexpr int kErrorBadArgument = 12;
inline constexpr int kErrorBufferTooSmall = 17;

// Created on first use, never destroyed; every session-bound export holds it for the whole
// call, but for a wait for a device it lends it to (see ApiLock). Exports take it through ApiLock or GuiServingLocker (engine/runtime/GuiHandOff.h),
// never with a plain lock: on the GUI thread the wait must serve that thread's events.
QMutex& apiMutex();

// What an export that reaches the engines holds for its whole call: the library-wide lock,
// then the engines' notification lock, so that a plug-in's notice never rebuilds a token
// list while a call reads it. It lends both to a wait for a device (engine/runtime/
// DeviceWait.h): a next-code request that waits for the device's next interval lets go of
// them while it waits, and other calls answer meanwhile.
class ApiLock final : public DeviceWaitLender {
public:
    ApiLock();
    ~ApiLock() override;
    ApiLock(const ApiLock&) = delete;
    ApiLock& operator=(const ApiLock&) = delete;

    [[nodiscard]] bool letGo() override;
    void takeAgain() noexcept override;

private:
    DeviceWaitLender* m_previousLender = nullptr;
};
// Null until the first OpenTokenService; call under apiMutex.
std::shared_ptr<ServiceHandleManager>& sessionTable();
// The session the legacy start-up opened, or 0.
int& legacyHandle();

// The work of one session-bound export, under the lock. It may ask for the other sessions
// to be told of a change (`pending`); their callbacks run after the lock is released.
struct SessionCall {
    ServiceHandleManager& table;
    KelbinTokenManager& manager;
    int handle;
    PendingRefreshes pending;

    void refreshOtherSessions();
    // Records `code` on the session and returns kFailure.
    int fail(int code);
};

// The frame: a handle of 0, no table or an unknown handle fail without an error; the lock
// is held while `work` runs; whatever escapes it fails the call; the other sessions'
// refresh callbacks run once the lock is free.
template <typename Work>
int withSession(int handle, Work&& work);

// Copies at most fieldSize - 1 bytes of `text`, stopping at its first NUL, then a NUL.
void copyBounded(char* field, std::size_t fieldSize, const QByteArray& text);
void copyBounded(char* field, std::size_t fieldSize, const char* text, std::size_t length);
template <std::size_t N>
void copyBounded(char (&field)[N], const QByteArray& text) {
    copyBounded(field, N, text);
}

// A caller's Latin-1 text; null gives an empty text.
QString fromLatin1(const char* text);

}  // namespace ZEL::Tavolix::Api

#include "ApiState.inl"
