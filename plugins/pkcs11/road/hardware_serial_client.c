/* A client in plain C of libkelbin32.so, with the hardware-token plug-in registered beside the
   store plug-in and the tests' PKCS #11 module configured as the device's module (argument 1:
   the module's path as configured). The module holds pairs of keys whose identifiers the API
   spells alike (the byte E9 and the UTF-8 of U+00E9; the UTF-8 of U+20AC and the UTF-8 of its
   three bytes as Latin-1; two identifiers alike up to a zero byte; one identifier on two
   devices), each key signing a code of its own, and a 20-byte key hash with high bytes. Every
   serial listed is listed once, and gives the code and the record of its own key: the first of
   each pair; the later one is left out. It prints what it sees and ends with 0 when every
   answer is the expected one. */
#include "kelbin32/Kelbin32.h"
#include "road_client.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define OTP_KEY_TYPE 0x22UL
#define ATTRIBUTE_ID 0x102UL
#define SLOT_PRESENT 0
#define FIRST_INTERVAL 30
#define FIRST_DIGITS 6
#define LATER_INTERVAL 60
#define LATER_DIGITS 8
#define MOST_LISTED 16

/* A key on a slot of its own: its identifier's bytes and the code it signs. */
struct Key {
    const char* id;
    unsigned long idLength;
    const char* code;
};

/* Slot by slot: each pair's first key, then the later one spelt alike. */
static const struct Key pairs[][2] = {
    {{"\xe9", 1, "100001"}, {"\xc3\xa9", 2, "20000002"}},
    {{"\xe2\x82\xac", 3, "100003"}, {"\xc3\xa2\xc2\x82\xc2\xac", 6, "20000004"}},
    {{"AB\0\x01", 4, "100005"}, {"AB\0\x02", 4, "20000006"}},
    {{"HW-TWIN", 7, "100007"}, {"HW-TWIN", 7, "20000008"}},
};
#define PAIR_COUNT (sizeof pairs / sizeof pairs[0])

/* SHA-1 of "abc" (FIPS 180-2), as a key hash identifier: not UTF-8, nine bytes above 0x7f. */
static const char keyHash[] = "\xa9\x99\x3e\x36\x47\x06\x81\x6a\xba\x3e\x25\x71\x78\x50\xc2\x6c\x9c\xd0\xd8\x9d";
#define KEY_HASH_CODE "100009"

/* What the API lists for each first key: the device's bytes up to a zero byte, each one its
   Latin-1 character, or the Latin-1 of the UTF-8 it holds. */
static const struct {
    const char* serial;
    const char* code;
} expected[] = {
    {"\xe9", "100001"}, {"\xe2\x82\xac", "100003"}, {"AB", "100005"}, {"HW-TWIN", "100007"}, {keyHash, KEY_HASH_CODE},
};
#define EXPECTED_COUNT (sizeof expected / sizeof expected[0])

static void addKeyOnSlot(unsigned long slot, const struct Key* key, unsigned long interval, unsigned long digits) {
    addSlot(slot, SLOT_PRESENT);
    const unsigned long object = addKey(slot, OTP_KEY_TYPE, "x", "key", interval, digits, "20991231", "20240101", 0);
    setAttribute(object, ATTRIBUTE_ID, key->id, key->idLength);
    scriptCodes(object, key->code);
}

static void printSerial(const char* serial) {
    printf("serial");
    for (const char* c = serial; *c != 0; ++c) printf(" %02x", (unsigned)(unsigned char)*c);
}

int main(int argc, char** argv) {
    if (argc < 2 || !loadControl(argv[1])) {
        fprintf(stderr, "usage: %s MODULE (the tests' module, as configured)\n", argv[0]);
        return 2;
    }
    resetModule();
    unsigned long slot = 1;
    for (size_t i = 0; i < PAIR_COUNT; ++i) {
        addKeyOnSlot(slot++, &pairs[i][0], FIRST_INTERVAL, FIRST_DIGITS);
        addKeyOnSlot(slot++, &pairs[i][1], LATER_INTERVAL, LATER_DIGITS);
    }
    const struct Key hashKey = {keyHash, 20, KEY_HASH_CODE};
    addKeyOnSlot(slot, &hashKey, FIRST_INTERVAL, FIRST_DIGITS);

    INT session = 0;
    if (OpenTokenService(&session) != 1) {
        fprintf(stderr, "unexpected: the service does not open\n");
        return 1;
    }
    tagTOKENBASICINFO records[MOST_LISTED];
    memset(records, 0, sizeof records);
    INT count = 0;
    INT selected = 0;
    UINT size = sizeof records;
    check(EnumToken(session, &count, &selected, records, &size) == 1, "the tokens are listed");
    printf("%d tokens listed\n", (int)count);
    check(count == (INT)EXPECTED_COUNT, "one token for each pair and the key hash");

    int seen[EXPECTED_COUNT] = {0};
    for (INT i = 0; i < count && i < MOST_LISTED; ++i) {
        const char* serial = records[i].serialNumber;
        size_t which = EXPECTED_COUNT;
        for (size_t e = 0; e < EXPECTED_COUNT; ++e) {
            if (strcmp(serial, expected[e].serial) == 0) which = e;
        }
        char passcode[KELBIN32_CODE_BUFFER];
        char code[KELBIN32_CODE_BUFFER];
        INT seconds = 0;
        memset(code, 0, sizeof code);
        const int coded = GetCurrentCode(session, serial, "", &seconds, passcode, code) == 1;
        tagTOKENEXTENDEDINFO extended;
        memset(&extended, 0, sizeof extended);
        const int described = GetTokenExtendedInfo(session, serial, &extended) == 1;
        printSerial(serial);
        printf(": code %s, interval %d, digits %d\n", coded ? code : "(none)", (int)extended.interval,
               (int)extended.digits);
        if (which == EXPECTED_COUNT) {
            check(0, "a serial listed is one of the first keys'");
            continue;
        }
        check(seen[which] == 0, "each serial is listed once");
        seen[which] = 1;
        check(coded && strcmp(code, expected[which].code) == 0, "the listed serial gives its own key's code");
        check(described && strcmp(extended.serialNumber, serial) == 0, "the listed serial finds its record");
        check(extended.interval == FIRST_INTERVAL && extended.digits == FIRST_DIGITS,
              "the record is its own key's, not the later key's");
    }
    for (size_t e = 0; e < EXPECTED_COUNT; ++e) check(seen[e], "every first key is listed");
    check(CloseTokenService(session) == 1, "the session closes");
    return verdict();
}
