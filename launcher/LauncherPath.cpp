#include "LauncherPath.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdlib>

namespace ZEL::Tavolix {
namespace {
constexpr const char* kPathVariable = "PATH";
constexpr char kPathSeparator = ':';
}  // namespace

bool prependToPath(const QString& dir) {
    if (dir.isEmpty()) return false;
    QByteArray value = QFile::encodeName(QDir::cleanPath(QDir(dir).absolutePath()));
    if (value.contains(kPathSeparator)) return false;  // would split into two entries
    value.append(kPathSeparator);
    // An unset PATH stays an empty tail, as when the old value is empty.
    if (const char* old = std::getenv(kPathVariable)) value.append(old);
    return ::setenv(kPathVariable, value.constData(), 1) == 0;
}

}  // namespace ZEL::Tavolix
