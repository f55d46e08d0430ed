/*
 * Starts one of two Python CT-KIP servers as a child process and reads back what it recorded. The
 * constructor settles the script and its arguments, makes the certificates when HTTPS is asked
 * for, then blocks until the child reports its port. From then on the child writes into m_state
 * and the accessors read those files afresh on each call, so a result taken before an exchange
 * does not show it. requests() is worked out from the same text that headers() returns.
 */
#include "OracleCtkipServer.h"

#include "TestCertificates.h"
#include "harness/Process.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QJsonDocument>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zel::test {

namespace {

constexpr int kServerStartMs = 30'000;
constexpr const char* kServerScript = "/tests/oracle/ctkip_server.py";
constexpr const char* kBoundServerScript = "/tokenlib/provisioning/tests/ctkip_oracle_bound.py";

// A file that is missing or cannot be opened reads as empty, so the accessors built on this report
// nothing recorded instead of failing.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

OracleCtkipServer::OracleCtkipServer(const std::vector<std::string>& options, Transport transport,
                                     const std::string& boundDevice)
    : m_transport(transport) {
    const char* source = std::getenv("ZEL_SOURCE_DIR");
#ifdef ZEL_TEST_SOURCE_DIR
    // A program whose test properties may not reach it (the threaded tests' registration)
    // knows the source folder from its build.
    if (source == nullptr) source = ZEL_TEST_SOURCE_DIR;
#endif
    if (source == nullptr) throw std::runtime_error("ZEL_SOURCE_DIR is not set");
    // The order is script, bound device if there is one, state folder, the TLS files, then the
    // caller's options.
    QStringList arguments;
    if (boundDevice.empty()) {
        arguments << QString::fromStdString(std::string(source) + kServerScript);
    } else {
        arguments << QString::fromStdString(std::string(source) + kBoundServerScript)
                  << QString::fromStdString(boundDevice);
    }
    arguments << QString::fromStdString(m_state.path().string());
    // The files must exist before the child starts, as it is given their paths. Over plain HTTP
    // none of them is made, so the certificate paths the class hands out then name no file.
    if (transport == Transport::Https) {
        makeTestAuthority(m_tls, "ca", "CT-KIP Test Authority");
        makeTestAuthority(m_tls, "other", "CT-KIP Other Authority");
        makeTestServerCertificate(m_tls, "ca");
        arguments << QStringLiteral("--tls") << QString::fromStdString((m_tls / "server.pem").string())
                  << QString::fromStdString((m_tls / "server.key").string());
    }
    for (const std::string& option : options) arguments << QString::fromStdString(option);
    // The server scripts find their neighbours through the same variable.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set explicitly because source may have come from the build's fallback, in which case the
    // inherited environment lacks it. It has to be in place before start().
    environment.insert(QStringLiteral("ZEL_SOURCE_DIR"), QString::fromLocal8Bit(source));
    m_server.setProcessEnvironment(environment);
    m_server.start(QString::fromLatin1(kSystemPython), arguments);
    if (!m_server.waitForStarted(kServerStartMs)) throw std::runtime_error("the CT-KIP server did not start");
    while (!m_server.canReadLine()) {
        if (!m_server.waitForReadyRead(kServerStartMs))
            throw std::runtime_error("the CT-KIP server did not say its port: " +
                                     m_server.readAllStandardError().toStdString());
    }
    // Trimming comes first, so a line with no number after "PORT " loses its space and is refused
    // below. "PORT 8080" leaves "8080" after the five characters are dropped.
    const QByteArray line = m_server.readLine().trimmed();
    if (!line.startsWith("PORT ")) throw std::runtime_error("unexpected first line: " + line.toStdString());
    m_port = line.mid(5).toInt();
}

OracleCtkipServer::~OracleCtkipServer() {
    // Waiting after the kill keeps both folders in place until the child has ended, since the
    // members are destroyed after this body.
    m_server.kill();
    m_server.waitForFinished();
}

std::string OracleCtkipServer::url() const {
    const std::string port = std::to_string(m_port);
    return m_transport == Transport::Https ? "https://localhost:" + port + "/ctkip"
                                           : "http://127.0.0.1:" + port + "/ctkip";
}

std::string OracleCtkipServer::tokenKey() const { return trimmed(fileText(m_state / "ktoken")); }

std::string OracleCtkipServer::headers() const { return fileText(m_state / "headers"); }

// Counts the changes from blank to non-blank lines. For the lines "A", "B", "", "C" the count goes
// up at A and at C, giving 2. Repeated blank lines add nothing, and a last block without a closing
// blank line still counts. A line holding just a carriage return is blank too, because trimmed()
// removes it.
int requestCount(const std::string& headers) {
    std::istringstream lines(headers);
    int count = 0;
    bool inRequest = false;
    for (std::string line; std::getline(lines, line);) {
        const bool blank = trimmed(line).empty();
        if (!blank && !inRequest) ++count;
        inRequest = !blank;
    }
    return count;
}

std::string OracleCtkipServer::clientFaults() const { return fileText(m_state / "errors"); }

int OracleCtkipServer::requests() const { return requestCount(headers()); }

std::vector<QJsonObject> OracleCtkipServer::issuedTokens() const {
    std::vector<QJsonObject> tokens;
    std::istringstream lines(fileText(m_state / "tokens.jsonl"));
    for (std::string line; std::getline(lines, line);) {
        if (trimmed(line).empty()) continue;
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
        // Text that does not parse gives a null document, so this refuses broken JSON as well as
        // arrays.
        if (!document.isObject()) throw std::runtime_error("not a JSON object: " + line);
        tokens.push_back(document.object());
    }
    return tokens;
}

}  // namespace zel::test
