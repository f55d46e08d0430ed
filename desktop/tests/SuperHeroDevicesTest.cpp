// The import orchestrator's device choice and the failures a device causes, over the real
// public API (linked in, as the desktop holds it), the software-token store and the engine's
// scripted plug-in serving further devices: which imports ask for the device and which take
// the only one, which device receives the token, and the box each refusal shows. Token files
// are written by the Python second implementation and signed by a signer the settings trust.

#include "DeviceFixture.h"
#include "ImportDriver.h"

#include "engine/policy/SettingsStores.h"
#include "import/SuperHeroImport.h"
#include "tokendb/databases/XMLTokenDatabase.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationFactories.h"

#include <QSignalSpy>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

// The class GUID the scripted plug-in gives its devices unless told otherwise.
constexpr const char* kScriptedClass = "{5c41b7ed-0000-4000-8000-0000000000c1}";
// A Select Device row of the software-token store, whatever the store calls itself.
constexpr const char* kStoreRow = "<store>";
// FIPS-197 Appendix C.1's key: the seed every test file carries.
const std::vector<unsigned char> kFileSeed = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                              0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

// A device of the scripted plug-in as a case wants it.
struct ScriptedDevice {
    const char* id;
    const char* name;
    bool enabled = true;
    int openMode = 1;  // 1 read-write, 0 read-only
};

class OrchestratorDevices : public DeviceDialogs {
protected:
    void SetUp() override {
        DeviceDialogs::SetUp();
        signer = makeSigner(dir.path(), "device-choice-signer");
        QSettings machine = libraryMachine();
        machine.setValue(ZEL::Tavolix::kTrustedSignersSetting, QStringList{QString::fromStdString(signer.digest)});
        machine.sync();
    }

    // Only the store plug-in stays registered: the engine has read nothing yet.
    static void withoutScriptedPlugin() {
        auto machine = libraryMachineStore();
        machine->remove(QStringLiteral("Plugins/") + kScriptedGuid);
        machine->sync();
    }
    void arrange(const std::vector<ScriptedDevice>& devices) {
        for (const ScriptedDevice& wanted : devices) {
            scripted::Device& d = device(wanted.id, wanted.name);
            d.enabled = wanted.enabled;
            d.openMode = wanted.openMode;
        }
    }
    std::filesystem::path tokenFile(const std::string& serial, const std::string& binding) {
        return writeSignedTokenFile(dir.path() / "devices.tvtid", signer, "", {FileToken{serial, "", binding}});
    }
    // The Select Device rows a case expects, the store's row named as the engine names it.
    static QStringList expectedRows(const QStringList& rows) {
        QStringList named;
        for (const QString& row : rows) {
            if (!row.startsWith(QLatin1String(kStoreRow))) {
                named << row;
                continue;
            }
            const TransDevicePtr store = engineDevice(ZEL_DEVICE_GUID);
            named << (store ? store->name() : QStringLiteral("no store device")) + row.mid(int(strlen(kStoreRow)));
        }
        return named;
    }
    // The GUID of the device that holds the token, as the engine tells it; empty when no device does.
    static QString holderOf(const QString& serial) {
        const TransTokenMapPtr tokens = getTranslationLayerAccessor(kInProcessModel)->getTokens();
        if (!tokens || !tokens->contains(serial)) return {};
        const TransDevicePtr holder = getTranslationLayerAccessor(kInProcessModel)->getTokenDevice(serial);
        return holder ? holder->GetGuid().toString() : QStringLiteral("no device");
    }
    static QString deviceName(const QString& guid) {
        const TransDevicePtr d = engineDevice(guid);
        return d ? d->name() : QString();
    }

    Signer signer;
};

// ---- Which file imports ask for the device ------------------------------------------------

