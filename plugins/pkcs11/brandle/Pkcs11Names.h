#pragma once

// The PKCS #11 types as the module's ABI lays them out (every CK_ULONG and CK_FLAGS is
// sizeof(CK_ULONG) bytes), and the numbers of the one-time-password extension that the
// plug-in relies on, under names of its own.

#include <p11-kit/pkcs11.h>

#include <cstddef>

namespace ZEL::Brandle {

// The device's OTP signing mechanism and the key type of its OTP keys.
inline constexpr CK_MECHANISM_TYPE kOtpSignMechanism = 0x282;
inline constexpr CK_KEY_TYPE kOtpKeyType = 0x22;

// Every session is a read-write serial session without a notification callback.
inline constexpr CK_FLAGS kSessionFlags = CKF_SERIAL_SESSION | CKF_RW_SESSION;

// C_WaitForSlotEvent blocks until an event.
inline constexpr CK_FLAGS kWaitBlocking = 0;

// The longest texts the public API's records hold without cutting: a serial number of the
// basic token record (24 bytes with the terminator) and a label (256 with it).
inline constexpr std::size_t kMaxSerialLength = 23;
inline constexpr std::size_t kMaxLabelLength = 255;

// The search template of every slot scan: class OTP key, the OTP key type.
struct OtpKeyTemplate {
    CK_OBJECT_CLASS keyClass = CKO_OTP_KEY;
    CK_KEY_TYPE keyType = kOtpKeyType;
    CK_ATTRIBUTE attributes[2] = {{CKA_CLASS, &keyClass, sizeof keyClass}, {CKA_KEY_TYPE, &keyType, sizeof keyType}};

    OtpKeyTemplate() = default;
    OtpKeyTemplate(const OtpKeyTemplate&) = delete;
    OtpKeyTemplate& operator=(const OtpKeyTemplate&) = delete;
};

// Opens a session on the slot, finds at most one OTP key and closes the session again;
// CK_INVALID_HANDLE when the slot holds none or a step fails. `keepSession` receives the
// open session instead of closing it when the key was found.
CK_OBJECT_HANDLE findFirstOtpKey(CK_FUNCTION_LIST* functions, CK_SLOT_ID slot, CK_SESSION_HANDLE* keepSession);

}  // namespace ZEL::Brandle
