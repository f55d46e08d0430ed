#pragma once

// Every registered token-provider plug-in and every admitted device in one view: one client
// engine per device (by device GUID), the engine that holds each token serial, and one
// PluginInfo per registry entry. It reacts to the plug-ins' notifications (a device's tokens
// changed; a plug-in's devices changed) and then emits NotifyRefresh.

#include "engine/plugins/ClientEngine.h"
#include "engine/plugins/DeviceAdmission.h"
#include "engine/plugins/PluginDeviceInfo.h"
#include "engine/plugins/PluginInfo.h"
#include "engine/plugins/PluginRegistry.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QUuid>

#include <memory>

namespace ZEL::Tavolix {

using EngineMap = QMap<QUuid, std::shared_ptr<IClientEngine>>;
using SerialMap = QMap<QString, std::shared_ptr<IClientEngine>>;
using PluginMap = QMap<QUuid, std::shared_ptr<PluginInfo>>;
using DeviceList = QList<std::shared_ptr<DeviceInfo>>;

class PluginAggregator : public QObject {
    Q_OBJECT
public:
    // Loads the plug-ins at once.
    explicit PluginAggregator(QObject* parent = nullptr);
    ~PluginAggregator() override;
    PluginAggregator(const PluginAggregator&) = delete;
    PluginAggregator& operator=(const PluginAggregator&) = delete;

    // Rereads the registry and brings every plug-in's devices and serials up to date. Plug-ins
    // and engines whose entries went stay; their serials leave the serial map.
    void loadPlugins();
    // The serial map rebuilt from every engine, in ascending device-GUID order.
    void rebuildTokenMap();

    std::shared_ptr<QStringList> tokenSerials() const;
    std::shared_ptr<DeviceList> devices() const;
    bool hasToken(const QString& serial) const { return m_serials->contains(serial); }
    bool hasDevice(const QUuid& device) const { return m_engines->contains(device); }
    std::shared_ptr<IClientEngine> engineForToken(const QString& serial) const { return m_serials->value(serial); }
    std::shared_ptr<IClientEngine> engineForDevice(const QUuid& device) const { return m_engines->value(device); }
    const PluginMap& plugins() const { return m_plugins; }
    // Whether the last load found no store that had found its own file damaged. Such a device
    // is left out of the list, and the caller must hear of it rather than take the shorter list
    // for the whole. A device that cannot be opened (a hardware slot without a key, a module
    // that fails) and a plug-in that offers no provider are skipped: the others still serve.
    bool noStoreFoundDamaged() const { return m_damagedStores == 0; }

signals:
    void NotifyRefresh();

public slots:
    // A device's tokens changed: false (and nothing emitted) for a device without an engine.
    bool HandleRefreshDevice(const QUuid& device);
    // A plug-in's devices changed: engines for new devices, vanished devices dropped.
    void HandlePluginRefresh(const QUuid& plugin);

private:
    void addPluginDevices(const std::shared_ptr<PluginInfo>& plugin);
    void createEngine(const std::shared_ptr<PluginInfo>& plugin, const std::shared_ptr<PluginDeviceInfo>& device);
    void addEngineTokens(const std::shared_ptr<IClientEngine>& engine);
    void removeVanishedDevices(const QUuid& plugin, const PluginDeviceList& present);

    PluginRegistry m_registry;
    std::shared_ptr<EngineMap> m_engines;
    std::shared_ptr<PluginRegistryEntries> m_entries;
    std::shared_ptr<SerialMap> m_serials;
    PluginMap m_plugins;
    int m_damagedStores = 0;
};

// The device GUID an engine serves, read from its device description.
QUuid deviceGuidOf(IClientEngine& engine);

}  // namespace ZEL::Tavolix
