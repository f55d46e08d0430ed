/*
 * Writes and removes the D-Bus service file through which the bus can start the broker. Both
 * operations find the file through serviceFilePath, so they agree on it only while the scope and
 * the environment variables stay the same. Registering checks the path, creates the folder, writes
 * the text and sets the mode, stopping at the first step that fails.
 */
#include "Registration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace ZEL::Tavolix::Broker {
namespace {

constexpr const char* kServicesSubfolder = "/dbus-1/services";

// The bus reads Exec= like a shell line: a path with anything but plain characters is
// quoted, and a quote inside it escaped, so the path stays one word whatever it holds.
QString execWord(const QString& path) {
    static const QString plain = QStringLiteral(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+");
    bool quoted = false;
    for (const QChar c : path) {
        if (!plain.contains(c)) quoted = true;
    }
    if (!quoted) return path;
    QString escaped = path;
    // Escaping comes before the outer quotes are added, or those would be escaped too. For example
    // /opt/it's becomes '/opt/it'\''s', and /opt/a b becomes '/opt/a b'.
    escaped.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString serviceFilePath(RegistrationScope scope) {
    const QString folder = serviceFileFolder(scope);
    if (folder.isEmpty()) return {};
    return folder + QLatin1Char('/') + QLatin1String(kServiceFileName);
}

}  // namespace

QString serviceFileFolder(RegistrationScope scope) {
    if (scope == RegistrationScope::PerUser) {
        QString data = qEnvironmentVariable("XDG_DATA_HOME");
        // A relative XDG_DATA_HOME counts as unset, as the XDG rules have it. With HOME=/home/u
        // the result is then /home/u/.local/share/dbus-1/services.
        if (data.isEmpty() || !QDir::isAbsolutePath(data)) {
            const QString home = qEnvironmentVariable("HOME");
            if (home.isEmpty()) return {};
            data = home + QStringLiteral("/.local/share");
        }
        return QDir::cleanPath(data + QLatin1String(kServicesSubfolder));
    }
    // Only the first non-empty entry is used: "/a:/b" gives /a/dbus-1/services, and ":/b" gives
    // /b/dbus-1/services.
    const QStringList dirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QString first = dirs.isEmpty() ? QStringLiteral("/usr/local/share") : dirs.constFirst();
    if (!QDir::isAbsolutePath(first)) return {};
    return QDir::cleanPath(first + QLatin1String(kServicesSubfolder));
}

QString serviceFileText(const QString& programPath) {
    return QStringLiteral("[D-BUS Service]\nName=") + QLatin1String(kServiceName) + QStringLiteral("\nExec=") +
           execWord(programPath) + QLatin1Char('\n');
}

HRESULT registerBroker(RegistrationScope scope, const QString& programPath) {
    // A newline would end the Exec line early and let the rest of the path be read as another line
    // of the file.
    if (!QDir::isAbsolutePath(programPath) || programPath.contains(QLatin1Char('\n'))) return E_FAIL;
    const QString path = serviceFilePath(scope);
    if (path.isEmpty()) return E_FAIL;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return E_ACCESSDENIED;
    // QSaveFile writes to a temporary file and replaces the target only at commit, so a return
    // before that leaves an earlier registration as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return E_ACCESSDENIED;
    const QByteArray text = serviceFileText(programPath).toUtf8();
    if (file.write(text) != text.size()) return E_FAIL;
    if (!file.commit()) return E_FAIL;
    // Readable by the bus, written by its owner alone.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                         QFileDevice::ReadOther)) {
        return E_FAIL;
    }
    return S_OK;
}

HRESULT unregisterBroker(RegistrationScope scope) {
    const QString path = serviceFilePath(scope);
    if (path.isEmpty()) return E_FAIL;
    // A file that is not there counts as success, so unregistering can be repeated.
    if (!QFileInfo::exists(path)) return S_OK;
    return QFile::remove(path) ? S_OK : E_ACCESSDENIED;
}

}  // namespace ZEL::Tavolix::Broker
