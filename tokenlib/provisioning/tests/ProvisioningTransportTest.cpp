// The provisioning transport's trust over a real HTTPS exchange with the loopback server of
// the transport's tests: the machine setting "ProvisioningCAFile" names the authority that
// signed the server; without it (no prompt) the unknown authority is refused and logged, as it
// is when the setting names another authority or a user's setting names the right one, or when
// the settings file or the bundle could be changed by another user.

#include "provisioning/Ctkip4PassProvisioningService.h"
#include "provisioning/CtkipHttpProcessor.h"
#include "provisioning/CtkipTransportCodes.h"

#include "LoopbackHttpsServer.h"
#include "harness/EnvironmentGuard.h"
#include "harness/TempDir.h"
#include "platform/SettingsLocator.h"

#include <gtest/gtest.h>

#include <log4cxx/fileappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>

#include <QSettings>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

using namespace ZEL::Tavolix;
using namespace ZEL::Tavolix::CTKIP;

QString libraryStore(ZEL::Platform::SettingsScope scope) {
    return ZEL::Platform::settingsLocator()->storePath(scope, "Zel", "Software Token\\Library");
}

void setLibrarySetting(ZEL::Platform::SettingsScope scope, const std::string& caFile) {
    QSettings store(libraryStore(scope), QSettings::IniFormat);
    store.setValue("ProvisioningCAFile", QString::fromStdString(caFile));
    store.sync();
}

// One request through a real HTTP processor to the server's echo path: its send code.
int sendThroughTheProcessor(const std::string& url) {
    const ProvisioningRequest request(url, "code", "5.0.3.712", "Zel", "", "Zel Tavolix", "", nullptr, 1);
    Ctkip4PassProvisioningService service(kCtkipFourPass, request);
    CtkipHttpProcessor http(&service);
    const int rc = http.send(ZEL::SecretString("<Envelope/>"));
    ZEL::SecretString reply;
    if (rc == 0) {
        EXPECT_EQ(http.receive(reply), 0);
    }
    return rc;
}

// The library's log records from here on, in a file of the test's own.
class LogCapture {
public:
    LogCapture() {
        m_appender = std::make_shared<log4cxx::FileAppender>(
            std::make_shared<log4cxx::PatternLayout>(LOG4CXX_STR("%p %c - %m%n")), (m_dir / "log").string(), false);
        log4cxx::Logger::getRootLogger()->addAppender(m_appender);
        log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getDebug());
    }
    ~LogCapture() { log4cxx::Logger::getRootLogger()->removeAppender(m_appender); }
    std::string text() const { return zel::test::readFile(m_dir / "log"); }

private:
    zel::test::TempDir m_dir;
    log4cxx::AppenderPtr m_appender;
};

class ProvisioningTransport : public testing::Test {
protected:
    void SetUp() override { env.set(ZEL::Platform::kSettingsRootVariable, settings.path().string()); }

    zel::test::TempDir settings;
    zel::test::EnvironmentGuard env;
    zel::test::LoopbackHttpsServer server;
    LogCapture log;
};

TEST_F(ProvisioningTransport, TrustsTheAuthorityTheMachineSettingNames) {
    const std::string url = server.url("/echo");

    EXPECT_EQ(sendThroughTheProcessor(url), kTransportHttpFailed);  // the system's authorities only
    // The refusal of the unknown authority is logged, naming the server.
    EXPECT_NE(log.text().find("The certificate of localhost comes from an unknown authority: refused"),
              std::string::npos)
        << log.text();

    setLibrarySetting(ZEL::Platform::SettingsScope::User, server.trustedAuthorityFile());
    EXPECT_EQ(sendThroughTheProcessor(url), kTransportHttpFailed);  // a user's setting is not read

    setLibrarySetting(ZEL::Platform::SettingsScope::Machine, server.unknownAuthorityFile());
    EXPECT_EQ(sendThroughTheProcessor(url), kTransportHttpFailed);

    setLibrarySetting(ZEL::Platform::SettingsScope::Machine, server.trustedAuthorityFile());
    EXPECT_EQ(sendThroughTheProcessor(url), 0);
}

// A settings file or a bundle that others may write could make the exchange trust a server of
// their choosing: neither is used, and the log says which file and why.
TEST_F(ProvisioningTransport, AFileOthersMayWriteChoosesNoAuthority) {
    const std::string url = server.url("/echo");
    setLibrarySetting(ZEL::Platform::SettingsScope::Machine, server.trustedAuthorityFile());
    ASSERT_EQ(sendThroughTheProcessor(url), 0);

    const std::string bundle = server.trustedAuthorityFile();
    const std::string store = libraryStore(ZEL::Platform::SettingsScope::Machine).toStdString();
    const struct {
        const char* name;
        std::string file;
    } cases[] = {{"the bundle", bundle}, {"the settings file", store}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(c.file.c_str(), 0666), 0);
        const std::size_t mark = log.text().size();
        EXPECT_EQ(sendThroughTheProcessor(url), kTransportHttpFailed);
        const std::string logged = log.text().substr(mark);
        EXPECT_NE(logged.find("ProvisioningCAFile ignored: "), std::string::npos) << logged;
        EXPECT_NE(logged.find(c.file + " may not be used: others may write it"), std::string::npos) << logged;
        ASSERT_EQ(::chmod(c.file.c_str(), 0644), 0);
        EXPECT_EQ(sendThroughTheProcessor(url), 0);
    }
}

}  // namespace
