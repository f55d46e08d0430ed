#pragma once

// The loopback CT-KIP server of the client's end-to-end tests (ctkip_loopback_server.py under
// Debian's python3), listening on 127.0.0.1 for the life of the object. Its state folder holds
// what it issued and saw: the token key ("ktoken", hex) and the header lines ("headers").

#include "harness/TempDir.h"

#include <QProcess>

#include <string>
#include <vector>

namespace zel::test {

class LoopbackCtkipServer {
public:
    // `options` are the server steps' own (for example "--key-id", "--status").
    explicit LoopbackCtkipServer(const std::vector<std::string>& options = {});
    ~LoopbackCtkipServer();
    LoopbackCtkipServer(const LoopbackCtkipServer&) = delete;
    LoopbackCtkipServer& operator=(const LoopbackCtkipServer&) = delete;

    std::string url() const;
    // The token key the server issued, as hex; empty before the exchange's end.
    std::string tokenKey() const;
    // Every header line the server received, in order.
    std::string headers() const;

private:
    TempDir m_state;
    QProcess m_server;
    int m_port = 0;
};

}  // namespace zel::test
