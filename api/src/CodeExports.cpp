// Codes and passcodes.

#include "ApiState.h"

#include "kelbin32/Kelbin32.h"

#include "engine/codes/Passcode.h"
#include "engine/codes/PinCommuters.h"
#include "engine/policy/PinRules.h"
#include "engine/tokens/TokenAttributes.h"

#include <cstring>

using namespace ZEL::Tavolix;
using namespace ZEL::Tavolix::Api;

namespace ZEL::Tavolix::Api {
int selectTokenForSession(SessionCall& call, const char* serial);
}

namespace {

// Request kinds of KelbinTokenManager::computePasscode.
inline constexpr int kRequestPasscode = 0;
inline constexpr int kRequestCurrentCode = 1;
inline constexpr int kRequestNextCode = 2;

void copyCode(char* buffer, const QString& text) {
    QByteArray bytes = text.toLatin1();
    copyBounded(buffer, KELBIN32_CODE_BUFFER, bytes);
    explicit_bzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

int getCodesForSerial(INT handle, LPCSTR serial, LPCSTR pin, INT* secondsRemaining, char* passcode, char* tokencode,
                      bool next) {
    return withSession(handle, [&](SessionCall& call) {
        if (selectTokenForSession(call, serial) != kSuccess) return kFailure;
        if (passcode == nullptr || tokencode == nullptr) return call.fail(kErrorBadArgument);
        QString pinText = fromLatin1(pin);
        std::shared_ptr<Passcode> result =
            call.manager.computePasscode(pinText, next ? kRequestNextCode : kRequestCurrentCode);
        zeroQString(pinText);
        if (!result) return kFailure;
        copyCode(passcode, next ? result->nextPasscode() : result->passcode());
        copyCode(tokencode, next ? result->nextTokencode() : result->tokencode());
        if (secondsRemaining != nullptr) *secondsRemaining = result->secondsRemaining();
        return kSuccess;
    });
}

// The fob-style attribute of the legacy session's selected token, when there is one.
bool legacyTokenHasFobStyle() {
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
        QString pinText = fromLatin1(pin);
        std::shared_ptr<Passcode> result = call.manager.computePasscode(pinText, kRequestPasscode);
        zeroQString(pinText);
        if (!result) return kFailure;
        copyCode(passcode, result->passcode());
        copyCode(nextPasscode, result->nextPasscode());
        copyCode(tokencode, result->tokencode());
        copyCode(nextTokencode, result->nextTokencode());
        return kSuccess;
    });
}

KELBIN32_API BOOL CanTokenGetNextCode(INT handle, LPCSTR serial, INT* canGetNextCode) {
    return withSession(handle, [&](SessionCall& call) {
        if (serial == nullptr || canGetNextCode == nullptr) return call.fail(kErrorBadArgument);
        if (call.manager.selectToken(fromLatin1(serial)) != kTokenManagerOk) return kFailure;
        std::shared_ptr<DeviceInfo> device = call.manager.selectedTokenDevice();
        if (!device) return kFailure;
        *canGetNextCode = device->deviceFlag1() ? 1 : 0;
        return kSuccess;
    });
}

KELBIN32_API BOOL AddPINToPRN(LPCSTR tokencode, LPCSTR pin, LPSTR passcode) {
    ApiLock lock;
    if (tokencode == nullptr || pin == nullptr || passcode == nullptr) return kFailure;
    try {
        QString code = QString::fromLatin1(tokencode);
        QString pinText = QString::fromLatin1(pin);
        const bool fobStyle = legacyTokenHasFobStyle();
        const bool acceptable = (pinText.isEmpty() || (pinText.size() >= kShortestPin && pinText.size() <= kLongestPin)) &&
                                isValidPinText(pinText, fobStyle);
        int outcome = kFailure;
        if (acceptable) {
            QString result = fobStyle ? TokenHelpers::prependPin(code, pinText) : TokenHelpers::mixPinIntoCode(code, pinText);
            // The caller's buffer holds the tokencode's length plus a PIN and a NUL; never more.
            QByteArray bytes = result.toLatin1();
            copyBounded(passcode, static_cast<std::size_t>(code.size() + kLongestPin + 1), bytes);
            explicit_bzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
            zeroQString(result);
            outcome = kSuccess;
        }
        zeroQString(code);
        zeroQString(pinText);
        return outcome;
    } catch (...) {
        return kFailure;
    }
}

}  // extern "C"
