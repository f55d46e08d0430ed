/* tavolix-import: imports tokens into the software-token store through libkelbin32.so: from a
   token file, a CT-KIP server's address, an otpauth:// link or a QR picture, whatever the
   library accepts (the command passes the source on as it is). It first lists what the source
   holds (EnumDistributionTokens), then imports it (ImportTokensToDevice). A password (or a
   CT-KIP activation code) is asked on the terminal without echo when the source needs one, or
   read from standard input for scripts. Written in C, against the public header alone. */
#include "kelbin32/Kelbin32.h"
#include "tool_diagnosis.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

/* Turns the command line into Options, opens one session and hands both to run, which takes the
   source through password, listing, choice of device and import, in that order. Each step prints
   its own failure, and run turns the result into the exit status. One Password struct belongs to
   main and is passed down by pointer; it is wiped before each new reading and once more when run
   returns. The session's last error decides whether a password is asked, so it is read straight
   after the call that failed. */
enum {
    kExitImported = 0,
    kExitRefused = 1, /* the library refused the source or the import */
    kExitUsage = 2,
    kExitNoDevice = 3, /* nothing to import into */
    kExitNoPassword = 4,
    kMostDevices = 16,
    kMostListed = 64,
    kPasswordBytes = 256, /* longer input is refused */
    kPasswordTries = 3,
    kErrorTextBytes = 160
};

static const char kUsage[] =
    "Usage: tavolix-import [OPTION]... SOURCE\n"
    "Imports tokens into the software-token store of the current user through the token\n"
    "library. SOURCE is a token file, a CT-KIP server's address (https://...), an otpauth://\n"
    "link or a QR picture, as the library accepts them.\n"
    "\n"
    "  -n, --list-only       list what SOURCE holds and import nothing\n"
    "      --password-stdin  read the password (or activation code) from the first line of\n"
    "                        standard input instead of asking on the terminal\n"
    "      --device GUID     import into the device with this identifier instead of the\n"
    "                        software-token store\n"
    "  -h, --help            show this help and end\n"
    "\n"
    "What the source holds is listed first. A password is asked on the terminal, without\n"
    "echo, when the token file is protected by one, and an activation code for a CT-KIP\n"
    "server's address.\n"
    "\n"
    "Exit status: 0 imported (or listed), 1 the library refused the source or the import,\n"
    "2 a usage error, 3 no device to import into, 4 no password given.\n";

struct Options {
    const char* source;
    const char* device;
    int listOnly;
    int passwordFromStdin;
};

/* The given flag tells an empty password from none at all: a bare Enter sets it and leaves the
   text empty. */
struct Password {
    char text[kPasswordBytes];
    int given;
};

/* Uses explicit_bzero because a plain memset of memory that is not read again may be optimised
   away. */
static void wipe(struct Password* password) {
    explicit_bzero(password->text, sizeof password->text);
    password->given = 0;
}

/* One line into the password; false on end of input or a line too long for it. */
static int readLine(FILE* in, struct Password* password) {
    if (fgets(password->text, sizeof password->text, in) == NULL) return 0;
    const size_t length = strcspn(password->text, "\n");
    /* No newline before the end of input means that the line did not fit. The buffer takes 255
       characters, newline included, so a password of 254 characters passes and one of 255 is
       refused. */
    if (password->text[length] != '\n' && !feof(in)) {
        explicit_bzero(password->text, sizeof password->text);
        int c;
        /* Reads the rest of the long line away, so that the next try starts on a new line and not
           in the middle of the old one. */
        while ((c = fgetc(in)) != EOF && c != '\n') {}
        return 0;
    }
    password->text[length] = '\0';
    /* Drops the carriage return of a line that ended in CR LF, which would otherwise become part
       of the password. */
    if (length > 0 && password->text[length - 1] == '\r') password->text[length - 1] = '\0';
    password->given = 1;
    return 1;
}

/* Asks on the controlling terminal with echo off; the echo comes back on every path. */
static int askPassword(const char* prompt, struct Password* password) {
    /* Opens the terminal itself, so the question works even when standard input or output is
       redirected. Without a controlling terminal no password can be asked and the caller gets 0. */
    FILE* terminal = fopen("/dev/tty", "r+");
    if (terminal == NULL) return 0;
    const int descriptor = fileno(terminal);
    struct termios before;
    const int canSilence = tcgetattr(descriptor, &before) == 0;
    if (canSilence) {
        struct termios silent = before;
        /* ECHONL is cleared too, because in canonical mode it echoes the newline even with ECHO
           off. ICANON makes the terminal deliver whole lines, so the user can still correct
           typing. */
        silent.c_lflag &= ~(tcflag_t)(ECHO | ECHONL);
        silent.c_lflag |= ICANON;
        /* TCSAFLUSH discards what was typed before the prompt, so that early keystrokes do not end
           up in the password. */
        if (tcsetattr(descriptor, TCSAFLUSH, &silent) != 0) {
            fclose(terminal);
            return 0;
        }
    }
    fputs(prompt, terminal);
    fflush(terminal);
    const int read = readLine(terminal, password);
    if (canSilence) (void)tcsetattr(descriptor, TCSAFLUSH, &before);
    /* The user's Enter was not echoed, so the line is ended here. */
    fputs("\n", terminal);
    fclose(terminal);
    return read;
}

