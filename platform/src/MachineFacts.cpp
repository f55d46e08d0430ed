/*
 * Reads facts about the machine from proc, sys, dev and etc below a configurable root folder, and
 * the user from the system's own calls. A fact that is missing, malformed or out of range becomes
 * an empty value, not an error. The two root-disk facts start from the "/" entry in mountinfo and
 * follow its device number into sysfs. One process-wide object serves callers until it is
 * replaced.
 */
#include "platform/MachineFacts.h"

#include "platform/ProcessWide.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace ZEL::Platform {
namespace {

// Facts files are small; anything longer than this is not one.
constexpr qint64 kMaxFactFile = 64 * 1024;
constexpr int kArpEthernet = 1;
constexpr int kEthernetAddressBytes = 6;
// The size file in sysfs counts units of 512 bytes, whatever sector size the disk itself uses.
constexpr quint64 kSysfsSectorBytes = 512;
constexpr quint64 kKilobyte = 1024;

// A missing file, an unreadable one and a blank one all give an empty string, so callers need one
// test.
QString readFact(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.read(kMaxFactFile)).trimmed();
}

bool isHex(const QString& text, qsizetype length) {
    // Lower case alone matches, so callers lower the text first.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]*$"));
    return text.size() == length && hex.match(text).hasMatch();
}

QStringList sortedEntries(const QString& folder) {
    // Sorting by name keeps results independent of the order the file system lists entries in. The
    // System flag is needed for links to device nodes, such as those in by-uuid, and for links
    // whose target is missing.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    return names;
}

// Block devices that are no physical disk even when they show a size.
bool isVirtualBlockDevice(const QString& name) {
    static const char* const kPrefixes[] = {"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd"};
    for (const char* prefix : kPrefixes) {
        if (name.startsWith(QLatin1String(prefix))) return true;
    }
    return false;
}

// Both fields stay empty when no usable "/" entry was found.
struct RootMount {
    QString device;  // "major:minor"
    QString source;  // "/dev/vda1", "overlay", ...
};

// The last mount on "/" in mountinfo: "id parent major:minor root mountpoint options ... - type source".
RootMount rootMount(const QString& mountinfo) {
    RootMount found;
    const QStringList lines = mountinfo.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const qsizetype separator = fields.indexOf(QStringLiteral("-"));
        // Six fields come before the "-", and optional ones may lie between, so the source is
        // counted from the separator. In "25 1 254:1 / / rw - ext4 /dev/vda1 rw" the separator is
        // field 6 and the source field 8.
        if (fields.size() < 5 || separator < 6 || separator + 2 >= fields.size()) continue;
        if (fields.at(4) != QLatin1String("/")) continue;
        // The loop goes on after a match because a later mount on "/" covers the earlier one.
        found = {fields.at(2), fields.at(separator + 2)};
    }
    return found;
}

}  // namespace

// Uses the whole file system id. The machine id is a fallback for when both disk facts are empty.
QStringList MachineFacts::diskIdentity() const {
    QStringList identity;
    const QString volume = rootFilesystemId();
    if (!volume.isEmpty()) identity << volume;
    const QString disk = rootDiskSize();
    if (!disk.isEmpty()) identity << disk;
    if (identity.isEmpty()) {
        const QString machine = machineId();
        if (!machine.isEmpty()) identity << machine;
    }
    return identity;
}

SystemMachineFacts::SystemMachineFacts(QString sourceFolder) : m_source(std::move(sourceFolder)) {}

QString SystemMachineFacts::path(const QString& relative) const {
    // With the root "/" the joined "//etc/machine-id" is cleaned to "/etc/machine-id".
    return QDir::cleanPath(m_source + QLatin1Char('/') + relative);
}

// Addresses come in order of adapter name, as twelve lower-case hex digits: "52:54:00:AB:CD:EF"
// becomes "525400abcdef".
QStringList SystemMachineFacts::networkAddresses() const {
    QStringList addresses;
    const QString folder = path(QStringLiteral("sys/class/net"));
    for (const QString& name : sortedEntries(folder)) {
        const QString adapter = folder + QLatin1Char('/') + name;
        if (!QFileInfo::exists(adapter + QStringLiteral("/device"))) continue;  // virtual adapter
        if (readFact(adapter + QStringLiteral("/type")) != QString::number(kArpEthernet)) continue;
        if (readFact(adapter + QStringLiteral("/addr_len")) != QString::number(kEthernetAddressBytes)) continue;
        QString address = readFact(adapter + QStringLiteral("/address")).toLower();
        address.remove(QLatin1Char(':'));
        if (!isHex(address, 2 * kEthernetAddressBytes)) continue;
        if (address == QString(2 * kEthernetAddressBytes, QLatin1Char('0'))) continue;
        addresses << address;
    }
    return addresses;
}

