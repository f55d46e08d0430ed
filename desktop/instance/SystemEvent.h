#pragma once

// A named start-up guard: while one process holds a name, another that claims it gets
// SysEvent::EventExeption with that name. A name is a lock file in the desktop's runtime
// folder, held with flock; the lock dies with its process. Nothing here waits on a guard or is
// told when another process claims it: the guard's thread is never started.

#include "platform/Descriptor.h"

#include <QString>
#include <QThread>

#include <chrono>
#include <exception>

namespace SysEvent {

class EventExeption : public std::exception {
public:
    explicit EventExeption(QString name) : m_name(std::move(name)), m_what(m_name.toLocal8Bit()) {}
    const char* what() const noexcept override { return m_what.constData(); }
    const QString& name() const { return m_name; }

private:
    QString m_name;
    QByteArray m_what;
};

}  // namespace SysEvent

namespace ZEL::Tavolix {

class SystemEvent : public QThread {
    Q_OBJECT
public:
    // Claims the name; throws SysEvent::EventExeption when another holder has it (or the
    // runtime folder is not safe to hold it in). With a wait, a holder that lets go within it
    // (a process that is ending) hands the name over.
    SystemEvent(const QString& name, QObject* parent = nullptr, std::chrono::milliseconds wait = {});
    ~SystemEvent() override;

    const QString& name() const { return m_name; }

signals:
    void Maximize(bool);

private:
    QString m_name;
    Platform::Descriptor m_handle;  // closing releases the claim
};

}  // namespace ZEL::Tavolix
