/*
 * Opens a file for reading after checking the owner and write bits of the file and of each folder
 * on its real path. open resolves links first, then walks down from the root one name at a time,
 * relative to the descriptor of the folder just checked, so a check and the next step concern the
 * same object. The descriptor of the checked file goes into the TrustedFile, and readAll reads
 * through it without using the path again.
 */
#include "platform/TrustedFile.h"

#include "platform/Descriptor.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZEL::Platform {
namespace {

bool ownedByUs(const struct stat& st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }
bool othersMayWrite(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Why a folder on the path lets someone else change what the path names, or empty.
QString folderFault(const struct stat& st, const QString& folder) {
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 is not a folder").arg(folder);
    if (!ownedByUs(st)) return QStringLiteral("folder %1 belongs to another user").arg(folder);
    // In a sticky folder others may add names but not rename or remove ours.
    if (othersMayWrite(st) && (st.st_mode & S_ISVTX) == 0)
        return QStringLiteral("others may write folder %1").arg(folder);
    return {};
}

QString fileFault(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return QStringLiteral("it is not a regular file");
    if (!ownedByUs(st)) return QStringLiteral("it belongs to another user");
    if (othersMayWrite(st)) return QStringLiteral("others may write it");
    return {};
}

// Makes the path absolute and has realpath remove links, "." and "..", which is what lets the walk
// in open refuse links outright. The reason is written without a null check, so why must point to
// a string.
QString resolve(const QString& path, QString* why) {
    const QByteArray name = QFile::encodeName(QDir(path).absolutePath());
    char resolved[PATH_MAX];
    if (name.isEmpty() || ::realpath(name.constData(), resolved) == nullptr) {
        *why = errno == ENOENT || errno == ENOTDIR ? QStringLiteral("it does not exist")
                                                   : QStringLiteral("it cannot be resolved");
        return {};
    }
    return QFile::decodeName(resolved);
}

}  // namespace

TrustedFile::TrustedFile(int descriptor, QString resolvedPath)
    : m_descriptor(descriptor), m_resolvedPath(std::move(resolvedPath)) {}

std::unique_ptr<TrustedFile> TrustedFile::open(const QString& path, QString* why) {
    QString reason;
    auto refuse = [&](const QString& text) -> std::unique_ptr<TrustedFile> {
        if (why) *why = text;
        return nullptr;
    };
    const QString resolved = resolve(path, &reason);
    if (resolved.isEmpty()) return refuse(reason);

    const QStringList parts = resolved.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The path "/" has no parts; without this return the loop would read parts[0] of an empty
    // list.
    if (parts.isEmpty()) return refuse(QStringLiteral("it is not a regular file"));
    Descriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    QString walked = QStringLiteral("/");
    // The loop ends by returning at the last part. For /etc/zel/a.conf it checks / and opens etc,
    // checks /etc and opens zel, then checks /etc/zel and opens a.conf as the file.
    for (qsizetype i = 0;; ++i) {
        struct stat st {};
        // Also catches a failed openat from the previous round, when walked already names the
        // folder that would not open.
        if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0)
            return refuse(QStringLiteral("folder %1 cannot be opened").arg(walked));
        if (const QString fault = folderFault(st, walked); !fault.isEmpty()) return refuse(fault);
        const QByteArray name = QFile::encodeName(parts[i]);
        if (i + 1 == parts.size()) {
            // Non-blocking, so that a FIFO put in the file's place is refused, not waited on.
            Descriptor file(
                ::openat(folder.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (file.get() < 0 || ::fstat(file.get(), &st) != 0) return refuse(QStringLiteral("it cannot be opened"));
            if (const QString fault = fileFault(st); !fault.isEmpty()) return refuse(fault);
            return std::unique_ptr<TrustedFile>(new TrustedFile(file.release(), resolved));
        }
        // A link appearing where the real path had a folder is refused here.
        folder.reset(::openat(folder.get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        walked = (walked == QLatin1String("/") ? walked : walked + QLatin1Char('/')) + parts[i];
    }
}

// Leaves *content untouched on failure. The size is tested again during the read: with maxBytes
// 5000, a file of 4000 bytes that grows to 6000 passes the first test but fails once offset goes
// past 5000.
bool TrustedFile::readAll(QByteArray* content, qint64 maxBytes) const {
    struct stat st {};
    if (::fstat(m_descriptor.get(), &st) != 0 || st.st_size < 0 || st.st_size > maxBytes) return false;
    QByteArray bytes;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        // pread takes its own offset and leaves the descriptor's position alone, so a second call
        // reads from the start again.
        const ssize_t got = ::pread(m_descriptor.get(), buffer, sizeof buffer, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        offset += got;
        if (offset > maxBytes) return false;  // grew while being read
        bytes.append(buffer, static_cast<qsizetype>(got));
    }
    *content = bytes;
    return true;
}

}  // namespace ZEL::Platform
