// orwella's exports through the broker, as the browser control always uses them: venbrook on a
// private bus over the real store plug-in (the codes held against the public C API's own), or a
// broker of the test's own. Also shown: the broker switch that stays, a broker that fails while
// a code is computed, and the cuts of a long passcode and a long serial. The library keeps the
// broker for the rest of the process once a start-up asked for it: every case here starts with
// it, in a program of its own.

#include "OrwellaExportsFixture.h"
#include "ScriptedAccessor.h"
#include "StandInBroker.h"

namespace zel::test {
namespace {

TEST_F(OrwellaOverStore, ThroughVenbrookTheBlockCarriesTheApisCodes) {
    useBroker();
    authenticateAndFollow();
    EXPECT_NE(privateBus->brokerPid(), 0) << "the codes came from the broker";
}

TEST_F(OrwellaOverStore, TheBrokerSwitchStaysAndANoBrokerIsALibraryFailure) {
    env.unset("DBUS_SESSION_BUS_ADDRESS");
    env.set("XDG_RUNTIME_DIR", (dir / "no-bus").string());
    Orwella& o = Orwella::get();
    context->brokerSelector = 1;
    ASSERT_EQ(o.init(context.get()), 0);
    context->brokerSelector = 0;
    ASSERT_EQ(o.init(context.get()), 0) << "a later start without the broker does not switch back";
    for (int i = 0; i < 2; ++i) {
        auto shown = std::make_shared<QString>();
        answerMessageBox(shown);
        EXPECT_EQ(o.check(context.get()), 3);
        EXPECT_EQ(*shown, "Software token library failed. Contact your administrator.");
    }
}

// The broker goes away between the passcode dialog and the code: the broker call fails, and
// the page gets the failure to compute a passcode, not a silent cancel.
TEST_F(OrwellaOverStore, ABrokerCallThatFailsWhileComputingIsAPasscodeFailure) {
    useBroker();
    Orwella& o = Orwella::get();
    ASSERT_EQ(o.init(context.get()), 0);
    whenModalNamed(kMainDialog, [this](QWidget* dialog) {
        // The dialog has read the broker's token list; the broker it read it from ends now.
        const pid_t running = privateBus->brokerPid();
        EXPECT_GT(running, 0);
        if (running > 0) {
            ::kill(running, SIGKILL);
            EXPECT_TRUE(waitForProcessEnd(running));
        }
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("comboBox"));
        combo->setCurrentIndex(combo->findText(kOpenToken.label));
        type(dialog, "pinLineEdit", kPin);
        click(dialog, "okButton");
    });
    auto shown = std::make_shared<QString>();
    answerMessageBox(shown);
    EXPECT_EQ(o.check(context.get()), 3);
    EXPECT_EQ(*shown, "Unable to retrieve passcode. Contact your administrator.");
    EXPECT_TRUE(text(context->passcode).empty());
}

// A passcode longer than the block's field is kept cut to its 17 characters: the library
// hands out at most 16, so the long one comes from a broker that serves one.
TEST_F(OrwellaOverStore, ALongPasscodeFromTheBrokerIsKeptCutTo17) {
    ScriptedAccessor accessor;
    accessor.add(ScriptedAccessor::token("ABCDEFGHIJKLM", "Long passcode", true, false));
    privateBus = std::make_unique<PrivateBus>(dir / "bus");
    ASSERT_FALSE(privateBus->address().empty());
    env.set("DBUS_SESSION_BUS_ADDRESS", privateBus->address());
    context->brokerSelector = 1;
    Orwella& o = Orwella::get();
    ASSERT_EQ(o.init(context.get()), 0);
    StandInBroker broker(privateBus->address(), accessor);
    ASSERT_TRUE(broker.started());
    answerPasscodeDialog(QStringLiteral("Long passcode"), kPin);
    ASSERT_EQ(o.check(context.get()), 1);
    const std::string passcode = std::string(kPin) + "CABCDEFGHIJKLM#1";
    ASSERT_GT(passcode.size(), 17u);
    EXPECT_EQ(text(context->passcode), passcode.substr(0, 17));
    EXPECT_EQ(text(context->nextPasscode), passcode.substr(0, 17));
    EXPECT_EQ(text(context->tokencode), "CABCDEFGHIJKLM#1");
    EXPECT_EQ(text(context->tokenSerial), "ABCDEFGHIJKLM");
    o.close(context.get());  // the broker model lets go of the broker before it ends
}

TEST_F(OrwellaOverScriptedPlugin, ThroughVenbrookALongSerialIsKeptCutAndNamesNoToken) {
    useBroker();
    checkLongSerial(QString());
    EXPECT_NE(privateBus->brokerPid(), 0) << "the list came from the broker";
}

}  // namespace
}  // namespace zel::test
