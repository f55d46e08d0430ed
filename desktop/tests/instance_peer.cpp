// A second desktop process for the single-instance tests:
//   instance_peer serve         serves as the first instance; prints "import PATH" for each
//                               file handed over and "activated" when the window is lifted
//   instance_peer send [ARG]    starts with ARG; exits 0 when a running instance took it,
//                               3 when it became the first instance itself
//   instance_peer guard NAME    holds the named guard until killed
// ZEL_TEST_FOREIGN_PEER=1 makes the server see every peer as another user.

#include "instance/SystemEvent.h"
#include "instance/TavolixApplication.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

const QString kId = QStringLiteral("{eef5490c-9dc7-4fdb-be0a-d9b80ce10335}");

void say(const QString& line) {
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

class ActivationProbe : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::WindowStateChange && !(window->windowState() & Qt::WindowMinimized)) {
            say(QStringLiteral("activated"));
            QTimer::singleShot(0, window, [window] { window->showMinimized(); });
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "guard" && argc == 3) {
        try {
            ZEL::Tavolix::SystemEvent guard(QString::fromLocal8Bit(argv[2]));
            say(QStringLiteral("holding"));
            for (;;) ::pause();
        } catch (const SysEvent::EventExeption&) {
            return 4;
        }
    }
    // The application sees the argument after the mode as its first.
    int appArgc = argc - 1;
    char** appArgv = argv + 1;
    if (std::getenv("ZEL_TEST_FOREIGN_PEER") != nullptr)
        ZEL::Tavolix::SingleInstance::setPeerUidSource([](int) { return ::getuid() + 1; });
    if (mode == "send") {
        ZEL::Tavolix::TavolixApplication app(kId, appArgc, appArgv);
        return app.isFirstInstance() ? 3 : 0;
    }
    if (mode == "serve") {
        appArgc = 1;
        ZEL::Tavolix::TavolixApplication app(kId, appArgc, appArgv);
        if (!app.isFirstInstance()) return 5;
        QWidget window;
        ActivationProbe probe;
        window.showMinimized();
        window.installEventFilter(&probe);
        app.setActivationWindow(&window);
        QObject::connect(&app, &ZEL::Tavolix::TavolixApplication::importNotify,
                         [](const QString& path) { say(QStringLiteral("import ") + path); });
        say(QStringLiteral("serving"));
        return app.exec();
    }
    return 2;
}
