// Screenshots of the control's windows, reached as a host reaches them: the about box
// (AboutBox), the property page, and the error box a failed start of the dialog library makes
// the host show. Taken from the X server the program runs under (Xvfb), kept in the build
// folder.

#include "ControlTestSupport.h"

#include "HostedControl.h"

#include "harness/ModalDriver.h"
#include "platform/SettingsLocator.h"
#include "WindowShot.h"

namespace zel::test {
namespace {

using namespace ZEL::Tavolix::PimbletHost;

class ControlShots : public ::testing::Test {
protected:
    void SetUp() override {
        env.set(ZEL::Platform::kSettingsRootVariable, (dir / "settings").string());
        allowSite(QStringLiteral("*"));
    }
    std::shared_ptr<HostedControl> controlOver(const std::string& folder) {
        setInstallDirs(QString::fromStdString(folder), QStringLiteral("/opt/desktop"));
        QString why;
        auto control = HostedControl::load(QStringLiteral(PIMBLET_LIBRARY), &why);
        EXPECT_TRUE(control) << why.toStdString();
        return control;
    }
    // Shoots the next modal window of this class.
    static std::shared_ptr<bool> shootNext(const char* className, const QString& name) {
        auto shot = std::make_shared<bool>(false);
        whenModalNamed(className, [shot, name](QWidget* shown) {
            shoot(*shown, name);
            *shot = true;
        });
        return shot;
    }
    TempDir dir;
    EnvironmentGuard env;
};

TEST_F(ControlShots, AboutBoxAndPropertyPage) {
    const auto control = controlOver(kRecordingComplete);
    ASSERT_TRUE(control);
    HostInstance instance(control, "https://bank.example/", 0);
    const auto about = shootNext("ZEL::Tavolix::Pimblet::AboutBox", QStringLiteral("AboutBox"));
    EXPECT_EQ(instance.call(PIMBLET_DISPID_ABOUTBOX, {}).status, PIMBLET_S_OK);
    EXPECT_TRUE(*about);
    const auto page = shootNext("ZEL::Tavolix::Pimblet::PropertyPage", QStringLiteral("PropertyPage"));
    instance.showPropertyPage();
    EXPECT_TRUE(*page);
}

TEST_F(ControlShots, ErrorBoxOfAFailedStart) {
    const auto control = controlOver(kRecordingNoInit);
    ASSERT_TRUE(control);
    HostInstance instance(control, "https://bank.example/", 0);
    const auto box = shootNext("ZEL::Tavolix::TokenMessageBox", QStringLiteral("InitializationErrorBox"));
    const CallResult result = instance.call(PIMBLET_DISPID_TVAUTH, {{false, 0, {}}, {true, 0, "jdoe"}, {false, 0, {}}});
    EXPECT_EQ(result.number, -1);
    EXPECT_TRUE(*box);
}

}  // namespace
}  // namespace zel::test

int main(int argc, char** argv) { return zel::test::runScreenshotTests(argc, argv); }
