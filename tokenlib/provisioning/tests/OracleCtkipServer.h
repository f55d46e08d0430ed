#pragma once

// The independently written CT-KIP server (tests/oracle/ctkip_server.py under Debian's
// python3, whose options the tests pass through) for the client's end-to-end tests, listening on 127.0.0.1 for the life of the
// object. Over HTTPS (the default) it shows a certificate for "localhost" that a test
// authority of its own signed; each server makes its own authority and key, so two servers
// show two different certificates. Its state folder holds what it issued and saw: the header
// lines of every request, and every token it issued with the attributes it sent.

#include "harness/TempDir.h"

#include <QJsonObject>
#include <QProcess>

#include <string>
#include <vector>

namespace zel::test {

// The number of requests in a server's header record (requests apart by a blank line).
int requestCount(const std::string& headers);

class OracleCtkipServer {
public:
    enum class Transport { Https, Http };

    // `options` are the server's own (for example "--behaviour", "bad-mac"). With a
    // `boundDevice`, the tokens it issues name that device serial number as theirs
    // (ctkip_oracle_bound.py); without, the server names a device of its own.
    explicit OracleCtkipServer(const std::vector<std::string>& options = {}, Transport transport = Transport::Https,
                               const std::string& boundDevice = {});
    ~OracleCtkipServer();
    OracleCtkipServer(const OracleCtkipServer&) = delete;
    OracleCtkipServer& operator=(const OracleCtkipServer&) = delete;

    // The address to provision from: "https://localhost:<port>/ctkip" (the name the
    // certificate carries), or "http://127.0.0.1:<port>/ctkip".
    std::string url() const;
    // The authority that signed the server's certificate, and one that signed nothing.
    std::string authorityFile() const { return (m_tls / "ca.pem").string(); }
    std::string otherAuthorityFile() const { return (m_tls / "other.pem").string(); }
    // The certificate the server shows.
    std::string certificateFile() const { return (m_tls / "server.pem").string(); }
    int port() const { return m_port; }

    // The token key of the last token issued, as lowercase hex; empty before one was issued.
    std::string tokenKey() const;
    // Every header line the server received, requests apart by a blank line.
    std::string headers() const;
    // The requests that reached the server (a request whose headers it read).
    int requests() const;
    // The tokens it issued, each with its serial, token key and the attributes it sent.
    std::vector<QJsonObject> issuedTokens() const;
    // What the server found wrong in the client's requests, one line each; empty when nothing.
    std::string clientFaults() const;

private:
    TempDir m_tls;
    TempDir m_state;
    Transport m_transport;
    QProcess m_server;
    int m_port = 0;
};

}  // namespace zel::test