struct ChoiceCase {
    const char* name;
    std::vector<ScriptedDevice> devices;
    bool scriptedPlugin;     // the scripted plug-in stays registered
    QString binding;         // the token's device binding; "<user>" for this user's identity
    QString choice;          // the row chosen when the Select Device dialog shows
    bool asked;              // the Select Device dialog shows
    QStringList rows;        // the rows it lists
    const char* box;         // the one message box, or none
    const char* receiver;    // the device that receives the token; none when the import ends
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class FileDeviceChoice : public OrchestratorDevices, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(FileDeviceChoice, AsksOnlyWhenTheDeviceIsOpenAndImportsToTheChosenOne) {
    const ChoiceCase& c = GetParam();
    if (!c.scriptedPlugin) withoutScriptedPlugin();
    arrange(c.devices);
    const std::string serial = "000100000101";
    const QString binding = c.binding == "<user>" ? userIdentity() : c.binding;
    const auto file = tokenFile(serial, binding.toStdString());
    const QStringList rows = expectedRows(c.rows);  // read before the import: the names do not change

    Script script;
    script.devices = {c.choice};
    Driver driver(script);
    SuperHeroImport orchestrator(nullptr, false);
    QSignalSpy complete(&orchestrator, &SuperHeroImport::complete);
    const int started = orchestrator.importToken(q(file), true, true);
    ASSERT_TRUE(completed(complete)) << script.boxes.join("|").toStdString();
    EXPECT_EQ(complete.count(), 1);
    EXPECT_TRUE(complete.at(0).at(1).toBool()) << "autoImport passed back";

    EXPECT_EQ(script.deviceDialogs, c.asked ? 1 : 0);
    if (c.asked) {
        ASSERT_EQ(script.deviceRows.size(), 1);
        EXPECT_EQ(script.deviceRows[0], rows);
    }
    EXPECT_EQ(script.boxes, c.box ? QStringList{c.box} : QStringList());
    if (c.receiver == nullptr) {
        EXPECT_EQ(started, SuperHeroImport::kEndedAtOnce);
        EXPECT_EQ(serialOf(complete), "");
        EXPECT_FALSE(orchestrator.worker()->isRunning()) << "no worker run";
        EXPECT_TRUE(script.confirmed.isEmpty());
        EXPECT_EQ(holderOf(QString::fromStdString(serial)), "");
        for (const scripted::Device& d : state->devices) EXPECT_TRUE(d.tokens.empty()) << d.name;
        EXPECT_TRUE(std::filesystem::exists(file));
        return;
    }
    EXPECT_EQ(started, SuperHeroImport::kStarted);
    EXPECT_EQ(serialOf(complete), QString::fromStdString(serial));
    EXPECT_EQ(holderOf(QString::fromStdString(serial)), c.receiver);
    EXPECT_EQ(script.confirmed, QStringList{QStringLiteral("Token named %1 successfully imported to %2.")
                                                .arg(QString::fromStdString(serial), deviceName(c.receiver))});
    if (scripted::Device* d = state->device(c.receiver)) {
        EXPECT_EQ(d->lastSeed, kFileSeed) << "the device received the file's seed";
    }
    EXPECT_FALSE(std::filesystem::exists(file)) << "its last token imported, the file goes";
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileDeviceChoice,
    testing::Values(
        // A binding no listed device satisfies ends the import before any device is asked.
        ChoiceCase{"BoundDeviceAbsent", {{kDeviceA, "Alpha"}}, true, "SN-absent", "", false, {},
                   "Device intended for this token not found. Token import failed. Connect the device or contact "
                   "your administrator.",
                   nullptr},
        ChoiceCase{"BoundDeviceOnlyReadOnly", {{kDeviceB, "Beta", true, 0}}, true, "SN-db000000", "", false, {},
                   "Device intended for this token not found. Token import failed. Connect the device or contact "
                   "your administrator.",
                   nullptr},
        // Bound to exactly one enabled device: it is taken without a question.
        ChoiceCase{"BoundToOneEnabledDevice", {{kDeviceA, "Alpha"}, {kDeviceB, "Beta"}}, true, "SN-da000000", "",
                   false, {}, nullptr, kDeviceA},
        // Bound to a class of two devices: the user chooses among them.
        ChoiceCase{"BoundToAClassOfTwoDevices", {{kDeviceA, "Alpha"}, {kDeviceB, "Beta"}}, true, kScriptedClass,
                   "Beta", true, {"Alpha|Enabled", "Beta|Enabled"}, nullptr, kDeviceB},
        // Bound to this user: every read-write device may take it, and the user chooses.
        ChoiceCase{"BoundToTheUser", {{kDeviceA, "Alpha"}}, true, "<user>", "Alpha", true,
                   {"<store>|Enabled", "Alpha|Enabled"}, nullptr, kDeviceA},
        // The one bound device is not enabled: it is shown, and a cancel ends the import silently.
        ChoiceCase{"BoundToOneDeviceNotEnabled", {{kDeviceC, "Gamma", false}}, true, "SN-dc000000", "<cancel>", true,
                   {"Gamma|"}, nullptr, nullptr},
        // Unbound, one device of the one plug-in: no question.
        ChoiceCase{"UnboundStoreAlone", {}, false, "", "", false, {}, nullptr, ZEL_DEVICE_GUID},
        // Unbound, one usable device but a second plug-in: the user is asked all the same.
        ChoiceCase{"UnboundOneDeviceOfTwoPlugins", {{kDeviceB, "Beta", true, 0}}, true, "", "", true,
                   {"<store>|Enabled"}, nullptr, ZEL_DEVICE_GUID},
        // Unbound, two devices: the user chooses, and the token goes where they chose.
        ChoiceCase{"UnboundTwoDevices", {{kDeviceA, "Alpha"}}, true, "", "Alpha", true,
                   {"<store>|Enabled", "Alpha|Enabled"}, nullptr, kDeviceA},
        ChoiceCase{"UnboundTwoDevicesCancelled", {{kDeviceA, "Alpha"}}, true, "", "<cancel>", true,
                   {"<store>|Enabled", "Alpha|Enabled"}, nullptr, nullptr}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// ---- Which CT-KIP imports ask for the device ----------------------------------------------

struct CtkipChoiceCase {
    const char* name;
    std::vector<ScriptedDevice> devices;
    QStringList rows;
};

void PrintTo(const CtkipChoiceCase& c, std::ostream* out) { *out << c.name; }

class CtkipDeviceChoice : public OrchestratorDevices, public testing::WithParamInterface<CtkipChoiceCase> {};

// The device is chosen before anything is sent: a cancel there ends the import at once, with
// no server contacted (the address names a port nothing listens on).
TEST_P(CtkipDeviceChoice, AsksUnlessOneDeviceOfOnePluginAndACancelEndsIt) {
    const CtkipChoiceCase& c = GetParam();
    arrange(c.devices);
    const QStringList rows = expectedRows(c.rows);
    Script script;
    script.devices = {"<cancel>"};
    Driver driver(script);
    SuperHeroImport orchestrator(nullptr, false);
    QSignalSpy complete(&orchestrator, &SuperHeroImport::complete);
    EXPECT_FALSE(orchestrator.importCtkip(QStringLiteral("https://127.0.0.1:9/ctkip"), QStringLiteral("code-1")));
    ASSERT_EQ(complete.count(), 1) << "the main window hears the end";
    EXPECT_EQ(serialOf(complete), "");
    EXPECT_EQ(script.deviceDialogs, 1);
    ASSERT_EQ(script.deviceRows.size(), 1);
    EXPECT_EQ(script.deviceRows[0], rows);
    EXPECT_TRUE(script.boxes.isEmpty()) << script.boxes.join("|").toStdString();
    EXPECT_FALSE(orchestrator.progressMeter()->isVisible());
    EXPECT_FALSE(orchestrator.worker()->isRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CtkipDeviceChoice,
    testing::Values(CtkipChoiceCase{"TwoDevices", {{kDeviceA, "Alpha"}}, {"<store>|Enabled", "Alpha|Enabled"}},
                    CtkipChoiceCase{"OneDeviceOfTwoPlugins", {{kDeviceB, "Beta", true, 0}}, {"<store>|Enabled"}},
                    CtkipChoiceCase{"OneEnabledOfTwoDevices", {{kDeviceC, "Gamma", false}},
                                    {"<store>|Enabled", "Gamma|"}}),
    [](const testing::TestParamInfo<CtkipChoiceCase>& info) { return std::string(info.param.name); });

// ---- What a device's refusal shows --------------------------------------------------------

struct RefusalCase {
    const char* name;
    void (*arrange)(scripted::Device& target, scripted::Device& other);
    bool garbleFileWhileImporting;  // the file stops being a token file once it was read
    const char* text;
    int icon;
    QStringList buttons;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class DeviceRefusal : public OrchestratorDevices, public testing::WithParamInterface<RefusalCase> {};

// The token is bound to device A, which the import takes without a question; what A (or the
// session around it) does then chooses the box.
TEST_P(DeviceRefusal, ShowsTheBoxOfTheLibrarysCode) {
    const RefusalCase& c = GetParam();
    scripted::Device& target = device(kDeviceA, "Alpha");
    scripted::Device& other = device(kDeviceB, "Beta");
    c.arrange(target, other);
    const std::string serial = "000100000201";
    const auto file = writeSignedTokenFile(dir.path() / "refused.tvtid", signer, "",
                                           {FileToken{serial, "", "SN-da000000"}, FileToken{"000100000202", "", "SN-da000000"}});
    Script script;
    script.boxAnswers = {c.buttons.contains("Cancel") ? "Cancel" : "OK"};
    Driver driver(script);
    SuperHeroImport orchestrator(nullptr, false);
    std::unique_ptr<WhenImporting> garble;
    if (c.garbleFileWhileImporting) {
        garble = std::make_unique<WhenImporting>(orchestrator, [&] { std::ofstream(file) << "no token file at all\n"; });
    }
    QSignalSpy complete(&orchestrator, &SuperHeroImport::complete);
    EXPECT_EQ(orchestrator.importToken(q(file), true, true), SuperHeroImport::kStarted);
    ASSERT_TRUE(completed(complete));
    QTest::qWait(50);
    EXPECT_EQ(complete.count(), 1);
    EXPECT_EQ(serialOf(complete), "");
    EXPECT_TRUE(complete.at(0).at(1).toBool());
    EXPECT_EQ(script.deviceDialogs, 0);
    EXPECT_EQ(script.boxes, QStringList{c.text});
    EXPECT_EQ(script.boxIcons, QList<int>{c.icon});
    EXPECT_EQ(script.boxButtons, QList<QStringList>{c.buttons});
    EXPECT_EQ(script.boxDefaults, QStringList{c.buttons.contains("Cancel") ? "Cancel" : "OK"});
    EXPECT_TRUE(script.confirmed.isEmpty()) << "the rest of the file is dropped";
    EXPECT_TRUE(std::filesystem::exists(file)) << "a failure keeps the file";
    EXPECT_EQ(holderOf("000100000202"), "");
}

scripted::Token heldToken(const std::string& serial) {
    scripted::Token t;
    t.serial = serial;
    t.label = "held";
    t.deathDate = "20991231";
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceRefusal,
    testing::Values(
        RefusalCase{"DeviceFull", [](scripted::Device& a, scripted::Device&) { a.add = 3; }, false,
                    "Token import failed.  Maximum number of tokens already stored on device.", kMessageIconCritical,
                    {"OK"}},
        RefusalCase{"DeviceRefusesTheToken", [](scripted::Device& a, scripted::Device&) { a.add = 5; }, false,
                    "Device inaccessible. Cannot retrieve token.", kMessageIconCritical, {"OK"}},
        RefusalCase{"DeviceHoldsTheSerial",
                    [](scripted::Device&, scripted::Device& b) { b.tokens.push_back(heldToken("000100000201")); },
                    false, "Token import failed. Duplicate token.", kMessageIconInformation, {"OK"}},
        // More tokens listed than an import may start with.
        RefusalCase{"TooManyTokensListed",
                    [](scripted::Device&, scripted::Device& b) {
                        for (int i = 0; i < 25; ++i) b.tokens.push_back(heldToken(std::to_string(900000000000LL + i)));
                    },
                    false, "Maximum Tokens Exceeded.", kMessageIconCritical, {"OK"}},
        RefusalCase{"FileNoLongerATokenFile", [](scripted::Device&, scripted::Device&) {}, true,
                    "Token import failed. Invalid token. Contact your administrator.", kMessageIconInformation,
                    {"OK"}}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zel::test
