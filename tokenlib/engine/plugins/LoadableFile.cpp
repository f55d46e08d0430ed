/*
 * Asks stat for the file type without opening anything; an empty path or a failing stat answers
 * false.
 */
#include "engine/plugins/LoadableFile.h"

#include <QFile>

#include <sys/stat.h>

namespace ZEL::Tavolix {

bool isLoadableFile(const QString& path) {
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    return !name.isEmpty() && ::stat(name.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace ZEL::Tavolix
