/* kelbin32, the public C interface of the token library: sessions, errors, tokens, codes and
   passcodes. Every function returns 1 for success and 0 for failure; after a failure the
   session's last error can be read with GetTokenError. Records have fixed little-endian
   layouts; their texts are 8-bit, NUL-terminated and cut to the field size minus one.
   Serial numbers and PINs are Latin-1 text, labels UTF-8. Code and passcode outputs go into
   buffers of KELBIN32_CODE_BUFFER bytes. */
#ifndef KELBIN32_KELBIN32_H
#define KELBIN32_KELBIN32_H

#include "kelbin32/WinTypes.h"

#include <stddef.h>

#if defined(KELBIN32_BUILDING)
#define KELBIN32_API __attribute__((visibility("default")))
#else
#define KELBIN32_API
#endif

/* A result the caller must read: C++ and C23 compilers refuse to let it drop silently, and a
   cast to void says it is dropped on purpose. Older C compilers see no mark. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ > 201710L)
#define KELBIN32_MUST_CHECK [[nodiscard]]
#else
#define KELBIN32_MUST_CHECK
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define KELBIN32_CODE_BUFFER 17

/* Error codes a session records (GetTokenError). */
#define KELBIN32_ERROR_NONE 0
#define KELBIN32_ERROR_GENERAL 1
#define KELBIN32_ERROR_BAD_ARGUMENT 12
#define KELBIN32_ERROR_NO_SUCH_TOKEN 16
#define KELBIN32_ERROR_BUFFER_TOO_SMALL 17
#define KELBIN32_ERROR_SELECTION_GONE 20
#define KELBIN32_ERROR_ENGINE 32

typedef struct tagDLLINFO {
    INT first;  /* always 40 */
    INT second; /* always 1 */
} tagDLLINFO;

typedef struct tagDLLEXTENDEDINFO {
    char version[256];
    char description[256];
    INT majorVersion;
    INT minorVersion;
    char reserved[39];
} tagDLLEXTENDEDINFO;

typedef struct tagTOKENERRORINFO {
    INT code;
    char source[24];
    char text[64];
} tagTOKENERRORINFO;

typedef struct tagTOKENBASICINFO {
    INT size; /* always sizeof(tagTOKENBASICINFO) */
    char serialNumber[24];
    char userId[96];
} tagTOKENBASICINFO;

/* Laid out as in 64-bit builds (the reserved pointer makes it 4232 bytes). */
typedef struct tagTOKENEXTENDEDINFO {
    char serialNumber[33];
    void* reserved;
    INT reservedNumber;
    INT iconType;
    char birthDate[8]; /* YYYYMMDD, no terminator; zeros when there is no date */
    char deathDate[8];
    INT interval;
    INT digits;
    BYTE pinRequired;
    char url[1024];
    char userId[256];
    char firstName[256];
    char lastName[256];
    char label[256];
    char extendedAttributes[2048];
    char deviceSerialNumber[39];
    INT algorithmType;
    INT eventCount;
    BYTE fobStyle;
} tagTOKENEXTENDEDINFO;

