/*
 * Blocks on the module's slot events in a loop, looks up what the reported slot now holds, and
 * turns that into a gone or arrived notice for the callback. The slot list, the bar and the end
 * flag each have their own lock, and none is held during the blocking wait.
 */
#include "brandle/SlotEventMonitor.h"

#include <algorithm>

namespace ZEL::Brandle {

SlotEventMonitor::SlotEventMonitor(CK_FUNCTION_LIST* functions, ZEL::IZelCallback* callback)
    : m_functions(functions), m_callback(callback) {}

bool SlotEventMonitor::hasOtpKey(CK_SLOT_ID slot) {
    return findFirstOtpKey(m_functions, slot, nullptr) != CK_INVALID_HANDLE;
}

void SlotEventMonitor::setTokens(const std::vector<const P11TokenData*>& list) {
    std::vector<CK_SLOT_ID> slotIds;
    slotIds.reserve(list.size());
    for (const P11TokenData* token : list) slotIds.push_back(token->slot);
    QMutexLocker lock(&m_slotsLock);
    // The list is built before locking, so the watching thread waits for no more than this swap.
    m_slotIds.swap(slotIds);
}

void SlotEventMonitor::barNotices() {
    QMutexLocker lock(&m_noticeLock);
    m_barred = true;
}

bool SlotEventMonitor::holdsTokenIn(CK_SLOT_ID slot) const {
    QMutexLocker lock(&m_slotsLock);
    return std::find(m_slotIds.begin(), m_slotIds.end(), slot) != m_slotIds.end();
}

void SlotEventMonitor::sendNotice(int code) {
    // Held through notify, so barNotices waits for a notice under way. A callback that called
    // barNotices itself would deadlock, as the mutex is not recursive.
    QMutexLocker lock(&m_noticeLock);
    if (m_barred || m_callback == nullptr) return;
    static_cast<void>(m_callback->notify(&code));
}

bool SlotEventMonitor::waitForEnd(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_endLock);
    return m_ended.wait_for(lock, limit, [this] { return m_done; });
}

void SlotEventMonitor::run() {
    watchSlots();
    std::lock_guard<std::mutex> lock(m_endLock);
    m_done = true;
    // Notifying under the lock keeps a waiter from returning, and the object from being destroyed,
    // while m_ended is still in use.
    m_ended.notify_all();
}

void SlotEventMonitor::watchSlots() {
    for (;;) {
        CK_SLOT_ID slot = 0;
        // Finalising the module ends the wait with CKR_CRYPTOKI_NOT_INITIALIZED; any error
        // ends the thread.
        if (m_functions->C_WaitForSlotEvent(kWaitBlocking, &slot, nullptr) != CKR_OK) return;
        CK_SLOT_INFO info{};
        const CK_RV rv = m_functions->C_GetSlotInfo(slot, &info);
        if (rv == CKR_SLOT_ID_INVALID) {
            if (holdsTokenIn(slot)) sendNotice(ZEL::kZtpNotifyDeviceGone);
        } else if (rv == CKR_OK && (info.flags & CKF_TOKEN_PRESENT) != 0 && hasOtpKey(slot)) {
            sendNotice(ZEL::kZtpNotifyDeviceArrived);
        }
        // A token pulled from a slot that stays valid raises nothing: the engine iterates again
        // only when the reader itself goes.
    }
}

}  // namespace ZEL::Brandle
