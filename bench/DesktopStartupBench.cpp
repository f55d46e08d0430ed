// The desktop application as a user starts it: dunmere, the real launcher, on a store that
// holds the demonstration token, from the start of its process to the first code in the
// passcode window (the desktop driver in front of it tells when the code field shows one);
// and, once it runs, what the code cycle costs its GUI thread per second of running (the
// thread's own CPU time from the kernel's scheduler statistics). The store is made once by the
// first command's own road. The windows draw on the X display when the benchmark has one,
// else on the offscreen platform. No peer: the figures stand alone (goal: under 1 s to the
// first code).

// Without the store plug-in there is no store for the desktop to start on.
#ifdef BENCH_DUNMERE_PROGRAM

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

constexpr int kRoadMs = 170000;
constexpr int kFirstCodeMs = 30000;
constexpr int kSampleMs = 1000;

// A folder whose store holds the demonstration token, made by the first command's road.
class DemoStoreFolder {
public:
    static DemoStoreFolder& instance() {
        static DemoStoreFolder folder;
        return folder;
    }
    bool ready() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

    // dunmere's environment over that folder, with the driver in front of it.
    QProcessEnvironment environment(const char* end) const {
        const QString root = m_dir.filePath(QStringLiteral("road"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("WAYLAND_DISPLAY");
        if (env.value("DISPLAY").isEmpty()) env.insert("QT_QPA_PLATFORM", "offscreen");
        else env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("HOME", root + "/home");
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("XDG_RUNTIME_DIR", root + "/runtime");
        env.insert("ZEL_SETTINGS_ROOT", root + "/settings");
        env.insert("ZEL_COMMON_DATA_DIR", root + "/common");
        env.insert("XDG_DATA_HOME", root + "/data");
        env.insert("QT_LOGGING_RULES", "default.debug=false");
        env.insert("LD_PRELOAD", BENCH_DRIVER_PRELOAD);
        env.insert("ZEL_DRIVER_END", end);
        env.insert("ZEL_DRIVER_TIMEOUT", "600");
        return env;
    }
    QString workFolder() const { return m_dir.filePath(QStringLiteral("road/work")); }

private:
    DemoStoreFolder() {
        QProcess road;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        road.setProcessEnvironment(env);
        road.start(BENCH_RUN_DESKTOP_DEMO, {BENCH_BUILD_FOLDER, "--keep", m_dir.filePath("road"), "--headless"});
        if (!road.waitForFinished(kRoadMs) || road.exitCode() != 0)
            m_error = "the first command's road failed: " + road.readAllStandardError().toStdString();
    }
    QTemporaryDir m_dir;
    std::string m_error;
};

// The scheduler's running time of a process's main thread (its GUI thread), in nanoseconds.
qint64 mainThreadRunNs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = stat.readAll().split(' ');
    bool ok = false;
    const qint64 ns = fields.isEmpty() ? -1 : fields[0].toLongLong(&ok);
    return ok ? ns : -1;
}

// Starts dunmere on the stored token; true once the passcode window shows its first code.
bool startToFirstCode(QProcess& desktop, const char* end) {
    const DemoStoreFolder& folder = DemoStoreFolder::instance();
    desktop.setProcessEnvironment(folder.environment(end));
    desktop.setWorkingDirectory(folder.workFolder());
    desktop.start(BENCH_DUNMERE_PROGRAM, {QStringLiteral("-s")});
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kFirstCodeMs) {
        while (desktop.canReadLine())
            if (desktop.readLine().startsWith("CODE ")) return true;
        if (desktop.state() == QProcess::NotRunning) return false;
        desktop.waitForReadyRead(kFirstCodeMs);
    }
    return false;
}

void stop(QProcess& desktop) {
    if (desktop.state() == QProcess::NotRunning) return;
    desktop.kill();
    desktop.waitForFinished();
}

void desktop_start_to_first_code(benchmark::State& state) {
    if (!DemoStoreFolder::instance().ready()) {
        state.SkipWithError(DemoStoreFolder::instance().error().c_str());
        return;
    }
    for (auto _ : state) {
        QProcess desktop;
        const auto start = std::chrono::steady_clock::now();
        const bool shown = startToFirstCode(desktop, "code");
        const auto end = std::chrono::steady_clock::now();
        // The driver ends the run at the first code; its exit is not the start's cost.
        desktop.waitForFinished(kFirstCodeMs);
        stop(desktop);
        if (!shown) {
            state.SkipWithError("no code came");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(desktop_start_to_first_code)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// One iteration is one second of a running desktop; its time is the CPU time the GUI thread
// spent in that second.
void desktop_code_cycle_gui_per_second(benchmark::State& state) {
    if (!DemoStoreFolder::instance().ready()) {
        state.SkipWithError(DemoStoreFolder::instance().error().c_str());
        return;
    }
    QProcess desktop;
    if (!startToFirstCode(desktop, "never")) {
        stop(desktop);
        state.SkipWithError("no code came");
        return;
    }
    for (auto _ : state) {
        const qint64 before = mainThreadRunNs(desktop.processId());
        QThread::msleep(kSampleMs);
        const qint64 after = mainThreadRunNs(desktop.processId());
        if (before < 0 || after < before) {
            state.SkipWithError("no scheduler statistics for the desktop's thread");
            break;
        }
        state.SetIterationTime(static_cast<double>(after - before) * 1e-9);
        desktop.readAllStandardOutput();
    }
    stop(desktop);
}
BENCHMARK(desktop_code_cycle_gui_per_second)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(10);

}  // namespace

#endif  // BENCH_DUNMERE_PROGRAM