/* Decides three things for its callers: whether a code is asked before the first listing, how the
   prompt is worded, and whether a source that is no token file may still be imported. */
static int isServerAddress(const char* source) {
    return strncmp(source, "https://", 8) == 0 || strncmp(source, "http://", 7) == 0;
}

/* How the source is named in messages: a link carries its token's secret, so it is never
   printed; a path or an address is. */
static const char* shownSource(const char* source) {
    const char* start = source;
    while (*start == ' ' || *start == '\t' || *start == '\r' || *start == '\n') ++start;
    return strncasecmp(start, "otpauth", strlen("otpauth")) == 0 ? "the otpauth link" : source;
}

static int lastErrorCode(INT session) {
    tagTOKENERRORINFO error;
    memset(&error, 0, sizeof error);
    /* When the error itself cannot be read, the general code stands in, so callers do not take the
       failure for a wrong password. */
    return GetTokenError(session, &error) ? (int)error.code : KELBIN32_ERROR_GENERAL;
}

static void reportFailure(INT session, const char* what, const char* source) {
    char text[kErrorTextBytes];
    toolErrorText(session, text, sizeof text);
    fprintf(stderr, "tavolix-import: %s %s: %s\n", what, shownSource(source), text);
}

/* The device to import into: the one named, else the software-token store's. */
static int chooseDevice(INT session, const char* wanted, tagDEVICEINFO* chosen) {
    static tagDEVICEINFO devices[kMostDevices];
    INT count = 0;
    UINT size = sizeof devices;
    memset(devices, 0, sizeof devices);
    if (!EnumTokenDevices(session, &count, devices, &size)) {
        reportFailure(session, "cannot list the token devices for", "the import");
        return 0;
    }
    /* The count is the library's and may be larger than the array, so the loop is held to both.
       The text fields are terminated before they are compared as strings. */
    for (INT i = 0; i < count && i < kMostDevices; ++i) {
        devices[i].deviceId[sizeof devices[i].deviceId - 1] = '\0';
        devices[i].deviceClassGuid[sizeof devices[i].deviceClassGuid - 1] = '\0';
        /* A named device is matched by its own identifier, the default one by its class. The first
           match wins. */
        const int match = wanted != NULL ? toolSameGuid(devices[i].deviceId, wanted)
                                         : toolSameGuid(devices[i].deviceClassGuid, TOOL_STORE_DEVICE_CLASS);
        if (match) {
            *chosen = devices[i];
            /* The caller prints this name after the import, so the copy is terminated here. */
            chosen->name[sizeof chosen->name - 1] = '\0';
            return 1;
        }
    }
    if (wanted != NULL) {
        fprintf(stderr, "tavolix-import: no token device has the identifier %s\n", wanted);
    } else {
        fprintf(stderr, "tavolix-import: the software-token store is not among the token devices.\n");
        toolExplainNothingListed(session, stderr);
    }
    return 0;
}

static void printToken(const tagTOKENEXTENDEDINFO* token) {
    char serial[sizeof token->serialNumber];
    char label[sizeof token->label];
    /* The token is const and its fields may fill their arrays to the end, so terminated copies are
       printed instead. */
    memcpy(serial, token->serialNumber, sizeof serial);
    memcpy(label, token->label, sizeof label);
    serial[sizeof serial - 1] = '\0';
    label[sizeof label - 1] = '\0';
    printf("  token %s", serial);
    if (label[0] != '\0') printf("  label \"%s\"", label);
    if (token->deathDate[0] != '\0') {
        /* Cuts the date into year, month and day by position: "20301231" is printed as 2030-12-31. */
        printf("  expires %.4s-%.2s-%.2s", token->deathDate, token->deathDate + 4, token->deathDate + 6);
    }
    printf("  %d digits every %d seconds\n", (int)token->digits, (int)token->interval);
}

/* Lists what the source holds: 1 listed, 0 refused, -1 the source needs a password first. */
static int listSource(INT session, const char* source, const struct Password* password) {
    static tagTOKENEXTENDEDINFO tokens[kMostListed];
    INT count = 0;
    UINT size = sizeof tokens;
    memset(tokens, 0, sizeof tokens);
    const char* text = password->given ? password->text : "";
    if (!EnumDistributionTokens(session, source, text, &count, tokens, &size)) {
        const int code = lastErrorCode(session);
        /* Only a call without a password can return -1. Once one has been given, a wrong password
           is reported as a refusal, so the caller needs to ask just once. */
        if (code == KELBIN32_ERROR_WRONG_PASSWORD && !password->given) return -1;
        /* A server's address is no token file, so this answer is expected for it. It counts as
           listed, which lets run go on to the import. */
        if (code == KELBIN32_ERROR_NOT_A_TOKEN_FILE && isServerAddress(source)) {
            printf("%s: the server gives the tokens when they are imported\n", source);
            return 1;
        }
        reportFailure(session, "cannot read", source);
        return 0;
    }
    printf("%s holds %d token%s:\n", shownSource(source), (int)count, count == 1 ? "" : "s");
    for (INT i = 0; i < count && i < kMostListed; ++i) printToken(&tokens[i]);
    /* With 70 tokens, 64 are printed and this line adds "and 6 more". */
    if (count > kMostListed) printf("  and %d more\n", (int)(count - kMostListed));
    return 1;
}

