/* A client in plain C of libkelbin32.so with the hardware-token plug-in registered beside the
   store plug-in and the tests' PKCS #11 module configured as the device's module. It sets the
   module's tokens up through the module's control functions (argument 1: the module's path as
   configured), then lists the plug-ins, the devices and the tokens, reads a code, renames a
   token, and pulls and inserts tokens while watching the refresh callback. It prints what it
   sees and ends with 0 when every answer is the expected one. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */

#include "kelbin32/Kelbin32.h"
#include "road_client.h"

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define BRANDLE_PLUGIN "{31fb93c0-792d-47e5-8a76-a8fe337372d1}"
#define BRANDLE_DEVICE "{96c9b510-6e5a-4d15-ad43-0c646ae277cc}"
#define OTP_KEY_TYPE 0x22UL
#define ATTRIBUTE_LABEL 3UL
#define SLOT_PRESENT 0
#define SLOT_INVALID 2

/* Atomic, so the count stays right when the callback runs on another thread than the polling in
   listFollows. */
static atomic_int refreshes;

static void refreshed(void* context) {
    (void)context;
    atomic_fetch_add(&refreshes, 1);
}

static void pause10ms(void) {
    const struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, NULL);
}

/* Passes no buffer and ignores the result, since the count is all it wants. If the call leaves
   count alone, -1 comes back, which equals no count a caller waits for. */
static INT tokenCount(INT session) {
    INT count = -1;
    INT selected = 0;
    UINT size = 0;
    EnumToken(session, &count, &selected, NULL, &size);
    return count;
}

/* Waits up to ten seconds for a refresh after `before` and for the list to hold `wanted`. */
static int listFollows(INT session, int before, INT wanted) {
    for (int i = 0; i < 1000; ++i) {
        /* Both conditions are needed: the list alone could change without the callback, and a
           refresh may come before the list is as wanted. Any number of refreshes after `before`
           will do. */
        if (atomic_load(&refreshes) > before && tokenCount(session) == wanted) return 1;
        pause10ms();
    }
    return 0;
}

/* The record itself is dropped; what counts is whether the lookup by serial succeeds. */
static int hasSerial(INT session, const char* serial) {
    tagTOKENEXTENDEDINFO record;
    memset(&record, 0, sizeof record);
    return GetTokenExtendedInfo(session, serial, &record) == 1;
}

static void plugins(INT session) {
    INT count = 0;
    UINT size = 0;
    /* The first call, without a buffer, gives the size in bytes to allocate; the second fills the
       list. The devices and tokens are read the same way. */
    EnumPlugins(session, &count, NULL, &size);
    check(count >= 1 && size >= sizeof(tagPLUGININFO), "the plug-ins are counted");
    tagPLUGININFO* list = calloc(size, 1);
    check(list != NULL && EnumPlugins(session, &count, list, &size) == 1, "the plug-in listing");
    int found = 0;
    /* The loop tests list itself, so a failed allocation leaves found at 0 instead of being
       dereferenced. */
    for (INT i = 0; list != NULL && i < count; ++i) {
        if (strcmp(list[i].guid, BRANDLE_PLUGIN) != 0) continue;
        found = 1;
        printf("plugin %s %s %s %d %d\n", list[i].name, list[i].version, list[i].guid, (int)list[i].dllNumber1,
               (int)list[i].dllNumber2);
        check(strcmp(list[i].name, "Hardware Authenticator (Zel)") == 0, "the plug-in's name");
        check(strcmp(list[i].version, "5.0.1.392") == 0, "the plug-in's version");
    }
    check(found, "brandle is listed");
    free(list);
}

static void devices(INT session) {
    INT count = 0;
    UINT size = 0;
    EnumTokenDevices(session, &count, NULL, &size);
    /* calloc of zero bytes may return NULL, which would look like a failed allocation; asking for
       at least one byte keeps the two apart. */
    tagDEVICEINFO* list = calloc(size > 0 ? size : 1, 1);
    check(list != NULL && EnumTokenDevices(session, &count, list, &size) == 1, "the device listing");
    int found = 0;
    for (INT i = 0; list != NULL && i < count; ++i) {
        if (strcmp(list[i].deviceId, BRANDLE_DEVICE) != 0) continue;
        found = 1;
        printf("device %s %s numbers %d %d %d algorithms %d%d%d%d icon %s\n", list[i].name, list[i].deviceId,
               (int)list[i].deviceNumber1, (int)list[i].deviceNumber2, (int)list[i].deviceNumber4, list[i].algorithms[0],
               list[i].algorithms[1], list[i].algorithms[2], list[i].algorithms[3],
               list[i].iconLength > 8 && memcmp(list[i].icon + 1, "PNG", 3) == 0 ? "PNG" : "none");
        check(list[i].deviceNumber1 == 5 && list[i].deviceNumber4 == 10, "the device's numbers");
        /* A PNG begins with an eight-byte signature whose bytes 1 to 3 are the letters. The length
           is tested first, so an empty icon is not compared. */
        check(list[i].iconLength > 8 && memcmp(list[i].icon + 1, "PNG", 3) == 0, "the device's icon");
    }
    check(found, "the hardware device is listed");
    free(list);
}

