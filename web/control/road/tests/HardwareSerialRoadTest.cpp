// The control's road to a hardware token whose serial is not UTF-8: a page asks through the
// control, liborwella.so shows the token the broker lists and asks the broker for its codes
// under the serial the dialog handed back, through the context block. The broker is this
// test's own, on a private bus and a thread of its own, over the in-process model with the
// hardware-token plug-in and the tests' PKCS #11 module (P11_HARDWARE_ROAD: the machine settings
// and module link the hardware road makes). The module's key has the identifier bytes
// 5a e4 68 6c 65 72 2d 31 and signs the scripted codes one after the other; in the second
// road it holds pairs of keys whose identifiers the API spells alike (SpeltAlikeKeys.h).

#include "ControlTestSupport.h"
#include "PrivateBus.h"
#include "StandInBroker.h"

#include "FakeOtpLoader.h"
#include "SpeltAlikeKeys.h"
#include "harness/MachineKey.h"
#include "harness/ModalDriver.h"
#include "platform/SettingsLocator.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationFactories.h"

#include <QComboBox>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

constexpr const char* kMainDialog = "ZEL::Tavolix::MainDialog";
constexpr const char* kBankPage = "https://bank.example/login";
constexpr const char* kModule = P11_HARDWARE_ROAD "/module/libPkcs11.so";
constexpr unsigned long kOtpKeyType = 0x22;
constexpr unsigned long kSlot = 1;
constexpr int kSlotPresent = 0;
constexpr unsigned long kInterval = 60, kDigits = 8, kNoPin = 0;
const char kDeviceBytes[] = "Z\xe4hler-1";
constexpr const char* kLabel = "meter";
// More codes than the road asks the device for: each request signs anew, and how many
// signatures one answer takes is the engine's business; a code's place in this list tells
// which came later.
constexpr const char* kCodes[] = {"13572468", "24681357", "35792468", "46813579", "57924680",
                                  "68035791", "79146802", "80257913", "91368024", "02479135"};

// The place of a code in kCodes; -1 for a code the device never signed.
int placeOf(const std::string& code) {
    for (int i = 0; i < static_cast<int>(std::size(kCodes)); ++i) {
        if (code == kCodes[i]) return i;
    }
    return -1;
}

// The module's control functions: one present slot with one key that signs kCodes in turn.
[[nodiscard]] bool arrangeKey() {
    FakeOtpFunctions fake;
    if (!loadFakeOtp(kModule, &fake)) return false;
    fake.reset();
    fake.addSlot(kSlot, kSlotPresent);
    std::string codes;
    for (const char* code : kCodes) codes += std::string(codes.empty() ? "" : ",") + code;
    fake.scriptCodes(
        fake.addKey(kSlot, kOtpKeyType, kDeviceBytes, kLabel, kInterval, kDigits, "20991231", "20240101", kNoPin),
        codes.c_str());
    return true;
}

// Answers the passcode dialog: the one token listed (beside the entry for a typed passcode,
// which holds no serial), chosen, and OK; the serial the dialog holds for it and the text it
// shows are kept for the test.
void chooseTheListedToken(QString* serial, QString* shown) {
    whenModalNamed(kMainDialog, [serial, shown](QWidget* dialog) {
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("comboBox"));
        int token = -1, tokens = 0;
        for (int i = 0; combo != nullptr && i < combo->count(); ++i) {
            if (combo->itemData(i, Qt::UserRole).isValid()) token = i, ++tokens;
        }
        if (tokens != 1) {
            ADD_FAILURE() << "the dialog lists " << tokens << " tokens, not the one";
            click(dialog, "cancelButton");
            return;
        }
        combo->setCurrentIndex(token);
        *serial = combo->itemData(token, Qt::UserRole).toString();
        *shown = combo->itemText(token);
        click(dialog, "okButton");
    });
}

// A token the passcode dialog lists: the serial it holds for it and the text it shows.
struct ListedToken {
    QString serial;
    QString shown;
};

// Answers the passcode dialog: every token it lists (beside the entry for a typed passcode)
// is kept for the test, and the one whose serial is `wanted` is chosen, and OK; when none is,
// Cancel.
void chooseTokenOf(const QString& wanted, QList<ListedToken>* listed) {
    whenModalNamed(kMainDialog, [wanted, listed](QWidget* dialog) {
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("comboBox"));
        int chosen = -1;
        for (int i = 0; combo != nullptr && i < combo->count(); ++i) {
            const QVariant serial = combo->itemData(i, Qt::UserRole);
            if (!serial.isValid()) continue;
            listed->append({serial.toString(), combo->itemText(i)});
            if (serial.toString() == wanted) chosen = i;
        }
        if (chosen < 0) {
            ADD_FAILURE() << "the dialog does not list the serial wanted";
            click(dialog, "cancelButton");
            return;
        }
        combo->setCurrentIndex(chosen);
        click(dialog, "okButton");
    });
}

