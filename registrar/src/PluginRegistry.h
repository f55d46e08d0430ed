#pragma once

// The writing side of the plug-in registry: the machine's library settings, one group per kind
// ("Plugins" for token-provider plug-ins, "TimeProviders" for time providers), in it one group
// per plug-in named by its braced GUID text, holding the file's absolute path as "path". The
// plug-in's identifier comes from the plug-in itself, loaded and asked through the exports the
// engine uses. A plug-in file chooses code to run, so it is taken by its real path (links
// resolved) and refused before it is loaded when it, or a folder on that path, belongs to
// another user (root aside) or others may write it; the real path is what is registered.

#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>

namespace ZEL::Registrar {

inline constexpr int kTokenProviderPlugins = 0;
inline constexpr int kTimeProviders = 1;

class PluginRegistry : public QObject {
    Q_OBJECT
public:
    PluginRegistry(QObject* parent, int kind);

    // The plug-in's identifier: null when the file is missing, refused, cannot be loaded, lacks
    // an export, or names no identifier. `resolvedPath` receives the file's real path.
    [[nodiscard]] bool readIdentifier(const QString& path, QUuid& identifier, QString* resolvedPath = nullptr) const;
    // Registers the file's real path under its identifier (replacing an earlier path).
    [[nodiscard]] bool registerFile(const QString& path);
    // Removes the identifier's group; the file must still be there to tell its identifier.
    [[nodiscard]] bool removeFile(const QString& path);

signals:
    void Changed();

private:
    [[nodiscard]] bool readPluginIdentifier(const QString& absolutePath, QUuid& identifier) const;
    [[nodiscard]] bool readTimeProviderIdentifier(const QString& absolutePath, QUuid& identifier) const;

    int m_kind;
    QMap<int, QString> m_groups;
};

// The owner of one export call's registry.
class Registrar : public QObject {
    Q_OBJECT
};

}  // namespace ZEL::Registrar
