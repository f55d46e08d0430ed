#pragma once

// The two CT-KIP servers the API's provisioning tests run against, behind one face: the
// provisioning tests' own loopback server over plain HTTP, and the independently written
// server over HTTPS (its authority made trusted for provisioning by the caller).

#include "LoopbackCtkipServer.h"
#include "OracleCtkipServer.h"

#include <memory>
#include <string>
#include <vector>

namespace zel::test {

enum class CtkipServerKind { LoopbackHttp, OracleHttps };

inline constexpr const char* kIssuedSerial = "000123456789";

inline const char* nameOf(CtkipServerKind kind) {
    return kind == CtkipServerKind::LoopbackHttp ? "LoopbackHttp" : "OracleHttps";
}

class CtkipServer {
public:
    // Both issue the serial number kIssuedSerial; the HTTPS server binds its tokens to the
    // device with the serial number `boundDevice`.
    // `oracleOptions` go to the HTTPS server only.
    CtkipServer(CtkipServerKind kind, const std::string& boundDevice, std::vector<std::string> oracleOptions = {}) {
        if (kind == CtkipServerKind::LoopbackHttp) {
            m_loopback = std::make_unique<LoopbackCtkipServer>();
        } else {
            oracleOptions.insert(oracleOptions.begin(), {"--key-id", kIssuedSerial});
            m_oracle = std::make_unique<OracleCtkipServer>(oracleOptions, OracleCtkipServer::Transport::Https,
                                                           boundDevice);
        }
    }
    std::string url() const { return m_oracle ? m_oracle->url() : m_loopback->url(); }
    std::string tokenKey() const { return m_oracle ? m_oracle->tokenKey() : m_loopback->tokenKey(); }
    int requests() const { return requestCount(m_oracle ? m_oracle->headers() : m_loopback->headers()); }
    // Empty for the plain-HTTP server.
    std::string authorityFile() const { return m_oracle ? m_oracle->authorityFile() : std::string(); }
    // What the HTTPS server found wrong in the client's requests (the other checks nothing).
    std::string clientFaults() const { return m_oracle ? m_oracle->clientFaults() : std::string(); }

private:
    std::unique_ptr<LoopbackCtkipServer> m_loopback;
    std::unique_ptr<OracleCtkipServer> m_oracle;
};

}  // namespace zel::test
