#pragma once

// The iterator of the plug-in interface (devices of a plug-in, tokens of a provider) and the
// callback through which a plug-in notifies the engine.

namespace ZEL {

// first() restarts and returns the first element; next() advances and returns the element
// then current; a loop `for (p = first(); p; p = next())` visits every element.
template <typename T>
class Iterator {
public:
    virtual T* first() = 0;
    virtual T* next() = 0;
    virtual bool isDone() = 0;
    virtual T* current() = 0;

protected:
    ~Iterator() = default;
};

// Codes a plug-in sends through a callback.
inline constexpr int kZtpNotifyTokensChanged = 1;  // provider callback: a device's token list changed
inline constexpr int kZtpNotifyDeviceGone = 2;     // DllInfo callback: a device went away
inline constexpr int kZtpNotifyDeviceArrived = 3;  // DllInfo callback: a device arrived

class IZelCallback {
public:
    virtual bool notify(const int* code) = 0;

protected:
    ~IZelCallback() = default;
};

// The engine's callback: a target object and one of its member functions. Codes other than
// the three above, and a null pointer, are refused with false without calling anything.
template <typename T>
class TCallback final : public IZelCallback {
public:
    using Handler = bool (T::*)(const int* code);

    TCallback() = default;
    TCallback(T* target, Handler handler) : m_target(target), m_handler(handler) {}

    void bind(T* target, Handler handler) {
        m_target = target;
        m_handler = handler;
    }

    bool notify(const int* code) override {
        if (code == nullptr || m_target == nullptr || m_handler == nullptr) return false;
        if (*code != kZtpNotifyTokensChanged && *code != kZtpNotifyDeviceGone && *code != kZtpNotifyDeviceArrived) {
            return false;
        }
        return (m_target->*m_handler)(code);
    }

private:
    T* m_target = nullptr;
    Handler m_handler = nullptr;
};

}  // namespace ZEL
