/*
 * Runs a session bus as a child process and finds out how to reach it. The constructor forks
 * dbus-run-session around a small shell script, which reports its pid and the bus address through
 * two files in the folder, and polls until the address file appears. Everything later depends on
 * that address: brokerPid() connects with it to ask who owns the broker's name, and the destructor
 * asks this first, while the bus still runs to answer.
 */
#include "PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace zel::test {
namespace {

using namespace std::chrono_literals;

std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// waitpid gives 0 for a child still running and -1 for a process that is not our child; both go on
// to the lookup. Reaping uses up the exit status, so a caller cannot collect it afterwards.
bool processExists(pid_t pid) {
    // A child of ours that ended is reaped here; another process is looked up.
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    // kill with signal 0 also succeeds for a zombie, so the state in /proc is read too and Z
    // counts as ended.
    return ::kill(pid, 0) == 0 && std::filesystem::exists("/proc/" + std::to_string(pid)) &&
           readWhole("/proc/" + std::to_string(pid) + "/stat").find(") Z ") == std::string::npos;
}

}  // namespace

bool waitForProcessEnd(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!processExists(pid)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

PrivateBus::PrivateBus(const std::filesystem::path& folder, const std::filesystem::path& config) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path addressFile = folder / "bus-address";
    const std::filesystem::path pidFile = folder / "bus-child";
    // An address file left in the folder by an earlier bus would end the wait below at once, with
    // the old address.
    std::filesystem::remove(addressFile);
    // The pid is written first and the address is renamed into place last, so once the address
    // file exists both can be read whole. exec keeps the shell's pid for sleep, so the reported
    // pid stays the one to signal.
    const std::string script = "echo $$ > '" + pidFile.string() + "'; printf %s \"$DBUS_SESSION_BUS_ADDRESS\" > '" +
                               addressFile.string() + ".tmp' && mv '" + addressFile.string() + ".tmp' '" +
                               addressFile.string() + "' && exec sleep 3600";
    std::vector<std::string> argv{"dbus-run-session"};
    if (!config.empty()) argv.push_back("--config-file=" + config.string());
    for (const char* word : {"--", "/bin/sh", "-c"}) argv.emplace_back(word);
    argv.push_back(script);
    m_session = ::fork();
    if (m_session == 0) {
        // execvp needs a null-terminated array of writable strings; if it fails, _exit leaves
        // without running the exit handlers copied from the parent.
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusWaitMs);
    while (std::chrono::steady_clock::now() < deadline && !std::filesystem::exists(addressFile)) {
        std::this_thread::sleep_for(5ms);
    }
    // After a timeout the missing file reads as an empty string, which is how address() tells of a
    // failed start.
    m_address = readWhole(addressFile);
    m_child = static_cast<pid_t>(std::atoi(readWhole(pidFile).c_str()));
}

PrivateBus::~PrivateBus() {
    const pid_t broker = brokerPid();
    if (broker > 0) ::kill(broker, SIGTERM);  // a broker this bus started for the test
    // The check matters: kill with pid 0 would signal the test's whole process group.
    if (m_child > 0) ::kill(m_child, SIGTERM);
    int status = 0;
    if (m_session > 0) ::waitpid(m_session, &status, 0);
}

pid_t PrivateBus::brokerPid() const {
    if (m_address.empty()) return 0;
    const QString name = QStringLiteral("zel-test-bus-lookup");
    pid_t pid = 0;
    {
        // The inner scope drops this handle before the connection is closed by name below.
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(m_address), name);
        if (bus.isConnected() && bus.interface() != nullptr) {
            // With no owner the reply is an error and pid stays 0.
            const QDBusReply<uint> reply = bus.interface()->servicePid(QStringLiteral("Zel.Venbrook"));
            if (reply.isValid()) pid = static_cast<pid_t>(reply.value());
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return pid;
}

}  // namespace zel::test
