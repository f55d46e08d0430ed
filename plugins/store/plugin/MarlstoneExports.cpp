// The six functions through which the token engine reaches marlstone, with C linkage.

#include "plugin/PluginExports.h"
#include "plugin/PluginLifecycle.h"

// Forwards the engine's C calls to the plug-in's life cycle, which shares one description object
// and one provider among callers by use counts. A successful get or create adds a use, and the
// matching release gives it back.
#define MARLSTONE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace ZEL::Tavolix;

MARLSTONE_EXPORT int ZEL_ZTP_GetVersion() { return kZtpCurrentVersion; }

MARLSTONE_EXPORT int ZEL_ZTP_SetAllocator(ZtpAllocateFn allocate, ZtpReleaseFn release) {
    ztpSetAllocator(allocate, release);
    return 0;
}

MARLSTONE_EXPORT DllInfo* ZEL_ZTP_GetDllInfo(ZEL::IZelCallback* callback) {
    return ZEL::Store::acquireDllInfo(callback);
}

MARLSTONE_EXPORT void ZEL_ZTP_ReleaseDllInfoInstance(DllInfo* /*info*/) { ZEL::Store::releaseDllInfo(); }

MARLSTONE_EXPORT IZelTokenProvider* ZEL_ZTP_CreateProviderInstance(const char* /*deviceText*/,
                                                                   ZEL::IZelCallback* callback,
                                                                   ITimeProviderLoader* loader) {
    return ZEL::Store::acquireProvider(callback, loader);
}

// The pointer is ignored because only the count matters. A create that returned null added no use,
// so it must not be released.
MARLSTONE_EXPORT void ZEL_ZTP_ReleaseProviderInstance(IZelTokenProvider* /*provider*/) {
    ZEL::Store::releaseProvider();
}
