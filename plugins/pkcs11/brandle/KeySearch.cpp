/*
 * Opens a session on one slot, asks the module for a single object matching the OTP key template,
 * and returns its handle or CK_INVALID_HANDLE.
 */
#include "brandle/Pkcs11Names.h"

namespace ZEL::Brandle {

CK_OBJECT_HANDLE findFirstOtpKey(CK_FUNCTION_LIST* functions, CK_SLOT_ID slot, CK_SESSION_HANDLE* keepSession) {
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (functions->C_OpenSession(slot, kSessionFlags, nullptr, nullptr, &session) != CKR_OK) return CK_INVALID_HANDLE;
    OtpKeyTemplate keyTemplate;
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    if (functions->C_FindObjectsInit(session, keyTemplate.attributes, 2) == CKR_OK) {
        CK_ULONG found = 0;
        CK_OBJECT_HANDLE candidate = CK_INVALID_HANDLE;
        // Only the first OTP key of a slot counts.
        if (functions->C_FindObjects(session, &candidate, 1, &found) == CKR_OK && found == 1) object = candidate;
        static_cast<void>(functions->C_FindObjectsFinal(session));
    }
    // The caller takes over the session, and must close it, only when a key was found; otherwise
    // `*keepSession` stays untouched.
    if (object != CK_INVALID_HANDLE && keepSession != nullptr) {
        *keepSession = session;
    } else {
        static_cast<void>(functions->C_CloseSession(session));
    }
    return object;
}

}  // namespace ZEL::Brandle
