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
KELBIN32_API BOOL OpenTokenService(INT* handle);
KELBIN32_API BOOL CloseTokenService(INT handle);
KELBIN32_API BOOL GetTokenError(INT handle, tagTOKENERRORINFO* info);
KELBIN32_API BOOL GetDLLInfo(tagDLLINFO* info);
KELBIN32_API BOOL GetDLLExtendedInfo(tagDLLEXTENDEDINFO* info);

/* Tokens: enumeration, selection and changes. The size arguments hold the bytes available;
   when they are too few, the call fails with error 17 and the size receives the bytes
   needed. */
KELBIN32_API BOOL EnumToken(INT handle, INT* count, INT* selectedIndex, tagTOKENBASICINFO* records, UINT* size);
KELBIN32_API BOOL EnumTokenExtendedInfo(INT handle, INT* count, tagTOKENEXTENDEDINFO* records, UINT* size);
KELBIN32_API BOOL GetTokenExtendedInfo(INT handle, LPCSTR serial, tagTOKENEXTENDEDINFO* record);
KELBIN32_API BOOL GetTokenExpirationDate(INT handle, LPCSTR serial, char deathDate[8]);
KELBIN32_API BOOL SelectToken(INT handle, LPCSTR serial, INT ignored1, INT ignored2);
KELBIN32_API BOOL SetTokenLabel(INT handle, LPCSTR serial, LPCSTR label);
KELBIN32_API BOOL DeleteToken(INT handle, LPCSTR serial);
KELBIN32_API BOOL RefreshTokens(INT handle, INT ignored, BYTE* selectionChanged);
KELBIN32_API BOOL SetRefreshCallback(INT handle, KELBIN32_REFRESH_CALLBACK callback, void* context);

/* Codes and passcodes. */
KELBIN32_API BOOL GetCurrentCode(INT handle, LPCSTR serial, LPCSTR pin, INT* secondsRemaining,
                                 char passcode[KELBIN32_CODE_BUFFER], char tokencode[KELBIN32_CODE_BUFFER]);
KELBIN32_API BOOL GetNextCode(INT handle, LPCSTR serial, LPCSTR pin, INT* secondsRemaining,
                              char passcode[KELBIN32_CODE_BUFFER], char tokencode[KELBIN32_CODE_BUFFER]);
KELBIN32_API BOOL GetPasscode(INT handle, LPCSTR pin, char passcode[KELBIN32_CODE_BUFFER],
                              char nextPasscode[KELBIN32_CODE_BUFFER], char tokencode[KELBIN32_CODE_BUFFER],
                              char nextTokencode[KELBIN32_CODE_BUFFER]);
KELBIN32_API BOOL CanTokenGetNextCode(INT handle, LPCSTR serial, INT* canGetNextCode);
/* passcode must hold the tokencode's length plus 9 bytes (a PIN of up to 8 characters and
   the NUL). */
KELBIN32_API BOOL AddPINToPRN(LPCSTR tokencode, LPCSTR pin, LPSTR passcode);

#ifdef __cplusplus
}
#endif

#endif
