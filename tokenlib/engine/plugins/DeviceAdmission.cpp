/*
 * Walks a plug-in's device list, copies each device and keeps the copies that the policy text
 * admits. The check reads the GUIDs from the copy, so it sees what the engine will later use as
 * the device's key.
 */
#include "engine/plugins/DeviceAdmission.h"

#include "engine/policy/Settings.h"
#include "plugin/PluginExports.h"
#include "plugin/ZtpQString.h"

#include <QRegularExpression>
#include <QStringList>

namespace ZEL::Tavolix {

std::shared_ptr<PluginDeviceList> validDevices(const std::shared_ptr<PluginInfo>& plugin) {
    auto list = std::make_shared<PluginDeviceList>();
    for (DeviceInfo* device = plugin->first(); device != nullptr; device = plugin->next()) {
        auto copy = plugin->version() == kZtpDefaultVersion ? PluginDeviceInfo::fromVersion1Device(*device)
                                                            : PluginDeviceInfo::fromDevice(*device);
        if (isDeviceAllowed(copy->deviceGuid(), QUuid::fromString(ztpToQString(copy->deviceClassGuid())))) {
            list->append(copy);
        }
    }
    return list;
}

bool isDeviceAllowed(const QUuid& device, const QUuid& deviceClass) {
    const QString policy = policyValidDevices();
    if (policy.isEmpty()) return true;
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    // A policy of ",," yields no parts and so admits every device. In ", ," the middle part is one
    // blank, which becomes an empty entry that no candidate equals, so that policy admits none.
    QStringList admitted = policy.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& part : admitted) part.remove(whiteSpace);  // parts left empty stay
    if (admitted.isEmpty()) return true;
    const QString candidates[] = {device.toString(), deviceClass.toString(), device.toString(QUuid::WithoutBraces),
                                  deviceClass.toString(QUuid::WithoutBraces)};
    // Whole entries are compared, so part of a GUID does not match.
    for (const QString& candidate : candidates) {
        if (admitted.contains(candidate, Qt::CaseInsensitive)) return true;
    }
    return false;
}

}  // namespace ZEL::Tavolix
