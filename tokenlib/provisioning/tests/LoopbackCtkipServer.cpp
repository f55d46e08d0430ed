/*
 * Runs a Python CT-KIP server as a child process for one test. The constructor blocks until the
 * child prints its port, so url() is usable as soon as the object exists. After that the two sides
 * share only the folder m_state: tokenKey() and headers() read its files afresh on each call, so
 * their results follow the exchange.
 */
#include "LoopbackCtkipServer.h"

#include "harness/Process.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zel::test {

namespace {

constexpr int kServerStartMs = 30'000;

// A file that is missing or cannot be opened gives an empty string, not an error.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

LoopbackCtkipServer::LoopbackCtkipServer(const std::vector<std::string>& options) {
    const char* source = std::getenv("ZEL_SOURCE_DIR");
    if (source == nullptr) throw std::runtime_error("ZEL_SOURCE_DIR is not set");
    QStringList arguments{QString::fromStdString(std::string(source) +
                                                 "/tokenlib/provisioning/tests/ctkip_loopback_server.py"),
                          QString::fromStdString(m_state.path().string())};
    for (const std::string& option : options) arguments << QString::fromStdString(option);
    m_server.start(QString::fromLatin1(kSystemPython), arguments);
    if (!m_server.waitForStarted(kServerStartMs)) throw std::runtime_error("the CT-KIP server did not start");
    // Ready data may be only part of a line, hence the loop. Each wait has the full limit to
    // itself, and ends early if the child exits.
    while (!m_server.canReadLine()) {
        if (!m_server.waitForReadyRead(kServerStartMs))
            throw std::runtime_error("the CT-KIP server did not say its port: " +
                                     m_server.readAllStandardError().toStdString());
    }
    const QByteArray line = m_server.readLine().trimmed();
    if (!line.startsWith("PORT ")) throw std::runtime_error("unexpected first line: " + line.toStdString());
    m_port = line.mid(5).toInt();
}

LoopbackCtkipServer::~LoopbackCtkipServer() {
    // The wait makes sure the child has ended before m_state, the folder it was given, is
    // destroyed.
    m_server.kill();
    m_server.waitForFinished();
}

std::string LoopbackCtkipServer::url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/ctkip"; }

std::string LoopbackCtkipServer::tokenKey() const {
    std::string key = fileText(m_state / "ktoken");
    while (!key.empty() && (key.back() == '\n' || key.back() == ' ')) key.pop_back();
    return key;
}

std::string LoopbackCtkipServer::headers() const { return fileText(m_state / "headers"); }

}  // namespace zel::test
