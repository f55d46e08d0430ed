// Tokens: enumeration, selection, relabelling, deletion, refresh and the refresh callback.

#include "ApiState.h"
#include "TokenRecords.h"

#include "kelbin32/Kelbin32.h"

#include "engine/policy/Settings.h"
#include "engine/tokens/TokenAttributes.h"
#include "engine/tokens/TokenLabel.h"

#include <cstring>

using namespace ZEL::Tavolix;
using namespace ZEL::Tavolix::Api;

namespace {

// The cached list's attributes for exactly this serial, or null.
std::shared_ptr<TokenAttributes> cachedToken(KelbinTokenManager& manager, const QString& serial) {
    std::shared_ptr<TokenList> list = manager.tokenList(true);
    return list ? list->value(serial) : nullptr;
}

}  // namespace

namespace ZEL::Tavolix::Api {

// The size protocol of the enumerations: the count first; when the caller's bytes hold
// fewer than count records, the bytes needed and error 17. Shared with the device and import
// exports.
bool fitsRecords(SessionCall& call, INT* count, UINT* size, qsizetype n, std::size_t recordSize) {
    *count = static_cast<INT>(n);
    // Dividing the size, rather than multiplying the count, cannot overflow, and a record that
    // fits only in part counts as none. With records of 100 bytes, a size of 250 and 3 tokens, 2
    // is less than 3, so the size becomes 300. An empty list fits even in 0 bytes.
    if (*size / recordSize < static_cast<std::size_t>(n)) {
        *size = static_cast<UINT>(static_cast<std::size_t>(n) * recordSize);
        call.fail(kErrorBufferTooSmall);
        return false;
    }
    return true;
}

// Shared with the code exports.
int selectTokenForSession(SessionCall& call, const char* serial) {
    if (serial == nullptr) return call.fail(kErrorBadArgument);
    return call.manager.selectToken(fromLatin1(serial)) == kTokenManagerOk ? kSuccess : kFailure;
}

}  // namespace ZEL::Tavolix::Api

