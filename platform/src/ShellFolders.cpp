/*
 * Names the machine-wide and per-user data folders; an unset or relative override leaves the
 * machine-wide one at its fixed path.
 */
#include "platform/ShellFolders.h"

#include <QDir>
#include <QStandardPaths>
#include <QtGlobal>

namespace ZEL::Platform {

QString commonAppDataFolder() {
    const QString moved = qEnvironmentVariable(kCommonDataVariable);
    return QDir::isAbsolutePath(moved) ? QDir::cleanPath(moved) : QStringLiteral("/var/lib/zel");
}

QString userDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

}  // namespace ZEL::Platform
