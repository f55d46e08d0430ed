// Sessions, errors and the library information.

#include "ApiState.h"

#include "kelbin32/Kelbin32.h"

#include "engine/runtime/CallbackMutex.h"
#include "engine/runtime/LibraryLogging.h"

#include <ZelLogger/ZelLogger.h>

#include <QMutexLocker>

#include <cstring>
#include <string>

using namespace ZEL::Tavolix;
using namespace ZEL::Tavolix::Api;

namespace {

inline constexpr const char* kLogCategory = "Software Token Library";
inline constexpr const char* kVersionText = "5.0.3.712";
inline constexpr const char* kDescription = "Zel Tavolix Software Token Library";
inline constexpr INT kVersionMajor = 5;
inline constexpr INT kVersionMinor = 0;
inline constexpr INT kDllInfoFirst = 40;
inline constexpr INT kDllInfoSecond = 1;

}  // namespace

extern "C" {

// Opens a session by loading a new manager's tokens first and entering it in the table only when
// that worked. From the zeroing of the caller's handle on, a failure leaves 0 there, which
// CloseTokenService and GetTokenError refuse.
KELBIN32_API BOOL OpenTokenService(INT* handle) {
    if (handle == nullptr) return kFailure;
    ApiLock lock;
    try {
        std::shared_ptr<ServiceHandleManager>& table = sessionTable();
        // The table is made by the first open and shared by later ones.
        if (!table) table = std::make_shared<ServiceHandleManager>(nullptr);
        initializeLibraryLogging(kLogCategory);
        *handle = 0;
        auto manager = std::make_shared<KelbinTokenManager>(nullptr);
        const int loaded = manager->loadTokens();
        // Having no token selected is no failure here, since the caller can select one through the
        // open session. With another code the manager is dropped without ever getting a handle.
        if (loaded != kTokenManagerOk && loaded != kTokenManagerNoSelection) return kFailure;
        *handle = table->addSession(std::move(manager));
        return kSuccess;
    } catch (...) {
        return kFailure;
    }
}

KELBIN32_API BOOL CloseTokenService(INT handle) {
    if (handle == 0) return kFailure;
    // Both are let go after the lock: the manager's plug-ins unload, and the callback waits
    // for a run of it that may itself be waiting for the lock.
    std::shared_ptr<KelbinTokenManager> closing;
    std::shared_ptr<RefreshCallbackSlot> callback;
    {
        GuiServingLocker lock(apiMutex());
        try {
            std::shared_ptr<ServiceHandleManager> table = sessionTable();
            // An unknown handle ends here, and so does a second close of the same one, because
            // handles are not reused.
            if (!table || !table->contains(handle)) return kFailure;
            closing = table->session(handle);
            callback = table->refreshCallback(handle);
            // Removal drops the table's own references, so the manager and the callback slot had
            // to be fetched before it.
            table->removeSession(handle);
        } catch (...) {
            return kFailure;
        }
    }
    {
        // A plug-in's notice may be reaching this session's engines right now.
        std::lock_guard<CallbackMutex> notices(pluginCallbackMutex());
        closing.reset();
    }
    // Once this returns, the caller may free what its callback uses. A callback closing its own
    // session does not block here, as the slot's run lock is recursive.
    if (callback) callback->close();
    return kSuccess;
}

KELBIN32_API BOOL GetTokenError(INT handle, tagTOKENERRORINFO* info) {
    if (handle == 0 || info == nullptr) return kFailure;
    return withSession(handle, [info](SessionCall& call) {
        const int code = call.manager.lastError();
        const QByteArray text = call.manager.errorString().toUtf8();
        info->code = code;
        // The source field takes errorString() and the text field errorText(), each cut to its
        // field.
        copyBounded(info->source, text);
        copyBounded(info->text, call.manager.errorText().toUtf8());
        ZelLogger::Logger::logError(kLogCategory, (std::to_string(code) + " General Error").c_str());
        return kSuccess;
    });
}

KELBIN32_API BOOL GetDLLInfo(tagDLLINFO* info) {
    GuiServingLocker lock(apiMutex());
    if (info == nullptr) return kFailure;
    info->first = kDllInfoFirst;
    info->second = kDllInfoSecond;
    return kSuccess;
}

// Takes no lock and needs no session.
KELBIN32_API BOOL GetDLLExtendedInfo(tagDLLEXTENDEDINFO* info) {
    if (info == nullptr) return kFailure;
    copyBounded(info->version, sizeof info->version, kVersionText, std::strlen(kVersionText));
    copyBounded(info->description, sizeof info->description, kDescription, std::strlen(kDescription));
    info->majorVersion = kVersionMajor;
    info->minorVersion = kVersionMinor;
    // Cleared so that the caller never reads leftover bytes from its own buffer.
    std::memset(info->reserved, 0, sizeof info->reserved);
    return kSuccess;
}

}  // extern "C"
