/* kelbin-codes: lists the tokens a session of libkelbin32.so sees and prints each one's
   current code, next code and the seconds remaining, once a second for a number of rounds.
   When it lists no token it says why, as far as the library tells. Written in C, against the
   public header alone. */
#include "kelbin32/Kelbin32.h"
#include "tool_diagnosis.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Carries one library session from opening to closing: the token list is fetched once, and each
   round then asks the codes of that same list. A token that joins the store during the run is
   therefore not shown. Results go to standard output and explanations to standard error, so a
   script can read the first alone. The first token without a code ends the whole run with status
   1. */
enum { kExitUsage = 2, kMostRounds = 86400, kErrorTextBytes = 160 };

static const char kUsage[] =
    "Usage: kelbin-codes [ROUNDS]\n"
    "Lists the tokens the token library sees for the current user and prints each one's\n"
    "current code, next code and the seconds remaining, once a second for ROUNDS rounds\n"
    "(default 1).\n"
    "\n"
    "Output: a line with the library's name and version, \"tokens N\", then one line a token:\n"
    "  token SERIAL current CODE next CODE seconds N\n"
    "When no token is listed, standard error says why: no plug-in registered, the store\n"
    "switched off, or a store that cannot be opened.\n"
    "\n"
    "  -h, --help  show this help and end\n"
    "\n"
    "Exit status: 0 listed, 1 the library failed, 2 a usage error.\n";

/* ROUNDS: a whole number from 1 to a day's seconds; 0 when the text is none. */
static int parseRounds(const char* text) {
    /* The whole text must be the number: "90x" leaves end at the x and gives 0, and so does empty
       text, where end stays at the start. A number too large for long comes back as LONG_MAX,
       which the upper limit turns away. */
    char* end = NULL;
    const long value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > kMostRounds) return 0;
    return (int)value;
}

static int printCodes(INT session, const tagTOKENBASICINFO* tokens, INT count) {
    for (INT i = 0; i < count; ++i) {
        char passcode[KELBIN32_CODE_BUFFER];
        char current[KELBIN32_CODE_BUFFER];
        char next[KELBIN32_CODE_BUFFER];
        INT seconds = 0;
        INT nextSeconds = 0;
        /* The printed seconds belong to the current code; those of the next code are asked for but
           not shown. Either call failing gives up the round, so later tokens are not tried. */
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
    /* Output to a pipe or file is buffered in blocks; flushing lets a reader see each round as it
       ends. */
    fflush(stdout);
    return 1;
}

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kUsage, stdout);
        return 0;
    }
    /* No argument means one round. More than one argument gives 0, which is handled as a usage
       error like a bad number. */
    const int rounds = argc == 2 ? parseRounds(argv[1]) : argc == 1 ? 1 : 0;
    if (rounds == 0) {
        fputs(kUsage, stderr);
        return kExitUsage;
    }
    tagDLLEXTENDEDINFO library;
    if (!GetDLLExtendedInfo(&library)) return 1;
    printf("%s %s\n", library.description, library.version);

    INT session = 0;
    if (!OpenTokenService(&session)) {
        fprintf(stderr, "no token service\n");
        toolExplainNoSession(stderr);
        return 1;
    }
    INT count = 0;
    INT selected = 0;
    UINT size = 0;
    tagTOKENBASICINFO* tokens = NULL;
    /* The first call passes no buffer and only learns the size. Its failure is the normal case
       when there are tokens; if it succeeds, tokens stays NULL and no list is fetched. */
    if (!EnumToken(session, &count, &selected, NULL, &size)) {
        tokens = (tagTOKENBASICINFO*)calloc(size, 1);
        if (tokens == NULL || !EnumToken(session, &count, &selected, tokens, &size)) {
            char text[kErrorTextBytes];
            toolErrorText(session, text, sizeof text);
            fprintf(stderr, "no token list: %s\n", text);
            free(tokens);
            CloseTokenService(session);
            return 1;
        }
    }
    printf("tokens %d\n", (int)count);
    if (count == 0) {
        /* Flushed first so that "tokens 0" comes before the explanation when both streams go to
           the same place. */
        fflush(stdout);
        toolExplainNothingListed(session, stderr);
    }
    int ok = 1;
    for (int round = 0; ok && round < rounds; ++round) {
        /* The wait stands between rounds, not after the last: three rounds sleep twice. */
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
