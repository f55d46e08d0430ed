#pragma once

// The thread that waits for the module's slot events and tells the host when a token with an
// OTP key arrives (3) or a slot that held one of our tokens goes away (2). It keeps its own
// list of the slots holding tokens, under its own lock, so the engine's refresh can replace
// it while the thread reads it. Once barred, it sends no further notice.

#include "brandle/P11TokenData.h"
#include "plugin/Iterator.h"

#include <QMutex>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace ZEL::Brandle {

class SlotEventMonitor : public QThread {
public:
    SlotEventMonitor(CK_FUNCTION_LIST* functions, ZEL::IZelCallback* callback);
    SlotEventMonitor(const SlotEventMonitor&) = delete;
    SlotEventMonitor& operator=(const SlotEventMonitor&) = delete;

    // True when the slot holds an OTP key of the search template.
    [[nodiscard]] bool hasOtpKey(CK_SLOT_ID slot);
    // The slots of the engine's current records.
    void setTokens(const std::vector<const P11TokenData*>& list);
    // When this returns, no notice is being sent and none will be.
    void barNotices();
    // Waits at most `limit` for run() to end; true when it has. The thread's own ending
    // (QThread::wait) still follows, but no longer waits on a module.
    [[nodiscard]] bool waitForEnd(std::chrono::milliseconds limit);

protected:
    void run() override;

private:
    void watchSlots();
    bool holdsTokenIn(CK_SLOT_ID slot) const;
    void sendNotice(int code);

    CK_FUNCTION_LIST* m_functions;
    ZEL::IZelCallback* m_callback;
    mutable QMutex m_slotsLock;
    std::vector<CK_SLOT_ID> m_slotIds;  // guarded by m_slotsLock
    QMutex m_noticeLock;
    bool m_barred = false;  // guarded by m_noticeLock
    // Set as the last thing run() does; a lock of the standard library, so that every tool
    // sees the end of the thread's work before the object goes.
    std::mutex m_endLock;
    std::condition_variable m_ended;
    bool m_done = false;  // guarded by m_endLock
};

}  // namespace ZEL::Brandle