KELBIN32_STATIC_ASSERT(sizeof(tagDLLINFO) == 8, "tagDLLINFO is 8 bytes");
KELBIN32_STATIC_ASSERT(sizeof(tagDLLEXTENDEDINFO) == 560, "tagDLLEXTENDEDINFO is 560 bytes");
KELBIN32_STATIC_ASSERT(offsetof(tagDLLEXTENDEDINFO, majorVersion) == 512, "major version at 512");
KELBIN32_STATIC_ASSERT(offsetof(tagDLLEXTENDEDINFO, minorVersion) == 516, "minor version at 516");
KELBIN32_STATIC_ASSERT(offsetof(tagDLLEXTENDEDINFO, reserved) == 520, "reserved bytes at 520");
KELBIN32_STATIC_ASSERT(sizeof(tagTOKENERRORINFO) == 92, "tagTOKENERRORINFO is 92 bytes");
KELBIN32_STATIC_ASSERT(offsetof(tagTOKENERRORINFO, source) == 4, "source at 4");
KELBIN32_STATIC_ASSERT(offsetof(tagTOKENERRORINFO, text) == 28, "text at 28");
KELBIN32_STATIC_ASSERT(sizeof(tagTOKENBASICINFO) == 124, "tagTOKENBASICINFO is 124 bytes");
KELBIN32_STATIC_ASSERT(offsetof(tagTOKENBASICINFO, serialNumber) == 4, "serial at 4");
KELBIN32_STATIC_ASSERT(offsetof(tagTOKENBASICINFO, userId) == 28, "user id at 28");
KELBIN32_STATIC_ASSERT(sizeof(void*) == 8, "the extended record is laid out as in 64-bit builds");
KELBIN32_STATIC_ASSERT(sizeof(tagTOKENEXTENDEDINFO) == 4232, "tagTOKENEXTENDEDINFO is 4232 bytes");
KELBIN32_STATIC_ASSERT(offsetof(tagTOKENEXTENDEDINFO, reserved) == 40, "reserved pointer at 40");
KELBIN32_STATIC_ASSERT(offsetof(tagTOKENEXTENDEDINFO, url) == 81, "url at 81");
KELBIN32_STATIC_ASSERT(offsetof(tagTOKENEXTENDEDINFO, extendedAttributes) == 2129, "attributes at 2129");
KELBIN32_STATIC_ASSERT(offsetof(tagTOKENEXTENDEDINFO, algorithmType) == 4216, "algorithm type at 4216");
KELBIN32_STATIC_ASSERT(offsetof(tagTOKENEXTENDEDINFO, fobStyle) == 4224, "fob style at 4224");

typedef void (*KELBIN32_REFRESH_CALLBACK)(void* context);

/* Sessions, errors and the library. */
KELBIN32_MUST_CHECK KELBIN32_API BOOL OpenTokenService(INT* handle);
KELBIN32_MUST_CHECK KELBIN32_API BOOL CloseTokenService(INT handle);
KELBIN32_MUST_CHECK KELBIN32_API BOOL GetTokenError(INT handle, tagTOKENERRORINFO* info);
KELBIN32_MUST_CHECK KELBIN32_API BOOL GetDLLInfo(tagDLLINFO* info);
KELBIN32_MUST_CHECK KELBIN32_API BOOL GetDLLExtendedInfo(tagDLLEXTENDEDINFO* info);

/* Tokens: enumeration, selection and changes. The size arguments hold the bytes available;
   when they are too few, the call fails with error 17 and the size receives the bytes
   needed. */
KELBIN32_MUST_CHECK KELBIN32_API BOOL EnumToken(INT handle, INT* count, INT* selectedIndex, tagTOKENBASICINFO* records,
                                                UINT* size);
KELBIN32_MUST_CHECK KELBIN32_API BOOL EnumTokenExtendedInfo(INT handle, INT* count, tagTOKENEXTENDEDINFO* records,
                                                            UINT* size);
KELBIN32_MUST_CHECK KELBIN32_API BOOL GetTokenExtendedInfo(INT handle, LPCSTR serial, tagTOKENEXTENDEDINFO* record);
KELBIN32_MUST_CHECK KELBIN32_API BOOL GetTokenExpirationDate(INT handle, LPCSTR serial, char deathDate[8]);
KELBIN32_MUST_CHECK KELBIN32_API BOOL SelectToken(INT handle, LPCSTR serial, INT ignored1, INT ignored2);
KELBIN32_MUST_CHECK KELBIN32_API BOOL SetTokenLabel(INT handle, LPCSTR serial, LPCSTR label);
KELBIN32_MUST_CHECK KELBIN32_API BOOL DeleteToken(INT handle, LPCSTR serial);
KELBIN32_MUST_CHECK KELBIN32_API BOOL RefreshTokens(INT handle, INT ignored, BYTE* selectionChanged);
KELBIN32_MUST_CHECK KELBIN32_API BOOL SetRefreshCallback(INT handle, KELBIN32_REFRESH_CALLBACK callback, void* context);

/* Codes and passcodes. */
KELBIN32_MUST_CHECK KELBIN32_API BOOL GetCurrentCode(INT handle, LPCSTR serial, LPCSTR pin, INT* secondsRemaining,
                                                     char passcode[KELBIN32_CODE_BUFFER],
                                                     char tokencode[KELBIN32_CODE_BUFFER]);
