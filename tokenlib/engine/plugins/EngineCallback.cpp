#include "engine/plugins/EngineCallback.h"

#include "engine/plugins/ZtpClientEngine.h"

namespace ZEL::Tavolix {

EngineCallback& EngineCallback::of(const QUuid& plugin, const QString& device) {
    return kept<EngineCallback>(plugin.toString(QUuid::WithBraces) + QLatin1Char('/') + device);
}

bool EngineCallback::deliver(ZtpClientEngine& engine, const int* code) { return engine.onProviderCallback(code); }

}  // namespace ZEL::Tavolix
