#pragma once

// The broker as a server on the session bus: it exports the class objects, the one token
// service object and the token objects, takes the broker's name, and keeps one server
// reference per client hold and per token object, each under the caller's unique name. A
// client that leaves the bus (killed included) drops all of its references. When the count
// reaches zero the broker ends, with no idle wait: it drops its name at once, so the next
// activation starts a fresh broker; it still answers every call the bus routed to it before
// the name went, refusing new objects as stopping (the client then activates again); only
// then does the loop end, the objects are revoked and the process pauses before it ends.
// A broker that the bus started for a call that takes no reference (a peer's ping, an
// introspection) counts as holding none: when no reference has come within the idle time
// after its start, it ends the same way.

#include "TokenCore.h"
#include "TokenServiceCore.h"

#include <QDBusConnection>
#include <QEventLoop>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class QDBusContext;
class QDBusServiceWatcher;

namespace ZEL::Tavolix::Broker {

class ClassObjectsObject;
class TokenServiceObject;
class TokenObject;

// How often the server looks whether its bus is still there: a bus that went away takes
// every client with it.
inline constexpr std::chrono::milliseconds kBusCheckInterval{1000};
// The pause between the end of the loop and the end of the run.
inline constexpr std::chrono::milliseconds kShutdownPause{1000};
// How long a broker that holds no reference waits after its start before it ends.
inline constexpr std::chrono::milliseconds kIdleAfterStart{5000};

// What the server makes its objects from, and how it pauses; the program gives the real ones.
struct VenbrookSeams {
    // The token service's work, made on the first activation; a throw is a failed creation.
    std::function<std::unique_ptr<TokenServiceCore>()> makeTokenService;
    // A token object's work; a throw is a failed creation.
    std::function<std::unique_ptr<TokenCore>()> makeToken;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::chrono::milliseconds idleAfterStart = kIdleAfterStart;
};

// The seams of the program: the process-wide in-process accessor and a controller, and a real
// sleep.
VenbrookSeams productionSeams();

class VenbrookServer : public QObject {
    Q_OBJECT
public:
    VenbrookServer(QDBusConnection bus, VenbrookSeams seams);
    ~VenbrookServer() override;
    VenbrookServer(const VenbrookServer&) = delete;
    VenbrookServer& operator=(const VenbrookServer&) = delete;

    // Exports the class objects and the token service object and takes the broker's name:
    // S_OK, else the failure to report.
    [[nodiscard]] HRESULT start();
    // Serves until the last reference goes and the calls addressed to the broker before it
    // dropped its name are answered, then revokes the objects and pauses; 0 after a normal run.
    int run();

    // The calls of the exported objects. Each answers an error itself and returns false when
    // the caller is not this user or the call failed.
    [[nodiscard]] bool admit(QDBusContext& call);
    [[nodiscard]] bool answer(QDBusContext& call, HRESULT result);
    [[nodiscard]] HRESULT createTokenService(const QString& client);
    [[nodiscard]] HRESULT createToken(const QString& client, QString& path);
    [[nodiscard]] HRESULT release(const QString& client, const QString& path);
    // The token service's work, or none before a creation succeeded.
    [[nodiscard]] TokenServiceCore* tokenService() const { return m_service.get(); }

    [[nodiscard]] int references() const;

    // Whether the broker has begun to end (its name dropped, no new objects made).
    [[nodiscard]] bool ending() const { return m_ending; }

signals:
    // The name is dropped; calls that reached the broker before are still answered.
    void shutdownStarted();

private slots:
    void clientLeft(const QString& client);

private:
    struct HeldToken {
        QString owner;
        std::unique_ptr<TokenObject> object;
    };

    void watch(const QString& client);
    void afterRelease();
    void beginShutdown();
    void stopServing();
    void revokeObjects();

    QDBusConnection m_bus;
    VenbrookSeams m_seams;
    std::unique_ptr<ClassObjectsObject> m_classObjects;
    std::unique_ptr<TokenServiceObject> m_serviceObject;
    std::unique_ptr<TokenServiceCore> m_service;
    QHash<QString, int> m_serviceHolds;
    std::map<QString, HeldToken> m_tokens;  // by path
    QHash<QString, uint> m_callerUids;
    QDBusServiceWatcher* m_watcher = nullptr;
    QTimer m_busCheck;
    QTimer m_idleAfterStart;
    QEventLoop m_loop;
    quint64 m_tokenCounter = 0;
    bool m_ending = false;
    bool m_stopped = false;  // the calls routed here before the name went are answered
    bool m_nameTaken = false;
};

}  // namespace ZEL::Tavolix::Broker