KELBIN32_MUST_CHECK KELBIN32_API BOOL GetNextCode(INT handle, LPCSTR serial, LPCSTR pin, INT* secondsRemaining,
                                                  char passcode[KELBIN32_CODE_BUFFER],
                                                  char tokencode[KELBIN32_CODE_BUFFER]);
KELBIN32_MUST_CHECK KELBIN32_API BOOL GetPasscode(INT handle, LPCSTR pin, char passcode[KELBIN32_CODE_BUFFER],
                                                  char nextPasscode[KELBIN32_CODE_BUFFER],
                                                  char tokencode[KELBIN32_CODE_BUFFER],
                                                  char nextTokencode[KELBIN32_CODE_BUFFER]);
KELBIN32_MUST_CHECK KELBIN32_API BOOL CanTokenGetNextCode(INT handle, LPCSTR serial, INT* canGetNextCode);
/* passcode must hold the tokencode's length plus 9 bytes (a PIN of up to 8 characters and
   the NUL). */
KELBIN32_MUST_CHECK KELBIN32_API BOOL AddPINToPRN(LPCSTR tokencode, LPCSTR pin, LPSTR passcode);

/* ---- Devices, plug-ins and time provider ---------------------------------------------- */

#define KELBIN32_ERROR_BAD_DEVICE_ID 38

/* One token storage device. Laid out as in 64-bit builds: the icon pointer takes 8 bytes,
   so the fields after it sit 4 bytes further up than in 32-bit builds. The device calls read
   only `deviceId` from a record the caller passes; either record kind may be passed. */
typedef struct tagDEVICEINFO {
    char version[256];
    char name[256];
    INT deviceNumber1;
    INT deviceNumber2;
    BYTE algorithms[4]; /* AES time-based, legacy 64-bit, AES event-based, fourth flag */
    INT deviceNumber3;
    BYTE deviceFlag1; /* 1: the device gives next tokencodes */
    INT deviceNumber4;
    /* PNG bytes owned by the session's device list: valid until the session's devices are
       rebuilt by a refresh or the session is closed; never freed by the caller. */
    const BYTE* icon;
    INT iconLength;
    INT deviceNumber5;
    char deviceId[39]; /* braced GUID text */
    BYTE deviceFlag2;
    char deviceClassGuid[39];
    char serialNumber[33];
} tagDEVICEINFO;

typedef struct tagDEVICEEXTENDEDINFO {
    tagDEVICEINFO device;
    BYTE deviceFlag3;
    BYTE deviceFlag4;
    BYTE deviceFlag5;
    BYTE deviceFlag6;
    INT deviceNumber6;
    INT deviceNumber7;
    INT deviceNumber8;
} tagDEVICEEXTENDEDINFO;

/* One loaded token-provider plug-in. */
typedef struct tagPLUGININFO {
    char version[256]; /* UTF-8 */
    char name[256];    /* UTF-8 */
    INT dllNumber1;
    INT dllNumber2;
    char guid[39]; /* braced GUID text */
} tagPLUGININFO;

