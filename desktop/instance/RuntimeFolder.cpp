#include "instance/RuntimeFolder.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace ZEL::Tavolix {
namespace {

constexpr mode_t kPrivateFolder = 0700;

// Ours alone: a real folder (no link), owned by this user, closed to group and others.
bool isPrivateFolder(const QString& path) {
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

}  // namespace

QString desktopRuntimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime)) return QDir::cleanPath(runtime);
    const QString own = QDir::tempPath() + QStringLiteral("/zel-desktop-%1").arg(::getuid());
    const QByteArray name = QFile::encodeName(own);
    // An existing folder is never changed: made by someone else, it is refused below.
    if (::mkdir(name.constData(), kPrivateFolder) != 0 && errno != EEXIST) return {};
    return isPrivateFolder(own) ? own : QString();
}

QString rendezvousFileName(const QString& name) {
    QString file = name;
    for (QChar& c : file) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_') &&
            c != QLatin1Char('.'))
            c = QLatin1Char('_');
    }
    return file;
}

}  // namespace ZEL::Tavolix
