// orwella's exports end to end, as the browser control uses them: liborwella.so loaded by its
// absolute path, the eight entry points looked up by name, the dialogs answered by the modal
// driver, over the real store plug-in with the test time provider at one instant. The codes
// in the context block are held against the public C API's own (this program's copy, over the
// same store): in process, and through venbrook on a private bus. Also shown: the site rule on
// every path that yields a code, the cuts of the block's fields, the broker switch that stays,
// TVUI_Close letting go of the token service, the library-failure box, the Qt start-up and
// the library's symbols.

#include "PrivateBus.h"
#include "ScriptedAccessor.h"
#include "TranslationStoreFixture.h"
#include "VenbrookServer.h"

#include "context/TvuiContext.h"
#include "harness/ModalDriver.h"
#include "harness/Process.h"
#include "kelbin32/Kelbin32.h"
#include "translation/IController.h"
#include "translation/TranslationFactories.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QThread>
#include <QComboBox>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

using ContextCall = int (*)(TvuiContext*);
using CloseCall = void (*)(TvuiContext*);

// The library as the control reaches it: loaded once by absolute path, entries by name.
struct Orwella {
    void* library = nullptr;
    ContextCall init = nullptr, check = nullptr, pin = nullptr, next = nullptr, authDlg = nullptr, pinDlg = nullptr,
                nextDlg = nullptr;
    CloseCall close = nullptr;

    static Orwella& get() {
        static Orwella loaded = [] {
            Orwella o;
            o.library = ::dlopen(ORWELLA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
            if (o.library == nullptr) return o;
            const auto entry = [&o](const char* name) { return reinterpret_cast<ContextCall>(::dlsym(o.library, name)); };
            o.init = entry("TVUI_Init");
            o.check = entry("TVUI_Check");
            o.pin = entry("TVUI_Pin");
            o.next = entry("TVUI_Next");
            o.authDlg = entry("tvAuthDlg");
            o.pinDlg = entry("tvPinDlg");
            o.nextDlg = entry("tvNextDlg");
            o.close = reinterpret_cast<CloseCall>(::dlsym(o.library, "TVUI_Close"));
            return o;
        }();
        return loaded;
    }
};

constexpr const char* kMainDialog = "ZEL::Tavolix::MainDialog";
constexpr const char* kMessageBox = "ZEL::Tavolix::TokenMessageBox";

template <std::size_t N>
std::string text(const char (&field)[N]) {
    return std::string(contextText(field));
}
template <std::size_t N>
void put(char (&field)[N], const std::string& value) {
    writeContextText(field, value);
}

// Chooses the token shown with this display name, types the PIN and presses OK.
void answerPasscodeDialog(const QString& displayName, const QString& pin) {
    whenModalNamed(kMainDialog, [displayName, pin](QWidget* dialog) {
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
    });
}

// Answers the next message box with OK; its text lands in `shown`.
void answerMessageBox(std::shared_ptr<QString> shown) {
    whenModalNamed(kMessageBox, [shown](QWidget* box) {
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->objectName() == QLatin1String("messageLabel")) *shown = label->text();
        }
        for (QPushButton* button : box->findChildren<QPushButton*>()) {
            if (button->isVisible() && button->text() == QLatin1String("OK")) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
    });
}

const StoredToken kSiteToken = [] {
    StoredToken t = labelled(QStringLiteral("000300000001"), QStringLiteral("A label longer than twenty-five"));
    t.pinRequired = true;
    t.extraAttributes = QStringLiteral("<TOOLBAR_SITEURL1>https://bank.example</TOOLBAR_SITEURL1>");
    return t;
}();
const StoredToken kOpenToken = [] {
    StoredToken t = labelled(QStringLiteral("000300000002"), QStringLiteral("Open"));
    t.pinRequired = true;
    return t;
}();

constexpr const char* kPin = "1234";
constexpr const char* kBankPage = "https://bank.example/login";
constexpr const char* kOtherPage = "https://elsewhere.example/login";

struct ApiCode {
    std::string passcode;
    std::string tokencode;
};

class OrwellaOverStore : public TranslationOverStore {
protected:
    void SetUp() override {
        TranslationOverStore::SetUp();
        ASSERT_NE(Orwella::get().library, nullptr) << ::dlerror();
        store({kSiteToken, kOpenToken});
        context = std::make_unique<TvuiContext>();
        std::memset(context.get(), 0, sizeof(TvuiContext));
        put(context->pageUrl, kBankPage);
        put(context->userName, "jdoe");
    }
    void TearDown() override {
        if (Orwella::get().close != nullptr) Orwella::get().close(context.get());
        privateBus.reset();
        TranslationOverStore::TearDown();
    }

