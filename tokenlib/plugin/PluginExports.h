#pragma once

// The functions a token-provider or time-provider plug-in exports, resolved by name, and
// their signatures. Order of use: ZEL_ZTP_SetAllocator first, ZEL_ZTP_GetVersion when present
// (absent means version 1), ZEL_ZTP_GetDllInfo, one provider per kept device, and each
// object given back exactly once through its release export.

#include "plugin/DeviceInfo.h"
#include "plugin/Iterator.h"
#include "plugin/TimeProvider.h"
#include "plugin/TokenProvider.h"
#include "plugin/ZtpAllocator.h"

namespace ZEL::Tavolix {

inline constexpr const char* kZtpSetAllocatorExport = "ZEL_ZTP_SetAllocator";
inline constexpr const char* kZtpGetVersionExport = "ZEL_ZTP_GetVersion";
inline constexpr const char* kZtpGetDllInfoExport = "ZEL_ZTP_GetDllInfo";
inline constexpr const char* kZtpReleaseDllInfoExport = "ZEL_ZTP_ReleaseDllInfoInstance";
inline constexpr const char* kZtpCreateProviderExport = "ZEL_ZTP_CreateProviderInstance";
inline constexpr const char* kZtpReleaseProviderExport = "ZEL_ZTP_ReleaseProviderInstance";
inline constexpr const char* kCreateTimeProviderExport = "ZEL_CreateTimeProviderInstance";
inline constexpr const char* kReleaseTimeProviderExport = "ZEL_ReleaseTimeProviderInstance";

// The interface version of a plug-in without ZEL_ZTP_GetVersion.
inline constexpr int kZtpDefaultVersion = 1;
// The version both plug-ins of the system report.
inline constexpr int kZtpCurrentVersion = 2;

using ZtpSetAllocatorFn = int (*)(ZtpAllocateFn allocate, ZtpReleaseFn release);  // result ignored
using ZtpGetVersionFn = int (*)();
using ZtpGetDllInfoFn = DllInfo* (*)(ZEL::IZelCallback* callback);
using ZtpReleaseDllInfoFn = void (*)(DllInfo* info);
// Version 1: (device id text, always null).
using ZtpCreateProviderV1Fn = IZelTokenProvider* (*)(const char* deviceId, void* unused);
// Version 2 and later.
using ZtpCreateProviderFn = IZelTokenProvider* (*)(const char* deviceId, ZEL::IZelCallback* callback,
                                                    ITimeProviderLoader* loader);
using ZtpReleaseProviderFn = void (*)(IZelTokenProvider* provider);
using CreateTimeProviderFn = ITimeProvider* (*)();
using ReleaseTimeProviderFn = void (*)(ITimeProvider* provider);

}  // namespace ZEL::Tavolix
