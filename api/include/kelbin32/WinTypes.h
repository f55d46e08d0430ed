/* The Windows integer types of the public C interface, with their Windows sizes on this
   platform: BOOL and INT are 32 bits, DWORD and UINT unsigned 32 bits, BYTE 8 bits. */
#ifndef KELBIN32_WINTYPES_H
#define KELBIN32_WINTYPES_H

#include <stdint.h>

typedef int32_t BOOL;
typedef int32_t INT;
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef uint8_t BYTE;
typedef char* LPSTR;
typedef const char* LPCSTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#ifdef __cplusplus
#define KELBIN32_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define KELBIN32_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

KELBIN32_STATIC_ASSERT(sizeof(BOOL) == 4, "BOOL is 32 bits");
KELBIN32_STATIC_ASSERT(sizeof(DWORD) == 4, "DWORD is 32 bits");
KELBIN32_STATIC_ASSERT(sizeof(UINT) == 4, "UINT is 32 bits");
KELBIN32_STATIC_ASSERT(sizeof(BYTE) == 1, "BYTE is 8 bits");

#endif
