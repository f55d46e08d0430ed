// The legacy exports: the implicit session of StartPelora and StopPelora, the handle-less
// functions that work on it, the old device record, and the stubs.
//
// The composites call other exports one after another, each taking the library-wide lock
// for itself, so another thread may use the implicit session between their steps. The
// implicit session's handle is read and written under that lock for a moment only.

#include "ApiState.h"
#include "LegacyRecords.h"

#include "kelbin32/Kelbin32.h"

#include "engine/codes/TokenCalculators.h"
#include "engine/runtime/EngineClock.h"
#include "engine/policy/Settings.h"
#include "engine/tokens/TokenAttributes.h"

#include <algorithm>
#include <vector>

using namespace ZEL::Tavolix;
using namespace ZEL::Tavolix::Api;

namespace {

// The text GetPRNInfo hands to GetDeviceInfo, which does not read it.
inline constexpr const char* kPrnInfoText = "PinORPassword";
// Marks the implicit session while StartPelora opens it, so that a second StartPelora on
// another thread cannot open one more. Session handles are positive; the API's checks find
// no session under this value.
inline constexpr int kLegacyStarting = -1;

int currentLegacyHandle() {
    GuiServingLocker lock(apiMutex());
    return legacyHandle();
}

// Sets the handle when it still holds `expected`.
void replaceLegacyHandle(int expected, int handle) {
    GuiServingLocker lock(apiMutex());
    if (legacyHandle() == expected) legacyHandle() = handle;
}

// EnumToken twice (the count, then the records, which are discarded), then the DefaultToken
// selected.
BOOL selectDefaultToken(INT handle) {
    INT count = 0;
    INT selectedIndex = 0;
    UINT size = 0;
    // The size probe of the old interface: it answers failure and records 17 on the session
    // whenever there are tokens, so its answer says nothing; count and size are what it gives.
    static_cast<void>(EnumToken(handle, &count, &selectedIndex, nullptr, &size));
    std::vector<tagTOKENBASICINFO> records(static_cast<std::size_t>(std::max<INT>(count, 0)));
    UINT available = static_cast<UINT>(std::min<std::size_t>(size, records.size() * sizeof(tagTOKENBASICINFO)));
    if (!EnumToken(handle, &count, &selectedIndex, records.empty() ? nullptr : records.data(), &available)) {
        return kFailure;
    }
    if (count <= 0) return kFailure;
    const QByteArray serial = readDefaultToken().toUtf8();
    return SelectToken(handle, serial.constData(), 0, 0) ? kSuccess : kFailure;
}

}  // namespace

extern "C" {

KELBIN32_API BOOL StartPelora(void) {
    {
        GuiServingLocker lock(apiMutex());
        if (legacyHandle() != 0) return kFailure;
        legacyHandle() = kLegacyStarting;
    }
    INT handle = 0;
    const BOOL opened = OpenTokenService(&handle);
    replaceLegacyHandle(kLegacyStarting, opened ? handle : 0);
    if (!opened || handle <= 0) return kFailure;
    // From here on the implicit session stays open whatever happens.
    try {
        return selectDefaultToken(handle);
    } catch (...) {
        return kFailure;
    }
}

KELBIN32_API BOOL StopPelora(void) {
    const int handle = currentLegacyHandle();
    if (handle == kLegacyStarting) return kFailure;  // another thread is still opening it
    const BOOL result = CloseTokenService(handle);
    replaceLegacyHandle(handle, 0);
    return result;
}

KELBIN32_API BOOL SetEnumTokenInfo(INT* count, INT* selectedIndex, tagTOKENBASICINFO* records, UINT* size) {
    return EnumToken(currentLegacyHandle(), count, selectedIndex, records, size);
}

KELBIN32_API BOOL GetSelectTokenInfo(LPCSTR serial, INT ignored1, INT ignored2) {
    return SelectToken(currentLegacyHandle(), serial, ignored1, ignored2);
}

KELBIN32_API BOOL GetPRNInfo(tagLEGACYDEVICEINFO* record) {
    if (record == nullptr) return kFailure;
    return GetDeviceInfo(currentLegacyHandle(), kPrnInfoText, record);
}

KELBIN32_API BOOL GetDeviceInfo(INT handle, LPCSTR, tagLEGACYDEVICEINFO* record) {
    return withSession(handle, [record](SessionCall& call) {
        if (record == nullptr) return call.fail(kErrorBadArgument);
        writeLegacyConstants(record);
        // The error as it stood before this call's own work.
        writeLegacyError(record, call.manager.lastError(), call.manager.errorString().toUtf8());

        std::shared_ptr<Passcode> codes;
        try {
            codes = call.manager.computePasscode(QString(), TokenHelpers::kPasscodeRequest);
        } catch (...) {
            codes.reset();
        }
        writeLegacyCodes(record, codes.get());

        std::shared_ptr<TokenList> list = call.manager.tokenList(true);
        std::shared_ptr<TokenAttributes> token = list ? list->value(call.manager.selectedSerial()) : nullptr;
        writeLegacyToken(record, token.get());

        writeLegacyTime(record, engineClock()->now());
        return kSuccess;
    });
}

// The stubs take no lock and touch no state.

KELBIN32_API BOOL SetPRNInfo(INT) { return kFailure; }

KELBIN32_API BOOL ConfigToken(INT, INT, INT, INT, INT) { return kFailure; }

KELBIN32_API BOOL SetTokenTime(INT, INT) { return kFailure; }

KELBIN32_API BOOL DeactivateDevice(INT, const void*) { return kFailure; }

KELBIN32_API BOOL NewPinMode(INT flag, INT, INT) { return flag != 0 ? kSuccess : kFailure; }

}  // extern "C"