// Finds the by-uuid link that points to the root device and returns the link's name, which is the
// id. Device names are compared by their last path part, so the target's folder does not matter.
QString SystemMachineFacts::rootFilesystemId() const {
    const RootMount root = rootMount(readFact(path(QStringLiteral("proc/self/mountinfo"))));
    if (root.device.isEmpty()) return {};
    // The kernel's name for the device, else the mount source's last part.
    QString deviceName;
    const QStringList uevent =
        readFact(path(QStringLiteral("sys/dev/block/") + root.device + QStringLiteral("/uevent"))).split(QLatin1Char('\n'));
    for (const QString& line : uevent) {
        // The prefix is 8 characters long, so "DEVNAME=vda1" gives "vda1".
        if (line.startsWith(QLatin1String("DEVNAME="))) deviceName = line.mid(8).section(QLatin1Char('/'), -1);
    }
    if (deviceName.isEmpty() && root.source.startsWith(QLatin1String("/dev/"))) {
        deviceName = root.source.section(QLatin1Char('/'), -1);
    }
    if (deviceName.isEmpty()) return {};
    const QString links = path(QStringLiteral("dev/disk/by-uuid"));
    for (const QString& uuid : sortedEntries(links)) {
        const QString target = QFileInfo(links + QLatin1Char('/') + uuid).symLinkTarget();
        if (!target.isEmpty() && target.section(QLatin1Char('/'), -1) == deviceName) return uuid.toLower();
    }
    return {};
}

// The disk under the root file system: the block device of the "/" mount, or the disk its
// partition lies on (the parent folder of a partition in sysfs). A removable disk, or a
// device that is no physical disk (a mapper, a loop device, an overlay), gives nothing: a
// disk plugged in later never changes the answer.
QString SystemMachineFacts::rootDiskSize() const {
    const RootMount root = rootMount(readFact(path(QStringLiteral("proc/self/mountinfo"))));
    if (root.device.isEmpty()) return {};
    // The entry is a link named after the device number. It must be resolved first, since the
    // parent of the link itself is not the disk's folder.
    QString device = QFileInfo(path(QStringLiteral("sys/dev/block/") + root.device)).canonicalFilePath();
    if (device.isEmpty()) return {};
    // A partition folder such as ".../vda/vda1" is swapped for ".../vda" before the checks below,
    // because they and the size must concern the whole disk.
    if (QFileInfo::exists(device + QStringLiteral("/partition"))) device = QFileInfo(device).absolutePath();
    if (isVirtualBlockDevice(QFileInfo(device).fileName())) return {};
    if (!QFileInfo::exists(device + QStringLiteral("/device"))) return {};
    if (readFact(device + QStringLiteral("/removable")) == QLatin1String("1")) return {};
    bool ok = false;
    const quint64 sectors = readFact(device + QStringLiteral("/size")).toULongLong(&ok);
    // The last test keeps the product below from wrapping. For example, 2097152 sectors give
    // 1073741824 bytes.
    if (!ok || sectors == 0 || sectors > UINT64_MAX / kSysfsSectorBytes) return {};
    return QString::number(sectors * kSysfsSectorBytes);
}

QString SystemMachineFacts::machineId() const {
    for (const char* file : {"etc/machine-id", "var/lib/dbus/machine-id"}) {
        const QString id = readFact(path(QString::fromLatin1(file))).toLower();
        // A missing or malformed first file lets the second one be tried.
        if (isHex(id, 32)) return id;
    }
    return {};
}

QString SystemMachineFacts::hostName() const {
    return readFact(path(QStringLiteral("proc/sys/kernel/hostname")));
}

QString SystemMachineFacts::systemVersion() const {
    const QString type = readFact(path(QStringLiteral("proc/sys/kernel/ostype")));
    const QString release = readFact(path(QStringLiteral("proc/sys/kernel/osrelease")));
    // Both parts are required, with the type first: the short form of the version is taken from
    // the text before the space.
    if (type.isEmpty() || release.isEmpty()) return {};
    return type + QLatin1Char(' ') + release;
}

QString SystemMachineFacts::physicalMemory() const {
    // Multiline mode lets the anchors match at a single line inside meminfo. A value of 2048 kB is
    // returned as 2097152.
    static const QRegularExpression total(QStringLiteral("^MemTotal:\\s+(\\d+) kB$"),
                                          QRegularExpression::MultilineOption);
    const auto match = total.match(readFact(path(QStringLiteral("proc/meminfo"))));
    if (!match.hasMatch()) return {};
    bool ok = false;
    const quint64 kilobytes = match.captured(1).toULongLong(&ok);
    if (!ok || kilobytes > UINT64_MAX / kKilobyte) return {};
    return QString::number(kilobytes * kKilobyte);
}

QString SystemMachineFacts::userId() const { return QString::number(::geteuid()); }

QString SystemMachineFacts::userName() const {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // A return of 0 with a null result means the user has no entry, so both are tested.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr) return {};
    // The name lies in the local buffer and must be copied into a string before returning.
    return QString::fromLocal8Bit(result->pw_name);
}

namespace {
ProcessWide<const MachineFacts>& factsSlot() {
    static ProcessWide<const MachineFacts> slot([] {
        const QString root = qEnvironmentVariable(kMachineFactsRootVariable);
        // An unset or relative variable leaves the root at "/".
        return std::make_shared<SystemMachineFacts>(QDir::isAbsolutePath(root) ? root : QStringLiteral("/"));
    });
    return slot;
}
}  // namespace

std::shared_ptr<const MachineFacts> machineFacts() { return factsSlot().get(); }
void setMachineFacts(std::shared_ptr<const MachineFacts> facts) { factsSlot().set(std::move(facts)); }

}  // namespace ZEL::Platform
