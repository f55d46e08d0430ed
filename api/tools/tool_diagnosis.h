/* Why a session of libkelbin32.so sees no tokens or no device, in words a user of the installed
   system can act on, from what the public interface tells: the session's last error, the
   loaded plug-ins and the devices they list. Written in C, against the public header alone. */
#ifndef TAVOLIX_TOOL_DIAGNOSIS_H
#define TAVOLIX_TOOL_DIAGNOSIS_H

#include "kelbin32/Kelbin32.h"

#include <stdio.h>

/* The machine's settings file of the token library, as installed. */
#define TOOL_MACHINE_SETTINGS "/etc/xdg/Zel/Software Token/Library.ini"

/* The library's log, as installed (the data folder of the machine, then the user's). */
#define TOOL_MACHINE_LOG "/var/lib/zel/Zel/Zel_Software_Token_Log.txt"

/* The class of the software-token store's device: the device a token file is imported into. */
#define TOOL_STORE_DEVICE_CLASS "{B57ED41B-CD67-4bac-85AB-19722FCD4498}"

/* The session's last error as "TEXT (error N)" into `text`; "error N" when the library gave no
   text. */
void toolErrorText(INT session, char* text, size_t size);

/* Writes to `out`, one line each, why the session lists no token or no device: no plug-in
   loaded, or plug-ins that list no device (the store switched off, or it cannot be opened,
   with the library's own words when it left some). */
void toolExplainNothingListed(INT session, FILE* out);

/* Writes to `out` why a session may not open: the library opens every token store at once, and
   a store that cannot be opened (most often for want of this machine's data-protection key)
   fails the session; the library's log holds its own words. */
void toolExplainNoSession(FILE* out);

/* Case-insensitive comparison of two GUID texts; nonzero when equal. */
int toolSameGuid(const char* a, const char* b);

#endif
