/*
 * Makes folders and files with a given permission mode, and checks whether a path is fit to use,
 * as far as its kind, owner and write bits tell. The makers return plain success or failure, while
 * the place check returns a phrase to follow the path in a message, with an empty string meaning
 * no objection.
 */
#include "platform/Files.h"

#include "platform/TrustedFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZEL::Platform {

bool makeFolders(const QString& folder, mode_t mode) {
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    struct stat st{};
    // stat follows links, so a link to a folder counts as one. An existing folder keeps its mode.
    if (::stat(QFile::encodeName(clean).constData(), &st) == 0) return S_ISDIR(st.st_mode);
    const QString parent = QDir::cleanPath(clean + QStringLiteral("/.."));
    if (parent != clean && !makeFolders(parent, mode)) return false;
    const QByteArray name = QFile::encodeName(clean);
    if (::mkdir(name.constData(), mode) != 0) {
        // Another process may have made the folder since the check above, so an existing folder
        // still counts as success.
        return errno == EEXIST && ::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    // The process umask may have taken bits away; the folder gets what was asked.
    return ::chmod(name.constData(), mode) == 0;
}

bool createFile(const QString& path, mode_t mode) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const bool ok = ::fchmod(fd, mode) == 0;
    ::close(fd);
    return ok;
}

QString unsafePlaceReason(const QString& path, PlaceKind kind, bool rootMayOwn) {
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        // A path that does not exist yet raises no objection; other lookup failures do.
        return errno == ENOENT ? QString() : QStringLiteral("cannot be examined");
    }
    if (S_ISLNK(st.st_mode)) return QStringLiteral("is a symbolic link");
    if (kind == PlaceKind::Folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
        return kind == PlaceKind::Folder ? QStringLiteral("is not a folder") : QStringLiteral("is not a regular file");
    }
    if (st.st_uid != ::geteuid() && !(rootMayOwn && st.st_uid == 0)) return QStringLiteral("belongs to another user");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return QStringLiteral("may be written by others");
    return {};
}

bool isOwnerSafe(const QString& path, QString* why) { return TrustedFile::open(path, why) != nullptr; }

}  // namespace ZEL::Platform
