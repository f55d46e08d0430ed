/*
 * Turns raw machine facts into a fixed-position list of attributes and a short disk identity.
 * Values come from a MachineFacts object, and the getters reshape them and return false, leaving
 * the output alone, when there is nothing to show. The list builder relies on that result to put a
 * placeholder in the gap.
 */
#include "platform/MachineBiometrics.h"

#include <new>

namespace ZEL::Platform {
namespace {

// What the attribute list shows for a missing attribute, in list order.
constexpr const char* kNoFirstMac = "AAAAAAAA";
constexpr const char* kNoSecondMac = "BBBBBBBB";
constexpr const char* kNoMemory = "CCCCCCCC";
constexpr const char* kNoComputerName = "DDDDDDDD";
constexpr const char* kNoVolumeSerial = "EEEEEEEE";
constexpr const char* kNoOsClass = "FFFFFFFF";
constexpr const char* kNoUser = "UPDATE35";
constexpr int kLevelWithUser = 1;

// An empty value counts as missing, so the caller's string keeps its old content.
bool setIfShown(QString* out, const QString& value) {
    if (out == nullptr || value.isEmpty()) return false;
    *out = value;
    return true;
}

}  // namespace

// Fills seven positions, so a missing attribute never shifts the later ones. A nonzero level asks
// for the detailed values, but the user appears at level 1 alone: level 2 gives the full system
// version and the user placeholder.
void AbstractMachineBiometrics::attributeList(QStringList* out, int level) {
    if (out == nullptr) return;
    out->clear();
    QStringList macs;
    const int count = macAddresses(&macs);
    *out << (count > 0 ? macs.at(0) : QString::fromLatin1(kNoFirstMac));
    *out << (count > 1 ? macs.at(1) : QString::fromLatin1(kNoSecondMac));
    QString value;
    *out << (physicalMemory(&value, level != 0) ? value : QString::fromLatin1(kNoMemory));
    *out << (computerName(&value) ? value : QString::fromLatin1(kNoComputerName));
    *out << (volumeSerial(&value) ? value : QString::fromLatin1(kNoVolumeSerial));
    *out << (osVersionClass(&value, level != 0) ? value : QString::fromLatin1(kNoOsClass));
    *out << (level == kLevelWithUser && userSid(&value) ? value : QString::fromLatin1(kNoUser));
}

// Null facts mean the process-wide ones.
LinuxMachineBiometrics::LinuxMachineBiometrics(std::shared_ptr<const MachineFacts> facts)
    : m_facts(facts ? std::move(facts) : machineFacts()) {}

int LinuxMachineBiometrics::macAddresses(QStringList* out) {
    if (out == nullptr) return 0;
    out->clear();
    for (const QString& address : m_facts->networkAddresses()) {
        if (out->size() == kMaxMacAddresses) break;
        *out << address;
    }
    return static_cast<int>(out->size());
}

bool LinuxMachineBiometrics::osVersionClass(QString* out, bool detailed) {
    const QString version = m_facts->systemVersion();
    if (version.isEmpty()) return false;
    // The short form ends at the first space: "Linux 6.1.0" becomes "Linux".
    return setIfShown(out, detailed ? version : version.section(QLatin1Char(' '), 0, 0));
}

bool LinuxMachineBiometrics::computerName(QString* out) { return setIfShown(out, m_facts->hostName()); }

bool LinuxMachineBiometrics::physicalMemory(QString* out, bool) { return setIfShown(out, m_facts->physicalMemory()); }

bool LinuxMachineBiometrics::volumeSerial(QString* out) {
    QString digits;
    // Keeps the hex digits and drops separators, so "1A2B-3C4D" becomes "1a2b3c4d".
    for (const QChar c : m_facts->rootFilesystemId().toLower()) {
        if (c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))) digits += c;
    }
    // An id with too few digits is refused, not padded; a longer one is cut to its leading digits.
    if (digits.size() < kVolumeSerialDigits) return false;
    return setIfShown(out, digits.left(kVolumeSerialDigits));
}

bool LinuxMachineBiometrics::userSid(QString* out) {
    const QString id = m_facts->userId();
    const QString name = m_facts->userName();
    if (id.isEmpty() || name.isEmpty()) return false;
    return setIfShown(out, id + QLatin1Char(':') + name);
}

QStringList LinuxMachineBiometrics::diskIdentity(QStringList* out) {
    QStringList identity;
    QString volume;
    if (volumeSerial(&volume)) identity << volume;
    const QString disk = m_facts->rootDiskSize();
    if (!disk.isEmpty()) identity << disk;
    if (identity.isEmpty()) {
        const QString machine = m_facts->machineId();
        // The machine id stands in when neither volume nor disk size is known; it is not added to
        // them.
        if (!machine.isEmpty()) identity << machine;
    }
    if (out != nullptr) *out = identity;
    return identity;
}

std::shared_ptr<AbstractMachineBiometrics> createMachineBiometrics() {
    try {
        // Running out of memory comes back as null, so callers must check the pointer.
        return std::make_shared<LinuxMachineBiometrics>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace ZEL::Platform
