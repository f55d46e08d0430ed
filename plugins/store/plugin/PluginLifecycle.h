#pragma once

// The plug-in's life cycle behind its exports: the one description object and the one token
// provider of the process with their use counts, the preparation of the store file at the
// first provider of a process, and the one-time migration through the outside migration
// library. Each operation takes the plug-in lock itself.

#include "plugin/DeviceInfo.h"
#include "plugin/TimeProvider.h"
#include "plugin/TokenProvider.h"
#include "plugin/ZTPTokenProvider.h"

namespace ZEL::Store {

// The migration library's file in the desktop install folder and its entry.
inline constexpr const char* kMigrationLibraryName = "libselwick.so";
inline constexpr const char* kMigrationEntry = "StartQuillmark";
inline constexpr int kMigrationMode = 1;
using StartQuillmarkFn = int (*)(ZEL::Tavolix::IZelTokenProvider* provider, int mode);

ZEL::Tavolix::DllInfo* acquireDllInfo(ZEL::IZelCallback* callback);
void releaseDllInfo();
// Null when Automation is not set to false, or when the provider cannot be made.
ZEL::Tavolix::IZelTokenProvider* acquireProvider(ZEL::IZelCallback* callback,
                                                 ZEL::Tavolix::ITimeProviderLoader* loader);
void releaseProvider();

// What later providers of the process are built with (tests replace the dialogs and waits).
void setProviderSeams(const ProviderSeams& seams);

// Before the first provider of a process: an older store file named like the store without
// its last letter becomes the store when there is no store yet; the migration marker says
// whether anything is left to migrate. Returns whether the migration was done already.
bool prepareStoreFiles();
// Hands the provider to the migration library when the marker says it is not done; the
// plug-in lock, which the caller holds, is released around that call.
void runMigration(ZEL::Tavolix::IZelTokenProvider* provider);

// For tests: the use counts.
int dllInfoUseCount();
int providerUseCount();

}  // namespace ZEL::Store