KELBIN32_STATIC_ASSERT(sizeof(tagDEVICEINFO) == 664, "tagDEVICEINFO is 664 bytes");
KELBIN32_STATIC_ASSERT(offsetof(tagDEVICEINFO, name) == 256, "device name at 256");
KELBIN32_STATIC_ASSERT(offsetof(tagDEVICEINFO, deviceNumber1) == 512, "device number 1 at 512");
KELBIN32_STATIC_ASSERT(offsetof(tagDEVICEINFO, algorithms) == 520, "algorithms at 520");
KELBIN32_STATIC_ASSERT(offsetof(tagDEVICEINFO, deviceNumber3) == 524, "device number 3 at 524");
KELBIN32_STATIC_ASSERT(offsetof(tagDEVICEINFO, deviceFlag1) == 528, "device flag 1 at 528");
KELBIN32_STATIC_ASSERT(offsetof(tagDEVICEINFO, deviceNumber4) == 532, "device number 4 at 532");
KELBIN32_STATIC_ASSERT(offsetof(tagDEVICEINFO, icon) == 536, "icon pointer at 536");
KELBIN32_STATIC_ASSERT(offsetof(tagDEVICEINFO, iconLength) == 544, "icon length at 544");
KELBIN32_STATIC_ASSERT(offsetof(tagDEVICEINFO, deviceNumber5) == 548, "device number 5 at 548");
KELBIN32_STATIC_ASSERT(offsetof(tagDEVICEINFO, deviceId) == 552, "device identifier at 552");
KELBIN32_STATIC_ASSERT(offsetof(tagDEVICEINFO, deviceFlag2) == 591, "device flag 2 at 591");
KELBIN32_STATIC_ASSERT(offsetof(tagDEVICEINFO, deviceClassGuid) == 592, "device class at 592");
KELBIN32_STATIC_ASSERT(offsetof(tagDEVICEINFO, serialNumber) == 631, "device serial at 631");
KELBIN32_STATIC_ASSERT(sizeof(tagDEVICEEXTENDEDINFO) == 680, "tagDEVICEEXTENDEDINFO is 680 bytes");
KELBIN32_STATIC_ASSERT(offsetof(tagDEVICEEXTENDEDINFO, deviceFlag3) == 664, "device flag 3 at 664");
KELBIN32_STATIC_ASSERT(offsetof(tagDEVICEEXTENDEDINFO, deviceFlag6) == 667, "device flag 6 at 667");
KELBIN32_STATIC_ASSERT(offsetof(tagDEVICEEXTENDEDINFO, deviceNumber6) == 668, "device number 6 at 668");
KELBIN32_STATIC_ASSERT(offsetof(tagDEVICEEXTENDEDINFO, deviceNumber7) == 672, "device number 7 at 672");
KELBIN32_STATIC_ASSERT(offsetof(tagDEVICEEXTENDEDINFO, deviceNumber8) == 676, "device number 8 at 676");
KELBIN32_STATIC_ASSERT(sizeof(tagPLUGININFO) == 560, "tagPLUGININFO is 560 bytes");
KELBIN32_STATIC_ASSERT(offsetof(tagPLUGININFO, dllNumber1) == 512, "plug-in number 1 at 512");
KELBIN32_STATIC_ASSERT(offsetof(tagPLUGININFO, dllNumber2) == 516, "plug-in number 2 at 516");
KELBIN32_STATIC_ASSERT(offsetof(tagPLUGININFO, guid) == 520, "plug-in GUID at 520");

/* The enumerations follow the size protocol of the token enumerations. */
KELBIN32_MUST_CHECK KELBIN32_API BOOL EnumTokenDevices(INT handle, INT* count, tagDEVICEINFO* records, UINT* size);
KELBIN32_MUST_CHECK KELBIN32_API BOOL EnumDeviceExtendedInfo(INT handle, INT* count, tagDEVICEEXTENDEDINFO* records,
                                                             UINT* size);
KELBIN32_MUST_CHECK KELBIN32_API BOOL GetTokenDeviceInfo(INT handle, LPCSTR serial, tagDEVICEINFO* record);
KELBIN32_MUST_CHECK KELBIN32_API BOOL GetTokenExtendedDeviceInfo(INT handle, LPCSTR serial,
                                                                 tagDEVICEEXTENDEDINFO* record);
KELBIN32_MUST_CHECK KELBIN32_API BOOL IsDevicePresent(INT handle, const tagDEVICEINFO* device, BYTE* present);
KELBIN32_MUST_CHECK KELBIN32_API BOOL ActivateDevice(INT handle, const tagDEVICEINFO* device);
KELBIN32_MUST_CHECK KELBIN32_API BOOL ChangeDeviceProtection(INT handle, const tagDEVICEINFO* device);
KELBIN32_MUST_CHECK KELBIN32_API BOOL EnumPlugins(INT handle, INT* count, tagPLUGININFO* records, UINT* size);
/* Chooses the time provider for every session of the process. */
KELBIN32_MUST_CHECK KELBIN32_API BOOL SetTimeProvider(INT handle, LPCSTR timeProviderGuid);

/* ---- Token import ------------------------------------------------------------------------ */

