#pragma once

// The callback object a client engine hands to its plug-in's provider. A provider may keep
// the callback it was first given after that engine is gone (a plug-in can share one
// provider among every engine of the process), so the object is not the engine's: there is
// one per plug-in and device for the life of the process, and a notice reaches whichever
// engine of that device is alive, under the notification lock. Code 1 goes to the first
// attached engine; with none attached the notice is refused.

#include "engine/plugins/KeptCallback.h"

#include <QString>
#include <QUuid>

namespace ZEL::Tavolix {

class ZtpClientEngine;

class EngineCallback final : public KeptCallback<ZtpClientEngine> {
public:
    // The callback of `device` served by `plugin`; made on first use, never destroyed.
    static EngineCallback& of(const QUuid& plugin, const QString& device);

private:
    friend class KeptCallback<ZtpClientEngine>;
    EngineCallback() = default;
    bool deliver(ZtpClientEngine& engine, const int* code) override;
};

}  // namespace ZEL::Tavolix
