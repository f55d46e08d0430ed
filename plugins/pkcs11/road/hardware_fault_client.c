/* A client in plain C of libkelbin32.so, with the hardware-token plug-in registered beside the
   store plug-in and the tests' PKCS #11 module configured as the device's module (argument 1:
   the module's path as configured). Two roads a user takes:
   - a device that cannot be opened (a token holding no OTP key, a slot list that fails, a
     module that claims 2^31 slots) is skipped: the token service opens and lists the
     plug-in, without the device;
   - a key whose identifier is not UTF-8 is listed under a serial that, given back, gets its
     code: the device's own bytes, each as its Latin-1 character.
   It prints what it sees and ends with 0 when every answer is the expected one. */
#include "kelbin32/Kelbin32.h"
#include "road_client.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define BRANDLE_PLUGIN "{31fb93c0-792d-47e5-8a76-a8fe337372d1}"
#define BRANDLE_DEVICE "{96c9b510-6e5a-4d15-ad43-0c646ae277cc}"
#define OTP_KEY_TYPE 0x22UL
#define SLOT_PRESENT 0
#define FUNCTION_GET_SLOT_LIST 2 /* FAKE_OTP_GET_SLOT_LIST */
#define CKR_GENERAL_ERROR 5UL
#define EVERY_CALL (-1)

static int pluginListed(INT session, const char* guid) {
    INT count = 0;
    UINT size = 0;
    EnumPlugins(session, &count, NULL, &size);
    tagPLUGININFO* list = calloc(size > 0 ? size : 1, 1);
    int found = 0;
    if (list != NULL && EnumPlugins(session, &count, list, &size) == 1) {
        for (INT i = 0; i < count; ++i) found |= strcmp(list[i].guid, guid) == 0;
    }
    free(list);
    return found;
}

static int deviceListed(INT session, const char* deviceId) {
    INT count = 0;
    UINT size = 0;
    EnumTokenDevices(session, &count, NULL, &size);
    tagDEVICEINFO* list = calloc(size > 0 ? size : 1, 1);
    int found = 0;
    if (list != NULL && EnumTokenDevices(session, &count, list, &size) == 1) {
        for (INT i = 0; i < count; ++i) found |= strcmp(list[i].deviceId, deviceId) == 0;
    }
    free(list);
    return found;
}

/* A device the plug-in offers but cannot open: the service opens all the same, with the
   plug-in listed and its device left out. */
static void unopenableDevice(const char* name, void (*arrange)(void)) {
    resetModule();
    arrange();
    INT session = 0;
    const BOOL opened = OpenTokenService(&session);
    printf("%s: service %s", name, opened ? "opened" : "refused");
    check(opened == 1, name);
    if (opened == 1) {
        const int hardware = pluginListed(session, BRANDLE_PLUGIN);
        const int device = deviceListed(session, BRANDLE_DEVICE);
        printf(", hardware plug-in listed %d, its device listed %d", hardware, device);
        check(hardware, "the hardware plug-in is listed");
        check(!device, "the device that cannot be opened is left out");
        check(CloseTokenService(session) == 1, "the session closes");
    }
    printf("\n");
}

static void tokenWithoutKey(void) { addSlot(1, SLOT_PRESENT); }

static void slotListFails(void) {
    addSlot(1, SLOT_PRESENT);
    scriptCodes(addKey(1, OTP_KEY_TYPE, "HW000001", "desk key", 60, 8, "20991231", "20240101", 0), "24681357");
    failFunction(FUNCTION_GET_SLOT_LIST, CKR_GENERAL_ERROR, EVERY_CALL);
}

static void slotCountClaimed(void) {
    addSlot(1, SLOT_PRESENT);
    scriptCodes(addKey(1, OTP_KEY_TYPE, "HW000001", "desk key", 60, 8, "20991231", "20240101", 0), "24681357");
    claimSlotCount(0x80000000UL);
}

/* The key's identifier is the bytes 5a e4 68 6c 65 72 2d 31: "Zähler-1" in Latin-1, not UTF-8. */
static void eightBitSerial(void) {
    static const char deviceBytes[] = "Z\xe4hler-1";
    resetModule();
    addSlot(1, SLOT_PRESENT);
    scriptCodes(addKey(1, OTP_KEY_TYPE, deviceBytes, "meter", 60, 8, "20991231", "20240101", 0), "13572468");
    INT session = 0;
    if (OpenTokenService(&session) != 1) {
        check(0, "the service opens for the 8-bit serial");
        return;
    }
    tagTOKENBASICINFO records[4];
    memset(records, 0, sizeof records);
    INT count = 0;
    INT selected = 0;
    UINT size = sizeof records;
    check(EnumToken(session, &count, &selected, records, &size) == 1 && count == 1, "one token listed");
    const char* listed = count == 1 ? records[0].serialNumber : "";
    printf("listed serial:");
    for (const char* c = listed; *c != 0; ++c) printf(" %02x", (unsigned)(unsigned char)*c);
    printf("\n");
    check(strcmp(listed, deviceBytes) == 0, "the serial is listed as the device's own bytes");

    tagTOKENEXTENDEDINFO extended;
    memset(&extended, 0, sizeof extended);
    check(GetTokenExtendedInfo(session, listed, &extended) == 1 && strcmp(extended.serialNumber, listed) == 0,
          "the listed serial finds the token's record, under the same serial");

    char passcode[KELBIN32_CODE_BUFFER];
    char code[KELBIN32_CODE_BUFFER];
    INT seconds = 0;
    memset(code, 0, sizeof code);
    check(GetCurrentCode(session, listed, "", &seconds, passcode, code) == 1, "the listed serial gets a code");
    printf("code %s\n", code);
    check(strcmp(code, "13572468") == 0, "the code the device signed");
    check(CloseTokenService(session) == 1, "the session closes");
}

int main(int argc, char** argv) {
    if (argc < 2 || !loadControl(argv[1])) {
        fprintf(stderr, "usage: %s MODULE (the tests' module, as configured)\n", argv[0]);
        return 2;
    }
    unopenableDevice("a token holding no OTP key", tokenWithoutKey);
    unopenableDevice("a slot list that fails", slotListFails);
    unopenableDevice("a module claiming 2^31 slots", slotCountClaimed);
    eightBitSerial();
    return verdict();
}
