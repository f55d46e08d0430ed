#pragma once

// One running instance per user: the first start serves a local socket in the user's runtime
// folder; a later start hands its message to it and ends. Messages are bounded and
// acknowledged, a peer of another user is refused (the socket's peer credentials), a lock file
// makes "connect, else serve" one step between starting processes, and a socket left by an
// instance that died is removed.

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <sys/types.h>

#include <functional>

namespace ZEL::Tavolix {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The longest message in bytes (UTF-8); a longer one is neither sent nor taken.
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;

    explicit SingleInstance(const QString& id, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when a running instance took the message within the time-out (through the
    // desktop clock's waits). Otherwise this process serves from now on and answers false.
    bool sendMessageOrServe(const QString& message, int timeoutMs);
    bool isServing() const { return m_server != nullptr && m_server->isListening(); }
    // Ends serving (the application is closing): a later start finds no one and runs itself
    // instead of waiting for an answer that would never come.
    void stopServing();
    QString socketPath() const { return m_socketPath; }

    // Tests stand in for the peer's user id (normally read from the connected socket).
    static void setPeerUidSource(std::function<uid_t(int socket)> source);

signals:
    void messageReceived(const QString& message);

private:
    bool trySend(const QString& message, int timeoutMs);
    bool serve();
    void takeConnection();

    QString m_socketPath;
    QString m_lockPath;
    QLocalServer* m_server = nullptr;
};

}  // namespace ZEL::Tavolix