#define KELBIN32_ERROR_NOT_A_TOKEN_FILE 7
#define KELBIN32_ERROR_WRONG_FILE_KIND 14
#define KELBIN32_ERROR_WRONG_PASSWORD 21
#define KELBIN32_ERROR_FILE_NOT_FOUND 28
#define KELBIN32_ERROR_BINDING_MISMATCH 37
#define KELBIN32_ERROR_PROVISIONING_SERVICE 41
#define KELBIN32_ERROR_PROVISIONING_RESULT 43
#define KELBIN32_ERROR_TOKEN_EXPIRES 48
#define KELBIN32_ERROR_TOO_MANY_TOKENS 49
/* Standard HOTP and TOTP tokens: GetTokenError's text says what is wrong. A link, text of
   links or QR picture that cannot be read (nothing is stored): */
#define KELBIN32_ERROR_BAD_TOKEN_SOURCE 50
/* Tokens already on the device (the same secret, issuer and account): the import fails when
   every token is; when only some are, it stores the others, succeeds and records this error,
   whose text names those left out. */
#define KELBIN32_ERROR_ALREADY_ON_DEVICE 45

/* Lists the tokens of a token file (path and password UTF-8; a null password is empty)
   without storing them. The path may also be an otpauth:// or otpauth-migration:// link, or
   the path of a text file of such links (one a line) or of a PNG or JPEG picture of a QR code
   holding one: the standard HOTP and TOTP tokens it holds are listed (algorithm type 16 HOTP,
   17 TOTP; the extended attributes hold their parameters), under the serials an import would
   give them now. */
KELBIN32_MUST_CHECK KELBIN32_API BOOL EnumDistributionTokens(INT handle, LPCSTR path, LPCSTR password, INT* count,
                                                             tagTOKENEXTENDEDINFO* records, UINT* size);
/* Stores the tokens of a token file on the device (or provisions one from a server); with a
   serial, only that token of the file. A link, text file of links or picture (see
   EnumDistributionTokens) stores its standard tokens, all or none, on the device (the
   software-token store's); the password is not used for them. The limit on the tokens listed
   before an import (KELBIN32_ERROR_TOO_MANY_TOKENS) holds for token files and servers only. */
KELBIN32_MUST_CHECK KELBIN32_API BOOL ImportTokensToDevice(INT handle, LPCSTR path, LPCSTR password,
                                                           const tagDEVICEINFO* device, LPCSTR serial);

#ifdef __cplusplus
}
#endif

#endif

/* ==== Legacy interface =================================================================
   The older exports: one implicit session opened by StartPelora and closed by StopPelora,
   handle-less functions that work on it, the old fixed device record, and stubs with fixed
   results that take no lock and touch no state. */
#ifndef KELBIN32_LEGACY_INTERFACE
#define KELBIN32_LEGACY_INTERFACE

