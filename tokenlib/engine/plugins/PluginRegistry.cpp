/*
 * Builds the list of registered plug-ins of one kind, either from the single entry of the policy
 * file or from the machine settings followed by the packages' registrations. read() empties the
 * list, refills it and then announces it. The order of the two native sources matters, because the
 * packages' step looks at what the settings step has already added. Entries are not checked for a
 * usable path here; that is left to whoever loads them.
 */
#include "engine/plugins/PluginRegistry.h"

#include "engine/policy/SettingsStores.h"
#include "platform/PackagedPlugins.h"

#include <ZelLogger/Logger.h>

#include <QSet>

namespace ZEL::Tavolix {
namespace {

constexpr const char* kIniGuidKey = "DLLGUID";
constexpr const char* kIniPathKey = "Path";
constexpr const char* kNativePathKey = "path";

}  // namespace

PluginRegistry::PluginRegistry(QObject* parent, int kind)
    : QObject(parent),
      m_kind(kind),
      m_groups{{kPluginRegistryTokenProviders, QStringLiteral("Plugins")},
               {kPluginRegistryTimeProviders, QStringLiteral("TimeProviders")}},
      m_entries(std::make_shared<PluginRegistryEntries>()) {}

void PluginRegistry::read() {
    // The list is emptied in place, not replaced, so a pointer got earlier from entries() shows
    // the new content too.
    m_entries->clear();
    const QString group = m_groups.value(m_kind);
    if (isIniMode()) {
        readIniEntry(group.left(group.size() - 1));  // "Plugin", "TimeProvider"
    } else {
        readNativeEntries(group);
    }
    // Emitted only after the list is filled, so a directly connected slot that calls entries()
    // reads the finished result.
    emit Changed();
}

// A plug-in path chooses code to load, so it is believed only from an owner-safe file.
void PluginRegistry::readIniEntry(const QString& group) {
    if (!policyFileMayChooseCode(group + QStringLiteral("/") + QLatin1String(kIniPathKey))) return;
    auto file = policyFile();
    file->beginGroup(group);
    auto entry = std::make_shared<PluginRegistryData>();
    // Text that is not a GUID gives a null identifier, and the entry is still added.
    entry->guid = QUuid::fromString(file->value(QLatin1String(kIniGuidKey)).toString());
    entry->path = file->value(QLatin1String(kIniPathKey)).toString();
    m_entries->append(entry);
}

void PluginRegistry::readNativeEntries(const QString& group) {
    readSettingsEntries(group);
    readPackagedEntries(group.left(group.size() - 1));  // "Plugin", "TimeProvider"
}

// The packages' registrations come after the machine settings' own, which win for an
// identifier both name: an administrator's entry (or the registrar's) replaces the package's.
void PluginRegistry::readPackagedEntries(const QString& group) {
    QSet<QUuid> named;
    for (const auto& entry : *m_entries) named.insert(entry->guid);
    QStringList refused;
    const QList<ZEL::Platform::PackagedPlugin> packaged = ZEL::Platform::readPackagedPlugins(group, &refused);
    for (const QString& why : refused) {
        ZelLogger::Logger::logError(std::string(kLibraryCategory),
                                    (QStringLiteral("Ignoring the plug-in registration ") + why).toStdString());
    }
    for (const auto& plugin : packaged) {
        // The set also grows with each package taken, so the first of two packages with one
        // identifier wins. If the settings name A and the packages bring A, B and B again, the
        // list ends as A from the settings and the first B.
        if (named.contains(plugin.id)) continue;
        named.insert(plugin.id);
        auto entry = std::make_shared<PluginRegistryData>();
        entry->guid = plugin.id;
        entry->path = plugin.path;
        m_entries->append(entry);
    }
}

void PluginRegistry::readSettingsEntries(const QString& group) {
    auto store = libraryMachineStore();
    store->beginGroup(group);
    for (const QString& child : store->childGroups()) {
        auto entry = std::make_shared<PluginRegistryData>();
        entry->guid = QUuid::fromString(child);
        store->beginGroup(child);
        for (const QString& key : store->childKeys()) {
            // The key matches in any letter case; if several spellings exist, the last one listed
            // supplies the path.
            if (key.compare(QLatin1String(kNativePathKey), Qt::CaseInsensitive) == 0) {
                entry->path = store->value(key).toString();
            }
        }
        // Closes the child's group before the next one opens; otherwise the next child would be
        // looked up inside this one.
        store->endGroup();
        // A child without a path is added as well, and its identifier still keeps out a package's
        // registration of the same one.
        m_entries->append(entry);
    }
}

}  // namespace ZEL::Tavolix
