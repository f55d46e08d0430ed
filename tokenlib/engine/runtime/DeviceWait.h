#pragma once

// A call that holds the library-wide lock may ask a device for a code that the device gives
// only when its next interval begins: the wait can last a whole interval. Every other call of
// the process would wait as long. So the holder of the lock lends it to such a wait: the wait
// lets go of it and takes it again to finish, and other calls answer meanwhile. What the
// waiting call uses while the lock is away must be its own (copies, objects it keeps alive).
//
// The lender is the thread's own: the public API's lock registers itself for the thread that
// holds it. A thread without one waits holding whatever it holds, as before.

namespace ZEL::Tavolix {

class DeviceWaitLender {
public:
    virtual ~DeviceWaitLender() = default;
    // Lets go of the lock; false when it cannot (it is held more deeply than this call knows,
    // and letting go once would not free it): the wait then keeps it.
    [[nodiscard]] virtual bool letGo() = 0;
    // Takes it again after letGo answered true; never throws.
    virtual void takeAgain() noexcept = 0;
};

// Makes `lender` the calling thread's lender (null: none) and returns the one it replaces.
DeviceWaitLender* lendToDeviceWaits(DeviceWaitLender* lender);

// The scope of one wait for a device: the thread's lender, if any, lets go of its lock for the
// scope and takes it again as the scope ends, on every way out.
class DeviceWaitScope {
public:
    DeviceWaitScope();
    ~DeviceWaitScope();
    DeviceWaitScope(const DeviceWaitScope&) = delete;
    DeviceWaitScope& operator=(const DeviceWaitScope&) = delete;

private:
    DeviceWaitLender* m_lender = nullptr;  // set while its lock is let go
};

}  // namespace ZEL::Tavolix