#ifdef __cplusplus
extern "C" {
#endif

/* The old fixed record. Only its first 186 bytes are written (the two bytes after the
   blanks are padding); callers of the old generation pass at least 186 bytes. What the
   fixed numbers stand for is not known; the record carries exactly these values. */
typedef struct tagLEGACYDEVICEINFO {
    INT header[4];          /* always 40, 5, 0, 16 */
    char serialNumber[12];  /* the selected token's serial, no NUL when it has 12 bytes or more */
    INT serialEnd;          /* always 0 */
    char passcode[20];      /* for an empty PIN, NUL-terminated; zeros when no code could be had */
    char nextPasscode[20];
    INT time;               /* seconds since 1970-01-01 UTC, low 32 bits */
    INT timeZone;           /* UTC minus local time, in minutes: -60 one hour east of UTC */
    INT nameEnd;            /* always 0 */
    char userName[20];      /* first name, one blank, last name; zeros without a selected token */
    INT errorMarker;        /* always 1 */
    INT errorCode;          /* the session's last error before the call */
    char errorText[24];     /* the text of that error */
    char blanks[50];        /* 0x20 bytes */
} tagLEGACYDEVICEINFO;

#define KELBIN32_LEGACY_RECORD_BYTES 186

KELBIN32_STATIC_ASSERT(offsetof(tagLEGACYDEVICEINFO, serialNumber) == 16, "serial at 16");
KELBIN32_STATIC_ASSERT(offsetof(tagLEGACYDEVICEINFO, serialEnd) == 28, "0 at 28");
KELBIN32_STATIC_ASSERT(offsetof(tagLEGACYDEVICEINFO, passcode) == 32, "passcode at 32");
KELBIN32_STATIC_ASSERT(offsetof(tagLEGACYDEVICEINFO, nextPasscode) == 52, "next passcode at 52");
KELBIN32_STATIC_ASSERT(offsetof(tagLEGACYDEVICEINFO, time) == 72, "time at 72");
KELBIN32_STATIC_ASSERT(offsetof(tagLEGACYDEVICEINFO, timeZone) == 76, "time zone at 76");
KELBIN32_STATIC_ASSERT(offsetof(tagLEGACYDEVICEINFO, nameEnd) == 80, "0 at 80");
KELBIN32_STATIC_ASSERT(offsetof(tagLEGACYDEVICEINFO, userName) == 84, "user name at 84");
KELBIN32_STATIC_ASSERT(offsetof(tagLEGACYDEVICEINFO, errorMarker) == 104, "1 at 104");
KELBIN32_STATIC_ASSERT(offsetof(tagLEGACYDEVICEINFO, errorCode) == 108, "error code at 108");
KELBIN32_STATIC_ASSERT(offsetof(tagLEGACYDEVICEINFO, errorText) == 112, "error text at 112");
KELBIN32_STATIC_ASSERT(offsetof(tagLEGACYDEVICEINFO, blanks) == 136, "blanks at 136");
KELBIN32_STATIC_ASSERT(offsetof(tagLEGACYDEVICEINFO, blanks) + sizeof(((tagLEGACYDEVICEINFO*)0)->blanks) ==
                           KELBIN32_LEGACY_RECORD_BYTES,
                       "186 bytes written");
KELBIN32_STATIC_ASSERT(sizeof(tagLEGACYDEVICEINFO) == 188, "two bytes of padding after the blanks");

/* The implicit session: 1 when it was opened and the DefaultToken selected; 0 when it is
   already open (nothing changes) or a step failed (it then stays open). */
KELBIN32_MUST_CHECK KELBIN32_API BOOL StartPelora(void);
/* CloseTokenService on the implicit session; afterwards there is none. */
KELBIN32_MUST_CHECK KELBIN32_API BOOL StopPelora(void);
/* EnumToken, SelectToken and GetDeviceInfo on the implicit session. */
KELBIN32_MUST_CHECK KELBIN32_API BOOL SetEnumTokenInfo(INT* count, INT* selectedIndex, tagTOKENBASICINFO* records,
                                                       UINT* size);
KELBIN32_MUST_CHECK KELBIN32_API BOOL GetSelectTokenInfo(LPCSTR serial, INT ignored1, INT ignored2);
KELBIN32_MUST_CHECK KELBIN32_API BOOL GetPRNInfo(tagLEGACYDEVICEINFO* record);
/* The session's selected token, its codes for an empty PIN, the time and the last error.
   The text is not read. */
KELBIN32_MUST_CHECK KELBIN32_API BOOL GetDeviceInfo(INT handle, LPCSTR text, tagLEGACYDEVICEINFO* record);

/* Stubs: always 0, except NewPinMode, which answers 1 for a flag other than 0. None of them
   reads its arguments beyond that flag. */
KELBIN32_MUST_CHECK KELBIN32_API BOOL SetPRNInfo(INT ignored);
KELBIN32_MUST_CHECK KELBIN32_API BOOL ConfigToken(INT ignored1, INT ignored2, INT ignored3, INT ignored4, INT ignored5);
KELBIN32_MUST_CHECK KELBIN32_API BOOL SetTokenTime(INT ignored1, INT ignored2);
/* Deactivation is not supported; the record is not read and no error is recorded. */
KELBIN32_MUST_CHECK KELBIN32_API BOOL DeactivateDevice(INT handle, const void* deviceRecord);
KELBIN32_MUST_CHECK KELBIN32_API BOOL NewPinMode(INT flag, INT ignored1, INT ignored2);

#ifdef __cplusplus
}
#endif

#endif /* KELBIN32_LEGACY_INTERFACE */
/* ==== End of the legacy interface ====================================================== */
