#pragma once

// The callback a plug-in's description (DllInfo) is given. A plug-in may keep it after the
// description and the session that asked for it are gone, and its own thread may be sending a
// notice while the description is released, so the object is not the PluginInfo's: there is
// one per plug-in library for the life of the process, and a notice reaches the first
// PluginInfo of that library that is alive, under the notification lock. With none alive the
// notice is refused.

#include "engine/plugins/KeptCallback.h"

#include <QString>

namespace ZEL::Tavolix {

class PluginInfo;

class DescriptionCallback final : public KeptCallback<PluginInfo> {
public:
    // The callback of the plug-in library at this absolute path; made on first use, never
    // destroyed.
    static DescriptionCallback& of(const QString& libraryPath);

private:
    friend class KeptCallback<PluginInfo>;
    DescriptionCallback() = default;
    bool deliver(PluginInfo& plugin, const int* code) override;
};

}  // namespace ZEL::Tavolix
