// A stand-in for the outside migration library, for the tests of the plug-in's hand-over:
// its entry calls the hook the test installed with the provider and mode it was given.

#include "plugin/TokenProvider.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using Hook = void (*)(ZEL::Tavolix::IZelTokenProvider* provider, int mode);

namespace {
Hook g_hook = nullptr;
}

FAKE_EXPORT void FakeMigration_SetHook(Hook hook) { g_hook = hook; }

FAKE_EXPORT int StartQuillmark(ZEL::Tavolix::IZelTokenProvider* provider, int mode) {
    if (g_hook != nullptr) g_hook(provider, mode);
    return 0;
}
