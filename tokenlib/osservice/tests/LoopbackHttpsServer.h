#pragma once

// A loopback HTTPS server for the transport tests: two certificate authorities made with
// the openssl command (A signs the server's certificate for "localhost", B signs nothing),
// and Debian's python3 serving https_test_server.py with that certificate. An expired server
// certificate (valid for one day in 2020) can be asked for instead.

#include "harness/TempDir.h"
#include "platform/Descriptor.h"

#include <QProcess>

#include <string>

namespace zel::test {

class LoopbackHttpsServer {
public:
    // ValidForLoopbackAddresses also names 127.0.0.1 and ::1 besides "localhost".
    enum class Certificate {
        Valid,
        Expired,
        ValidForLoopbackAddresses
    };
    enum class Scheme {
        Https,
        Http
    };
    explicit LoopbackHttpsServer(Certificate certificate = Certificate::Valid, Scheme scheme = Scheme::Https,
                                 const std::string& bindAddress = "127.0.0.1");
    ~LoopbackHttpsServer();

    int port() const { return m_port; }
    std::string url(const std::string& path, const std::string& host = "localhost") const;
    std::string trustedAuthorityFile() const { return (m_dir / "caA.pem").string(); }
    std::string unknownAuthorityFile() const { return (m_dir / "caB.pem").string(); }
    std::string serverCertificateFile() const { return (m_dir / "server.pem").string(); }

private:
    TempDir m_dir;
    QProcess m_server;
    int m_port = 0;
    Scheme m_scheme;
};

// A socket that listens on the loopback interface and never accepts: connecting succeeds,
// and nothing is ever answered.
class SilentServer {
public:
    SilentServer();
    int port() const { return m_port; }

private:
    ZEL::Platform::Descriptor m_socket;
    int m_port = 0;
};

// The exchanges go straight to the loopback server, whatever proxy this machine uses: the
// proxy variables curl reads are unset.
void bypassProxies();

// A suite (over `Base`, a test or a parameterised one) whose cases share one loopback server,
// made before the first and gone after the last, straight past any proxy.
template <class Base>
class LoopbackServerSuite : public Base {
protected:
    static void SetUpTestSuite() {
        bypassProxies();
        server = new LoopbackHttpsServer;
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    inline static LoopbackHttpsServer* server = nullptr;
};

}  // namespace zel::test
