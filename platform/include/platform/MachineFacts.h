#pragma once

// Stable facts about this machine and its user, for binding tokens and keys to a device:
// network adapter addresses, the root file system's identifier, the size of the disk it lies on, the
// machine identifier, the host name, the system version, the memory size and the user. Each
// fact is text, empty (or an empty list) when this machine does not show it. The system
// collector reads everything below one source folder ("/" normally), so tests can lay out a
// fake machine; other collectors can stand in for the whole interface.

#include <QString>
#include <QStringList>

#include <memory>

namespace ZEL::Platform {

class MachineFacts {
public:
    virtual ~MachineFacts() = default;

    // Hardware Ethernet adapters (they have a device, a 6-byte address and ARP type 1), in
    // interface-name order, each as 12 lower-case hexadecimal digits.
    virtual QStringList networkAddresses() const = 0;
    // The UUID of the file system mounted on "/", lower case.
    virtual QString rootFilesystemId() const = 0;
    // The size in bytes, decimal, of the physical disk that holds the root file system; empty
    // when that is a removable disk or no physical disk at all.
    virtual QString rootDiskSize() const = 0;
    // The systemd/D-Bus machine identifier, 32 lower-case hexadecimal digits.
    virtual QString machineId() const = 0;
    virtual QString hostName() const = 0;
    // Kernel name and release, "Linux 6.1.0-18-amd64".
    virtual QString systemVersion() const = 0;
    // Total memory in bytes, decimal.
    virtual QString physicalMemory() const = 0;
    // The effective user's numeric id and login name.
    virtual QString userId() const = 0;
    virtual QString userName() const = 0;

    // The disk facts that identify this machine: the root file system's identifier and the
    // root disk's size, each when shown; when neither is (a container, for instance), the
    // machine identifier stands in.
    QStringList diskIdentity() const;
};

class SystemMachineFacts final : public MachineFacts {
public:
    explicit SystemMachineFacts(QString sourceFolder = QStringLiteral("/"));

    QStringList networkAddresses() const override;
    QString rootFilesystemId() const override;
    QString rootDiskSize() const override;
    QString machineId() const override;
    QString hostName() const override;
    QString systemVersion() const override;
    QString physicalMemory() const override;
    QString userId() const override;
    QString userName() const override;

private:
    QString path(const QString& relative) const;
    QString m_source;
};

// The system collector reads below the folder this environment variable names, when it names
// an absolute one, so a test can give a child process a fake machine; "/" otherwise.
inline constexpr const char* kMachineFactsRootVariable = "ZEL_MACHINE_FACTS_ROOT";

std::shared_ptr<const MachineFacts> machineFacts();
void setMachineFacts(std::shared_ptr<const MachineFacts> facts);  // null restores the system collector

}  // namespace ZEL::Platform
