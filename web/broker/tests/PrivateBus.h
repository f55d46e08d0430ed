#pragma once

// A private session bus for one test or benchmark: dbus-run-session started with the test's environment
// (settings root, XDG_DATA_HOME, ...), so the bus activates the broker with it. The bus ends
// with this object; a broker the bus started is ended too.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace zel::test {

// How long a test waits for the bus, the broker or a client before it fails.
inline constexpr int kBusWaitMs = 30'000;

class PrivateBus {
public:
    // `config` names a bus configuration file to use instead of the standard session one.
    explicit PrivateBus(const std::filesystem::path& folder, const std::filesystem::path& config = {});
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the bus did not start.
    [[nodiscard]] const std::string& address() const { return m_address; }
    // The process that owns the broker's name now, or 0 when none does.
    [[nodiscard]] pid_t brokerPid() const;

private:
    pid_t m_session = 0;
    pid_t m_child = 0;  // the session's own child, whose end ends the bus
    std::string m_address;
};

// Waits (at most the harness's wait) until the process has ended; whether it did.
bool waitForProcessEnd(pid_t pid);

}  // namespace zel::test
