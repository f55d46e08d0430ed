/*
 * Keeps one callback per plug-in library path for the whole process and passes each notice to the
 * receiving PluginInfo's own callback.
 */
#include "engine/plugins/DescriptionCallback.h"

#include "engine/plugins/PluginInfo.h"

namespace ZEL::Tavolix {

DescriptionCallback& DescriptionCallback::of(const QString& libraryPath) {
    return kept<DescriptionCallback>(libraryPath);
}

bool DescriptionCallback::deliver(PluginInfo& plugin, const int* code) { return plugin.callback(code); }

}  // namespace ZEL::Tavolix
