// Codes and passcodes.

#include "ApiState.h"

#include "kelbin32/Kelbin32.h"

#include "engine/codes/Passcode.h"
#include "engine/codes/PinCommuters.h"
#include "engine/codes/TokenCalculators.h"
#include "engine/policy/PinRules.h"
#include "engine/tokens/TokenAttributes.h"
#include "platform/SecretQtText.h"

#include <cstring>

using namespace ZEL::Tavolix;
using namespace ZEL::Tavolix::Api;
using ZEL::Platform::SecretQByteArray;
using ZEL::Platform::SecretQString;

namespace ZEL::Tavolix::Api {
int selectTokenForSession(SessionCall& call, const char* serial);
}

namespace {

// The caller's buffers are written only once every text is ready, so a call that fails on
// the way leaves them as they were.
template <std::size_t N>
void copyCodes(char* const (&buffers)[N], const QString (&texts)[N]) {
    // Converting to Latin-1 allocates and may throw, so the first loop finishes every conversion
    // before the second touches a caller's buffer. The second loop cuts each text to
    // KELBIN32_CODE_BUFFER - 1 bytes and ends it with a NUL.
    SecretQByteArray bytes[N];
    for (std::size_t i = 0; i < N; ++i) bytes[i] = texts[i].toLatin1();
    for (std::size_t i = 0; i < N; ++i) copyBounded(buffers[i], KELBIN32_CODE_BUFFER, bytes[i]);
}

// The shared body of GetCurrentCode and GetNextCode. `next` decides two things that must agree:
// the request passed to computePasscode and the pair of texts read from its result.
int getCodesForSerial(INT handle, LPCSTR serial, LPCSTR pin, INT* secondsRemaining, char* passcode, char* tokencode,
                      bool next) {
    return withSession(handle, [&](SessionCall& call) {
        // computePasscode takes no serial and works on the manager's selected token, so the
        // selection has to come first. A serial that cannot be selected therefore fails before the
        // buffers are checked.
        if (selectTokenForSession(call, serial) != kSuccess) return kFailure;
        if (passcode == nullptr || tokencode == nullptr) return call.fail(kErrorBadArgument);
        const SecretQString pinText = fromLatin1(pin);
        std::shared_ptr<Passcode> result = call.manager.computePasscode(
            pinText, next ? TokenHelpers::kNextCodeRequest : TokenHelpers::kCurrentCodeRequest);
        if (!result) return kFailure;
        copyCodes({passcode, tokencode}, {next ? result->nextPasscode() : result->passcode(),
                                          next ? result->nextTokencode() : result->tokencode()});
        // The remaining seconds are optional: a null pointer skips them and the codes are still
        // delivered.
        if (secondsRemaining != nullptr) *secondsRemaining = result->secondsRemaining();
        return kSuccess;
    });
}

// The fob-style attribute of the legacy session's selected token, when there is one.
bool legacyTokenHasFobStyle() {
    // Reads the session table, so the caller must already hold the API lock, as AddPINToPRN does.
    // A missing legacy session, manager, list or token reads as false rather than as an error,
    // which sends AddPINToPRN down its mixing branch.
    const int legacy = legacyHandle();
    std::shared_ptr<ServiceHandleManager> table = sessionTable();
    if (legacy == 0 || !table || !table->contains(legacy)) return false;
    std::shared_ptr<KelbinTokenManager> manager = table->session(legacy);
    std::shared_ptr<TokenList> list = manager ? manager->tokenList(true) : nullptr;
    if (!list) return false;
    std::shared_ptr<TokenAttributes> token = list->value(manager->selectedSerial());
    return token && token->fobStyle();
}

}  // namespace

