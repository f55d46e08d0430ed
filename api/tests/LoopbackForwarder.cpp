/*
 * Joins each accepted client to a loopback port and copies bytes both ways. One thread accepts,
 * and each connection gets a thread of its own that owns both sockets and closes them. The threads
 * poll with a short timeout, so they see the stop flag that the destructor sets before it joins
 * them.
 */
#include "LoopbackForwarder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

namespace zel::test {
namespace {

constexpr int kPollMs = 50;  // how often the threads look whether the forwarder is going
constexpr int kBacklog = 8;
constexpr std::size_t kChunk = 16 * 1024;

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// Copies what `from` has to `to`; false once `from` has closed or either side failed.
bool copyOnce(int from, int to) {
    std::array<char, kChunk> buffer;
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got <= 0) return false;
    // A write may take fewer bytes than it was given, so the loop goes on from where the last one
    // ended.
    for (ssize_t sent = 0; sent < got;) {
        const ssize_t n = ::write(to, buffer.data() + sent, static_cast<std::size_t>(got - sent));
        if (n <= 0) return false;
        sent += n;
    }
    return true;
}

}  // namespace

LoopbackForwarder::LoopbackForwarder(std::function<int()> choosePort) : m_choosePort(std::move(choosePort)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system pick a free port; getsockname then puts the chosen one into the same
    // address.
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(m_listener, kBacklog) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (m_listener >= 0) ::close(m_listener);
        throw std::runtime_error("the forwarder cannot listen on the loopback interface");
    }
    m_port = ntohs(address.sin_port);
    // Started last, when the listener is ready, because the thread uses it at once.
    m_acceptor = std::thread([this] { acceptConnections(); });
}

LoopbackForwarder::~LoopbackForwarder() {
    m_stopping = true;
    // The acceptor ends first, so that no connection is added after the list is taken below.
    m_acceptor.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connections.swap(m_connections);
    }
    for (std::thread& connection : connections) connection.join();
    ::close(m_listener);
}

void LoopbackForwarder::acceptConnections() {
    while (!m_stopping) {
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMs) <= 0) continue;
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0) continue;
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port is asked for once per connection, so a change affects later connections and
        // leaves running ones with their server.
        const sockaddr_in target = loopback(m_choosePort());
        if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
            if (server >= 0) ::close(server);
            ::close(client);
            continue;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.emplace_back([this, client, server] { copyBetween(client, server); });
    }
}

void LoopbackForwarder::copyBetween(int client, int server) {
    std::array<pollfd, 2> ends{pollfd{client, POLLIN, 0}, pollfd{server, POLLIN, 0}};
    bool open = true;
    while (open && !m_stopping) {
        if (::poll(ends.data(), ends.size(), kPollMs) <= 0) continue;
        // Any event counts, including a hang-up or an error: the read then returns 0 or less,
        // which ends the loop.
        if (ends[0].revents != 0) open = copyOnce(client, server);
        if (open && ends[1].revents != 0) open = copyOnce(server, client);
    }
    ::close(client);
    ::close(server);
}

}  // namespace zel::test
