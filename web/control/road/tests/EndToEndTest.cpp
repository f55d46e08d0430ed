// The control end to end, as a browser would run it through pimblet-host's own code: the
// control found through its registration, liborwella.so loaded from the library install
// directory, venbrook on a private bus, the store plug-in with the test time provider at one
// instant. The answers a page gets are held against the public C API's own codes (this
// program's session over the same store). Also the page rules over the real dialogs: another
// origin, a page outside the allowed sites, the new PIN only, and nothing left at the end.

#include "ApiCodes.h"
#include "ControlTestSupport.h"
#include "PrivateBus.h"
#include "TranslationStoreFixture.h"

#include "ControlModule.h"
#include "PimbletHost.h"

#include "engine/policy/AllowedSites.h"
#include "harness/ModalDriver.h"
#include "harness/Process.h"
#include "kelbin32/Kelbin32.h"
#include "platform/SettingsLocator.h"

#include <QComboBox>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

constexpr const char* kMainDialog = "ZEL::Tavolix::MainDialog";
constexpr const char* kNewPinDialog = "ZEL::Tavolix::NewPIN";
constexpr const char* kPin = "1234";
constexpr const char* kNewPin = "5678";
constexpr const char* kBankPage = "https://www.bank.example/login";
constexpr const char* kOtherPage = "https://elsewhere.example/login";

const StoredToken kSiteToken = [] {
    StoredToken t = labelled(QStringLiteral("000300000001"), QStringLiteral("Bank token"));
    t.pinRequired = true;
    t.extraAttributes = QStringLiteral("<TOOLBAR_SITEURL1>https://bank.example</TOOLBAR_SITEURL1>");
    return t;
}();
const StoredToken kOpenToken = [] {
    StoredToken t = labelled(QStringLiteral("000300000002"), QStringLiteral("Open token"));
    t.pinRequired = true;
    return t;
}();

// The C API's own passcode of the token with this PIN, in a session of this program.
std::string apiPasscode(const StoredToken& token, const char* pin, bool next) {
    return apiCode(token, pin, next).passcode;
}

// Answers the passcode dialog: the token shown with this name, the PIN, OK; then `after`, for
// a later dialog of the same kind.
void answerPasscodeDialog(const QString& displayName, const QString& pin, std::function<void()> after = {}) {
    whenModalNamed(kMainDialog, [displayName, pin, after](QWidget* dialog) {
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("comboBox"));
        const int index = combo == nullptr ? -1 : combo->findText(displayName);
        if (index < 0) {
            ADD_FAILURE() << "no token shown as " << displayName.toStdString();
            click(dialog, "cancelButton");
            return;
        }
        combo->setCurrentIndex(index);
        type(dialog, "pinLineEdit", pin);
        click(dialog, "okButton");
        if (after) after();
    });
}

void cancelPasscodeDialog(std::shared_ptr<int> shown) {
    whenModalNamed(kMainDialog, [shown](QWidget* dialog) {
        ++*shown;
        click(dialog, "cancelButton");
    });
}

// Answers the new-PIN dialog with the user's own PIN.
void answerNewPinDialog(const QString& pin) {
    whenModalNamed(kNewPinDialog, [pin](QWidget* dialog) {
        if (auto* own = dialog->findChild<QRadioButton*>(QStringLiteral("userPIN")); own != nullptr && own->isEnabled()) {
            own->click();
        }
        dialog->findChild<QLineEdit*>(QStringLiteral("pinEdit"))->setText(pin);
        dialog->findChild<QLineEdit*>(QStringLiteral("confirmPinEdit"))->setText(pin);
        click(dialog, "okButton");
    });
}

// Fails the test for any modal window that comes up while it lives.
class NoDialogWatch {
public:
    NoDialogWatch()
        : m_answerer([this](QWidget* shown) {
              ++m_count;
              ADD_FAILURE() << "a dialog came up: " << shown->metaObject()->className();
              shown->close();
          }) {}
    [[nodiscard]] int count() const { return m_count; }

private:
    int m_count = 0;
    ModalAnswerer<QWidget> m_answerer;
};