class HardwareSerialRoad : public ::testing::Test {
protected:
    void SetUp() override {
        // The hardware road's machine settings (the plug-ins, the module's folder) in a
        // settings folder of this test's own, with the dialog library and the allowed site.
        std::filesystem::copy(P11_HARDWARE_ROAD "/settings", dir / "settings",
                              std::filesystem::copy_options::recursive);
        env.set(ZEL::Platform::kSettingsRootVariable, (dir / "settings").string());
        env.set("ZEL_COMMON_DATA_DIR", (dir / "common").string());
        zel::test::makeMachineKey(dir / "common");
        env.set("XDG_DATA_HOME", (dir / "data").string());
        env.set("XDG_CONFIG_HOME", (dir / "config").string());
        allowSite(QStringLiteral("*"));
        setInstallDirs(QStringLiteral(ORWELLA_FOLDER "/"), QString::fromStdString((dir / "desktop").string() + "/"));
        ASSERT_TRUE(arrangeModule()) << kModule;
        bus = std::make_unique<PrivateBus>(dir / "bus");
        ASSERT_FALSE(bus->address().empty());
        env.set("DBUS_SESSION_BUS_ADDRESS", bus->address());
        model = getTranslationLayerAccessor(kInProcessModel);
        ASSERT_NE(model, nullptr);
        broker = std::make_unique<StandInBroker>(bus->address(), *model);
        ASSERT_TRUE(broker->started());
        // A client of its own holds the broker, which would otherwise end with the control's
        // model.
        keeper = std::make_unique<BrokerKeeper>(bus->address());
        ASSERT_TRUE(keeper->holds()) << keeper->error();
        ASSERT_EQ(PimbletModuleInit(), 1);
    }
    void TearDown() override {
        PimbletModuleExit();
        keeper.reset();
        broker.reset();
        bus.reset();
        if (model != nullptr) releaseTranslationLayerAccessor(kInProcessModel);
    }

    // The module's keys, arranged before the broker reads them.
    [[nodiscard]] virtual bool arrangeModule() { return arrangeKey(); }

    TempDir dir;
    EnvironmentGuard env;
    ITranslationLayerAccessor* model = nullptr;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<StandInBroker> broker;
    std::unique_ptr<BrokerKeeper> keeper;
};

// The dialog lists the key under the device's bytes, each its Latin-1 character; chosen, it
// gives the page a code the device signed; the next code comes from the device under the
// serial the block kept, and again in a new instance, from the request state saved when the
// first one went: each a later code than the one before.
TEST_F(HardwareSerialRoad, ANonUtf8SerialGetsItsCodesThroughThePage) {
    TestSite bank{kBankPage};
    QString serial, shown;
    int current = -1, next = -1;
    {
        TestControl control(bank);
        chooseTheListedToken(&serial, &shown);
        ASSERT_EQ(control.tvAuth(0, "jdoe", 0), 1);
        EXPECT_EQ(serial, QString::fromLatin1(kDeviceBytes));
        EXPECT_EQ(shown, QString::fromLatin1(kLabel));
        const std::string passcode = control.get(PIMBLET_DISPID_GETPASSCODE);
        current = placeOf(passcode);
        EXPECT_GE(current, 0) << passcode;
        ASSERT_EQ(control.tvNext(), 1);
        const std::string nextCode = control.get(PIMBLET_DISPID_GETNEXT);
        next = placeOf(nextCode);
        EXPECT_GT(next, current) << nextCode;
    }
    TestControl again(bank);
    ASSERT_EQ(again.tvNext(), 1);
    const std::string later = again.get(PIMBLET_DISPID_GETNEXT);
    EXPECT_GT(placeOf(later), next) << later;
    EXPECT_TRUE(bank.errors.empty());
}

class SpeltAlikeSerialRoad : public HardwareSerialRoad {
protected:
    bool arrangeModule() override { return arrangeSpeltAlikePairs(kModule); }
};

// Of keys the API spells alike, the dialog lists each serial once, under the label of its
// pair's first key; chosen, the serial gives the page that key's code, never the later key's.
TEST_F(SpeltAlikeSerialRoad, EachListedSerialGetsItsFirstKeysCodeThroughThePage) {
    TestSite bank{kBankPage};
    for (const SpeltAlikePair& pair : kSpeltAlikePairs) {
        SCOPED_TRACE(pair.first.label);
        const QString serial = QString::fromLatin1(pair.listed.data(), static_cast<qsizetype>(pair.listed.size()));
        QList<ListedToken> listed;
        TestControl control(bank);
        chooseTokenOf(serial, &listed);
        ASSERT_EQ(control.tvAuth(0, "jdoe", 0), 1);
        EXPECT_EQ(listed.size(), static_cast<qsizetype>(std::size(kSpeltAlikePairs))) << "one token for each pair";
        QStringList shown;
        for (const ListedToken& token : listed) {
            if (token.serial == serial) shown.append(token.shown);
        }
        EXPECT_EQ(shown, QStringList{QString::fromLatin1(pair.first.label)}) << "listed once, as the first key";
        EXPECT_EQ(control.get(PIMBLET_DISPID_GETPASSCODE), pair.first.code);
    }
    EXPECT_TRUE(bank.errors.empty());
}

}  // namespace
}  // namespace zel::test
