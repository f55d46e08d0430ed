// libpimblet.so's exports: the module's start and end, self-registration, and control
// instances scripted by dispatch id. C linkage; no exception crosses them; each holds the
// module's lock for the whole call.

#include "ControlModule.h"
#include "PimbletControl.h"
#include "Registration.h"

#include "pimblet/Pimblet.h"

#include "ZEL/SecretMemory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

// Default visibility keeps these names findable even if the rest of the library is built hidden; C
// linkage keeps them unmangled.
#define PIMBLET_EXPORT extern "C" __attribute__((visibility("default")))

// The handle the host holds. It wraps the class of the same name in the namespace and adds what is
// needed to delay its deletion.
struct PimbletControl {
    explicit PimbletControl(const PimbletSite& site) : control(site) {}
    ZEL::Tavolix::Pimblet::PimbletControl control;
    // Calls of this instance running now (a modal dialog's loop may deliver a release of the
    // instance inside one of them), and whether the host has let go of it meanwhile.
    int callsRunning = 0;
    bool released = false;
};

namespace {

// One call of an instance: the instance stays while the call runs, and a release that came
// meanwhile deletes it as the outermost call ends. Used under the module's lock.
class InstanceCall {
public:
    explicit InstanceCall(PimbletControl* control) : m_control(control) { ++m_control->callsRunning; }
    // With a nested call the count goes 1, 2, 1, 0. A release at 2 only sets the flag, and the
    // delete comes at 0, when no frame uses the instance any more.
    ~InstanceCall() {
        if (--m_control->callsRunning == 0 && m_control->released) delete m_control;
    }
    // A copy would count the same call down twice.
    InstanceCall(const InstanceCall&) = delete;
    InstanceCall& operator=(const InstanceCall&) = delete;

private:
    PimbletControl* m_control;
};

using ZEL::Tavolix::Pimblet::ControlModule;

using Guard = std::lock_guard<std::recursive_mutex>;

// A view of the host's array, which must outlive the call. The accessors do not check the index or
// the kind: invoke tests the count first, then the kinds, then reads.
struct Arguments {
    const PimbletArgument* values;
    std::uint32_t count;

    [[nodiscard]] bool isLong(std::uint32_t i) const { return values[i].kind == PIMBLET_VALUE_LONG; }
    [[nodiscard]] bool isText(std::uint32_t i) const { return values[i].kind == PIMBLET_VALUE_STRING; }
    [[nodiscard]] std::int32_t number(std::uint32_t i) const { return values[i].number; }
    [[nodiscard]] std::string_view text(std::uint32_t i) const {
        // A string_view may not be built from a null pointer, so a null text reads as empty.
        return values[i].text == nullptr ? std::string_view() : std::string_view(values[i].text);
    }
};

void setNumber(PimbletResult* result, std::int32_t value) {
    result->kind = PIMBLET_VALUE_LONG;
    result->number = value;
}

// A new string of exactly the text's length, owned by the caller.
std::int32_t setText(PimbletResult* result, const ZEL::SecretString& text) {
    // Allocated with malloc because PimbletFreeString hands it to free.
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) return PIMBLET_E_OUTOFMEMORY;
    if (text.size() > 0) std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    // The result is filled only once the copy exists, so a failed allocation leaves it without a
    // value.
    result->kind = PIMBLET_VALUE_STRING;
    result->text = copy;
    return PIMBLET_S_OK;
}

std::int32_t expect(const Arguments& args, std::uint32_t count) {
    return args.count == count ? PIMBLET_S_OK : PIMBLET_DISP_E_BADPARAMCOUNT;
}

// Checks the count and kinds before calling the control, so a malformed call starts no dialog and
// leaves the result empty.
std::int32_t invoke(ZEL::Tavolix::Pimblet::PimbletControl& control, std::int32_t id, const Arguments& args,
                    PimbletResult* result) {
    using ZEL::SecretString;
    // Shared by the five getters, which differ only in the member they read.
    const auto getter = [&](SecretString (ZEL::Tavolix::Pimblet::PimbletControl::*read)() const) {
        if (const std::int32_t status = expect(args, 0); status != PIMBLET_S_OK) return status;
        return setText(result, (control.*read)());
    };
    switch (id) {
    case PIMBLET_DISPID_ABOUTBOX:
        if (const std::int32_t status = expect(args, 0); status != PIMBLET_S_OK) return status;
        control.aboutBox();
        return PIMBLET_S_OK;
    case PIMBLET_DISPID_TVAUTH:
        if (const std::int32_t status = expect(args, 3); status != PIMBLET_S_OK) return status;
        if (!args.isLong(0) || !args.isText(1) || !args.isLong(2)) return PIMBLET_DISP_E_TYPEMISMATCH;
        // The status says that the call was dispatched, the number how the request ended: a
        // refused page gets PIMBLET_S_OK with -1 in the result.
        setNumber(result, control.tvAuth(args.number(0), args.text(1), args.number(2)));
        return PIMBLET_S_OK;
    case PIMBLET_DISPID_TVPIN:
        if (const std::int32_t status = expect(args, 5); status != PIMBLET_S_OK) return status;
        // Four numbers come first, then the system PIN as text.
        for (std::uint32_t i = 0; i < 4; ++i) {
            if (!args.isLong(i)) return PIMBLET_DISP_E_TYPEMISMATCH;
        }
        if (!args.isText(4)) return PIMBLET_DISP_E_TYPEMISMATCH;
        setNumber(result, control.tvPin(args.number(0), args.number(1), args.number(2), args.number(3), args.text(4)));
        return PIMBLET_S_OK;
    case PIMBLET_DISPID_TVNEXT:
        if (const std::int32_t status = expect(args, 0); status != PIMBLET_S_OK) return status;
        setNumber(result, control.tvNext());
        return PIMBLET_S_OK;
    case PIMBLET_DISPID_GETUSERNAME:
        return getter(&ZEL::Tavolix::Pimblet::PimbletControl::getUsername);
    case PIMBLET_DISPID_GETPASSCODE:
        return getter(&ZEL::Tavolix::Pimblet::PimbletControl::getPasscode);
    case PIMBLET_DISPID_GETPIN:
        return getter(&ZEL::Tavolix::Pimblet::PimbletControl::getPin);
    case PIMBLET_DISPID_GETNEXT:
        return getter(&ZEL::Tavolix::Pimblet::PimbletControl::getNext);
    case PIMBLET_DISPID_GETNICKNAME:
        return getter(&ZEL::Tavolix::Pimblet::PimbletControl::getNickname);
    default:
        return PIMBLET_DISP_E_MEMBERNOTFOUND;
    }
}

}  // namespace

