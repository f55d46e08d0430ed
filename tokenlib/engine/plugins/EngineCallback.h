#pragma once

// The callback object a client engine hands to its plug-in's provider. A provider may keep
// the callback it was first given after that engine is gone (a plug-in can share one
// provider among every engine of the process), so the object is not the engine's: there is
// one per plug-in and device for the life of the process, and a notice reaches whichever
// engine of that device is alive, under the notification lock.

#include "plugin/Iterator.h"

#include <QString>
#include <QUuid>

#include <atomic>
#include <vector>

namespace ZEL::Tavolix {

class ZtpClientEngine;

class EngineCallback final : public ZEL::IZelCallback {
public:
    // The callback of `device` served by `plugin`; made on first use, never destroyed.
    static EngineCallback& of(const QUuid& plugin, const QString& device);

    // Code 1 goes to the first attached engine; with none attached the notice is refused.
    bool notify(const int* code) override;

    // Both take the notification lock.
    void attach(ZtpClientEngine* engine);
    void detach(ZtpClientEngine* engine);

private:
    EngineCallback() = default;

    std::vector<ZtpClientEngine*> m_engines;  // guarded by the notification lock
    std::atomic<int> m_attached{0};           // read without it while waiting for it
};

}  // namespace ZEL::Tavolix
