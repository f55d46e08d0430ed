#pragma once

// Files whose content decides what code runs or which servers are trusted: plug-ins, time
// providers, the desktop library, the PKCS #11 module, the provisioning authority bundle and
// the settings files that name them.
//
// Such a file is taken by its real path (every link resolved) and opened the way it is checked:
// each folder from the root down is opened without following a link and checked as opened,
// then the file itself. The file must be a regular file; it and every folder on its path must
// belong to root or to the user this process runs as, and no one else may write them. One
// exception keeps shared folders usable: a folder with its sticky bit set (such as /tmp)
// lets others add entries but not rename or remove ours, so others' write access there
// changes nothing on our path. What passes can then be changed by no other user, so loading
// it by its real path loads what was checked.

#include "platform/Descriptor.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace ZEL::Platform {

class TrustedFile {
public:
    // Null when the file is missing or refused; the reason, naming the file or the folder at
    // fault, goes to `why`. A FIFO or device is refused without being waited on.
    static std::unique_ptr<TrustedFile> open(const QString& path, QString* why = nullptr);
    TrustedFile(const TrustedFile&) = delete;
    TrustedFile& operator=(const TrustedFile&) = delete;

    // The file's real path: absolute, without links, "." or "..".
    const QString& resolvedPath() const { return m_resolvedPath; }

    // The whole content, read through the opened file; false for a file larger than
    // `maxBytes` or a failed read.
    [[nodiscard]] bool readAll(QByteArray* content, qint64 maxBytes) const;

private:
    TrustedFile(int descriptor, QString resolvedPath);

    Descriptor m_descriptor;
    QString m_resolvedPath;
};

}  // namespace ZEL::Platform
