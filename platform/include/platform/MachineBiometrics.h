#pragma once

// Device binding attributes: a collector of stable facts about this machine and its user,
// each returned as text, for binding tokens and the store's keys to the device. The Linux
// collector reads them from the machine facts (MachineFacts.h):
//
//   MAC addresses   hardware Ethernet adapters, 12 lower-case hexadecimal digits each
//   OS class        "Linux" (detailed: kernel name and release)
//   computer name   the host name
//   memory          total memory in bytes, decimal
//   volume serial   the first 8 hexadecimal digits of the root file system's identifier
//   user identity   "<user id>:<login name>"
//   disk identity   the volume serial and the first disk's size, each when shown; where a
//                   container shows neither, the machine identifier stands in

#include "platform/MachineFacts.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace ZEL::Platform {

class AbstractMachineBiometrics {
public:
    virtual ~AbstractMachineBiometrics() = default;
    // Seven entries, a placeholder for each missing attribute; level 1 includes the user.
    virtual void attributeList(QStringList* out, int level);
    // The number of addresses appended (at most kMaxMacAddresses); `out` is cleared first.
    virtual int macAddresses(QStringList* out) = 0;
    virtual bool osVersionClass(QString* out, bool detailed) = 0;
    virtual bool computerName(QString* out) = 0;
    virtual bool physicalMemory(QString* out, bool extended) = 0;
    virtual bool volumeSerial(QString* out) = 0;
    virtual bool userSid(QString* out) = 0;
    virtual bool unavailableAttribute(QString* out) = 0;
    virtual bool unavailableAttribute2(QString* out) = 0;
    virtual QStringList diskIdentity(QStringList* out) = 0;

    static constexpr int kMaxMacAddresses = 5;
};

class LinuxMachineBiometrics final : public AbstractMachineBiometrics {
public:
    // Null facts: the process-wide collector of MachineFacts.h, taken at construction.
    explicit LinuxMachineBiometrics(std::shared_ptr<const MachineFacts> facts = nullptr);

    int macAddresses(QStringList* out) override;
    bool osVersionClass(QString* out, bool detailed) override;
    bool computerName(QString* out) override;
    bool physicalMemory(QString* out, bool extended) override;
    bool volumeSerial(QString* out) override;
    bool userSid(QString* out) override;
    bool unavailableAttribute(QString*) override { return false; }
    bool unavailableAttribute2(QString*) override { return false; }
    QStringList diskIdentity(QStringList* out) override;

    static constexpr int kVolumeSerialDigits = 8;

private:
    std::shared_ptr<const MachineFacts> m_facts;
};

// A new collector over the process-wide machine facts; empty when it cannot be made.
std::shared_ptr<AbstractMachineBiometrics> createMachineBiometrics();

}  // namespace ZEL::Platform