static void tokens(INT session) {
    INT count = 0;
    UINT size = 0;
    EnumTokenExtendedInfo(session, &count, NULL, &size);
    check(count == 2, "two tokens on the device");
    tagTOKENEXTENDEDINFO* list = calloc(size > 0 ? size : 1, 1);
    check(list != NULL && EnumTokenExtendedInfo(session, &count, list, &size) == 1, "the token listing");
    for (INT i = 0; list != NULL && i < count; ++i) {
        /* The dates are printed and compared as exactly eight characters, so they need no
           terminating zero. */
        printf("token %s label %s interval %d digits %d birth %.8s death %.8s pin %d device %s\n", list[i].serialNumber,
               list[i].label, (int)list[i].interval, (int)list[i].digits, list[i].birthDate, list[i].deathDate,
               list[i].pinRequired, list[i].deviceSerialNumber);
        /* Just this token's fields are compared; the other one is covered by the count here and by
           the serial lookups in main. */
        if (strcmp(list[i].serialNumber, "HW000001") == 0) {
            check(strcmp(list[i].label, "desk key") == 0, "the first token's label");
            check(list[i].interval == 60 && list[i].digits == 8, "the first token's interval and digits");
            check(memcmp(list[i].birthDate, "20240101", 8) == 0 && memcmp(list[i].deathDate, "20991231", 8) == 0,
                  "the first token's dates as the device holds them");
        }
    }
    free(list);
}

int main(int argc, char** argv) {
    if (argc < 2 || !loadControl(argv[1])) {
        fprintf(stderr, "usage: %s MODULE (the tests' module, as configured)\n", argv[0]);
        return 2;
    }
    /* Both tokens are in place before the service opens, so its first listing already holds them
       and no slot event is needed. */
    addSlot(1, SLOT_PRESENT);
    scriptCodes(addKey(1, OTP_KEY_TYPE, "HW000001", "desk key", 60, 8, "20991231", "20240101", 0), "24681357");
    addSlot(2, SLOT_PRESENT);
    scriptCodes(addKey(2, OTP_KEY_TYPE, "HW000002", "spare key", 30, 6, "20991231", "20240101", 1), "135790");
    /* The handle from addKey went straight to scriptCodes, so it is written out here. This relies
       on the module numbering its first key 1; adding another key before it would break the label
       check below. */
    const unsigned long firstKey = 1;

    INT session = 0;
    if (!OpenTokenService(&session)) {
        fprintf(stderr, "no token service\n");
        return 1;
    }
    /* Set before any event is posted; without it refreshes would stay at 0 and listFollows would
       time out. */
    check(SetRefreshCallback(session, refreshed, NULL) == 1, "the refresh callback is set");
    plugins(session);
    devices(session);
    tokens(session);

    char passcode[KELBIN32_CODE_BUFFER];
    char code[KELBIN32_CODE_BUFFER];
    INT seconds = 0;
    check(GetCurrentCode(session, "HW000001", "", &seconds, passcode, code) == 1, "a code");
    printf("code %s\n", code);
    check(strcmp(code, "24681357") == 0, "the code the device signed");

    check(SetTokenLabel(session, "HW000001", "renamed") == 1, "the label is set");
    char label[32] = {0};
    /* Reads the label from the module directly, not through the library. The 7 is the length of
       "renamed" without a terminator, and the byte held back from the size keeps the buffer
       zero-terminated for strcmp. */
    check(getAttribute(firstKey, ATTRIBUTE_LABEL, label, sizeof label - 1) == 7 && strcmp(label, "renamed") == 0,
          "the label reached the device");
    printf("device label %s\n", label);

    check(DeleteToken(session, "HW000002") == 0, "deletion is refused");
    /* A refusal must also leave the token listed, so the result of DeleteToken alone is not
       enough. */
    check(hasSerial(session, "HW000002"), "the token stays");
    tagDEVICEINFO device;
    memset(&device, 0, sizeof device);
    /* sizeof of the literal includes its terminating zero, so 39 bytes are copied: 38 characters
       and the zero. */
    memcpy(device.deviceId, BRANDLE_DEVICE, sizeof BRANDLE_DEVICE);
    check(ImportTokensToDevice(session, "tokens.tvtid", "secret", &device, NULL) == 0, "import onto the device is refused");
    printf("delete and import refused\n");

    /* Read before the event is posted. Read afterwards, it could already include the refresh, and
       listFollows would wait for a second one that does not come. */
    int before = atomic_load(&refreshes);
    /* The state changes before the event, because the plug-in asks for the slot's info once the
       event wakes it. The slot has to become invalid: one that stays valid but empty raises no
       notice. */
    setSlotState(2, SLOT_INVALID);
    postEvent(2);
    check(listFollows(session, before, 1), "a pulled token goes from the list");
    check(!hasSerial(session, "HW000002"), "the pulled token is gone");
    printf("pulled: tokens %d\n", (int)tokenCount(session));

    /* Taken afresh, since the pull has already raised the count and the old value would let
       listFollows pass without a new refresh. */
    before = atomic_load(&refreshes);
    addSlot(3, SLOT_PRESENT);
    scriptCodes(addKey(3, OTP_KEY_TYPE, "HW000003", "new key", 30, 6, "20991231", "20240101", 0), "975310");
    /* Posted last, because the plug-in searches the slot for an OTP key on the event and sends no
       notice if it finds none. */
    postEvent(3);
    /* Two tokens, one pulled and one inserted make two again, the same count as at the start, so
       the serial lookup that follows shows that the new token is among them. */
    check(listFollows(session, before, 2), "an inserted token joins the list");
    check(hasSerial(session, "HW000003"), "the inserted token is listed");
    printf("inserted: tokens %d\n", (int)tokenCount(session));

    check(CloseTokenService(session) == 1, "the session closes");
    return verdict();
}
