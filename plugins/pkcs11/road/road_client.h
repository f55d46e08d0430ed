#ifndef P11_ROAD_CLIENT_H
#define P11_ROAD_CLIENT_H

/* What the road's plain C clients share: the tally of unexpected answers, and the control
   functions of the tests' PKCS #11 module, found in the very module file the plug-in loads.
   Each client is one source file that includes this once, so all of it is its own (static). */

#include <dlfcn.h>
#include <stdio.h>

static int failures = 0;

/* Notes an unexpected answer (printed with `what`) when `condition` does not hold. */
static inline void check(int condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "unexpected: %s\n", what);
        ++failures;
    }
}

/* Prints the verdict; the exit status: 0 when every answer was the expected one. */
static inline int verdict(void) {
    printf("%s\n", failures == 0 ? "all answers as expected" : "unexpected answers");
    return failures == 0 ? 0 : 1;
}

/* The module's control functions, found by loadControl. */
static void (*resetModule)(void);
static void (*addSlot)(unsigned long, int);
static void (*setSlotState)(unsigned long, int);
static unsigned long (*addKey)(unsigned long, unsigned long, const char*, const char*, unsigned long, unsigned long,
                               const char*, const char*, unsigned long);
static void (*setAttribute)(unsigned long, unsigned long, const void*, unsigned long);
static long (*getAttribute)(unsigned long, unsigned long, void*, unsigned long);
static void (*scriptCodes)(unsigned long, const char*);
static void (*postEvent)(unsigned long);
static void (*failFunction)(int, unsigned long, int);
static void (*claimSlotCount)(unsigned long);

/* Loads the module at `path` and finds every control function; 0 (with a line on stderr) when
   the module cannot be loaded or lacks one. */
static inline int loadControl(const char* path) {
    void* module = dlopen(path, RTLD_NOW);
    if (module == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 0;
    }
    *(void**)&resetModule = dlsym(module, "fake_otp_reset");
    *(void**)&addSlot = dlsym(module, "fake_otp_add_slot");
    *(void**)&setSlotState = dlsym(module, "fake_otp_set_slot_state");
    *(void**)&addKey = dlsym(module, "fake_otp_add_key");
    *(void**)&setAttribute = dlsym(module, "fake_otp_set_attribute");
    *(void**)&getAttribute = dlsym(module, "fake_otp_get_attribute");
    *(void**)&scriptCodes = dlsym(module, "fake_otp_script_codes");
    *(void**)&postEvent = dlsym(module, "fake_otp_post_event");
    *(void**)&failFunction = dlsym(module, "fake_otp_fail");
    *(void**)&claimSlotCount = dlsym(module, "fake_otp_claim_slot_count");
    if (!(resetModule && addSlot && setSlotState && addKey && setAttribute && getAttribute && scriptCodes &&
          postEvent && failFunction && claimSlotCount)) {
        fprintf(stderr, "%s lacks a control function\n", path);
        return 0;
    }
    return 1;
}

#endif