PIMBLET_EXPORT int PimbletModuleInit(void) {
    try {
        ControlModule& module = ControlModule::instance();
        const Guard guard(module.lock());
        // The host sees 1 for success and 0 for failure, including an exception.
        return module.start() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

PIMBLET_EXPORT void PimbletModuleExit(void) {
    try {
        ControlModule& module = ControlModule::instance();
        const Guard guard(module.lock());
        module.stop();
    } catch (...) {
        // Nothing leaves the module's end.
    }
}

PIMBLET_EXPORT int32_t DllRegisterServer(void) {
    try {
        const Guard guard(ControlModule::instance().lock());
        // Registers the file this code was loaded from, so the host passes no path.
        return ZEL::Tavolix::Pimblet::registerControl(ZEL::Tavolix::Pimblet::controlLibraryPath());
    } catch (...) {
        return PIMBLET_SELFREG_E_CLASS;
    }
}

PIMBLET_EXPORT int32_t DllUnregisterServer(void) {
    try {
        const Guard guard(ControlModule::instance().lock());
        return ZEL::Tavolix::Pimblet::unregisterControl();
    } catch (...) {
        return PIMBLET_SELFREG_E_CLASS;
    }
}

PIMBLET_EXPORT PimbletControl* PimbletCreate(const PimbletSite* site) {
    if (site == nullptr) return nullptr;
    try {
        const Guard guard(ControlModule::instance().lock());
        // The site structure is copied, so it may go after this call; its host pointer and
        // callbacks must stay valid as long as the instance.
        return new PimbletControl(*site);
    } catch (...) {
        return nullptr;
    }
}

PIMBLET_EXPORT int32_t PimbletInvoke(PimbletControl* control, int32_t dispatchId, const PimbletArgument* arguments,
                                     uint32_t count, PimbletResult* result) {
    // Null arguments are fine with a count of 0. Past this check the result is overwritten without
    // being freed, so a string from an earlier call has to be freed first.
    if (control == nullptr || result == nullptr || (arguments == nullptr && count != 0)) return PIMBLET_E_POINTER;
    *result = PimbletResult{PIMBLET_VALUE_NONE, 0, nullptr};
    try {
        const Guard guard(ControlModule::instance().lock());
        // Declared after the guard and so destroyed before it: a delayed delete still runs under
        // the lock.
        const InstanceCall running(control);
        return invoke(control->control, dispatchId, Arguments{arguments, count}, result);
    } catch (const std::bad_alloc&) {
        return PIMBLET_E_OUTOFMEMORY;
    } catch (...) {
        return PIMBLET_E_UNEXPECTED;
    }
}

PIMBLET_EXPORT void PimbletRelease(PimbletControl* control) {
    if (control == nullptr) return;
    try {
        const Guard guard(ControlModule::instance().lock());
        // A second release while the first is still pending does nothing.
        if (control->released) return;
        if (control->callsRunning > 0) {
            // Released from inside one of its own calls: it leaves now (its dialogs end) and
            // goes when that call returns.
            control->released = true;
            // Leaving here means the destructor's own leave, run when the outermost call ends, has
            // nothing left to do.
            control->control.leave();
            return;
        }
        // No call is running, so the destructor leaves and the object goes at once.
        delete control;
    } catch (...) {
        // The instance is gone either way.
    }
}

PIMBLET_EXPORT void PimbletFreeString(char* text) {
    if (text == nullptr) return;
    // Wiped before it is freed, because the text may be a passcode or PIN. The length is measured
    // up to the first NUL, so the host must not shorten the text beforehand.
    ZEL::secureWipe(text, std::strlen(text));
    std::free(text);
}

PIMBLET_EXPORT void PimbletShowPropertyPage(PimbletControl* control) {
    if (control == nullptr) return;
    try {
        const Guard guard(ControlModule::instance().lock());
        // Counted like a dispatched call, so a release that arrives while the page is up does not
        // delete the instance beneath it.
        const InstanceCall running(control);
        control->control.propertyPage();
    } catch (...) {
        // No page then.
    }
}
