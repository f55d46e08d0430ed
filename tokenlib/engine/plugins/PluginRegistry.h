#pragma once

// The registered token-provider plug-ins (kind 0, group "Plugins") or time providers (kind 1,
// group "TimeProviders"): the machine's library settings, one child group per plug-in named
// by its GUID with its path, then the files installed packages register them with
// (platform/PackagedPlugins.h, groups "Plugin" and "TimeProvider") for identifiers the
// settings do not name; in ini mode the one entry of "Tavolix.ini".

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>

namespace ZEL::Tavolix {

struct PluginRegistryData {
    QUuid guid;
    QString path;
};

using PluginRegistryEntries = QList<std::shared_ptr<PluginRegistryData>>;

inline constexpr int kPluginRegistryTokenProviders = 0;
inline constexpr int kPluginRegistryTimeProviders = 1;

class PluginRegistry : public QObject {
    Q_OBJECT
public:
    PluginRegistry(QObject* parent, int kind);

    void read();
    std::shared_ptr<PluginRegistryEntries> entries() const { return m_entries; }

signals:
    void Changed();

private:
    void readIniEntry(const QString& group);
    void readNativeEntries(const QString& group);
    void readSettingsEntries(const QString& group);
    void readPackagedEntries(const QString& group);

    int m_kind;
    QMap<int, QString> m_groups;
    std::shared_ptr<PluginRegistryEntries> m_entries;
};

}  // namespace ZEL::Tavolix
