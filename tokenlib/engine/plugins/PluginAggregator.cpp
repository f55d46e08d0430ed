/*
 * Builds and maintains two maps over the plug-ins' devices: engines by device GUID and, drawn from
 * those engines' token lists, engines by serial. A load goes from registry entry to plug-in to
 * admitted device, opening an engine for a new device and rereading the tokens of a known one.
 * Notices take two other paths: one rereads a single device, the other compares a plug-in's
 * present devices with the engines held for it. The serial map is derived from the engines, so a
 * change to an engine's list has to be followed by an update of that map.
 */
#include "engine/plugins/PluginAggregator.h"

#include "engine/runtime/CallbackMutex.h"
#include "engine/plugins/DeviceAdmission.h"
#include "engine/plugins/ZtpClientEngine.h"
#include "plugin/ZtpQString.h"

#include <QMutexLocker>
#include <QSet>

namespace ZEL::Tavolix {

namespace {

// The list lives as long as the loop that walks it.
void removeSerials(SerialMap& serials, IClientEngine& engine) {
    const std::shared_ptr<QStringList> held = engine.tokenSerials();
    for (const QString& serial : *held) serials.remove(serial);
}

}  // namespace

// A null GUID when the engine has no device description, and also when the description's text is
// not a GUID.
QUuid deviceGuidOf(IClientEngine& engine) {
    std::shared_ptr<DeviceInfo> device = engine.deviceInfo();
    return device ? QUuid::fromString(ztpToQString(device->deviceId())) : QUuid();
}

PluginAggregator::PluginAggregator(QObject* parent)
    : QObject(parent),
      m_registry(nullptr, kPluginRegistryTokenProviders),
      m_engines(std::make_shared<EngineMap>()),
      m_entries(std::make_shared<PluginRegistryEntries>()),
      m_serials(std::make_shared<SerialMap>()) {
    loadPlugins();
}

// Providers go back to their plug-ins before the plug-ins' descriptions do.
PluginAggregator::~PluginAggregator() {
    // A notice may be rebuilding these maps on a plug-in's thread.
    std::lock_guard<CallbackMutex> notices(pluginCallbackMutex());
    // An engine with listed serials is owned by the serial map as well, so both maps must be
    // emptied before the plug-ins are let go.
    m_engines->clear();
    m_serials->clear();
    m_plugins.clear();
    m_entries.reset();
}

// Plug-ins and engines from an earlier load are reused, so an open device is reread and not opened
// again. The serial map starts empty and is refilled only from the plug-ins in the current
// registry entries.
void PluginAggregator::loadPlugins() {
    m_registry.read();
    m_entries = m_registry.entries();
    m_serials->clear();
    m_damagedStores = 0;
    for (const std::shared_ptr<PluginRegistryData>& entry : *m_entries) {
        try {
            std::shared_ptr<PluginInfo> plugin = m_plugins.value(entry->guid);
            if (!plugin) {
                plugin = std::make_shared<PluginInfo>(entry->path);
                // A direct connection runs the slot on the emitting thread, before the emit
                // returns.
                connect(plugin.get(), &PluginInfo::DeviceAction, this, &PluginAggregator::HandlePluginRefresh,
                        Qt::DirectConnection);
                // Stored before its devices are added: if a device fails, the plug-in stays and
                // the next load uses it again. If making the PluginInfo throws, nothing is stored
                // and the next load starts afresh.
                m_plugins.insert(entry->guid, plugin);
            }
            addPluginDevices(plugin);
        } catch (const std::exception&) {
            // This entry is skipped; the next one still loads.
        }
    }
}

void PluginAggregator::addPluginDevices(const std::shared_ptr<PluginInfo>& plugin) {
    std::shared_ptr<PluginDeviceList> devices = validDevices(plugin);
    for (const std::shared_ptr<PluginDeviceInfo>& device : *devices) {
        std::shared_ptr<IClientEngine> engine = m_engines->value(device->deviceGuid());
        if (!engine) {
            try {
                createEngine(plugin, device);
            } catch (const DeviceOpenException&) {
                // Counted here because loadPlugins swallows the exception; afterwards only this
                // count tells the caller of the damage.
                ++m_damagedStores;
                throw;  // the rest of this plug-in's devices wait for the next load, as any failure
            }
        } else {
            engine->refreshTokens();
            addEngineTokens(engine);
        }
    }
}

// If the engine's constructor throws, neither map has been touched, and a later pass finds no
// engine for the device and tries again.
void PluginAggregator::createEngine(const std::shared_ptr<PluginInfo>& plugin,
                                    const std::shared_ptr<PluginDeviceInfo>& device) {
    auto engine = std::make_shared<ZtpClientEngine>(device, plugin->path(), plugin->guid(), plugin->version());
    connect(engine.get(), &ZtpClientEngine::CallbackSignal, this, &PluginAggregator::HandleRefreshDevice,
            Qt::DirectConnection);
    m_engines->insert(device->deviceGuid(), engine);
    addEngineTokens(engine);
}

void PluginAggregator::addEngineTokens(const std::shared_ptr<IClientEngine>& engine) {
    const std::shared_ptr<QStringList> held = engine->tokenSerials();
    // The last engine to insert a serial wins: if devices A and B both list "100" and B is added
    // second, "100" leads to B.
    for (const QString& serial : *held) m_serials->insert(serial, engine);
}

// Uses the lists the engines already hold, without rereading the devices. Engines whose registry
// entry has gone are included, unlike after loadPlugins.
void PluginAggregator::rebuildTokenMap() {
    m_serials->clear();
    for (const std::shared_ptr<IClientEngine>& engine : *m_engines) addEngineTokens(engine);  // GUID order
}

std::shared_ptr<QStringList> PluginAggregator::tokenSerials() const {
    return std::make_shared<QStringList>(m_serials->keys());
}

std::shared_ptr<DeviceList> PluginAggregator::devices() const {
    auto list = std::make_shared<DeviceList>();
    for (const std::shared_ptr<IClientEngine>& engine : *m_engines) {
        if (std::shared_ptr<DeviceInfo> device = engine->deviceInfo()) list->append(device);
    }
    return list;
}

bool PluginAggregator::HandleRefreshDevice(const QUuid& device) {
    std::shared_ptr<IClientEngine> engine = m_engines->value(device);
    if (!engine) return false;
    // Must come before the reread: afterwards the engine no longer names the serials that were
    // deleted, and they would stay in the map.
    removeSerials(*m_serials, *engine);
    try {
        engine->refreshTokens();
    } catch (const std::exception&) {
        // The tokens read so far are listed; nothing goes back into the plug-in.
    }
    addEngineTokens(engine);
    emit NotifyRefresh();
    return true;
}

void PluginAggregator::HandlePluginRefresh(const QUuid& pluginGuid) {
    std::shared_ptr<PluginInfo> plugin = m_plugins.value(pluginGuid);
    if (!plugin) return;
    std::shared_ptr<PluginDeviceList> present;
    try {
        present = validDevices(plugin);
    } catch (const std::exception&) {
        // Without a list of present devices the pass ends here, since an empty list would make all
        // of this plug-in's devices count as vanished.
        return;
    }
    for (const std::shared_ptr<PluginDeviceInfo>& device : *present) {
        // A known device keeps its engine and is not reread here.
        if (m_engines->contains(device->deviceGuid())) continue;
        try {
            createEngine(plugin, device);
        } catch (const std::exception&) {
            // Left out of this pass.
        }
    }
    removeVanishedDevices(pluginGuid, *present);
    emit NotifyRefresh();
}

void PluginAggregator::removeVanishedDevices(const QUuid& pluginGuid, const PluginDeviceList& present) {
    QSet<QUuid> presentGuids;
    for (const std::shared_ptr<PluginDeviceInfo>& device : present) presentGuids.insert(device->deviceGuid());
    for (auto it = m_engines->begin(); it != m_engines->end();) {
        // This copy keeps the engine alive until both maps have dropped it.
        const std::shared_ptr<IClientEngine> engine = it.value();
        // The plug-in test protects other plug-ins' engines, whose devices are not in the present
        // set. With A and B held for this plug-in, C for another, and only A present, B alone is
        // erased.
        if (engine->pluginId() == pluginGuid && !presentGuids.contains(it.key())) {
            removeSerials(*m_serials, *engine);
            it = m_engines->erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace ZEL::Tavolix
