#include "plugin/PluginLifecycle.h"

#include "engine/policy/SettingsStores.h"
#include "platform/SharedLibrary.h"
#include "plugin/ZTPDllInfo.h"
#include "settings/PluginSettings.h"
#include "ZEL/Scoped.h"

#include <ZelLogger/ZelLogger.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <utility>

namespace ZEL::Store {
namespace {

constexpr const char* kLibraryCategory = "Software Token Library";

// The plug-in-wide state; every member is guarded by pluginMutex().
struct PluginState {
    ZTPDllInfo* dllInfo = nullptr;
    std::int32_t dllInfoUses = 0;
    ZTPTokenProvider* provider = nullptr;
    std::int32_t providerUses = 0;
    ProviderSeams seams;
};

PluginState& state() {
    static PluginState s;
    return s;
}

using PluginLock = QMutexLocker<QMutex>;

// Destroys a provider with the plug-in lock released: its refresh thread may be inside the
// engine's callback, which can list the tokens again and so take the lock; waiting for that
// thread while holding the lock would never end.
void destroyUnlocked(ZTPTokenProvider* provider) {
    const ZEL::ScopedUnlock<QMutex> unlocked(pluginMutex());
    delete provider;
}

void logDebug(const std::string& text) { ZelLogger::Logger::logDebug(kLibraryCategory, text); }

// The migration library's path: the desktop install folder, which names it absolutely, or
// nothing (a relative folder would let the working directory choose the code).
QString migrationLibraryPath() {
    const QString folder = desktopInstallPath();
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) return {};
    return QDir::cleanPath(folder + QLatin1Char('/') + QLatin1String(kMigrationLibraryName));
}

ZTPTokenProvider* makeProvider(ZEL::IZelCallback* callback, ZEL::Tavolix::ITimeProviderLoader* loader) {
    const bool alreadyMigrated = prepareStoreFiles();
    setMigrationDone(true);
    auto* provider = new ZTPTokenProvider(callback, loader, state().seams);
    setMigrationDone(alreadyMigrated);
    // Older tokens are never handed to a store that could not be opened; they wait for the
    // create that opens it.
    if (!provider->storeOpened()) return provider;
    try {
        runMigration(provider);
        if (!alreadyMigrated) {
            // The migration may have changed the store under the provider: it is made anew,
            // keeping the device password already entered.
            const SecureBuffer password = provider->passwordBuffer();
            ZTPTokenProvider* old = std::exchange(provider, nullptr);
            destroyUnlocked(old);
            provider = new ZTPTokenProvider(callback, loader, state().seams);
            provider->setPasswordBuffer(password);
        }
    } catch (...) {
        if (provider != nullptr) destroyUnlocked(provider);
        throw;
    }
    return provider;
}

}  // namespace

void setProviderSeams(const ProviderSeams& seams) {
    PluginLock lock(&pluginMutex());
    state().seams = seams;
}

bool prepareStoreFiles() {
    const QString store = storePath();
    const QString older = store.isEmpty() ? QString() : store.left(store.size() - 1);
    bool copied = false;
    // An older store takes the store's place only where there is no store yet: copying it
    // at every start would throw away every token added since.
    if (!older.isEmpty() && QFileInfo::exists(older) && !QFileInfo::exists(store)) {
        QDir().mkpath(QFileInfo(store).absolutePath());
        copied = QFile::copy(older, store);
        // The copy is the store from now on: writable by its owner alone, as a store made
        // here would be, whatever modes the older file had.
        QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (singleDatabaseSetting()) mode |= QFileDevice::ReadGroup | QFileDevice::ReadOther;
        if (copied) QFile::setPermissions(store, mode);
    }
    if (copied) {
        setMigrationDone(false);
    } else {
        const bool olderStores = QFileInfo::exists(legacyStorePath()) || QFileInfo::exists(previousStorePath());
        setMigrationDone(!olderStores);
    }
    return isMigrationDone();
}

void runMigration(ZEL::Tavolix::IZelTokenProvider* provider) {
    logDebug("In RunMigration() -- Starting");
    if (isMigrationDone()) return;
    logDebug("In RunMigration() -- Will run migration");
    const QString path = migrationLibraryPath();
    logDebug("In RunMigration() -- migrationPath is: " + path.toStdString());
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    QString error;
    const std::shared_ptr<ZEL::Platform::LoadedLibrary> library = ZEL::Platform::libraryLoader()->load(path, &error);
    if (!library) return;
    auto start = reinterpret_cast<StartQuillmarkFn>(library->resolve(kMigrationEntry));
    logDebug("In RunMigration() -- Before startQuillmark");
    if (start == nullptr) return;
    logDebug("In RunMigration() -- Will start startQuillmark");
    const ZEL::ScopedUnlock<QMutex> unlocked(pluginMutex());
    start(provider, kMigrationMode);
}

ZEL::Tavolix::DllInfo* acquireDllInfo(ZEL::IZelCallback* callback) {
    PluginLock lock(&pluginMutex());
    try {
        if (state().dllInfo == nullptr) state().dllInfo = new ZTPDllInfo(callback);
    } catch (...) {
        return nullptr;
    }
    ++state().dllInfoUses;
    return state().dllInfo;
}

void releaseDllInfo() {
    PluginLock lock(&pluginMutex());
    if (state().dllInfoUses-- == 1) {
        delete state().dllInfo;
        state().dllInfo = nullptr;
    }
}

ZEL::Tavolix::IZelTokenProvider* acquireProvider(ZEL::IZelCallback* callback,
                                                 ZEL::Tavolix::ITimeProviderLoader* loader) {
    PluginLock lock(&pluginMutex());
    try {
        if (automationSetting()) return nullptr;
        if (state().provider == nullptr) state().provider = makeProvider(callback, loader);
    } catch (...) {
        return nullptr;
    }
    ++state().providerUses;
    return state().provider;
}

void releaseProvider() {
    ZTPTokenProvider* gone = nullptr;
    {
        PluginLock lock(&pluginMutex());
        if (state().providerUses-- == 1) gone = std::exchange(state().provider, nullptr);
    }
    delete gone;
}

int dllInfoUseCount() {
    PluginLock lock(&pluginMutex());
    return state().dllInfoUses;
}

int providerUseCount() {
    PluginLock lock(&pluginMutex());
    return state().providerUses;
}

}  // namespace ZEL::Store
