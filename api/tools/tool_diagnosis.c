/*
 * Turns what a token session reports about itself into sentences for a user. The explanation
 * narrows down in steps: plug-ins are counted first, then the devices they list, and the first
 * count that is zero picks the message. The session's last error record serves twice, as the
 * source of readable error text and as the way the counting functions tell a short buffer from
 * another failure.
 */
#include "tool_diagnosis.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

enum { kMostRecords = 16 };

void toolErrorText(INT session, char* text, size_t size) {
    tagTOKENERRORINFO error;
    memset(&error, 0, sizeof error);
    if (!GetTokenError(session, &error)) {
        snprintf(text, size, "the library gave no error");
        return;
    }
    /* Ends the text inside its array before it is read as a string, whatever the last byte held. */
    error.text[sizeof error.text - 1] = '\0';
    /* With the text "Bad PIN" and code 5 the result is "Bad PIN (error 5)"; with an empty text it
       is "error 5". snprintf cuts either to `size`. */
    if (error.text[0] != '\0') {
        snprintf(text, size, "%s (error %d)", error.text, (int)error.code);
    } else {
        snprintf(text, size, "error %d", (int)error.code);
    }
}

int toolSameGuid(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        /* The casts matter because tolower is undefined for a negative char other than EOF. */
        if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return 0;
    }
    /* Equal only when both texts ended together: "ab" against "abc" stops at '\0' against 'c' and
       gives 0. */
    return *a == *b;
}

/* The count of a size-protocol enumeration, or -1 when it fails for another reason than room. */
static int pluginCount(INT session) {
    tagPLUGININFO plugins[kMostRecords];
    INT count = 0;
    UINT size = sizeof plugins;
    if (!EnumPlugins(session, &count, plugins, &size)) {
        tagTOKENERRORINFO error;
        memset(&error, 0, sizeof error);
        /* More than 16 records do not fit, but the count is all that is wanted, so the too-small
           error is let through. */
        if (!GetTokenError(session, &error) || error.code != KELBIN32_ERROR_BUFFER_TOO_SMALL) return -1;
    }
    return (int)count;
}

static int deviceCount(INT session) {
    tagDEVICEINFO devices[kMostRecords];
    INT count = 0;
    UINT size = sizeof devices;
    if (!EnumTokenDevices(session, &count, devices, &size)) {
        tagTOKENERRORINFO error;
        memset(&error, 0, sizeof error);
        if (!GetTokenError(session, &error) || error.code != KELBIN32_ERROR_BUFFER_TOO_SMALL) return -1;
    }
    return (int)count;
}

void toolExplainNothingListed(INT session, FILE* out) {
    /* Plug-ins are tested before devices because without a plug-in there is no device to list
       either, and the device message would point to the wrong cause. */
    const int plugins = pluginCount(session);
    if (plugins == 0) {
        fprintf(out,
                "No token-provider plug-in is loaded: none is registered, or none could be loaded.\n"
                "An administrator can list and register them with \"tavolix-plugins list\" and\n"
                "\"tavolix-plugins add PATH\"; installing the tavolix package registers its own.\n");
        return;
    }
    if (deviceCount(session) == 0) {
        fprintf(out,
                "The plug-ins list no token device. The software-token store is switched off while\n"
                "the machine setting Automation is not false (in %s,\n"
                "group [General]: Automation=false switches it on); or the store cannot be opened:\n"
                "this machine's data-protection key may be missing (an administrator can make it\n"
                "with \"dpkg-reconfigure tavolix\"). The library's log tells more.\n",
                TOOL_MACHINE_SETTINGS);
        return;
    }
    fprintf(out, "The token devices hold no token yet: tavolix-import imports a token file.\n");
}

void toolExplainNoSession(FILE* out) {
    fprintf(out,
            "The token library could not open a session: a token store could not be opened.\n"
            "When this machine's data-protection key is missing, an administrator makes it with\n"
            "\"dpkg-reconfigure tavolix\". The library's log tells the cause: %s,\n"
            "or ~/.local/share/Zel/Zel_Software_Token_Log.txt when that one cannot be written.\n",
            TOOL_MACHINE_LOG);
}
