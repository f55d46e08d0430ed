#include "LoopbackHttpsServer.h"

#include "harness/Process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace zel::test {
namespace {

constexpr int kServerStartMs = 30'000;

std::string config(const std::string& commonName, const std::string& extensions) {
    return "[req]\ndistinguished_name = dn\nx509_extensions = ext\nprompt = no\n"
           "[dn]\nCN = " + commonName + "\n[ext]\n" + extensions;
}

const std::string kAuthorityExtensions =
    "basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier = hash\n";
const std::string kServerExtensions =
    "basicConstraints = critical,CA:FALSE\nkeyUsage = critical,digitalSignature\n"
    "extendedKeyUsage = serverAuth\nsubjectAltName = DNS:localhost\n"
    "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n";

void makeAuthority(const TempDir& dir, const std::string& name, const std::string& commonName) {
    writeFile(dir / (name + ".cnf"), config(commonName, kAuthorityExtensions));
    runOpenssl({"req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-days", "2", "-config", (dir / (name + ".cnf")).string(), "-keyout",
                (dir / (name + ".key")).string(), "-out", (dir / (name + ".pem")).string()});
}

// openssl's own small authority, which alone can set a validity period in the past.
std::string issuerConfig(const TempDir& dir) {
    return "[ca]\ndefault_ca = here\n[here]\ndatabase = " + (dir / "index.txt").string() +
           "\nnew_certs_dir = " + dir.path().string() + "\nserial = " + (dir / "serial").string() +
           "\ndefault_md = sha256\npolicy = any\nunique_subject = no\n[any]\ncommonName = supplied\n[ext]\n" +
           kServerExtensions;
}

void makeServerCertificate(const TempDir& dir) {
    writeFile(dir / "server.cnf", config("localhost", kServerExtensions));
    runOpenssl({"req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days",
                "2", "-config", (dir / "server.cnf").string(), "-CA", (dir / "caA.pem").string(), "-CAkey",
                (dir / "caA.key").string(), "-keyout", (dir / "server.key").string(), "-out",
                (dir / "server.pem").string()});
}

void makeExpiredServerCertificate(const TempDir& dir) {
    writeFile(dir / "issuer.cnf", issuerConfig(dir));
    writeFile(dir / "index.txt", "");
    writeFile(dir / "serial", "01\n");
    writeFile(dir / "server.cnf", config("localhost", kServerExtensions));
    runOpenssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-config",
                (dir / "server.cnf").string(), "-keyout", (dir / "server.key").string(), "-out",
                (dir / "server.csr").string()});
    runOpenssl({"ca", "-batch", "-notext", "-config", (dir / "issuer.cnf").string(), "-extensions", "ext", "-cert",
                (dir / "caA.pem").string(), "-keyfile", (dir / "caA.key").string(), "-startdate", "20200101000000Z",
                "-enddate", "20200102000000Z", "-in", (dir / "server.csr").string(), "-out",
                (dir / "server.pem").string()});
}

}  // namespace

LoopbackHttpsServer::LoopbackHttpsServer(Certificate certificate) {
    makeAuthority(m_dir, "caA", "Transport Test Authority A");
    makeAuthority(m_dir, "caB", "Transport Test Authority B");
    if (certificate == Certificate::Expired) {
        makeExpiredServerCertificate(m_dir);
    } else {
        makeServerCertificate(m_dir);
    }

    const std::string script = std::string(ZEL_OSSERVICE_TEST_DIR) + "/https_test_server.py";
    m_server.start(QString::fromLatin1(kSystemPython),
                   {QString::fromStdString(script), QStringLiteral("--cert"),
                    QString::fromStdString((m_dir / "server.pem").string()), QStringLiteral("--key"),
                    QString::fromStdString((m_dir / "server.key").string())});
    if (!m_server.waitForStarted(kServerStartMs)) throw std::runtime_error("the test server did not start");
    while (!m_server.canReadLine()) {
        if (!m_server.waitForReadyRead(kServerStartMs))
            throw std::runtime_error("the test server did not say its port: " +
                                     m_server.readAllStandardError().toStdString());
    }
    const QByteArray line = m_server.readLine().trimmed();
    if (!line.startsWith("PORT ")) throw std::runtime_error("unexpected first line: " + line.toStdString());
    m_port = line.mid(5).toInt();
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
    m_server.kill();
    m_server.waitForFinished();
}

std::string LoopbackHttpsServer::url(const std::string& path, const std::string& host) const {
    return "https://" + host + ":" + std::to_string(m_port) + path;
}

SilentServer::SilentServer() {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(m_socket, 4) != 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot listen on the loopback interface");
    m_port = ntohs(address.sin_port);
}

SilentServer::~SilentServer() {
    if (m_socket >= 0) ::close(m_socket);
}

}  // namespace zel::test
