/* kelbin-codes: lists the tokens a session of libkelbin32.so sees and prints each one's
   current code, next code and the seconds remaining, once a second for a number of rounds.
   Written in C, against the public header alone. */
#include "kelbin32/Kelbin32.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int printCodes(INT session, const tagTOKENBASICINFO* tokens, INT count) {
    for (INT i = 0; i < count; ++i) {
        char passcode[KELBIN32_CODE_BUFFER];
        char current[KELBIN32_CODE_BUFFER];
        char next[KELBIN32_CODE_BUFFER];
        INT seconds = 0;
        INT nextSeconds = 0;
        if (!GetCurrentCode(session, tokens[i].serialNumber, "", &seconds, passcode, current) ||
            !GetNextCode(session, tokens[i].serialNumber, "", &nextSeconds, passcode, next)) {
            tagTOKENERRORINFO error;
            memset(&error, 0, sizeof error);
            GetTokenError(session, &error);
            fprintf(stderr, "token %s: no code (error %d)\n", tokens[i].serialNumber, (int)error.code);
            return 0;
        }
        printf("token %s current %s next %s seconds %d\n", tokens[i].serialNumber, current, next, (int)seconds);
    }
    fflush(stdout);
    return 1;
}

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 1;
    tagDLLEXTENDEDINFO library;
    if (!GetDLLExtendedInfo(&library)) return 1;
    printf("%s %s\n", library.description, library.version);

    INT session = 0;
    if (!OpenTokenService(&session)) {
        fprintf(stderr, "no token service\n");
        return 1;
    }
    INT count = 0;
    INT selected = 0;
    UINT size = 0;
    tagTOKENBASICINFO* tokens = NULL;
    if (!EnumToken(session, &count, &selected, NULL, &size)) {
        tokens = (tagTOKENBASICINFO*)calloc(size, 1);
        if (tokens == NULL || !EnumToken(session, &count, &selected, tokens, &size)) {
            fprintf(stderr, "no token list\n");
            free(tokens);
            CloseTokenService(session);
            return 1;
        }
    }
    printf("tokens %d\n", (int)count);
    int ok = 1;
    for (int round = 0; ok && round < rounds; ++round) {
        if (round > 0) {
            const struct timespec second = {1, 0};
            nanosleep(&second, NULL);
        }
        ok = printCodes(session, tokens, count);
    }
    free(tokens);
    CloseTokenService(session);
    return ok ? 0 : 1;
}