extern "C" {

// Lists the tokens and also leaves one selected: the session's own selection, else the default
// token, else the first listed. Selecting comes last, so a probe for the size of a list with
// tokens returns before it and changes no selection.
KELBIN32_API BOOL EnumToken(INT handle, INT* count, INT* selectedIndex, tagTOKENBASICINFO* records, UINT* size) {
    return withSession(handle, [&](SessionCall& call) {
        if (count == nullptr || selectedIndex == nullptr || size == nullptr) return call.fail(kErrorBadArgument);
        std::shared_ptr<TokenList> list = call.manager.tokenList(true);
        if (!list) return kFailure;
        if (!fitsRecords(call, count, size, list->size(), sizeof(tagTOKENBASICINFO))) return kFailure;
        // Null records are refused only after the size check, so that a probe with size 0 still
        // gets its count and size.
        if (records == nullptr && !list->isEmpty()) return call.fail(kErrorBadArgument);
        QString current = call.manager.selectedSerial();
        if (current.isEmpty()) current = readDefaultToken();
        int index = 0;
        int matched = -1;
        for (auto it = list->cbegin(); it != list->cend(); ++it, ++index) {
            fillTokenBasicInfo(it.value(), records + index);
            if (index == 0 && current.isEmpty()) {
                current = it.key();
            } else if (matched < 0 && it.key().compare(current, Qt::CaseInsensitive) == 0) {
                matched = index;
            }
        }
        *selectedIndex = matched < 0 ? 0 : matched;
        // The wanted serial may be one the device no longer holds. With a default of 9999 and
        // tokens 1000 and 2000, nothing matches and index 0 is set; 9999 is refused here, and the
        // loop tries 1000, then 2000, reporting the position of the first one accepted. If none
        // is, the index stays as it was and the call still succeeds.
        if (call.manager.selectToken(current) != kTokenManagerOk) {
            int position = 0;
            for (const QString& serial : list->keys()) {
                if (call.manager.selectToken(serial) == kTokenManagerOk) {
                    *selectedIndex = position;
                    break;
                }
                ++position;
            }
        }
        return kSuccess;
    });
}

KELBIN32_API BOOL EnumTokenExtendedInfo(INT handle, INT* count, tagTOKENEXTENDEDINFO* records, UINT* size) {
    return withSession(handle, [&](SessionCall& call) {
        if (count == nullptr || size == nullptr) return call.fail(kErrorBadArgument);
        std::shared_ptr<TokenList> list = call.manager.tokenList(true);
        if (!list) return kFailure;
        if (!fitsRecords(call, count, size, list->size(), sizeof(tagTOKENEXTENDEDINFO))) return kFailure;
        if (records == nullptr && !list->isEmpty()) return call.fail(kErrorBadArgument);
        int index = 0;
        for (const std::shared_ptr<TokenAttributes>& token : *list) fillTokenExtendedInfo(token, records + index++);
        return kSuccess;
    });
}

KELBIN32_API BOOL GetTokenExtendedInfo(INT handle, LPCSTR serial, tagTOKENEXTENDEDINFO* record) {
    return withSession(handle, [&](SessionCall& call) {
        if (serial == nullptr || record == nullptr) return call.fail(kErrorBadArgument);
        std::shared_ptr<TokenAttributes> token = cachedToken(call.manager, fromLatin1(serial));
        if (!token) return kFailure;
        fillTokenExtendedInfo(token, record);
        return kSuccess;
    });
}

KELBIN32_API BOOL GetTokenExpirationDate(INT handle, LPCSTR serial, char deathDate[8]) {
    return withSession(handle, [&](SessionCall& call) {
        if (serial == nullptr || deathDate == nullptr) return call.fail(kErrorBadArgument);
        std::shared_ptr<TokenAttributes> token = cachedToken(call.manager, fromLatin1(serial));
        if (!token) return kFailure;
        tagTOKENEXTENDEDINFO record;
        fillTokenExtendedInfo(token, &record);
        // The size must come from the record's field: the array parameter is really a pointer, and
        // its sizeof would be a pointer's size.
        std::memcpy(deathDate, record.deathDate, sizeof record.deathDate);
        return kSuccess;
    });
}

KELBIN32_API BOOL SelectToken(INT handle, LPCSTR serial, INT, INT) {
    return withSession(handle, [&](SessionCall& call) { return selectTokenForSession(call, serial); });
}

KELBIN32_API BOOL SetTokenLabel(INT handle, LPCSTR serial, LPCSTR label) {
    // The policy is asked before the session is looked up, so a refusal here records no error on
    // the session.
    if (policyDisableChangeTokenName()) return kFailure;
    return withSession(handle, [&](SessionCall& call) {
        if (serial == nullptr || label == nullptr) return call.fail(kErrorBadArgument);
        // The manager's setTokenLabel takes no serial, so the token has to be selected first. It
        // stays selected afterwards, even when the label is then refused.
        if (call.manager.selectToken(fromLatin1(serial)) != kTokenManagerOk) return kFailure;
        const QString text = QString::fromUtf8(label);
        // The limit counts UTF-8 bytes, not characters, so an accented letter can take two. The
        // text is measured after decoding, as that is what gets stored.
        if (text.isEmpty() || text.toUtf8().size() > kTokenLabelBytes) return call.fail(kErrorBadArgument);
        if (call.manager.setTokenLabel(text) != kTokenManagerOk) return kFailure;
        call.refreshOtherSessions();
        return kSuccess;
    });
}

KELBIN32_API BOOL DeleteToken(INT handle, LPCSTR serial) {
    if (policyDisableDeleteToken()) return kFailure;
    return withSession(handle, [&](SessionCall& call) {
        if (serial == nullptr) return call.fail(kErrorBadArgument);
        // A row its store refused is not listed, but can still be removed by its serial.
        if (call.manager.deleteToken(fromLatin1(serial)) != kTokenManagerOk) return kFailure;
        call.refreshOtherSessions();
        return kSuccess;
    });
}

KELBIN32_API BOOL RefreshTokens(INT handle, INT, BYTE* selectionChanged) {
    return withSession(handle, [&](SessionCall& call) {
        if (selectionChanged == nullptr) return call.fail(kErrorBadArgument);
        *selectionChanged = 0;
        const int result = call.manager.refreshTokens();
        // Losing the selection is no failure of the refresh: the call succeeds and the flag tells
        // the caller that no token is selected now.
        if (result == kTokenManagerNoSelection) {
            *selectionChanged = 1;
            return kSuccess;
        }
        return result == kTokenManagerOk ? kSuccess : kFailure;
    });
}

KELBIN32_API BOOL SetRefreshCallback(INT handle, KELBIN32_REFRESH_CALLBACK callback, void* context) {
    if (handle == 0 || callback == nullptr) return kFailure;
    GuiServingLocker lock(apiMutex());
    std::shared_ptr<ServiceHandleManager> table = sessionTable();
    if (!table) return kFailure;
    try {
        // The context is kept as a bare pointer, so it must stay valid for as long as the session
        // can still run the callback. An exception thrown while storing it ends in the catch
        // below, since none may cross into a C caller.
        table->setRefreshCallback(handle, [callback, context] { callback(context); });
        return kSuccess;
    } catch (...) {
        return kFailure;
    }
}

}  // extern "C"
