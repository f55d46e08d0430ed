// A token-provider plug-in of the start-up tests, loaded by the token library while the
// desktop builds its windows. It offers no device; what it does when loaded is chosen at
// build time:
//   STARTUP_PLUGIN_CANCELS_MIGRATION  records the store's migration as cancelled, as the store
//                                     plug-in does when the user cancels its one-time password
//                                     migration;
//   STARTUP_PLUGIN_FAILS              fails with something other than a standard exception,
//                                     which the token library cannot skip: opening the token
//                                     service fails.

#include "engine/policy/SettingsStores.h"
#include "plugin/PluginExports.h"

#include <QSettings>

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

using namespace ZEL::Tavolix;

namespace {

struct LoadFailure {
    int code;
};

}  // namespace

TEST_EXPORT int ZEL_ZTP_SetAllocator(ZtpAllocateFn, ZtpReleaseFn) {
#if defined(STARTUP_PLUGIN_CANCELS_MIGRATION)
    const std::shared_ptr<QSettings> user = libraryUserStore();
    user->setValue(QStringLiteral("StaticMigrationPasswordCancelled"), 1);
    user->sync();
#elif defined(STARTUP_PLUGIN_FAILS)
    throw LoadFailure{1};
#endif
    return 0;
}

// No description: the library skips the plug-in after it was loaded.
TEST_EXPORT DllInfo* ZEL_ZTP_GetDllInfo(ZEL::IZelCallback*) { return nullptr; }
TEST_EXPORT void ZEL_ZTP_ReleaseDllInfoInstance(DllInfo*) {}
