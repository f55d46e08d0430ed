#include "ui/DisplayProbe.h"

#include <QByteArray>
#include <QtGlobal>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <cstring>

namespace ZEL::Store {
namespace {

bool xDisplayOpens() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return false;
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    const bool ok = connection != nullptr && xcb_connection_has_error(connection) == 0;
    if (connection != nullptr) xcb_disconnect(connection);
    return ok;
}

// A Wayland compositor listens on a socket named by WAYLAND_DISPLAY, relative to the user's
// runtime folder unless it is an absolute path.
bool waylandDisplayOpens() {
    const QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.isEmpty()) return false;
    QByteArray path = name;
    if (!name.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty()) return false;
        path = runtime + '/' + name;
    }
    sockaddr_un address{};
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool guiPlatformAvailable() {
    // The platform Qt is told to use, without its options ("xcb:option", "wayland;xcb").
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const qsizetype end = platform.indexOf(';');
    if (end >= 0) platform.truncate(end);
    const qsizetype options = platform.indexOf(':');
    if (options >= 0) platform.truncate(options);
    if (platform == "xcb") return xDisplayOpens();
    if (platform.startsWith("wayland")) return waylandDisplayOpens();
    // Platforms that need no display server (offscreen, minimal, vnc, a frame buffer) start.
    if (!platform.isEmpty()) return true;
    // Qt's own choice: Wayland first in a Wayland session, X otherwise.
    if (qgetenv("XDG_SESSION_TYPE") == "wayland" && waylandDisplayOpens()) return true;
    return xDisplayOpens();
}

}  // namespace ZEL::Store
