#include "engine/runtime/DeviceWait.h"

namespace ZEL::Tavolix {
namespace {

thread_local DeviceWaitLender* t_lender = nullptr;

}  // namespace

DeviceWaitLender* lendToDeviceWaits(DeviceWaitLender* lender) {
    DeviceWaitLender* previous = t_lender;
    t_lender = lender;
    return previous;
}

DeviceWaitScope::DeviceWaitScope() {
    // The lender is away while its lock is: a nested wait finds none.
    DeviceWaitLender* lender = t_lender;
    if (lender == nullptr || !lender->letGo()) return;
    m_lender = lender;
    t_lender = nullptr;
}

DeviceWaitScope::~DeviceWaitScope() {
    if (m_lender == nullptr) return;
    m_lender->takeAgain();
    t_lender = m_lender;
}

}  // namespace ZEL::Tavolix