    // The C API's own code of the token, in a session of this program.
    static ApiCode apiCode(const StoredToken& token, bool next) {
        INT handle = 0;
        EXPECT_EQ(OpenTokenService(&handle), 1);
        char passcode[KELBIN32_CODE_BUFFER] = {};
        char tokencode[KELBIN32_CODE_BUFFER] = {};
        INT seconds = 0;
        const QByteArray serial = token.serial.toLatin1();
        const BOOL done = next ? GetNextCode(handle, serial.constData(), kPin, &seconds, passcode, tokencode)
                               : GetCurrentCode(handle, serial.constData(), kPin, &seconds, passcode, tokencode);
        EXPECT_EQ(done, 1);
        static_cast<void>(CloseTokenService(handle));
        return {passcode, tokencode};
    }

    void useBroker() {
        const ProcessResult registered = runProcess({VENBROOK_PROGRAM, "-RegServerPerUser"});
        ASSERT_EQ(registered.exitCode, 0) << registered.err;
        privateBus = std::make_unique<PrivateBus>(dir / "bus");
        ASSERT_FALSE(privateBus->address().empty());
        env.set("DBUS_SESSION_BUS_ADDRESS", privateBus->address());
        context->brokerSelector = 1;
    }

    // A whole authentication with the site token and its PIN, then a next code, then a
    // passcode from the next tokencode without a dialog.
    void authenticateAndFollow() {
        Orwella& o = Orwella::get();
        ASSERT_EQ(o.init(context.get()), 0);
        answerPasscodeDialog(kSiteToken.label, kPin);
        ASSERT_EQ(o.check(context.get()), 1);
        const ApiCode current = apiCode(kSiteToken, false);
        EXPECT_EQ(text(context->passcode), current.passcode);
        EXPECT_EQ(text(context->tokencode), current.tokencode);
        EXPECT_EQ(text(context->nextPasscode), current.passcode);
        EXPECT_EQ(text(context->nextTokencode), current.tokencode);
        EXPECT_EQ(text(context->lastPin), kPin);
        EXPECT_EQ(context->entryKind, kEntrySoftToken);
        EXPECT_EQ(text(context->tokenSerial), kSiteToken.serial.toStdString());
        EXPECT_EQ(text(context->nickname), kSiteToken.label.left(25).toStdString()) << "cut to 25";
        EXPECT_FALSE(current.passcode.empty());

        const ApiCode next = apiCode(kSiteToken, true);
        ASSERT_EQ(o.next(context.get()), 1);
        EXPECT_EQ(text(context->passcode), next.passcode);
        EXPECT_EQ(text(context->tokencode), next.tokencode);
        EXPECT_NE(next.tokencode, current.tokencode);

        context->pinState = kPinStateFromNextCode;
        ASSERT_EQ(o.check(context.get()), 1) << "no dialog on this path";
        EXPECT_EQ(text(context->passcode), next.passcode);
        EXPECT_EQ(text(context->nextPasscode), next.passcode);
        EXPECT_EQ(context->pinState, kPinStateIdle);
    }

    std::unique_ptr<TvuiContext> context;
    std::unique_ptr<PrivateBus> privateBus;
};

TEST_F(OrwellaOverStore, TheLibraryExportsItsEightEntriesAndNothingElse) {
    const ProcessResult listed = runProcess({"nm", "-D", "--defined-only", ORWELLA_LIBRARY});
    ASSERT_EQ(listed.exitCode, 0);
    std::set<std::string> global;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string address, kind, name;
        words >> address >> kind >> name;
        if (kind.size() == 1 && std::isupper(static_cast<unsigned char>(kind[0]))) global.insert(name);
    }
    EXPECT_EQ(global, (std::set<std::string>{"TVUI_Check", "TVUI_Close", "TVUI_Init", "TVUI_Next", "TVUI_Pin",
                                             "tvAuthDlg", "tvNextDlg", "tvPinDlg"}));
}

TEST_F(OrwellaOverStore, InitStartsQtWithAProgramNameAndTheWebStyleSheet) {
    ASSERT_EQ(Orwella::get().init(context.get()), 0);
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    EXPECT_EQ(QCoreApplication::arguments(), QStringList{"orwella"});
    EXPECT_TRUE(qApp->styleSheet().contains("Verdana"));
    EXPECT_FALSE(QApplication::windowIcon().isNull());
}

