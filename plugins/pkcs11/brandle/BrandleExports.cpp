// The six functions through which the token engine reaches brandle, with C linkage.

#include "brandle/PluginState.h"
#include "plugin/PluginExports.h"

// C linkage keeps the names unmangled for lookup by name, and default visibility exports them even
// when the build hides symbols.
#define BRANDLE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace ZEL::Tavolix;

BRANDLE_EXPORT int ZEL_ZTP_GetVersion() { return kZtpCurrentVersion; }

BRANDLE_EXPORT int ZEL_ZTP_SetAllocator(ZtpAllocateFn allocate, ZtpReleaseFn release) {
    ztpSetAllocator(allocate, release);
    return 0;
}

BRANDLE_EXPORT DllInfo* ZEL_ZTP_GetDllInfo(ZEL::IZelCallback* callback) {
    return ZEL::Brandle::acquireDllInfo(callback);
}

// The pointer is ignored: the release is not matched to a particular object, and the same holds
// for the provider below.
BRANDLE_EXPORT void ZEL_ZTP_ReleaseDllInfoInstance(DllInfo* /*info*/) { ZEL::Brandle::releaseDllInfo(); }

BRANDLE_EXPORT IZelTokenProvider* ZEL_ZTP_CreateProviderInstance(const char* /*deviceText*/,
                                                                 ZEL::IZelCallback* callback,
                                                                 ITimeProviderLoader* /*loader*/) {
    // Only the callback is passed on; the device text and the loader have no influence on the
    // provider.
    return ZEL::Brandle::acquireProvider(callback);
}

BRANDLE_EXPORT void ZEL_ZTP_ReleaseProviderInstance(IZelTokenProvider* /*provider*/) {
    ZEL::Brandle::releaseProvider();
}
