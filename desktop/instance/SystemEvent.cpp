/*
 * Claims a named lock file in the constructor and holds it through an open descriptor until the
 * object is destroyed; a failed claim throws.
 */
#include "instance/SystemEvent.h"

#include "instance/RuntimeFolder.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>

namespace ZEL::Tavolix {
namespace {

constexpr std::chrono::milliseconds kClaimPoll{50};

}  // namespace

SystemEvent::SystemEvent(const QString& name, QObject* parent, std::chrono::milliseconds wait)
    : QThread(parent), m_name(name) {
    const QString folder = desktopRuntimeFolder();
    if (folder.isEmpty()) throw SysEvent::EventExeption(name);
    const QByteArray path =
        QFile::encodeName(folder + QStringLiteral("/event-") + rendezvousFileName(name) + QStringLiteral(".lock"));
    Platform::Descriptor fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) throw SysEvent::EventExeption(name);
    const auto end = std::chrono::steady_clock::now() + wait;
    // The lock is tried before the deadline is checked, so a zero wait still gets one attempt. A
    // wait of 120 ms tries at about 0, 50, 100 and 150 ms, then throws.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() >= end) throw SysEvent::EventExeption(name);
        std::this_thread::sleep_for(kClaimPoll);
    }
    m_handle.reset(fd.release());
}

SystemEvent::~SystemEvent() = default;

}  // namespace ZEL::Tavolix
