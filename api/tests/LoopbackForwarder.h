#pragma once

// A TCP forwarder on 127.0.0.1 for the tests: each connection it accepts is joined to the
// loopback port that `choosePort` names at the moment the connection arrives, and bytes are
// copied both ways until either side closes. A test points one address at two servers in
// turn with it, so that a client meets a different server (and certificate) between two
// requests of one exchange.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zel::test {

class LoopbackForwarder {
public:
    explicit LoopbackForwarder(std::function<int()> choosePort);
    ~LoopbackForwarder();
    LoopbackForwarder(const LoopbackForwarder&) = delete;
    LoopbackForwarder& operator=(const LoopbackForwarder&) = delete;

    int port() const { return m_port; }

private:
    void acceptConnections();
    void copyBetween(int client, int server);

    std::function<int()> m_choosePort;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
    std::thread m_acceptor;
};

}  // namespace zel::test
