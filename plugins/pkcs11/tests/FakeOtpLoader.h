#pragma once

// The control functions of the tests' PKCS #11 module, taken from the module file a plug-in will
// load (the same path, so that both share the module's state): slots, OTP keys and the codes
// they sign. A program that drives a device end to end arranges its token through these.

#include <dlfcn.h>

#include <type_traits>

namespace zel::test {

struct FakeOtpFunctions {
    void (*reset)() = nullptr;
    void (*addSlot)(unsigned long slot, int state) = nullptr;
    unsigned long (*addKey)(unsigned long slot, unsigned long keyType, const char* id, const char* label,
                            unsigned long interval, unsigned long length, const char* endDate, const char* startDate,
                            unsigned long pinRequirement) = nullptr;
    // Sets an attribute to any bytes (an identifier with a zero byte, for one), which addKey's
    // texts cannot carry.
    void (*setAttribute)(unsigned long key, unsigned long type, const void* value, unsigned long size) = nullptr;
    void (*scriptCodes)(unsigned long key, const char* codes) = nullptr;
};

// Loads the module and finds every function; false when the module or one of them is missing.
[[nodiscard]] inline bool loadFakeOtp(const char* modulePath, FakeOtpFunctions* out) {
    void* module = ::dlopen(modulePath, RTLD_NOW);
    if (module == nullptr) return false;
    const auto find = [module](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(module, name));
        return function != nullptr;
    };
    return find(out->reset, "fake_otp_reset") && find(out->addSlot, "fake_otp_add_slot") &&
           find(out->addKey, "fake_otp_add_key") && find(out->setAttribute, "fake_otp_set_attribute") &&
           find(out->scriptCodes, "fake_otp_script_codes");
}

}  // namespace zel::test
