/*
 * Lets one process per id and user serve a local socket, while later starts pass it their message
 * and learn whether it was taken. sendMessageOrServe takes the file lock, tries trySend and falls
 * back to serve; both ends then meet in takeConnection, which reads one message per connection and
 * emits messageReceived. On the wire a message is a 4-byte big-endian length followed by UTF-8
 * text, answered by one acknowledge byte. The waits on either side block the calling thread,
 * bounded by one deadline for the whole exchange.
 */
#include "instance/SingleInstance.h"

#include "DesktopClock.h"
#include "instance/RuntimeFolder.h"
#include "platform/Descriptor.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocalSocket>
#include <QMutex>
#include <QtEndian>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace ZEL::Tavolix {
namespace {

constexpr char kAcknowledge = 0x06;
constexpr int kLengthBytes = 4;
// A peer gets this long to deliver its message once it connected.
constexpr std::chrono::milliseconds kPeerWait{5000};

struct PeerUidSlot {
    QMutex mutex;
    std::function<uid_t(int)> source;
};

// The slot is created on first use, and its mutex guards the source against a change during a
// call.
PeerUidSlot& peerUidSlot() {
    static PeerUidSlot slot;
    return slot;
}

// The user id of the process at the other end of a connected local socket; -1 when unknown.
uid_t peerUid(int socket) {
    {
        QMutexLocker lock(&peerUidSlot().mutex);
        if (peerUidSlot().source) return peerUidSlot().source(socket);
    }
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return static_cast<uid_t>(-1);
    return credentials.uid;
}

// "Connect, else serve" as one step between processes: an exclusive lock on a file beside the
// socket, released when the guard goes.
class FileLock {
public:
    explicit FileLock(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        m_fd.reset(::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        // Blocks until the other starting process lets go. A failed lock also closes the file, so
        // held() alone tells both failures.
        if (m_fd.get() >= 0 && ::flock(m_fd.get(), LOCK_EX) != 0) m_fd.reset();
    }
    bool held() const { return m_fd.get() >= 0; }

private:
    Platform::Descriptor m_fd;  // closing releases the lock
};

// Sixteen hex digits of the hash keep the name short and free of path characters whatever the id
// holds, since a local socket path has a small length limit.
QString instanceName(const QString& id) {
    const QByteArray digest = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("tavolix-%1-%2").arg(QString::fromLatin1(digest)).arg(::getuid());
}

// Never negative, because Qt's waitFor functions take -1 as waiting without end. A deadline passed
// by 20 ms gives 0.
int remaining(const std::chrono::steady_clock::time_point& end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

}  // namespace

void SingleInstance::setPeerUidSource(std::function<uid_t(int)> source) {
    QMutexLocker lock(&peerUidSlot().mutex);
    peerUidSlot().source = std::move(source);
}

SingleInstance::SingleInstance(const QString& id, QObject* parent) : QObject(parent) {
    const QString folder = desktopRuntimeFolder();
    if (folder.isEmpty()) return;
    const QString name = instanceName(id);
    m_socketPath = folder + QLatin1Char('/') + name;
    m_lockPath = m_socketPath + QStringLiteral(".lock");
}

SingleInstance::~SingleInstance() { stopServing(); }

void SingleInstance::stopServing() {
    if (m_server != nullptr) m_server->close();  // removes the socket file
}

// The lock is held until serve() has returned, so a second starter finds either a listening socket
// or its own turn to serve. False means that this process should run, even if listening failed.
bool SingleInstance::sendMessageOrServe(const QString& message, int timeoutMs) {
    if (m_socketPath.isEmpty()) return false;  // no safe folder: run alone, unreachable
    FileLock lock(m_lockPath);
    if (!lock.held()) return false;
    if (trySend(message, timeoutMs)) return true;
    static_cast<void>(serve());
    return false;
}

bool SingleInstance::trySend(const QString& message, int timeoutMs) {
    const QByteArray payload = message.toUtf8();
    if (payload.size() > kMaxMessageBytes) return false;
    const auto end = std::chrono::steady_clock::now() + desktopClock()->wait(std::chrono::milliseconds(timeoutMs));
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(remaining(end))) return false;
    // The text "hi" travels as 00 00 00 02 68 69.
    QByteArray frame(kLengthBytes, '\0');
    qToBigEndian(static_cast<quint32>(payload.size()), frame.data());
    frame += payload;
    socket.write(frame);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remaining(end))) return false;
    }
    // Written bytes prove only that the system took them; the acknowledge byte shows that the
    // other instance read the whole message.
    if (!socket.waitForReadyRead(remaining(end))) return false;
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == kAcknowledge;
}

bool SingleInstance::serve() {
    // Nobody answered, under the lock: a socket file still there is left by an instance that
    // ended without removing it, or by one that no longer answers.
    QLocalServer::removeServer(m_socketPath);
    auto* server = new QLocalServer(this);
    // Limits access to the socket file to this user, in addition to the uid check made on each
    // connection.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_socketPath)) {
        delete server;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (m_server->hasPendingConnections()) takeConnection();
    });
    return true;
}

void SingleInstance::takeConnection() {
    QLocalSocket* peer = m_server->nextPendingConnection();
    if (peer == nullptr) return;
    // Taken from the server's children, so that owned is the sole owner and every early return
    // closes the connection.
    peer->setParent(nullptr);
    std::unique_ptr<QLocalSocket> owned(peer);
    if (peerUid(static_cast<int>(peer->socketDescriptor())) != ::getuid()) return;  // another user: refused
    const auto end = std::chrono::steady_clock::now() + desktopClock()->wait(kPeerWait);
    // Data may arrive in pieces, so both loops wait until enough bytes are buffered before
    // reading.
    while (peer->bytesAvailable() < kLengthBytes) {
        if (!peer->waitForReadyRead(remaining(end))) return;
    }
    char header[kLengthBytes];
    if (peer->read(header, kLengthBytes) != kLengthBytes) return;
    const quint32 length = qFromBigEndian<quint32>(header);
    // Checked before waiting for the body, so a peer cannot make this side buffer toward an
    // oversized length. A length of 0 is valid and gives an empty message.
    if (length > kMaxMessageBytes) return;
    while (peer->bytesAvailable() < static_cast<qint64>(length)) {
        if (!peer->waitForReadyRead(remaining(end))) return;
    }
    const QString message = QString::fromUtf8(peer->read(length));
    // Answered before the signal, so the sender does not wait while the slots handle the message.
    peer->write(&kAcknowledge, 1);
    static_cast<void>(peer->waitForBytesWritten(remaining(end)));
    peer->disconnectFromServer();
    emit messageReceived(message);
}

}  // namespace ZEL::Tavolix