static int parse(int argc, char** argv, struct Options* options) {
    memset(options, 0, sizeof *options);
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (strcmp(a, "--list-only") == 0 || strcmp(a, "-n") == 0) {
            options->listOnly = 1;
        } else if (strcmp(a, "--password-stdin") == 0) {
            options->passwordFromStdin = 1;
        } else if (strcmp(a, "--device") == 0 && i + 1 < argc) {
            options->device = argv[++i];
        } else if (strcmp(a, "--") == 0 && i + 2 == argc && options->source == NULL) {
            options->source = argv[++i];
        } else if (a[0] == '-' && a[1] != '\0') {
            fprintf(stderr, "tavolix-import: unknown option %s\n", a);
            return 0;
        } else if (options->source == NULL) {
            options->source = a;
        } else {
            fprintf(stderr, "tavolix-import: one source at a time\n");
            return 0;
        }
    }
    if (options->source == NULL) fprintf(stderr, "tavolix-import: no source given\n");
    return options->source != NULL;
}

static int obtainPassword(const struct Options* options, struct Password* password) {
    /* Wiping first means that a failed reading leaves no password, not the previous one. */
    wipe(password);
    if (options->passwordFromStdin) return readLine(stdin, password);
    char prompt[kErrorTextBytes];
    /* The source is cut to 100 characters so that the prompt fits: "Activation code for " takes 20
       and ": " takes 2, so at most 122 of the 160 bytes are used before the terminating zero. */
    snprintf(prompt, sizeof prompt,
             "%s for %.100s: ", isServerAddress(options->source) ? "Activation code" : "Password",
             shownSource(options->source));
    return askPassword(prompt, password);
}

static int run(INT session, const struct Options* options, struct Password* password) {
    /* A server's address needs its activation code before anything else, and a password on
       standard input is read at once, needed or not. For other sources the terminal is left alone
       until the library asks. */
    if (options->passwordFromStdin || isServerAddress(options->source)) {
        if (!obtainPassword(options, password)) {
            fprintf(stderr, "tavolix-import: no password was given\n");
            return kExitNoPassword;
        }
    }
    int listed = listSource(session, options->source, password);
    if (listed < 0) {
        if (!obtainPassword(options, password)) {
            fprintf(stderr, "tavolix-import: no password was given\n");
            return kExitNoPassword;
        }
        listed = listSource(session, options->source, password);
    }
    if (listed <= 0) return kExitRefused;
    /* Returns before a device is chosen, so listing works even where there is nothing to import
       into. */
    if (options->listOnly) return kExitImported;

    tagDEVICEINFO device;
    memset(&device, 0, sizeof device);
    if (!chooseDevice(session, options->device, &device)) return kExitNoDevice;
    /* Counts imports, not questions: with a limit of 3, a file that listed without its password is
       first tried with none, and the user is then asked at most twice. */
    for (int tries = 1;; ++tries) {
        if (ImportTokensToDevice(session, options->source, password->given ? password->text : "", &device, NULL)) {
            printf("imported into %s\n", device.name);
            return kExitImported;
        }
        /* A protected file lists without its password; the import is where a wrong one shows. */
        const int askAgain = lastErrorCode(session) == KELBIN32_ERROR_WRONG_PASSWORD && !options->passwordFromStdin &&
                             tries < kPasswordTries;
        if (!askAgain) break;
        /* Without a password the first refusal is only the sign that one is needed, so nothing is
           called wrong yet. */
        if (password->given) fprintf(stderr, "tavolix-import: wrong password\n");
        if (!obtainPassword(options, password)) {
            fprintf(stderr, "tavolix-import: no password was given\n");
            return kExitNoPassword;
        }
    }
    reportFailure(session, "cannot import", options->source);
    return kExitRefused;
}

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kUsage, stdout);
        return kExitImported;
    }
    struct Options options;
    if (!parse(argc, argv, &options)) {
        fputs(kUsage, stderr);
        return kExitUsage;
    }
    INT session = 0;
    if (!OpenTokenService(&session)) {
        fprintf(stderr, "tavolix-import: the token library cannot open a session\n");
        toolExplainNoSession(stderr);
        return kExitRefused;
    }
    struct Password password;
    memset(&password, 0, sizeof password);
    const int status = run(session, &options, &password);
    /* Stands after run's single return to main, so the password is cleared whatever the outcome
       was. */
    wipe(&password);
    /* A session that fails to close turns a success into status 1, while an earlier failure keeps
       its own status. */
    if (!CloseTokenService(session)) return status == kExitImported ? kExitRefused : status;
    return status;
}
