#pragma once

// A broker of a test's own on a private bus, on a thread of its own (the web exports block the
// thread that calls them while they wait for it), over a stand-in of the in-process model. Make
// it once a QCoreApplication exists; it ends with this object.

#include "BusObjects.h"
#include "VenbrookServer.h"

#include "translation/IController.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationFactories.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <future>
#include <memory>
#include <string>

namespace zel::test {

class StandInBroker {
public:
    StandInBroker(const std::string& address, ZEL::Tavolix::ITranslationLayerAccessor& accessor) {
        using namespace ZEL::Tavolix;
        std::promise<bool> started;
        auto ready = started.get_future();
        m_thread.reset(QThread::create([this, address, &accessor, &started] {
            const QString name = QStringLiteral("zel-test-stand-in-broker");
            {
                QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), name);
                Broker::VenbrookSeams seams;
                seams.makeTokenService = [&accessor] {
                    return std::make_unique<Broker::TokenServiceCore>(&accessor, createController(kBrokerModel));
                };
                seams.makeToken = [&accessor] { return std::make_unique<Broker::TokenCore>(&accessor); };
                seams.sleep = [](std::chrono::milliseconds) {};
                Broker::VenbrookServer server(bus, seams);
                QEventLoop loop;
                m_loop = &loop;  // before the start is told, so the destructor always finds it
                started.set_value(server.start() == Broker::S_OK);
                loop.exec();
                m_loop = nullptr;
            }
            QDBusConnection::disconnectFromBus(name);
        }));
        m_thread->start();
        m_started = ready.get();
    }
    ~StandInBroker() {
        if (QEventLoop* loop = m_loop.load()) QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
        m_thread->wait();
    }
    StandInBroker(const StandInBroker&) = delete;
    StandInBroker& operator=(const StandInBroker&) = delete;

    [[nodiscard]] bool started() const { return m_started; }

private:
    std::unique_ptr<QThread> m_thread;
    std::atomic<QEventLoop*> m_loop{nullptr};
    bool m_started = false;
};

// A client of the test's own that holds the broker through its class object, so that the
// broker does not end with the last client under test. Disconnects when it goes.
class BrokerKeeper {
public:
    explicit BrokerKeeper(const std::string& busAddress)
        : m_bus(QDBusConnection::connectToBus(QString::fromStdString(busAddress), kConnection)) {
        using namespace ZEL::Tavolix;
        m_reply =
            m_bus.call(QDBusMessage::createMethodCall(Broker::kServiceName, Broker::kClassObjectsPath,
                                                      Broker::kClassObjectsInterface, Broker::kCreateZelTokenService));
    }
    ~BrokerKeeper() {
        m_bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(kConnection);
    }
    BrokerKeeper(const BrokerKeeper&) = delete;
    BrokerKeeper& operator=(const BrokerKeeper&) = delete;

    bool holds() const { return m_reply.type() == QDBusMessage::ReplyMessage; }
    std::string error() const { return m_reply.errorMessage().toStdString(); }

private:
    static constexpr const char* kConnection = "zel-test-broker-keeper";
    QDBusConnection m_bus;
    QDBusMessage m_reply;
};

}  // namespace zel::test