extern "C" {

KELBIN32_API BOOL GetCurrentCode(INT handle, LPCSTR serial, LPCSTR pin, INT* secondsRemaining, char passcode[17],
                                 char tokencode[17]) {
    return getCodesForSerial(handle, serial, pin, secondsRemaining, passcode, tokencode, false);
}

KELBIN32_API BOOL GetNextCode(INT handle, LPCSTR serial, LPCSTR pin, INT* secondsRemaining, char passcode[17],
                              char tokencode[17]) {
    return getCodesForSerial(handle, serial, pin, secondsRemaining, passcode, tokencode, true);
}

KELBIN32_API BOOL GetPasscode(INT handle, LPCSTR pin, char passcode[17], char nextPasscode[17], char tokencode[17],
                              char nextTokencode[17]) {
    return withSession(handle, [&](SessionCall& call) {
        if (passcode == nullptr || nextPasscode == nullptr || tokencode == nullptr || nextTokencode == nullptr) {
            return call.fail(kErrorBadArgument);
        }
        // No serial is given here, so the codes are those of whichever token the session has
        // selected. One request yields both the current and the next pair, so the four texts come
        // from the same result.
        const SecretQString pinText = fromLatin1(pin);
        std::shared_ptr<Passcode> result = call.manager.computePasscode(pinText, TokenHelpers::kPasscodeRequest);
        if (!result) return kFailure;
        copyCodes({passcode, nextPasscode, tokencode, nextTokencode},
                  {result->passcode(), result->nextPasscode(), result->tokencode(), result->nextTokencode()});
        return kSuccess;
    });
}

KELBIN32_API BOOL CanTokenGetNextCode(INT handle, LPCSTR serial, INT* canGetNextCode) {
    return withSession(handle, [&](SessionCall& call) {
        if (serial == nullptr || canGetNextCode == nullptr) return call.fail(kErrorBadArgument);
        // The token stays selected after the call, whereas describeTokenDevice puts the earlier
        // selection back.
        if (call.manager.selectToken(fromLatin1(serial)) != kTokenManagerOk) return kFailure;
        std::shared_ptr<DeviceInfo> device = call.manager.selectedTokenDevice();
        if (!device) return kFailure;
        *canGetNextCode = device->deviceFlag1() ? 1 : 0;
        return kSuccess;
    });
}

// Takes no handle and so records no error code; the caller learns only success or failure. The
// legacy session merely supplies the token's style, and the call also works when there is none.
KELBIN32_API BOOL AddPINToPRN(LPCSTR tokencode, LPCSTR pin, LPSTR passcode) {
    if (tokencode == nullptr || pin == nullptr || passcode == nullptr) return kFailure;
    // The lock inside the try too: the first call makes it, and nothing may throw past a C caller.
    try {
        ApiLock lock;
        const SecretQString code = QString::fromLatin1(tokencode);
        const SecretQString pinText = QString::fromLatin1(pin);
        // The style must be known before the PIN is judged, because isAcceptablePin takes it into
        // account, and it then also picks how PIN and code are combined.
        const bool fobStyle = legacyTokenHasFobStyle();
        const bool acceptable = isAcceptablePin(pinText, fobStyle);
        int outcome = kFailure;
        if (acceptable) {
            const SecretQString result =
                fobStyle ? TokenHelpers::prependPin(code, pinText) : TokenHelpers::mixPinIntoCode(code, pinText);
            // The caller's buffer holds the tokencode's length plus a PIN and a NUL; never more.
            const SecretQByteArray bytes = result.text().toLatin1();
            // For an 8-character tokencode the bound is 8 + kLongestPin + 1 bytes: at most 8 +
            // kLongestPin of text, then the NUL. The caller has to provide that much room, since
            // no size is passed in.
            copyBounded(passcode, static_cast<std::size_t>(code.size() + kLongestPin + 1), bytes);
            outcome = kSuccess;
        }
        // A PIN that was not acceptable arrives here with kFailure and the caller's buffer
        // untouched.
        return outcome;
    } catch (...) {
        return kFailure;
    }
}

}  // extern "C"
