/*
 * Reports a launcher failure on standard error first, then in a modal box when the environment
 * points to a screen. Both display questions only read environment variables and take an empty one
 * as unset. They differ over QT_QPA_PLATFORM: with "offscreen" the desktop may run, yet no box
 * opens to wait for a click nobody can give.
 */
#include "LauncherError.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace ZEL::Tavolix {
namespace {

bool displaySet() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

bool displayAvailable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) {
        const QByteArray name(platform);
        // Platforms that draw nowhere a user could read the box.
        if (name.startsWith("offscreen") || name.startsWith("minimal")) return false;
    }
    return displaySet();
}

}  // namespace

bool windowsCanBeShown() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return (platform && *platform) || displaySet();
}

void showLauncherError(const char* text) {
    const char* shown = text ? text : "";
    std::fprintf(stderr, "%s: %s\n", kLauncherErrorTitle, shown);
    std::fflush(stderr);
    if (!displayAvailable()) return;
    // The desktop library may have ended its own application object already; a box needs one.
    std::unique_ptr<QApplication> ownApplication;
    if (!QApplication::instance()) {
        // QApplication keeps references to argc and argv, so both must outlive it; statics do.
        static int argc = 1;
        static char name[] = "dunmere";
        static char* argv[] = {name, nullptr};
        ownApplication = std::make_unique<QApplication>(argc, argv);
    }
    // A plain QCoreApplication cannot carry widgets, so the text on standard error has to do.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kLauncherErrorTitle), QString::fromLocal8Bit(shown),
                    QMessageBox::Ok);
    box.exec();
}

}  // namespace ZEL::Tavolix
