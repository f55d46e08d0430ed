/*
 * Runs the servers that the transport tests connect to. LoopbackHttpsServer makes its
 * certificates, starts the Python script on them and blocks until the script prints its port, from
 * which url() builds addresses. SilentServer needs no second process: its socket listens inside
 * the test program itself. Both constructors throw std::runtime_error when a server cannot be set
 * up.
 */
#include "LoopbackHttpsServer.h"

#include "TestCertificates.h"
#include "harness/Process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace zel::test {
namespace {

// Each wait gets this much on its own, so the start and the port line can together take longer.
constexpr int kServerStartMs = 30'000;

}  // namespace

void bypassProxies() {
    // curl reads the plain HTTP proxy from the lower-case name only, so HTTP_PROXY is absent here.
    // The change lasts for the whole process.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) ::unsetenv(name);
}

LoopbackHttpsServer::LoopbackHttpsServer(Certificate certificate, Scheme scheme, const std::string& bindAddress)
    : m_scheme(scheme) {
    makeTestAuthority(m_dir, "caA", "Transport Test Authority A");
    makeTestAuthority(m_dir, "caB", "Transport Test Authority B");
    if (certificate == Certificate::Expired) {
        makeExpiredTestServerCertificate(m_dir, "caA");
    } else {
        makeTestServerCertificate(m_dir, "caA", certificate == Certificate::ValidForLoopbackAddresses);
    }

    const std::string script = std::string(ZEL_OSSERVICE_TEST_DIR) + "/https_test_server.py";
    QStringList arguments{QString::fromStdString(script),
                          QStringLiteral("--cert"),
                          QString::fromStdString((m_dir / "server.pem").string()),
                          QStringLiteral("--key"),
                          QString::fromStdString((m_dir / "server.key").string()),
                          QStringLiteral("--bind"),
                          QString::fromStdString(bindAddress)};
    if (scheme == Scheme::Http) arguments << QStringLiteral("--plain");
    m_server.start(QString::fromLatin1(kSystemPython), arguments);
    if (!m_server.waitForStarted(kServerStartMs)) throw std::runtime_error("the test server did not start");
    // One read may bring only part of the line, so this waits until a newline has arrived.
    while (!m_server.canReadLine()) {
        if (!m_server.waitForReadyRead(kServerStartMs))
            throw std::runtime_error("the test server did not say its port: " +
                                     m_server.readAllStandardError().toStdString());
    }
    const QByteArray line = m_server.readLine().trimmed();
    if (!line.startsWith("PORT ")) throw std::runtime_error("unexpected first line: " + line.toStdString());
    // Skips the five characters of the prefix: "PORT 40123" gives 40123.
    m_port = line.mid(5).toInt();
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
    // The wait lets the process end before m_dir, whose files it was given, is destroyed.
    m_server.kill();
    m_server.waitForFinished();
}

std::string LoopbackHttpsServer::url(const std::string& path, const std::string& host) const {
    return (m_scheme == Scheme::Http ? "http://" : "https://") + host + ":" + std::to_string(m_port) + path;
}

SilentServer::SilentServer() {
    m_socket.reset(::socket(AF_INET, SOCK_STREAM, 0));
    // The port stays 0 in the zeroed address, so the kernel picks a free one and getsockname reads
    // it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const int fd = m_socket.get();
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot listen on the loopback interface");
    m_port = ntohs(address.sin_port);
}

}  // namespace zel::test
