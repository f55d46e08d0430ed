/* A client in plain C of the device and import calls of libkelbin32.so, against the public
   header alone. It expects the tests' fixed-device plug-in to be registered; it prints what
   it sees and ends with 0 when every answer is the expected one. The first argument names a
   token file that does not exist. */
#include "kelbin32/Kelbin32.h"

#include <stdio.h>
#include <string.h>

/* Runs the device, plug-in and import calls and compares each answer with the fixed values the
   test plug-in gives. A mismatch is counted and the run goes on, so one run reports all of them;
   the count decides the exit status. The main session is shared by the device and plug-in checks,
   while calls whose error code is read get sessions of their own, so that an earlier error cannot
   be taken for theirs. */
#define FIXED_DEVICE "{f1bed000-0000-4000-8000-0000000000d1}"
#define FIXED_PLUGIN "{f1bed000-0000-4000-8000-000000000001}"
#define ZERO_GUID "{00000000-0000-0000-0000-000000000000}"

static int failures = 0;

/* The text names what was expected, so a line such as "unexpected: the icon" means that the icon
   check failed. These lines go to stderr, apart from the printed answers on stdout. */
static void check(int condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "unexpected: %s\n", what);
        ++failures;
    }
}

static INT lastError(INT session) {
    tagTOKENERRORINFO error;
    /* Zeroed first, so the code reads 0 if the call fills nothing in. */
    memset(&error, 0, sizeof error);
    GetTokenError(session, &error);
    return error.code;
}

/* A fresh session for a call whose error is checked. */
static INT openSession(void) {
    INT session = 0;
    check(OpenTokenService(&session) == 1, "a session opens");
    return session;
}

static void devices(INT session) {
    INT count = -1;
    UINT size = 0;
    /* The call returns 0 for lack of room but still fills in the count and the size, and that size
       is passed on unchanged to the real listing below. */
    check(EnumTokenDevices(session, &count, NULL, &size) == 0, "no room for the devices");
    check(count == 1 && size == sizeof(tagDEVICEINFO), "one device and its size");

    tagDEVICEINFO device;
    check(EnumTokenDevices(session, &count, &device, &size) == 1, "the device listing");
    printf("device %s %s %s version %s\n", device.name, device.deviceId, device.serialNumber, device.version);
    check(strcmp(device.deviceId, FIXED_DEVICE) == 0, "the device identifier");
    /* The eight bytes are as long as a PNG signature, whose letters start at the second byte. The
       length and null tests come first so that memcmp has bytes to read. */
    check(device.iconLength == 8 && device.icon != NULL && memcmp(device.icon + 1, "PNG", 3) == 0, "the icon");
    check(device.algorithms[0] == 1 && device.algorithms[2] == 1 && device.deviceFlag1 == 1, "algorithms and flag");

    tagDEVICEEXTENDEDINFO extended;
    size = sizeof extended;
    check(EnumDeviceExtendedInfo(session, &count, &extended, &size) == 1, "the extended listing");
    printf("extended flags %d %d %d %d\n", extended.deviceFlag3, extended.deviceFlag4, extended.deviceFlag5,
           extended.deviceFlag6);
    check(extended.deviceFlag3 == 1 && extended.deviceFlag5 == 1, "the extended flags");

    /* Starts as neither answer, so the check passes only if the call has written 1. */
    BYTE present = 7;
    check(IsDevicePresent(session, &device, &present) == 1 && present == 1, "the device is present");
    /* The extended record embeds a plain device record, which can be passed wherever a device is
       asked for. */
    check(IsDevicePresent(session, &extended.device, &present) == 1 && present == 1, "an extended record names it");
    check(ActivateDevice(session, &device) == 1, "activation");
    check(ChangeDeviceProtection(session, &device) == 1, "a protection change");
    printf("present %d\n", present);

    INT other = openSession();
    /* A copy of a device that was just accepted, with only its identifier changed, so the
       identifier alone can cause the refusal. */
    tagDEVICEINFO zero = device;
    /* The size of the literal includes its terminating zero, so the copied text is terminated too. */
    memcpy(zero.deviceId, ZERO_GUID, sizeof ZERO_GUID);
    check(IsDevicePresent(other, &zero, &present) == 0 && lastError(other) == KELBIN32_ERROR_BAD_DEVICE_ID,
          "the all-zero GUID gives 38");
    CloseTokenService(other);
}

static void plugins(INT session) {
    INT count = -1;
    tagPLUGININFO plugin;
    UINT size = sizeof plugin;
    check(EnumPlugins(session, &count, &plugin, &size) == 1 && count == 1, "one plug-in");
    printf("plugin %s %s %s %d %d\n", plugin.name, plugin.version, plugin.guid, (int)plugin.dllNumber1,
           (int)plugin.dllNumber2);
    check(strcmp(plugin.guid, FIXED_PLUGIN) == 0, "the plug-in GUID");

    INT other = openSession();
    /* The error is read only after the call, because && evaluates from left to right. The next
       call then succeeds on the same session, so the refusal does not block a well-formed GUID. */
    check(SetTimeProvider(other, "no GUID") == 0 && lastError(other) == KELBIN32_ERROR_BAD_ARGUMENT,
          "a time provider text that is no GUID gives 12");
    check(SetTimeProvider(other, "{f1bed000-0000-4000-8000-0000000000e1}") == 1, "a time provider chosen");
    CloseTokenService(other);
}

/* The same missing file gives two different codes: the listing reports the general error, the
   import reports file-not-found. Each call has its own session to keep these codes apart. */
static void import(const char* file) {
    INT session = openSession();
    INT count = -1;
    UINT size = 0;
    check(EnumDistributionTokens(session, file, NULL, &count, NULL, &size) == 0, "no listing of a missing file");
    printf("listing error %d\n", (int)lastError(session));
    check(lastError(session) == KELBIN32_ERROR_GENERAL, "the listing fails with the general error");
    CloseTokenService(session);

    session = openSession();
    tagDEVICEINFO device;
    /* Only the identifier is filled in and the rest stays zero; that is enough for the import to
       get as far as looking for the file. */
    memset(&device, 0, sizeof device);
    memcpy(device.deviceId, FIXED_DEVICE, sizeof FIXED_DEVICE);
    check(ImportTokensToDevice(session, file, "secret", &device, NULL) == 0, "no import of a missing file");
    printf("import error %d\n", (int)lastError(session));
    check(lastError(session) == KELBIN32_ERROR_FILE_NOT_FOUND, "the import fails with file-not-found");
    CloseTokenService(session);

    session = openSession();
    /* The file is missing here as well, yet the code is the one for a bad argument: the absent
       device is noticed before the file is looked for. */
    check(ImportTokensToDevice(session, file, "secret", NULL, NULL) == 0 &&
              lastError(session) == KELBIN32_ERROR_BAD_ARGUMENT,
          "an import without a device gives 12");
    CloseTokenService(session);
}

/* Exits with 2 when the argument is missing, 1 when no session opens or a check failed, and 0
   otherwise. */
int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s TOKEN-FILE\n", argv[0]);
        return 2;
    }
    INT session = openSession();
    if (session == 0) return 1;
    devices(session);
    plugins(session);
    import(argv[1]);
    /* Closing is itself checked, so it has to come before the failure count is turned into the
       result. */
    check(CloseTokenService(session) == 1, "the session closes");
    printf("%s\n", failures == 0 ? "all answers as expected" : "unexpected answers");
    return failures == 0 ? 0 : 1;
}
