// Self-registration: the class records DllRegisterServer writes (read back here with plain
// settings, by the names a host looks for), their removal, and the failure code.

#include "ControlTestSupport.h"

#include "Registration.h"

#include "platform/SettingsLocator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>


namespace zel::test {
namespace {

namespace P = ZEL::Platform;

// The class ids are written out here rather than taken from a header, so a changed id in the
// registration code makes the lookups below fail.
constexpr const char* kControlClass = "{99548BB4-F895-11D0-93CA-00A024D1214D}";
constexpr const char* kPageClass = "{7D70DDCE-7643-11D1-9416-0060081E9DFE}";

// Each test has its own directory. dir is declared before env, so env is destroyed first, while
// the directory still exists.
class Registration : public ::testing::Test {
protected:
    // The settings root must point into the temporary directory before a test calls
    // DllRegisterServer, so the records land in the file that registryFile() names.
    void SetUp() override { env.set(P::kSettingsRootVariable, (dir / "settings").string()); }
    QString registryFile() const {
        return QString::fromStdString((dir / "settings" / "machine" / "Zel" / "Controls.ini").string());
    }
    TempDir dir;
    EnvironmentGuard env;
};

TEST_F(Registration, RegisterWritesBothClassesAndUnregisterRemovesThem) {
    ASSERT_EQ(DllRegisterServer(), 0);
    // The link resolves to the running test executable, the path expected as InprocServer for both
    // classes.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    {
        // The inner scope ends this reader before unregistering, so the final check opens a new
        // QSettings object.
        QSettings ini(registryFile(), QSettings::IniFormat);
        const QString control = QStringLiteral("CLSID/") + QLatin1String(kControlClass) + QLatin1Char('/');
        EXPECT_EQ(ini.value(control + "InprocServer").toString(), self);
        EXPECT_EQ(ini.value(control + "ProgID").toString(), "PIMBLET.PimbletCtrl.1");
        EXPECT_EQ(ini.value(control + "TypeName").toString(), "Tavolix Authentication ActiveX Control");
        EXPECT_EQ(ini.value(control + "ThreadingModel").toString(), "Apartment");
        EXPECT_EQ(ini.value(control + "MiscStatus").toInt(), 0x20591);
        EXPECT_TRUE(ini.value(control + "Insertable").toBool());
        const QString page = QStringLiteral("CLSID/") + QLatin1String(kPageClass) + QLatin1Char('/');
        EXPECT_EQ(ini.value(page + "ProgID").toString(), "PIMBLET.PimbletPropPage.1");
        EXPECT_EQ(ini.value(page + "TypeName").toString(), "Tavolix Authentication ActiveX Control Property Page");
        EXPECT_EQ(ini.value(page + "InprocServer").toString(), self);
        // The reverse records must lead from each ProgID back to its class id.
        EXPECT_EQ(ini.value("ProgID/PIMBLET.PimbletCtrl.1/CLSID").toString(), kControlClass);
        EXPECT_EQ(ini.value("ProgID/PIMBLET.PimbletPropPage.1/CLSID").toString(), kPageClass);
    }

    ASSERT_EQ(DllUnregisterServer(), 0);
    QSettings ini(registryFile(), QSettings::IniFormat);
    // No key at all may remain, under CLSID or ProgID; leftover names are printed on failure.
    EXPECT_TRUE(ini.allKeys().isEmpty()) << ini.allKeys().join(QLatin1Char(' ')).toStdString();
}

TEST_F(Registration, ARegistryThatCannotBeWrittenFailsWithTheClassError) {
    // The registry's file is a folder: nothing can be written there, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(registryFile()));
    // The code has its top bit set, so as a signed 32-bit result it is negative: -2147220991.
    EXPECT_EQ(DllRegisterServer(), static_cast<std::int32_t>(0x80040201u));
    EXPECT_EQ(DllUnregisterServer(), static_cast<std::int32_t>(0x80040201u));
}

}  // namespace
}  // namespace zel::test
