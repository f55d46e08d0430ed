#include "VenbrookServer.h"

#include "BusObjects.h"

#include "translation/IController.h"
#include "translation/TranslationFactories.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>

#include <thread>

#include <unistd.h>

namespace ZEL::Tavolix::Broker {

VenbrookSeams productionSeams() {
    VenbrookSeams seams;
    seams.makeTokenService = [] {
        ITranslationLayerAccessor* accessor = getTranslationLayerAccessor(kInProcessModel);
        return std::make_unique<TokenServiceCore>(accessor, createController(kInProcessModel));
    };
    seams.makeToken = [] { return std::make_unique<TokenCore>(getTranslationLayerAccessor(kInProcessModel)); };
    seams.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    return seams;
}

VenbrookServer::VenbrookServer(QDBusConnection bus, VenbrookSeams seams)
    : m_bus(std::move(bus)), m_seams(std::move(seams)) {
    m_watcher = new QDBusServiceWatcher(this);
    m_watcher->setConnection(m_bus);
    m_watcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &VenbrookServer::clientLeft);
    m_busCheck.setInterval(kBusCheckInterval);
    connect(&m_busCheck, &QTimer::timeout, this, [this] {
        if (!m_bus.isConnected()) beginShutdown();
    });
    m_idleAfterStart.setSingleShot(true);
    m_idleAfterStart.setInterval(m_seams.idleAfterStart);
    // Started for a call that took no reference: nothing would ever bring the count down to
    // zero, so the count that never rose is zero too.
    connect(&m_idleAfterStart, &QTimer::timeout, this, &VenbrookServer::afterRelease);
}

VenbrookServer::~VenbrookServer() {
    revokeObjects();
    if (m_nameTaken) static_cast<void>(m_bus.unregisterService(QString::fromLatin1(kServiceName)));
}

HRESULT VenbrookServer::start() {
    if (!m_bus.isConnected()) return E_FAIL;
    m_classObjects = std::make_unique<ClassObjectsObject>(*this);
    m_serviceObject = std::make_unique<TokenServiceObject>(*this);
    if (!m_bus.registerObject(QString::fromLatin1(kClassObjectsPath), m_classObjects.get(),
                              QDBusConnection::ExportScriptableSlots)) {
        return E_FAIL;
    }
    if (!m_bus.registerObject(QString::fromLatin1(kTokenServicePath), m_serviceObject.get(),
                              QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAdaptors)) {
        return E_FAIL;
    }
    if (!m_bus.registerService(QString::fromLatin1(kServiceName))) return E_FAIL;
    m_nameTaken = true;
    m_busCheck.start();
    m_idleAfterStart.start();
    return S_OK;
}

int VenbrookServer::run() {
    if (!m_stopped) m_loop.exec();
    revokeObjects();
    m_seams.sleep(kShutdownPause);
    return 0;
}

bool VenbrookServer::admit(QDBusContext& call) {
    if (!call.calledFromDBus()) return false;
    // A session bus serves its own user only: a caller under another user id learns nothing.
    const QString caller = call.message().service();
    auto known = m_callerUids.constFind(caller);
    uint uid = 0;
    bool found = false;
    if (known != m_callerUids.constEnd()) {
        uid = known.value();
        found = true;
    } else if (QDBusConnectionInterface* daemon = m_bus.interface()) {
        const QDBusReply<uint> reply = daemon->serviceUid(caller);
        if (reply.isValid()) {
            uid = reply.value();
            found = true;
            m_callerUids.insert(caller, uid);
            watch(caller);
        }
    }
    if (found && uid == static_cast<uint>(::getuid())) return true;
    call.sendErrorReply(hresultErrorName(E_ACCESSDENIED), hresultErrorMessage(E_ACCESSDENIED));
    return false;
}

bool VenbrookServer::answer(QDBusContext& call, HRESULT result) {
    if (!failed(result)) return true;
    call.sendErrorReply(hresultErrorName(result), hresultErrorMessage(result));
    return false;
}