class ControlEndToEnd : public TranslationOverStore {
protected:
    void SetUp() override {
        TranslationOverStore::SetUp();
        std::filesystem::create_directories(dir / "desktop");
        setInstallDirs(QStringLiteral(ORWELLA_FOLDER "/"), QString::fromStdString((dir / "desktop").string() + "/"));
        const ProcessResult registered = runProcess({VENBROOK_PROGRAM, "-RegServerPerUser"});
        ASSERT_EQ(registered.exitCode, 0) << registered.err;
        privateBus = std::make_unique<PrivateBus>(dir / "bus");
        ASSERT_FALSE(privateBus->address().empty());
        env.set("DBUS_SESSION_BUS_ADDRESS", privateBus->address());
        QTextStream in(stdin), out(&ignored), err(&ignored);
        ASSERT_EQ(PimbletHost::runPimbletHost({"--register", PIMBLET_LIBRARY}, in, out, err), 0)
            << ignored.toStdString();
    }
    void TearDown() override {
        privateBus.reset();
        TranslationOverStore::TearDown();
    }

    // Runs pimblet-host for the page with this script; its output lines.
    QStringList host(const char* page, const QString& script, int* status = nullptr) {
        QString input = script;
        QString output, errors;
        QTextStream in(&input), out(&output), err(&errors);
        const int result = PimbletHost::runPimbletHost({"--page", QLatin1String(page)}, in, out, err);
        if (status != nullptr) *status = result;
        EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
        return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    static QString answer(const char* method, const std::string& text) {
        return QString::fromLatin1(method) + " -> \"" + QString::fromStdString(text) + "\"";
    }

    QString ignored;
    std::unique_ptr<PrivateBus> privateBus;
};

TEST_F(ControlEndToEnd, ThePagesAnswersAreTheApisCodes) {
    store({kSiteToken});
    const std::string current = apiPasscode(kSiteToken, kPin, false);
    const std::string next = apiPasscode(kSiteToken, kPin, true);
    const std::string nextWithNewPin = apiPasscode(kSiteToken, kNewPin, true);
    ASSERT_FALSE(current.empty());
    ASSERT_NE(current, next);

    // While the passcode dialog is up, its token list came from the broker.
    auto brokerServed = std::make_shared<pid_t>(0);
    answerPasscodeDialog(kSiteToken.label, kPin, [this, brokerServed] { *brokerServed = privateBus->brokerPid(); });
    answerNewPinDialog(kNewPin);
    int status = -1;
    const QStringList lines = host(kBankPage,
                                   "tvAuth 0 \"jdoe\" 0\n"
                                   "getPasscode\n"
                                   "getPin\n"
                                   "getNickname\n"
                                   "tvNext\n"
                                   "getNext\n"
                                   "tvPin 4 8 2 0 \"\"\n"
                                   "getPin\n"
                                   "tvAuth 0 \"jdoe\" 105\n"
                                   "getPasscode\n"
                                   "getPin\n",
                                   &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines, (QStringList{"tvAuth -> 1", answer("getPasscode", current), answer("getPin", ""),
                                  answer("getNickname", kSiteToken.label.toStdString()), "tvNext -> 1",
                                  answer("getNext", next), "tvPin -> 1", answer("getPin", kNewPin), "tvAuth -> 1",
                                  answer("getPasscode", nextWithNewPin), answer("getPin", "")}));
    EXPECT_NE(*brokerServed, 0) << "the codes came through the broker";
}

TEST_F(ControlEndToEnd, AnotherOriginReadsNoneOfTheFirstsAnswersAndItsPinRequestShowsTheDialog) {
    store({kSiteToken, kOpenToken});
    ASSERT_TRUE(isAllowedSite(QStringLiteral("*"))) << "a token without sites admits every page";
    answerPasscodeDialog(kSiteToken.label, kPin);
    answerNewPinDialog(kNewPin);
    const QStringList first = host(kBankPage,
                                   "tvAuth 0 \"jdoe\" 0\n"
                                   "tvPin 4 8 2 0 \"\"\n"
                                   "new other " + QString::fromLatin1(kOtherPage) + "\n"
                                   "getUsername\ngetPasscode\ngetPin\ngetNext\ngetNickname\n");
    EXPECT_EQ(first, (QStringList{"tvAuth -> 1", "tvPin -> 1", answer("getUsername", ""), answer("getPasscode", ""),
                                  answer("getPin", ""), answer("getNext", ""), answer("getNickname", "")}));

    // The other origin's request with the pending PIN's pinstate: the dialog shows.
    auto shown = std::make_shared<int>(0);
    answerPasscodeDialog(kSiteToken.label, kPin, [shown] { cancelPasscodeDialog(shown); });
    answerNewPinDialog(kNewPin);
    const QStringList second = host(kBankPage,
                                    "tvAuth 0 \"jdoe\" 0\n"
                                    "tvPin 4 8 2 0 \"\"\n"
                                    "new other " + QString::fromLatin1(kOtherPage) + "\n"
                                    "tvAuth 0 \"mallory\" 105\n"
                                    "getPasscode\n");
    EXPECT_EQ(second, (QStringList{"tvAuth -> 1", "tvPin -> 1", "tvAuth -> 2", answer("getPasscode", "")}));
    EXPECT_EQ(*shown, 1);
}

TEST_F(ControlEndToEnd, APageOutsideTheAllowedSitesGetsMinusOneAndNoDialog) {
    store({kSiteToken});
    ASSERT_TRUE(isAllowedSite(QStringLiteral("bank.example"))) << "the engine keeps the sites in step";
    ASSERT_FALSE(isAllowedSite(QStringLiteral("*")));
    const NoDialogWatch watch;
    const QStringList lines =
        host(kOtherPage, "tvAuth 0 \"jdoe\" 0\ntvPin 4 8 2 0 \"\"\ntvNext\ngetPasscode\ngetPin\n");
    EXPECT_EQ(lines, (QStringList{"tvAuth -> -1", "tvPin -> -1", "tvNext -> -1", answer("getPasscode", ""),
                                  answer("getPin", "")}));
    EXPECT_EQ(watch.count(), 0);
    // Every file the road wrote in the user's settings (the allowed sites among them) lies
    // inside the system's own folder there.
    const std::filesystem::path user = ZEL::Platform::XdgSettingsLocator::userRoot().toStdString();
    EXPECT_TRUE(std::filesystem::is_regular_file(user / "Zel" / "Microsoft.ini"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(user)) {
        if (!entry.is_directory()) EXPECT_EQ(*entry.path().lexically_relative(user).begin(), "Zel") << entry.path();
    }
}

// The control's own module in this program, over the real dialogs: after the module ends no
// code or PIN is left in any block.
TEST_F(ControlEndToEnd, NoCodeOrPinIsLeftAfterModuleExit) {
    store({kSiteToken});
    ASSERT_EQ(PimbletModuleInit(), 1);
    {
        TestSite bank{kBankPage};
        TestControl control(bank);
        answerPasscodeDialog(kSiteToken.label, kPin);
        ASSERT_EQ(control.tvAuth(0, "jdoe", 0), 1);
        ASSERT_EQ(control.get(PIMBLET_DISPID_GETPASSCODE), apiPasscode(kSiteToken, kPin, false));
    }
    const Pimblet::ControlModule& module = Pimblet::ControlModule::instance();
    EXPECT_EQ(module.savedStateCount(), 1u) << "the software token's state was saved";
    PimbletModuleExit();
    const auto& live = Pimblet::ControlModule::instance().live();
    const auto* bytes = reinterpret_cast<const unsigned char*>(&live);
    for (std::size_t i = 0; i < sizeof live; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    EXPECT_EQ(module.savedStateCount(), 0u);
}

}  // namespace
}  // namespace zel::test
