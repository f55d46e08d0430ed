/* kelbin-import FILE PASSWORD: imports the tokens of a token batch file into the first token
   device a session of libkelbin32.so lists, through ImportTokensToDevice. Written in C,
   against the public header alone. */
#include "kelbin32/Kelbin32.h"

#include <stdio.h>
#include <string.h>

enum { kMostDevices = 8 };

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: kelbin-import FILE PASSWORD\n");
        return 2;
    }
    INT session = 0;
    if (!OpenTokenService(&session)) {
        fprintf(stderr, "no token service\n");
        return 1;
    }
    tagDEVICEINFO devices[kMostDevices];
    memset(devices, 0, sizeof devices);
    INT count = 0;
    UINT size = sizeof devices;
    int ok = EnumTokenDevices(session, &count, devices, &size) && count > 0;
    if (ok) ok = ImportTokensToDevice(session, argv[1], argv[2], &devices[0], NULL);
    if (!ok) {
        tagTOKENERRORINFO error;
        memset(&error, 0, sizeof error);
        GetTokenError(session, &error);
        fprintf(stderr, "the token file was not imported (error %d)\n", (int)error.code);
    } else {
        printf("imported %s\n", argv[1]);
    }
    CloseTokenService(session);
    return ok ? 0 : 1;
}
