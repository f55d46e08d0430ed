#include "window/LibraryFailure.h"

#include "ui/TokenMessageBox.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <atomic>

namespace ZEL::Tavolix {
namespace {

constexpr const char* kLibraryFailedText = "Software token library failed. Contact your administrator.";

// While the box is up its own event loop runs timers and notices that may fail the same way:
// they add no second box.
std::atomic<bool> g_boxShown{false};

}  // namespace

void endRunForLibraryFailure() {
    if (!g_boxShown.exchange(true)) {
        TokenMessageBox box(kMessageButtonsOk, QMessageBox::Ok,
                            QString::fromLatin1(kLibraryFailedText), kMessageIconCritical);
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        box.exec();
        g_boxShown = false;
    }
    QCoreApplication::exit(kLibraryFailureExitCode);
}

}  // namespace ZEL::Tavolix
