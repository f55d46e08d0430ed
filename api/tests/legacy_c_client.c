/* The legacy interface from plain C over libkelbin32.so alone: StartPelora, GetPRNInfo and
   StopPelora on the implicit session, and two stubs. It prints what it saw; the test
   compares the lines. Run with TZ one hour east of UTC, so the time-zone field is -60 at
   whatever hour the test runs. */
#include "kelbin32/Kelbin32.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define UNTOUCHED 0xcc
/* The record's time may trail the program's reading by the time the call takes. */
#define CLOCK_SLACK_SECONDS 60

static int blanksOnly(const char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != ' ') return 0;
    }
    return 1;
}

int main(void) {
    union {
        tagLEGACYDEVICEINFO record;
        unsigned char bytes[sizeof(tagLEGACYDEVICEINFO)];
    } info;
    memset(info.bytes, UNTOUCHED, sizeof info.bytes);

    printf("info before start %d\n", (int)GetPRNInfo(&info.record));
    printf("stop before start %d\n", (int)StopPelora());
    printf("start %d\n", (int)StartPelora());
    printf("start again %d\n", (int)StartPelora());

    const time_t before = time(NULL);
    printf("info %d\n", (int)GetPRNInfo(&info.record));
    printf("header %d %d %d %d\n", (int)info.record.header[0], (int)info.record.header[1],
           (int)info.record.header[2], (int)info.record.header[3]);
    printf("zeros %d %d marker %d\n", (int)info.record.serialEnd, (int)info.record.nameEnd,
           (int)info.record.errorMarker);
    printf("error %d %s\n", (int)info.record.errorCode, info.record.errorText);
    printf("blanks %d\n", blanksOnly(info.record.blanks, sizeof info.record.blanks));
    printf("padding %s\n", info.bytes[KELBIN32_LEGACY_RECORD_BYTES] == UNTOUCHED &&
                                   info.bytes[KELBIN32_LEGACY_RECORD_BYTES + 1] == UNTOUCHED
                               ? "untouched"
                               : "written");
    const long drift = (long)info.record.time - (long)(INT)before;
    printf("time %s\n", drift >= 0 && drift <= CLOCK_SLACK_SECONDS ? "now" : "wrong");
    printf("time zone %d\n", (int)info.record.timeZone);

    printf("new pin mode %d %d\n", (int)NewPinMode(7, 0, 0), (int)NewPinMode(0, 0, 0));
    printf("stop %d\n", (int)StopPelora());
    printf("stop again %d\n", (int)StopPelora());
    printf("info after stop %d\n", (int)GetPRNInfo(&info.record));
    return 0;
}
