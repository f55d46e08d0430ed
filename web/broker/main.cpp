// venbrook: the web token broker. With a registration switch it writes or removes its
// service file and ends; otherwise it serves the broker's objects on the session bus until the
// last reference goes. Exit status 0, or 1 with the failure's HRESULT on standard error (a
// status holds 8 bits, an HRESULT 32).

#include "CommandLine.h"
#include "Registration.h"
#include "VenbrookServer.h"

#include "translation/TranslationFactories.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>

namespace {

using namespace ZEL::Tavolix;
using namespace ZEL::Tavolix::Broker;

constexpr const char* kConnectionName = "venbrook";

// The bus that started this process, else the session bus.
QDBusConnection brokerBus() {
    QString address = qEnvironmentVariable("DBUS_STARTER_ADDRESS");
    if (address.isEmpty()) address = sessionBusAddress();
    if (address.isEmpty()) return QDBusConnection(QString::fromLatin1(kConnectionName));
    return QDBusConnection::connectToBus(address, QString::fromLatin1(kConnectionName));
}

HRESULT serve() {
    HRESULT result = S_OK;
    int ran = 0;
    {
        VenbrookServer server(brokerBus(), productionSeams());
        result = server.start();
        if (!failed(result)) ran = server.run();
    }
    releaseTranslationLayerAccessor(kInProcessModel);
    releaseTranslationLayerMutator(kInProcessModel);
    QDBusConnection::disconnectFromBus(QString::fromLatin1(kConnectionName));
    return failed(result) ? result : static_cast<HRESULT>(ran);
}

int venbrookMain(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    const QString program = QCoreApplication::applicationFilePath();
    HRESULT result = S_OK;
    switch (parseBrokerCommandLine(arguments)) {
        case BrokerCommand::Serve: result = serve(); break;
        case BrokerCommand::RegServer: result = registerBroker(RegistrationScope::Machine, program); break;
        case BrokerCommand::UnregServer: result = unregisterBroker(RegistrationScope::Machine); break;
        case BrokerCommand::RegServerPerUser: result = registerBroker(RegistrationScope::PerUser, program); break;
        case BrokerCommand::UnregServerPerUser: result = unregisterBroker(RegistrationScope::PerUser); break;
    }
    if (failed(result)) {
        std::fprintf(stderr, "venbrook: %s\n", hresultErrorMessage(result).toLatin1().constData());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return venbrookMain(argc, argv); }
