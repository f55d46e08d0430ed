#include "DeviceInformationKey.h"

#include "platform/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <sys/stat.h>

namespace ZEL::Tavolix {
namespace {

constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kPrivateFile = 0600;

// The key's place under the runtime folder, each part of its name one folder.
constexpr const char* kKeyFile = "Zel/Software Token/Desktop/DeviceInformation.ini";

}  // namespace

QString deviceInformationPath() {
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime)) return QString();
    return QDir(runtime).filePath(QString::fromLatin1(kKeyFile));
}

void publishDeviceInformation(const QString& name, const QString& serialNumber) {
    try {
        const QString path = deviceInformationPath();
        if (path.isEmpty()) return;
        if (!ZEL::Platform::makeFolders(QFileInfo(path).absolutePath(), kPrivateFolder)) return;
        if (!QFileInfo::exists(path) && !ZEL::Platform::createFile(path, kPrivateFile) && !QFileInfo::exists(path))
            return;
        // Only the user's own file, never one reached through a link or open to others.
        if (!ZEL::Platform::unsafePlaceReason(path, ZEL::Platform::PlaceKind::File, false).isEmpty()) return;
        QSettings key(path, QSettings::IniFormat);
        if (!key.contains(QLatin1String(kDeviceNameValue))) key.setValue(QLatin1String(kDeviceNameValue), name);
        if (!key.contains(QLatin1String(kDeviceSerialNumberValue)))
            key.setValue(QLatin1String(kDeviceSerialNumberValue), serialNumber);
        key.sync();
        static_cast<void>(::chmod(QFile::encodeName(path).constData(), kPrivateFile));
    } catch (...) {
        // The key is published on a best-effort basis; the record is built all the same.
    }
}

}  // namespace ZEL::Tavolix
