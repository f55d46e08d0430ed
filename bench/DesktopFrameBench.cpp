// The desktop's passcode window, as the GUI thread pays for it: one code tick's redraw (the
// code field, its label and the countdown, painted) and one step of a drag with the saved
// position it writes. There is no peer to compare with: the figures stand alone.

#include "platform/SettingsLocator.h"
#include "widgets/ProgressBox.h"
#include "window/PasscodeMode.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace ZEL::Tavolix;

// One widget application for the process, on the offscreen platform, with settings in a
// folder of its own so the drags write nowhere that matters.
bool haveWidgetApplication() {
    static int argc = 1;
    static char name[] = "zel_bench";
    static char* argv[] = {name, nullptr};
    static QTemporaryDir settings;
    if (QCoreApplication::instance() == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv(ZEL::Platform::kSettingsRootVariable, settings.path().toLocal8Bit().constData(), 1);
        new QApplication(argc, argv);  // lives until the process ends
    }
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

class BenchWindow : public PasscodeMode {
public:
    using PasscodeMode::lastPasscode;
    using PasscodeMode::mouseMoveEvent;
    using PasscodeMode::mousePressEvent;
};

void desktop_frame_tick(benchmark::State& state) {
    if (!haveWidgetApplication()) {
        state.SkipWithError("another kind of application object exists");
        return;
    }
    BenchWindow window;
    window.show();
    auto* label = window.findChild<QLabel*>(QStringLiteral("passcodeLabel"));
    auto* box = window.findChild<ProgressBox*>(QStringLiteral("progressBox"));
    box->maximum = 60;
    const QString codes[] = {QStringLiteral("12345678"), QStringLiteral("87654321")};
    int tick = 0;
    for (auto _ : state) {
        // A new code every tick: the worst case; most ticks only move the countdown.
        window.lastPasscode = codes[tick % 2];
        label->setText(QStringLiteral("Tokencode:"));
        label->setAccessibleName(label->text());
        window.showCurrentCode();
        box->setValue(60 - tick % 60);
        box->setAccessibleName(QStringLiteral("%1 seconds remaining").arg(60 - tick % 60));
        window.repaint();
        ++tick;
    }
}
BENCHMARK(desktop_frame_tick)->Name("desktop_frame/code_tick")->Unit(benchmark::kMicrosecond);

void desktop_frame_drag_move(benchmark::State& state) {
    if (!haveWidgetApplication()) {
        state.SkipWithError("another kind of application object exists");
        return;
    }
    BenchWindow window;
    window.move(100, 100);
    window.show();
    const QPointF press(20, 20);
    QMouseEvent down(QEvent::MouseButtonPress, press, window.mapToGlobal(press), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    window.mousePressEvent(&down);
    int step = 0;
    for (auto _ : state) {
        const QPointF global(200 + step % 50, 200 + step % 30);
        QMouseEvent move(QEvent::MouseMove, press, global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        window.mouseMoveEvent(&move);  // moves the window and writes LastX/LastY
        ++step;
    }
}
BENCHMARK(desktop_frame_drag_move)->Name("desktop_frame/drag_move")->Unit(benchmark::kMicrosecond);

}  // namespace
