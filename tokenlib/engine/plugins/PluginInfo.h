#pragma once

// One loaded token-provider plug-in: its library, its interface version, its description
// (DllInfo, given back through the plug-in's release export), and the engine's callback,
// which relays "devices changed" notifications as the DeviceAction signal.

#include "plugin/DeviceInfo.h"
#include "plugin/Iterator.h"
#include "platform/SharedLibrary.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <stdexcept>

namespace ZEL::Tavolix {

class PluginInfo : public QObject, public ZEL::Iterator<DeviceInfo> {
    Q_OBJECT
public:
    // Throws Kelbin32Exception "Path not found" when no file is at the (absolute) path,
    // "Failed to load" when the library does not load or lacks a required export, or when the
    // plug-in gives no description.
    explicit PluginInfo(const QString& path, QObject* parent = nullptr);
    ~PluginInfo() override;

    QUuid guid() const;
    // The plug-in's own description; throws std::logic_error when it gave none.
    const DllInfo& description() const {
        if (!m_dllInfo) throw std::logic_error("plug-in without a description");
        return *m_dllInfo;
    }
    QString path() const { return m_path; }
    int version() const { return m_version; }

    DeviceInfo* first() override;
    DeviceInfo* next() override;
    bool isDone() override;
    DeviceInfo* current() override;

    // Codes 2 and 3 (the plug-in's set of devices changed) emit DeviceAction with the
    // plug-in's GUID and answer true; anything else, or null, answers false.
    bool callback(const int* code);

signals:
    void DeviceAction(const QUuid& plugin);

private:
    ZEL::TCallback<PluginInfo> m_callback;
    std::shared_ptr<DllInfo> m_dllInfo;
    std::shared_ptr<ZEL::Platform::LoadedLibrary> m_library;
    QString m_path;
    int m_version = 0;
};

}  // namespace ZEL::Tavolix