// Under an application style sheet the style is a wrapper with no name of its own, which hands
// the standard palette down from the style beneath it: Fusion's palette differs from every
// other built-in style's, so it tells which one is beneath. The start-up sets Fusion again on
// an application that already had another style.
TEST_F(OrwellaOverStore, InitSetsFusionBeneathTheStyleSheet) {
    ASSERT_EQ(Orwella::get().init(context.get()), 0);
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    ASSERT_TRUE(fusion && windows);
    ASSERT_NE(fusion->standardPalette(), windows->standardPalette());
    const auto styleBeneath = [&] {
        const QPalette palette = QApplication::style()->standardPalette();
        return palette == fusion->standardPalette() ? "Fusion" : palette == windows->standardPalette() ? "Windows" : "other";
    };
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    EXPECT_STREQ(styleBeneath(), "Fusion");

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    EXPECT_STREQ(styleBeneath(), "Windows") << "the check tells the styles apart";
    ASSERT_EQ(Orwella::get().init(context.get()), 0);
    EXPECT_STREQ(styleBeneath(), "Fusion");
    EXPECT_TRUE(qApp->styleSheet().contains("Tahoma"));
}

TEST_F(OrwellaOverStore, InProcessTheBlockCarriesTheApisCodes) { authenticateAndFollow(); }

TEST_F(OrwellaOverStore, ThroughVenbrookTheBlockCarriesTheApisCodes) {
    useBroker();
    authenticateAndFollow();
    EXPECT_NE(privateBus->brokerPid(), 0) << "the codes came from the broker";
}

TEST_F(OrwellaOverStore, APageOutsideTheTokensSitesGetsNoCodeOnAnyPath) {
    Orwella& o = Orwella::get();
    ASSERT_EQ(o.init(context.get()), 0);
    put(context->pageUrl, kOtherPage);
    const std::string untouched = "untouched";

    // The dialog path.
    put(context->passcode, untouched);
    auto shown = std::make_shared<QString>();
    answerPasscodeDialog(kSiteToken.label, kPin);
    answerMessageBox(shown);
    EXPECT_EQ(o.check(context.get()), 3);
    EXPECT_EQ(*shown, "You are not authorized to access this URL.");
    EXPECT_EQ(text(context->passcode), untouched);
    EXPECT_EQ(text(context->tokenSerial), kSiteToken.serial.toStdString()) << "the attempt's token is kept";

    // A passcode from the next tokencode, without a dialog.
    context->entryKind = kEntrySoftToken;
    context->pinState = kPinStateFromNextCode;
    put(context->pin, kPin);
    shown->clear();
    answerMessageBox(shown);
    EXPECT_EQ(o.check(context.get()), 3);
    EXPECT_EQ(*shown, "You are not authorized to access this URL.");
    EXPECT_EQ(text(context->passcode), untouched);
    EXPECT_EQ(context->pinState, kPinStateFromNextCode);

    // The next passcode.
    put(context->nextPasscode, untouched);
    shown->clear();
    answerMessageBox(shown);
    EXPECT_EQ(o.next(context.get()), 3);
    EXPECT_EQ(*shown, "You are not authorized to access this URL.");
    EXPECT_EQ(text(context->passcode), untouched);

    // A token that names no site serves the same page.
    context->pinState = kPinStateIdle;
    answerPasscodeDialog(kOpenToken.label, kPin);
    EXPECT_EQ(o.check(context.get()), 1);
    EXPECT_EQ(text(context->passcode), apiCode(kOpenToken, false).passcode);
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

// A token whose serial is longer than the block's field, which no store token can have: the
// engine tests' scripted plug-in serves it, read from a script file so that venbrook's copy
// serves it too. The chosen token's serial is kept cut to the field's 13 characters, and the
// cut serial names no token: 3 and no code. In process the model refuses the unknown serial
// with its own failure, shown as the passcode failure; the broker model's snapshot just has
// no such token, which shows no message. The code such a plug-in gives is
// longer than the block's passcode field too, but the library hands out at most 16
// characters, so that field's cut is never reached from here.
class OrwellaOverScriptedPlugin : public OrwellaOverStore {
protected:
    static constexpr const char* kLongSerial = "0123456789ABCDEFGHIJ";
    static constexpr const char* kLongLabel = "Long serial";

    void SetUp() override {
        OrwellaOverStore::SetUp();
        const std::filesystem::path script = dir / "scripted-plugin-script";
        std::ofstream(script) << "guid\t" << kGuid << "\ndevice\t" << kDevice << "\ntoken\t" << kLongSerial << "\t"
                              << kLongLabel << "\t1\t0\ncodes\t123456789012345678901234\t987654321098765432109876\n";
        env.set("ZEL_SCRIPTED_PLUGIN_SCRIPT", script.string());
        auto machine = libraryMachine();
        machine.setValue(QStringLiteral("Plugins/%1/path").arg(kGuid), QStringLiteral(SCRIPTED_PLUGIN));
        machine.sync();
    }

    void checkLongSerial(const QString& message) {
        Orwella& o = Orwella::get();
        ASSERT_EQ(o.init(context.get()), 0);
        auto shown = std::make_shared<QString>();
        const ModalAnswerer<QWidget> boxes([shown](QWidget* widget) {
            if (std::string(widget->metaObject()->className()) != kMessageBox) return;
            for (QLabel* label : widget->findChildren<QLabel*>()) {
                if (label->objectName() == QLatin1String("messageLabel")) *shown = label->text();
            }
            for (QPushButton* button : widget->findChildren<QPushButton*>()) {
                if (button->isVisible()) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    return;
                }
            }
        });
        answerPasscodeDialog(kLongLabel, kPin);
        EXPECT_EQ(o.check(context.get()), 3);
        EXPECT_EQ(text(context->tokenSerial), std::string(kLongSerial).substr(0, 13)) << "cut to 13";
        EXPECT_EQ(text(context->nickname), kLongLabel);
        EXPECT_TRUE(text(context->passcode).empty());
        EXPECT_EQ(*shown, message);
    }

private:
    static constexpr const char* kGuid = "{5c41b7ed-0000-4000-8000-0000000000b7}";
    static constexpr const char* kDevice = "{da000000-0000-4000-8000-0000000000b7}";
};