HRESULT VenbrookServer::createTokenService(const QString& client) {
    // A broker that ends makes nothing more: the caller activates again and meets a new one.
    if (m_ending) return CO_E_SERVER_STOPPING;
    if (!m_service) {
        try {
            m_service = m_seams.makeTokenService();
        } catch (...) {
            m_service.reset();
        }
        if (!m_service) {
            // Not remembered: the next activation tries again. A broker that holds nothing ends.
            afterRelease();
            return E_OUTOFMEMORY;
        }
    }
    ++m_serviceHolds[client];
    watch(client);
    return S_OK;
}

HRESULT VenbrookServer::createToken(const QString& client, QString& path) {
    if (m_ending) return CO_E_SERVER_STOPPING;
    std::unique_ptr<TokenCore> core;
    try {
        core = m_seams.makeToken();
    } catch (...) {
        core.reset();
    }
    if (!core) {
        afterRelease();
        return E_OUTOFMEMORY;
    }
    auto object = std::make_unique<TokenObject>(*this, std::move(core));
    const QString made = QString::fromLatin1(kTokenPathPrefix) + QString::number(++m_tokenCounter);
    if (!m_bus.registerObject(made, object.get(), QDBusConnection::ExportScriptableSlots)) {
        afterRelease();
        return E_OUTOFMEMORY;
    }
    m_tokens.emplace(made, HeldToken{client, std::move(object)});
    watch(client);
    path = made;
    return S_OK;
}

HRESULT VenbrookServer::release(const QString& client, const QString& path) {
    if (path == QLatin1String(kTokenServicePath)) {
        auto held = m_serviceHolds.find(client);
        if (held == m_serviceHolds.end()) return E_FAIL;
        if (--held.value() == 0) m_serviceHolds.erase(held);
    } else {
        auto token = m_tokens.find(path);
        if (token == m_tokens.end() || token->second.owner != client) return E_FAIL;
        m_bus.unregisterObject(path);
        // The call that releases it may be running on it: let the loop delete it.
        token->second.object.release()->deleteLater();
        m_tokens.erase(token);
    }
    afterRelease();
    return S_OK;
}

int VenbrookServer::references() const {
    int total = static_cast<int>(m_tokens.size());
    for (const int holds : m_serviceHolds) total += holds;
    return total;
}

void VenbrookServer::watch(const QString& client) {
    if (!m_watcher->watchedServices().contains(client)) m_watcher->addWatchedService(client);
}

void VenbrookServer::clientLeft(const QString& client) {
    m_watcher->removeWatchedService(client);
    m_callerUids.remove(client);
    m_serviceHolds.remove(client);
    if (m_service) m_service->forgetClient(client);
    for (auto it = m_tokens.begin(); it != m_tokens.end();) {
        if (it->second.owner == client) {
            m_bus.unregisterObject(it->first);
            it = m_tokens.erase(it);
        } else {
            ++it;
        }
    }
    afterRelease();
}

void VenbrookServer::afterRelease() {
    if (references() == 0) beginShutdown();
}

void VenbrookServer::beginShutdown() {
    if (m_ending) return;
    m_ending = true;
    // The name goes first, so the next activation starts a new broker instead of reaching
    // this one while it ends.
    if (m_nameTaken) static_cast<void>(m_bus.unregisterService(QString::fromLatin1(kServiceName)));
    m_nameTaken = false;
    emit shutdownStarted();
    if (!m_bus.isConnected()) {
        stopServing();
        return;
    }
    // Calls that the bus routed to this broker before the name went are already on their way
    // here, ahead of any answer the bus sends after the release. One more round trip to the
    // bus therefore marks the last of them: each is answered (a creation as stopping) before
    // the loop ends, so no caller is left without an answer by a broker that goes away.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ping), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        stopServing();
    });
}

void VenbrookServer::stopServing() {
    m_stopped = true;
    m_busCheck.stop();
    m_idleAfterStart.stop();
    m_loop.quit();
}

void VenbrookServer::revokeObjects() {
    for (const auto& [path, token] : m_tokens) m_bus.unregisterObject(path);
    m_tokens.clear();
    if (m_serviceObject) m_bus.unregisterObject(QString::fromLatin1(kTokenServicePath));
    if (m_classObjects) m_bus.unregisterObject(QString::fromLatin1(kClassObjectsPath));
    m_service.reset();
}

}  // namespace ZEL::Tavolix::Broker
