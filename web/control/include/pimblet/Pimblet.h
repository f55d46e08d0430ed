#ifndef PIMBLET_PIMBLET_H
#define PIMBLET_PIMBLET_H

/* The browser authentication control, libpimblet.so, as a host sees it: the module's start and
 * end, its self-registration, and control instances that a page scripts by dispatch id. The
 * host gives each instance a site: the address of the page it serves, the window it sits in
 * and the box that shows the control's errors. A host loads the library by the absolute path
 * its registration names, calls PimbletModuleInit first (and unloads the library when that
 * answers 0) and PimbletModuleExit last. Every export may be called from any thread; the
 * control runs one call at a time. Texts are UTF-8. */

#include <stddef.h>
#include <stdint.h>

/* A result the caller must read: C++ and C23 compilers refuse to let it drop silently, and a
   cast to void says it is dropped on purpose. Older C compilers see no mark. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ > 201710L)
#define PIMBLET_MUST_CHECK [[nodiscard]]
#else
#define PIMBLET_MUST_CHECK
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Dispatch ids of the scriptable methods. */
enum {
    PIMBLET_DISPID_ABOUTBOX = -552,
    PIMBLET_DISPID_TVAUTH = 1,      /* long time, string username, long pinstate -> long */
    PIMBLET_DISPID_GETUSERNAME = 2, /* -> string */
    PIMBLET_DISPID_GETPASSCODE = 3, /* -> string */
    PIMBLET_DISPID_TVPIN = 4,       /* long Min, long Max, long Selectable, long Alphanumeric, string SysString -> long */
    PIMBLET_DISPID_GETPIN = 5,      /* -> string */
    PIMBLET_DISPID_TVNEXT = 6,      /* -> long */
    PIMBLET_DISPID_GETNEXT = 7,     /* -> string */
    PIMBLET_DISPID_GETNICKNAME = 8  /* -> string */
};

/* Results of the calls below (the platform's HRESULT values). */
#define PIMBLET_S_OK ((int32_t)0)
#define PIMBLET_E_POINTER ((int32_t)0x80004003u)
#define PIMBLET_E_UNEXPECTED ((int32_t)0x8000FFFFu)
#define PIMBLET_E_OUTOFMEMORY ((int32_t)0x8007000Eu)
#define PIMBLET_DISP_E_MEMBERNOTFOUND ((int32_t)0x80020003u)
#define PIMBLET_DISP_E_TYPEMISMATCH ((int32_t)0x80020005u)
#define PIMBLET_DISP_E_BADPARAMCOUNT ((int32_t)0x8002000Eu)
#define PIMBLET_SELFREG_E_CLASS ((int32_t)0x80040201u)

/* What the host tells an instance. Every callback may be null. */
typedef struct PimbletSite {
    void* host;
    /* The address of the page: at most size - 1 bytes and a NUL into buffer; answers 0 when
     * the host shows no page. */
    int (*pageAddress)(void* host, char* buffer, size_t size);
    /* The window that holds the control. */
    int64_t (*windowId)(void* host);
    /* Shows the control's error message modally. */
    void (*showError)(void* host, const char* text);
} PimbletSite;

enum { PIMBLET_VALUE_NONE = 0, PIMBLET_VALUE_LONG = 1, PIMBLET_VALUE_STRING = 2 };

/* One argument of a call: a long, or a NUL-terminated string (null reads as empty). */
typedef struct PimbletArgument {
    int32_t kind;
    int32_t number;
    const char* text;
} PimbletArgument;

/* The answer of a call. A string belongs to the caller, who gives it back with
 * PimbletFreeString (it may hold a passcode or a PIN: it is wiped there). */
typedef struct PimbletResult {
    int32_t kind;
    int32_t number;
    char* text;
} PimbletResult;

typedef struct PimbletControl PimbletControl;

/* 1: the control is ready; 0: it cannot work here (its dialog library is missing) and the
 * host unloads it. */
PIMBLET_MUST_CHECK int PimbletModuleInit(void);
void PimbletModuleExit(void);

/* Writes or removes the control's class records in the machine's control registry. */
PIMBLET_MUST_CHECK int32_t DllRegisterServer(void);
PIMBLET_MUST_CHECK int32_t DllUnregisterServer(void);

/* An instance for a site (copied); null when the site is null. */
PIMBLET_MUST_CHECK PimbletControl* PimbletCreate(const PimbletSite* site);
/* Calls a method by dispatch id with `count` arguments in the method's order. */
PIMBLET_MUST_CHECK int32_t PimbletInvoke(PimbletControl* control, int32_t dispatchId, const PimbletArgument* arguments,
                                         uint32_t count, PimbletResult* result);
void PimbletRelease(PimbletControl* control);
void PimbletFreeString(char* text);

/* Shows the control's property page modally, as a host does when the user asks for the
 * control's properties. */
void PimbletShowPropertyPage(PimbletControl* control);

#ifdef __cplusplus
}
#endif

#endif /* PIMBLET_PIMBLET_H */