TEST_F(OrwellaOverScriptedPlugin, InProcessALongSerialIsKeptCutAndNamesNoToken) {
    checkLongSerial(QStringLiteral("Unable to retrieve passcode. Contact your administrator."));
}

TEST_F(OrwellaOverScriptedPlugin, ThroughVenbrookALongSerialIsKeptCutAndNamesNoToken) {
    useBroker();
    checkLongSerial(QString());
    EXPECT_NE(privateBus->brokerPid(), 0) << "the list came from the broker";
}

// A broker of the test's own on the private bus, on a thread of its own (the exports block this
// one while they wait for it; made once the exports' start-up has made the application), over a scripted stand-in of the in-process model whose codes
// show the PIN before the tokencode and the serial inside it.
class StandInBroker {
public:
    StandInBroker(const std::string& address, ScriptedAccessor& accessor) {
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

// The dialog exports show their dialog and answer 1 or 2 as it closes; nothing is computed.
TEST_F(OrwellaOverStore, TheDialogExportsAnswerAsTheirDialogCloses) {
    Orwella& o = Orwella::get();
    ASSERT_EQ(o.init(context.get()), 0);
    struct DialogCase {
        const char* name;
        ContextCall call;
        const char* dialog;
        std::int32_t entryKind;
    };
    const DialogCase cases[] = {
        {"tvAuthDlg", o.authDlg, kMainDialog, kEntryNone},
        {"tvPinDlg", o.pinDlg, "ZEL::Tavolix::NewPIN", kEntryNone},
        {"TVUI_Pin", o.pin, "ZEL::Tavolix::NewPIN", kEntryNone},
        {"tvNextDlg", o.nextDlg, "ZEL::Tavolix::NextDialog", kEntryPasscode},
        {"TVUI_Next", o.next, "ZEL::Tavolix::NextDialog", kEntryPasscode},  // a hardware token's next code
    };
    for (const DialogCase& c : cases) {
        context->entryKind = c.entryKind;
        bool shown = false;
        whenModalNamed(c.dialog, [&shown](QWidget* dialog) {
            shown = true;
            click(dialog, "cancelButton");
        });
        EXPECT_EQ(c.call(context.get()), 2) << c.name;
        EXPECT_TRUE(shown) << c.name;
        EXPECT_TRUE(text(context->passcode).empty()) << c.name;
    }
}

// How many of this process's open files are the store's database.
int openStoreFiles(const std::filesystem::path& under) {
    int open = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), ignored);
        if (target.string().rfind(under.string(), 0) == 0 && target.filename().string().find("Storage") != std::string::npos) {
            ++open;
        }
    }
    return open;
}

TEST_F(OrwellaOverStore, CloseLetsGoOfTheTokenServiceAndTheNextInitOpensAnother) {
    Orwella& o = Orwella::get();
    const int before = openStoreFiles(userData);
    ASSERT_EQ(o.init(context.get()), 0);
    answerPasscodeDialog(kOpenToken.label, kPin);
    ASSERT_EQ(o.check(context.get()), 1);
    EXPECT_GT(openStoreFiles(userData), before) << "the library's token service holds the store";
    o.close(context.get());
    EXPECT_EQ(openStoreFiles(userData), before) << "closed with the token service";
    ASSERT_EQ(o.init(context.get()), 0);
    answerPasscodeDialog(kOpenToken.label, kPin);
    EXPECT_EQ(o.check(context.get()), 1);
    EXPECT_GT(openStoreFiles(userData), before);
}

}  // namespace
}  // namespace zel::test
