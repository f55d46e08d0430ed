// The provisioning transport's trust over a real HTTPS exchange with the loopback server of
// the transport's tests: the machine setting "ProvisioningCAFile" names the authority that
// signed the server; without it (no prompt) the unknown authority is refused, as it is when the
// setting names another authority or a user's setting names the right one.

#include "provisioning/Ctkip4PassProvisioningService.h"
#include "provisioning/CtkipHttpProcessor.h"
#include "provisioning/CtkipTransportCodes.h"

#include "LoopbackHttpsServer.h"
#include "harness/EnvironmentGuard.h"
#include "harness/TempDir.h"
#include "platform/SettingsLocator.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <string>

namespace {

using namespace ZEL::Tavolix;
using namespace ZEL::Tavolix::CTKIP;

void setLibrarySetting(ZEL::Platform::SettingsScope scope, const std::string& caFile) {
    QSettings store(ZEL::Platform::settingsLocator()->storePath(scope, "Zel", "Software Token\\Library"),
                    QSettings::IniFormat);
    store.setValue("ProvisioningCAFile", QString::fromStdString(caFile));
    store.sync();
}

// One request through a real HTTP processor to the server's echo path: its send code.
int sendThroughTheProcessor(const std::string& url) {
    const ProvisioningRequest request(url, "code", "5.0.3.712", "Zel", "", "Zel Tavolix", "", nullptr, 1);
    Ctkip4PassProvisioningService service(kCtkipFourPass, request);
    CtkipHttpProcessor http(&service);
    const int rc = http.send("<Envelope/>");
    std::string reply;
    if (rc == 0) {
        EXPECT_EQ(http.receive(reply), 0);
    }
    return rc;
}

TEST(ProvisioningTransport, TrustsTheAuthorityTheMachineSettingNames) {
    zel::test::TempDir settings;
    zel::test::EnvironmentGuard env;
    env.set(ZEL::Platform::kSettingsRootVariable, settings.path().string());
    zel::test::LoopbackHttpsServer server;
    const std::string url = server.url("/echo");

    EXPECT_EQ(sendThroughTheProcessor(url), kTransportHttpFailed);  // the system's authorities only

    setLibrarySetting(ZEL::Platform::SettingsScope::User, server.trustedAuthorityFile());
    EXPECT_EQ(sendThroughTheProcessor(url), kTransportHttpFailed);  // a user's setting is not read

    setLibrarySetting(ZEL::Platform::SettingsScope::Machine, server.unknownAuthorityFile());
    EXPECT_EQ(sendThroughTheProcessor(url), kTransportHttpFailed);

    setLibrarySetting(ZEL::Platform::SettingsScope::Machine, server.trustedAuthorityFile());
    EXPECT_EQ(sendThroughTheProcessor(url), 0);
}

}  // namespace
