// The client engine over the scripted plug-in: binding and opening, the read-only fallback,
// the login bracket, the failure codes and texts, fields cut to their sizes, notifications,
// and the browser control's allowed sites.

#include "ScriptedPluginFixture.h"

#include "engine/policy/AllowedSites.h"
#include "engine/tokens/Token.h"
#include "engine/plugins/ZtpClientEngine.h"
#include "plugin/ZtpQString.h"
#include "platform/SettingsLocator.h"

#include <QSignalSpy>

#include <filesystem>
#include <fstream>

namespace {

using namespace ZEL::Tavolix;
using zel::test::kDeviceA;
using zel::test::newToken;
using zel::test::kDeviceB;
using zel::test::kScriptedGuid;

// Builds the description by hand instead of asking the plug-in, so that a test can request an
// engine for a device the plug-in does not know.
std::shared_ptr<PluginDeviceInfo> deviceInfo(const char* id, bool flag1 = true) {
    return std::make_shared<PluginDeviceInfo>(OtpAlgorithmType(true, false, false, false), "Scripted device", "1.0",
                                              QUuid::fromString(QString::fromLatin1(id)), flag1, true, 1, 2, 4, 3,
                                              QByteArray(), 0, QUuid(), "SN", false, false, true, false, 15, 0, 3);
}

// Fixture that makes single engines directly, without a database or a registered plug-in. Tests
// set result codes on a scripted device, call the engine, and then read the device's recorded
// calls to see what reached the provider and in which order.
class ClientEngine : public zel::test::ScriptedPluginTest {
protected:
    std::unique_ptr<ZtpClientEngine> engine(const char* id = kDeviceA, const char* path = ENGINE_TEST_SCRIPTED_PLUGIN,
                                            int version = 2) {
        return std::make_unique<ZtpClientEngine>(deviceInfo(id), QString::fromUtf8(path), uuid(kScriptedGuid), version);
    }
    scripted::Device& deviceA() {
        scripted::Device& d = state->addDevice(kDeviceA);
        // Held in descending order on purpose: a listing of 1000 before 2000 then shows that the
        // engine orders the serials itself.
        d.tokens = {token("2000"), token("1000")};
        return d;
    }
    void expectThrows(const std::function<void()>& call, int code, const QString& text) {
        try {
            call();
            // Reached only when the call returns normally. An exception of another type is not
            // caught here and fails the test by leaving it.
            ADD_FAILURE() << "no exception";
        } catch (const ClientEngineException& e) {
            EXPECT_EQ(e.code(), code);
            EXPECT_EQ(e.text(), text);
        }
    }
};

TEST_F(ClientEngine, OpensReadWriteAndListsTheDevicesTokens) {
    // The reference stays in use after the engine is gone, to read the close call and the count of
    // live providers.
    scripted::Device& d = deviceA();
    {
        auto e = engine();
        EXPECT_TRUE(e->isWritable());
        EXPECT_EQ(*e->tokenSerials(), QStringList({"1000", "2000"}));
        EXPECT_TRUE(d.madeWithCallback);
        EXPECT_TRUE(d.madeWithLoader);
        EXPECT_EQ(d.providersLive, 1);
        // No code has been asked for yet, and -1 stands for that; the count is known only after
        // tokenCode.
        EXPECT_EQ(e->secondsRemaining(), -1);
        EXPECT_EQ(e->pluginId(), uuid(kScriptedGuid));
        EXPECT_EQ(ztpToQString(e->deviceInfo()->deviceId()), QString(kDeviceA));
        ASSERT_NE(e->tokenAttributes("1000"), nullptr);
        EXPECT_EQ(e->tokenAttributes("3000"), nullptr);
    }
    // A read-write open that succeeds is the only open: "open 0" would show an unneeded read-only
    // attempt.
    EXPECT_EQ(calls(d), QStringList({"open 1", "close"}));
    EXPECT_EQ(d.providersLive, 0);
}

// The read-write open answers 5 and the read-only one succeeds, so the engine exists and still
// gives codes. Each call that needs write access, providerContext among them, must then fail with
// the read-only code.
TEST_F(ClientEngine, ReadOnlyWhenTheReadWriteOpenFailsAndEveryWriteIsRefused) {
    scripted::Device& d = deviceA();
    d.openReadWrite = 5;
    auto e = engine();
    EXPECT_FALSE(e->isWritable());
    e->selectToken("1000");
    EXPECT_EQ(e->tokenCode(false), "12345678");
    // Forgets the open and the code request, so that an empty record after the refused calls shows
    // that none of them reached the provider, not even with a login.
    d.calls.clear();
    Token token;
    const QString readOnly = QString::fromLatin1(kEngineReadOnlyText);
    expectThrows([&] { e->addToken(*newToken("3000")); }, kEngineReadOnly, readOnly);
    expectThrows([&] { e->deleteToken("1000"); }, kEngineReadOnly, readOnly);
    expectThrows([&] { e->setTokenLabel("x"); }, kEngineReadOnly, readOnly);
    expectThrows([&] { e->changeDeviceProtection(); }, kEngineReadOnly, readOnly);
    expectThrows([&] { e->providerContext(); }, kEngineReadOnly, readOnly);
    EXPECT_TRUE(d.calls.empty()) << calls(d).join(", ").toStdString();
    EXPECT_EQ(d.tokens.size(), 2u);
}

// Covers the failures in the order a construction can meet them from the end backwards: open,
// unknown device, missing file, and a file that exists but is no library. The open failure keeps
// the provider's code 7; the other three give kEngineGeneral and differ only in their text.
TEST_F(ClientEngine, ConstructionFailures) {
    scripted::Device& d = deviceA();
    d.openReadWrite = 7;
    d.openReadOnly = 7;
    expectThrows([&] { engine(); }, 7, "Error Opening");
    EXPECT_EQ(calls(d), QStringList({"open 1", "open 0"}));
    EXPECT_EQ(d.providersLive, 0);  // given back although the engine never came to be

    expectThrows([&] { engine(zel::test::kDeviceC); }, kEngineGeneral, "Error Loading");  // unknown device
    const std::string missing = q(dir / "absent.so").toStdString();
    expectThrows([&] { engine(kDeviceA, missing.c_str()); }, kEngineGeneral, "Plugin does not exist");
    const auto notALibrary = dir / "text.so";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the engine tries to load the file.
    std::ofstream(notALibrary) << "not a shared object";
    const std::string notALibraryPath = notALibrary.string();
    expectThrows([&] { engine(kDeviceA, notALibraryPath.c_str()); }, kEngineGeneral,
                 "Corrupted Zel Token Plugin found.");
}

TEST_F(ClientEngine, VersionOnePlugInGetsNoCallbackAndNoLoader) {
    // The version 1 plug-in is a library of its own with its own state, apart from the one the
    // fixture holds. The test therefore replaces that state before and after; the inner scope ends
    // the engine before the device it uses goes away.
    scripted::State* v1 = stateOf(ENGINE_TEST_SCRIPTED_PLUGIN_V1);
    ASSERT_NE(v1, nullptr);
    *v1 = scripted::State();
    scripted::Device& d = v1->addDevice(kDeviceA);
    {
        auto e = engine(kDeviceA, ENGINE_TEST_SCRIPTED_PLUGIN_V1, 1);
        EXPECT_EQ(d.providersMade, 1);
        EXPECT_FALSE(d.madeWithCallback);
        EXPECT_FALSE(d.madeWithLoader);
    }
    *v1 = scripted::State();
}

// Each code request opens its own login and closes it again, so two codes make two brackets. The
// remaining seconds are 17 here, after a code, where a new engine answers -1.
TEST_F(ClientEngine, CodesComeFromInsideTheLoginBracketWithoutThePin) {
    scripted::Device& d = deviceA();
    auto e = engine();
    d.calls.clear();
    e->selectToken("1000");
    EXPECT_EQ(e->tokenCode(false), "12345678");
    EXPECT_EQ(e->tokenCode(true), "87654321");
    EXPECT_EQ(e->secondsRemaining(), 17);
    EXPECT_EQ(calls(d), QStringList({"login", "code 1000 current", "logout", "login", "code 1000 next", "logout"}));

    d.calls.clear();
    e->selectToken("100");  // not held (no prefix match): nothing selected, the provider decides
    e->tokenCode(false);
    // The two spaces are the empty serial between "code" and "current": selecting the unheld "100"
    // has cleared the earlier choice of 1000, not kept it.
    EXPECT_EQ(calls(d), QStringList({"login", "code  current", "logout"}));

    d.calls.clear();
    d.login = 3;
    expectThrows([&] { e->tokenCode(false); }, kEngineLoginRequired, "Login Required");
    EXPECT_EQ(calls(d), QStringList({"login"}));  // no code asked, no logout
}

TEST_F(ClientEngine, ProviderTextsAndCodesAreCutToTheirFields) {
    scripted::Device& d = deviceA();
    auto e = engine();
    e->selectToken("1000");
    // The provider answers 104 characters and the engine keeps 32, so the text at the end never
    // shows.
    d.currentCode = std::string(100, '7') + "tail";
    EXPECT_EQ(e->tokenCode(false), QString(32, '7'));
    // The length 9 is four digits, the zero byte and four digits; without it the string would end
    // at the zero. The literal is in two parts because "\05678" would be read as an octal escape.
    d.currentCode = std::string("1234\0" "5678", 9);
    EXPECT_EQ(e->tokenCode(false), "1234");  // up to the first zero byte

    d.code = 9;
    // An error text is cut to 256 characters: of these 300, 44 are lost. An empty text is passed
    // on as empty, with no wording put in its place.
    d.errorText = std::string(300, 'e');
    expectThrows([&] { e->tokenCode(false); }, 9, QString(256, 'e'));
    d.errorText.clear();
    expectThrows([&] { e->tokenCode(false); }, 9, "");
    // The code request failed with 9, yet the bracket was closed: a granted login must be followed
    // by a logout on the failure path too.
    EXPECT_EQ(calls(d).mid(calls(d).size() - 3), QStringList({"login", "code 1000 current", "logout"}));

    // A label keeps 255 bytes of UTF-8, the most the public API accepts, and is never cut
    // inside a character: one that does not fit whole goes whole.
    const std::string e2 = "\xc3\xa9";      // two bytes
    const std::string euro = "\xe2\x82\xac";  // three bytes
    struct Case {
        std::string label;
        std::string passedOn;
    } cases[] = {
        {std::string(300, 'L'), std::string(255, 'L')},
        {std::string(255, 'L'), std::string(255, 'L')},
        {std::string(253, 'a') + e2, std::string(253, 'a') + e2},        // ends at byte 255
        {std::string(254, 'a') + e2, std::string(254, 'a')},             // would end at byte 256
        {std::string(253, 'a') + euro + "b", std::string(253, 'a')},     // bytes 254 to 256
        {std::string(252, 'a') + euro + "b", std::string(252, 'a') + euro},
    };
    // The label call stands between login and logout, hence calls[1] of three. With 252 letters
    // the three-byte character ends at byte 255 and stays while the "b" is dropped; with 253 it
    // would end at 256, so it goes whole and 253 bytes are passed on.
    for (const Case& c : cases) {
        d.calls.clear();
        e->setTokenLabel(QString::fromStdString(c.label));
        ASSERT_EQ(d.calls.size(), 3u);
        EXPECT_EQ(d.calls[1], "label 1000 " + c.passedOn) << "a label of " << c.label.size() << " bytes";
    }
}

// The engine's own list must follow each change that succeeds and stay as it was after one that
// fails. The seed key is asked for before the login, so only the add itself lies inside the
// bracket.
TEST_F(ClientEngine, AddDeleteAndRelabelGoThroughTheProviderInsideTheLoginBracket) {
    scripted::Device& d = deviceA();
    auto e = engine();
    d.calls.clear();
    e->addToken(*newToken("3000", {9, 9, 9}));
    EXPECT_EQ(calls(d), QStringList({"seed key", "login", "add 3000", "logout"}));
    // A seed of three bytes reaches the provider as 16, filled up with zeros at the end.
    std::vector<unsigned char> padded(16, 0);
    padded[0] = padded[1] = padded[2] = 9;
    EXPECT_EQ(d.lastSeed, padded);  // seed-transport key refused (6): the seed travels as it is
    EXPECT_EQ(*e->tokenSerials(), QStringList({"1000", "2000", "3000"}));

    d.calls.clear();
    e->deleteToken("2000");
    EXPECT_EQ(calls(d), QStringList({"login", "delete 2000", "logout"}));
    EXPECT_EQ(*e->tokenSerials(), QStringList({"1000", "3000"}));

    d.calls.clear();
    e->selectToken("3000");
    e->setTokenLabel("Work");
    EXPECT_EQ(calls(d), QStringList({"login", "label 3000 Work", "logout"}));

    d.add = 3;
    d.errorText = "device full";
    expectThrows([&] { e->addToken(*newToken("4000")); }, 3, "device full");
    EXPECT_EQ(*e->tokenSerials(), QStringList({"1000", "3000"}));
    // The error text set for the failed add is still in place, so the failed delete reports the
    // same words with its own code 8.
    d.remove = 8;
    expectThrows([&] { e->deleteToken("1000"); }, 8, "device full");
    EXPECT_EQ(d.calls.back(), "logout");
}

TEST_F(ClientEngine, ASeedThatCannotBeEncipheredNeverReachesTheProvider) {
    scripted::Device& d = deviceA();
    // The key request now succeeds but gives three bytes that are no key. That is an error, unlike
    // the refusal with 6 in the test above: the add stops before the login, which leaves "seed
    // key" as the only call.
    d.seedKey = 0;
    d.seedKeyBlob = {1, 2, 3};  // no RSA key
    auto e = engine();
    d.calls.clear();
    expectThrows([&] { e->addToken(*newToken("3000")); }, kEngineGeneral, "RSA Encryption Failed");
    EXPECT_EQ(calls(d), QStringList({"seed key"}));
}

// Two ways to fail before any label call: a selection that is not held, found only after the
// login, and a refused login. Both give kEngineGeneral with the provider's text, whereas tokenCode
// reports a refused login as kEngineLoginRequired.
TEST_F(ClientEngine, RelabellingNeedsALoginAndAHeldSelection) {
    scripted::Device& d = deviceA();
    auto e = engine();
    d.errorText = "why";
    d.calls.clear();
    e->selectToken("9999");
    expectThrows([&] { e->setTokenLabel("x"); }, kEngineGeneral, "why");
    EXPECT_EQ(calls(d), QStringList({"login", "logout"}));  // the granted login is closed again

    d.calls.clear();
    d.login = 2;
    e->selectToken("1000");
    expectThrows([&] { e->setTokenLabel("x"); }, kEngineGeneral, "why");
    // A login that was refused must not be closed, so no logout follows.
    EXPECT_EQ(calls(d), QStringList({"login"}));
}

// The provider's 0 counts as success and activate turns its 1 into false, while a protection
// failure throws with the provider's code. providerContext needs a login bracket of its own.
TEST_F(ClientEngine, DeviceOperations) {
    scripted::Device& d = deviceA();
    auto e = engine();
    EXPECT_TRUE(e->activate());
    d.activate = 1;
    EXPECT_FALSE(e->activate());
    EXPECT_TRUE(e->login());
    e->changeDeviceProtection();
    d.protection = 6;
    expectThrows([&] { e->changeDeviceProtection(); }, 6, "");
    d.calls.clear();
    EXPECT_EQ(e->providerContext(), &d);
    EXPECT_EQ(calls(d), QStringList({"login", "context", "logout"}));
}

TEST_F(ClientEngine, ATokensListChangeRefreshesEveryDeviceOfThePlugIn) {
    scripted::Device& a = deviceA();
    scripted::Device& b = state->addDevice(kDeviceB);
    auto engineA = engine(kDeviceA);
    auto engineB = engine(kDeviceB);
    QSignalSpy signalsA(engineA.get(), &ZtpClientEngine::CallbackSignal);
    QSignalSpy signalsB(engineB.get(), &ZtpClientEngine::CallbackSignal);

    a.tokens.push_back(token("5000"));
    const int tokensChanged = ZEL::kZtpNotifyTokensChanged;
    ASSERT_NE(a.callback, nullptr);
    // A's callback alone is used, and both engines signal, each with its own device's identifier.
    // A's list has grown from two serials to three by the time the call returns.
    EXPECT_TRUE(a.callback->notify(&tokensChanged));
    EXPECT_EQ(engineA->tokenSerials()->size(), 3);
    ASSERT_EQ(signalsA.size(), 1);
    EXPECT_EQ(signalsA[0][0].toUuid(), uuid(kDeviceA));
    ASSERT_EQ(signalsB.size(), 1);
    EXPECT_EQ(signalsB[0][0].toUuid(), uuid(kDeviceB));

    const int deviceGone = ZEL::kZtpNotifyDeviceGone;
    // A device's callback handles changes of the token list only: a device notice and a null
    // pointer are both refused, and the signal counts stay at 1.
    EXPECT_FALSE(b.callback->notify(&deviceGone));
    EXPECT_FALSE(b.callback->notify(nullptr));
    EXPECT_EQ(signalsA.size(), 1);
    EXPECT_EQ(signalsB.size(), 1);
}

// A plug-in may share one provider among the engines of a process and keep the callback of
// the engine that made it: that callback must still work once its engine is gone, reaching
// an engine of the device that is still there, and be refused when none is left.
TEST_F(ClientEngine, AKeptCallbackOutlivesTheEngineThatGaveIt) {
    scripted::Device& a = deviceA();
    auto first = engine(kDeviceA);
    // Taken before the second engine is made, so that this is the callback given by the first
    // engine, the one destroyed below.
    ZEL::IZelCallback* kept = a.callback;
    ASSERT_NE(kept, nullptr);
    auto second = engine(kDeviceA);
    QSignalSpy refreshes(second.get(), &ZtpClientEngine::CallbackSignal);
    first.reset();

    a.tokens.push_back(token("5000"));
    const int tokensChanged = ZEL::kZtpNotifyTokensChanged;
    // The first engine is gone, so the second one for the same device has to answer: it reads the
    // list again, now three serials, and signals once.
    EXPECT_TRUE(kept->notify(&tokensChanged));
    EXPECT_EQ(second->tokenSerials()->size(), 3);
    EXPECT_EQ(refreshes.size(), 1);

    second.reset();
    EXPECT_FALSE(kept->notify(&tokensChanged));
}

TEST_F(ClientEngine, TokensSitesAreAllowedAndWithdrawn) {
    scripted::Device& d = state->addDevice(kDeviceA);
    d.tokens = {token("1000", "<TOOLBAR_SITEURL1>https://login.example.com/x</TOOLBAR_SITEURL1>"
                              "<TOOLBAR_SITEURL3>https://*.corp.test.org/</TOOLBAR_SITEURL3>"),
                token("2000"), token("3000")};
    auto e = engine();
    EXPECT_TRUE(isAllowedSite("example.com"));
    EXPECT_TRUE(isAllowedSite("test.org"));
    EXPECT_TRUE(isAllowedSite("*"));  // the tokens without any site attribute

    e->deleteToken("1000");
    EXPECT_FALSE(isAllowedSite("example.com"));
    EXPECT_FALSE(isAllowedSite("test.org"));
    e->deleteToken("2000");
    EXPECT_TRUE(isAllowedSite("*"));  // withdrawn, then allowed again by the refresh for 3000
    e->deleteToken("3000");
    EXPECT_FALSE(isAllowedSite("*"));
}

// Every file the engine writes in a user's settings lies inside the system's own folder there:
// the allowed sites keep their organisation's name, one level down.
TEST_F(ClientEngine, TheSitesRecordLiesInsideTheSystemsOwnFolder) {
    scripted::Device& d = state->addDevice(kDeviceA);
    // One token with a site and one without, so that both a domain and "*" are recorded before the
    // files are looked at.
    d.tokens = {token("1000", "<TOOLBAR_SITEURL1>https://login.example.com/x</TOOLBAR_SITEURL1>"), token("2000")};
    auto e = engine();
    ASSERT_TRUE(isAllowedSite("example.com"));
    const std::filesystem::path user = ZEL::Platform::XdgSettingsLocator::userRoot().toStdString();
    EXPECT_TRUE(std::filesystem::is_regular_file(user / "Zel" / "Microsoft.ini"));
    EXPECT_FALSE(std::filesystem::exists(user / "Microsoft.ini"));
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(user)) {
        if (entry.is_directory()) continue;
        ++files;
        // The first component of the path relative to the settings root must be the system's
        // folder, however deep the file lies.
        EXPECT_EQ(*entry.path().lexically_relative(user).begin(), "Zel") << entry.path();
    }
    // Without a file the loop would check nothing and the test would pass emptily.
    EXPECT_GT(files, 0);
}

TEST(AllowedSites, DomainOfASiteText) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://www.example.co.uk/login", "example.co.uk"},
        {"http://intranet/", "intranet"},
        {"https://10.1.2.3:8443/", "10.1.2.3"},
        {"not a url", ""},
        {"", ""},
    };
    for (const auto& [text, domain] : cases) EXPECT_EQ(allowedSiteDomain(text), domain) << text;
}

}  // namespace
