/* The control interface of the tests' own PKCS #11 module (libfakeotp-pkcs11.so): slots,
   tokens and OTP keys with their attributes, the codes the keys sign (scripted values or an
   RFC 6238 rule), slot events, injected failures and call counts. Plain C, so a C client can
   drive the module it shares with the plug-in. */
#ifndef FAKE_OTP_CONTROL_H
#define FAKE_OTP_CONTROL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Functions whose calls are counted and whose results can be forced. */
enum FakeOtpFunction {
    FAKE_OTP_INITIALIZE,
    FAKE_OTP_FINALIZE,
    FAKE_OTP_GET_SLOT_LIST,
    FAKE_OTP_GET_SLOT_INFO,
    FAKE_OTP_OPEN_SESSION,
    FAKE_OTP_CLOSE_SESSION,
    FAKE_OTP_FIND_OBJECTS_INIT,
    FAKE_OTP_FIND_OBJECTS,
    FAKE_OTP_FIND_OBJECTS_FINAL,
    FAKE_OTP_GET_ATTRIBUTE_VALUE,
    FAKE_OTP_SET_ATTRIBUTE_VALUE,
    FAKE_OTP_SIGN_INIT,
    FAKE_OTP_SIGN,
    FAKE_OTP_WAIT_FOR_SLOT_EVENT,
    FAKE_OTP_FUNCTION_COUNT
};

enum FakeOtpSlotState { FAKE_OTP_SLOT_PRESENT, FAKE_OTP_SLOT_EMPTY, FAKE_OTP_SLOT_INVALID };

/* How C_Sign lays out its answer. */
enum FakeOtpSignatureLayout {
    FAKE_OTP_LAYOUT_NORMAL,          /* flags parameter first, then the value, all inside */
    FAKE_OTP_LAYOUT_NO_VALUE,        /* no parameter of type CK_OTP_VALUE */
    FAKE_OTP_LAYOUT_PARAMS_OUTSIDE,  /* the parameter array lies outside the output */
    FAKE_OTP_LAYOUT_VALUE_OUTSIDE    /* the value runs past the end of the output */
};

/* The slot count C_GetSlotList's length query answers instead of the true one; 0 for the true one. */
void fake_otp_claim_slot_count(unsigned long count);

/* Back to no slots, no failures, zero counts, not initialised, able to lock. */
void fake_otp_reset(void);

/* A slot with the given identifier, in the given state. */
void fake_otp_add_slot(unsigned long slot, int state);
void fake_otp_set_slot_state(unsigned long slot, int state);

/* An OTP key (class CKO_OTP_KEY, the device's OTP key type unless keyType says another) in
   the slot, with its attributes. Dates are 8 characters or NULL for an empty date. Returns
   the object's handle. */
unsigned long fake_otp_add_key(unsigned long slot, unsigned long keyType, const char* id, const char* label,
                               unsigned long interval, unsigned long length, const char* endDate,
                               const char* startDate, unsigned long pinRequirement);
/* Replaces (or with size 0 and a null value, removes) one attribute's raw bytes. */
void fake_otp_set_attribute(unsigned long object, unsigned long type, const void* value, unsigned long size);
/* The object's attribute as the module holds it; the byte count, or -1 when absent. */
long fake_otp_get_attribute(unsigned long object, unsigned long type, void* out, unsigned long room);

/* The values the key signs, one after the other, the last one again and again. Comma-separated. */
void fake_otp_script_codes(unsigned long object, const char* codes);
/* The key signs RFC 6238 codes: the secret's bytes, the digest ("SHA1", "SHA256", "SHA512"). */
void fake_otp_set_totp(unsigned long object, const unsigned char* secret, unsigned long secretLength,
                       const char* digest, unsigned long digits, unsigned long step);
/* The clock of the RFC 6238 rule (seconds since 1970); 0 returns to the system clock. */
void fake_otp_set_time(unsigned long long seconds);
void fake_otp_set_signature_layout(int layout);

/* The next `times` calls (all of them when negative) of the function return `rv`. */
void fake_otp_fail(int function, unsigned long rv, int times);
/* The function's entry in the list C_GetFunctionList hands out becomes null, until reset. */
void fake_otp_remove_function(int function);
/* C_Initialize with locking asked for answers CKR_CANT_LOCK when `canLock` is 0. */
void fake_otp_set_can_lock(int canLock);
/* The flags of the last C_Initialize's arguments, or -1 when it had none. */
long fake_otp_last_initialize_flags(void);
int fake_otp_initialized(void);

unsigned long fake_otp_calls(int function);
/* Sessions open now. */
unsigned long fake_otp_open_sessions(void);

/* Wakes one C_WaitForSlotEvent with the slot. */
void fake_otp_post_event(unsigned long slot);
/* When set, C_WaitForSlotEvent no longer returns, C_Finalize or not, until cleared. */
void fake_otp_set_stuck_wait(int stuck);
/* Threads inside C_WaitForSlotEvent now. */
int fake_otp_waiting(void);

#ifdef __cplusplus
}
#endif

#endif
