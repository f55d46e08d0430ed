// The control over the recording dialog library: what each request puts into the block and
// when it calls which export, the first-use initialisation and its failures, the state kept
// between instances, where the dialog library is loaded from, and the page rules (the site
// lock, one origin's answers kept from another, the new PIN only, the wipe at the end).

#include "ControlTestSupport.h"

#include "ControlModule.h"
#include "DialogLibrary.h"
#include "PageSite.h"

#include "engine/policy/AllowedSites.h"

#include "platform/SettingsLocator.h"
#include "platform/SharedLibrary.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;
using ZEL::Tavolix::Pimblet::ControlModule;

// The two pages differ in their host, so they count as two origins.
constexpr const char* kBankPage = "https://bank.example/login";
constexpr const char* kOtherPage = "https://elsewhere.example/login";
// The answer when a request gets no dialog: the site is not allowed, the initialisation failed or
// the export is missing.
constexpr int kUnavailable = -1;
constexpr int kAccepted = 1;
constexpr int kCancelled = 2;
constexpr int kError = 3;
constexpr const char* kInitFailedText = "Initialization of orwella.dll failed. Contact your administrator";

template <std::size_t N>
std::string text(const char (&field)[N]) {
    return std::string(contextText(field));
}

// Looks at the bytes rather than the text, because a field that starts with a zero byte reads as
// empty while old characters may still stand behind it.
bool allZero(const void* bytes, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// The sites belong to the fixture because a control's callbacks point back at its site. Controls
// local to a test body are released before these members go.
class ControlRequests : public ControlTest {
protected:
    TestSite bank{kBankPage};
    TestSite other{kOtherPage};
};

// The window, the time and the user name must still be zero in the block that the initialisation
// sees; they appear only in the block of the check.
TEST_F(ControlRequests, TheFirstRequestStartsOnAZeroedBlockWithPageVersionAndBroker) {
    TestControl control(bank);
    ASSERT_EQ(control.tvAuth(42, "jdoe", 0), kAccepted);
    const TvuiContext init = recording->lastBlockOf("TVUI_Init");
    TvuiContext expected{};
    // The comparison below covers padding too, which the braces alone need not clear, so the
    // expected block is zeroed byte by byte.
    std::memset(&expected, 0, sizeof expected);
    // Plain numbers rather than the code's constants, so that changing a constant by mistake makes
    // this test fail.
    expected.version = 2;
    expected.brokerSelector = 1;
    std::memcpy(expected.pageUrl, kBankPage, std::strlen(kBankPage));
    EXPECT_EQ(std::memcmp(&init, &expected, sizeof expected), 0);

    const TvuiContext check = recording->lastBlockOf("TVUI_Check");
    EXPECT_EQ(check.authTime, 42);
    EXPECT_EQ(text(check.userName), "jdoe");
    EXPECT_EQ(check.userNameEmpty, 0);
    // The test window does not fit in 32 bits, so a cut anywhere on the way would show here.
    EXPECT_EQ(check.hostWindow, bank.window) << "the full 64-bit window";
    EXPECT_TRUE(bank.errors.empty());
}

// The limit counts bytes, not characters, and a character that would cross it is dropped whole
// instead of being split.
TEST_F(ControlRequests, TheUserNameIsCutTo65BytesAtACharacterBoundary) {
    recording->setResult("TVUI_Check", kCancelled);  // the library writes nothing back
    struct Case {
        std::string given;
        std::string stored;
        std::int16_t empty;
    };
    // Two bytes in UTF-8. After 64 letters it would end at byte 66, so only the letters stay;
    // after 63 it ends exactly at byte 65 and is kept, while "bcd" is dropped.
    const std::string e_acute = "\xC3\xA9";
    const Case cases[] = {
        {std::string(70, 'a'), std::string(65, 'a'), 0},
        {std::string(64, 'a') + e_acute + "bcd", std::string(64, 'a'), 0},  // the é would span the cut
        {std::string(63, 'a') + e_acute + "bcd", std::string(63, 'a') + e_acute, 0},
        {"", "", 1},
    };
    TestControl control(bank);
    // One instance runs through all the cases, so each name must fully replace the one before; the
    // empty name at the end would reveal leftovers of the longer ones.
    for (const Case& c : cases) {
        ASSERT_EQ(control.tvAuth(0, c.given, 0), kCancelled);
        const TvuiContext check = recording->lastBlockOf("TVUI_Check");
        EXPECT_EQ(text(check.userName), c.stored);
        EXPECT_EQ(check.userNameEmpty, c.empty);
        EXPECT_EQ(control.get(PIMBLET_DISPID_GETUSERNAME), c.stored);
    }
}

TEST_F(ControlRequests, PinPolicyTakesTheLowEightBitsAndTheSystemPinIsCutTo17) {
    TestControl control(bank);
    // 260 is 0x104 and leaves 4, 264 is 0x108 and leaves 8, 0x101 leaves 1 and 0x200 leaves 0. The
    // system PIN has 21 digits, of which the first 17 stay.
    ASSERT_EQ(control.tvPin(260, 264, 0x101, 0x200, "123456789012345678901"), kAccepted);
    const TvuiContext pin = recording->lastBlockOf("TVUI_Pin");
    EXPECT_EQ(pin.pinMinLength, 4);
    EXPECT_EQ(pin.pinMaxLength, 8);
    EXPECT_EQ(pin.pinChoice, 1);
    EXPECT_EQ(pin.pinAlphanumeric, 0);
    EXPECT_EQ(text(pin.systemPin), "12345678901234567");
    EXPECT_EQ(pin.hostWindow, bank.window);
}

// The page's pinstate counts only after an accepted PIN request: then 105 selects the next-code
// state and the other values tried, 0 and 104, the replaced state. With a cancelled, failed or
// absent PIN request, even 105 leaves the state idle.
TEST_F(ControlRequests, PinStateFollowsThePinRequestAndThePagesPinstate) {
    struct Case {
        int pinResult;         // 0: no PIN request first
        std::int32_t pinstate;  // given to tvAuth
        std::int32_t seen;      // pinState as TVUI_Check receives it
    };
    const Case cases[] = {
        {kAccepted, 105, kPinStateFromNextCode},
        {kAccepted, 0, kPinStateReplaced},
        {kAccepted, 104, kPinStateReplaced},
        {kCancelled, 105, kPinStateIdle},
        {kError, 105, kPinStateIdle},
        {0, 105, kPinStateIdle},
    };
    for (const Case& c : cases) {
        // A new PIN still pending from one case would change the state seen in the next, so each
        // case starts on a restarted module.
        restartWith(kRecordingComplete);
        // Set after the restart, which makes a new Recording and resets the library's record.
        recording->setEntryKind(kEntryPasscode);
        TestControl control(bank);
        if (c.pinResult != 0) {
            recording->setResult("TVUI_Pin", c.pinResult);
            ASSERT_EQ(control.tvPin(4, 8, 1, 0, ""), c.pinResult);
        }
        ASSERT_EQ(control.tvAuth(0, "jdoe", c.pinstate), kAccepted);
        EXPECT_EQ(recording->lastBlockOf("TVUI_Check").pinState, c.seen)
            << "PIN request " << c.pinResult << ", pinstate " << c.pinstate;
    }
}

// The accepted answer is kept by the instance and not by the shared block, so a second instance on
// the same page does not get it for free.
TEST_F(ControlRequests, NextIsAskedOncePerInstance) {
    TestControl first(bank);
    ASSERT_EQ(first.tvNext(), kAccepted);
    ASSERT_EQ(first.tvNext(), kAccepted);
    EXPECT_EQ(recording->callsOf("TVUI_Next"), 1u) << "the second answer comes from the instance";
    EXPECT_EQ(first.get(PIMBLET_DISPID_GETNEXT), kRecordedNextPasscode);

    // The first instance is still alive here, so the extra call comes from the new instance and
    // not from a restart of the dialogs.
    TestControl second(bank);
    ASSERT_EQ(second.tvNext(), kAccepted);
    EXPECT_EQ(recording->callsOf("TVUI_Next"), 2u) << "a new instance asks the library again";

    // Both requests of the third instance reach the library, which takes the count from 2 to 4.
    recording->setResult("TVUI_Next", kCancelled);
    TestControl third(bank);
    EXPECT_EQ(third.tvNext(), kCancelled);
    EXPECT_EQ(third.tvNext(), kCancelled);
    EXPECT_EQ(recording->callsOf("TVUI_Next"), 4u) << "only an accepted answer is kept";
}

// A failed initialisation is not remembered: the next request tries again and shows the box again.
// A library without the export behaves the same towards the page.
TEST_F(ControlRequests, AFailingOrMissingInitShowsTheErrorAtEveryAttempt) {
    for (const bool missing : {false, true}) {
        restartWith(missing ? kRecordingNoInit : kRecordingComplete);
        // The build without the export has no result to set; the complete one is told to fail.
        if (!missing) recording->setResult("TVUI_Init", -1);
        // A site of its own for each round, so the error list starts empty.
        TestSite site{kBankPage};
        TestControl control(site);
        EXPECT_EQ(control.tvAuth(0, "jdoe", 0), kUnavailable);
        EXPECT_EQ(control.tvPin(4, 8, 1, 0, ""), kUnavailable);
        EXPECT_EQ(control.tvNext(), kUnavailable);
        // Three requests give three boxes, one for each attempt.
        EXPECT_EQ(site.errors, std::vector<std::string>(3, kInitFailedText)) << (missing ? "missing" : "failing");
        // After a failed initialisation the request stops, before it calls the export it was made
        // for.
        EXPECT_EQ(recording->callsOf("TVUI_Check") + recording->callsOf("TVUI_Pin") + recording->callsOf("TVUI_Next"),
                  0u);
        if (!missing) {
            // Three requests, three attempts at the initialisation.
            EXPECT_EQ(recording->callsOf("TVUI_Init"), 3u);
        }
        // The block stays as the start made it.
        const TvuiContext& live = ControlModule::instance().live();
        EXPECT_EQ(live.version, 2);
        EXPECT_EQ(live.brokerSelector, 1);
        EXPECT_EQ(text(live.pageUrl), kBankPage);
    }
}

// Only the initialisation has an error box. The missing export is noticed after the initialisation
// has succeeded, hence one call of it and no message.
TEST_F(ControlRequests, AMissingCheckAnswersMinusOneWithoutABox) {
    restartWith(kRecordingNoCheck);
    TestControl control(bank);
    EXPECT_EQ(control.tvAuth(0, "jdoe", 0), kUnavailable);
    EXPECT_TRUE(bank.errors.empty());
    EXPECT_EQ(recording->callsOf("TVUI_Init"), 1u);
    EXPECT_EQ(control.tvPin(4, 8, 1, 0, ""), kAccepted) << "the other exports still work";
}

// Releasing one instance ends the dialogs for the whole module, even while another instance lives
// on. The survivor's next request then zeroes the block, initialises it, restores the saved
// answers and only after that calls its export.
TEST_F(ControlRequests, DestroyingOneOfTwoInstancesClosesOnceAndTheNextRequestRestoresTheSavedState) {
    TestControl first(bank);
    TestSite secondPage{"https://bank.example/other"};
    // Differs from the default window of the first site, so the last check can tell whose window
    // was sent.
    secondPage.window = 77;
    TestControl second(secondPage);
    ASSERT_EQ(first.tvAuth(0, "jdoe", 0), kAccepted);
    // The second instance has made no request yet and still reads the passcode, because instances
    // of one origin share the block.
    ASSERT_EQ(second.get(PIMBLET_DISPID_GETPASSCODE), kRecordedPasscode) << "one origin, one block";
    first.release();
    EXPECT_EQ(recording->callsOf("TVUI_Close"), 1u);

    ASSERT_EQ(second.tvNext(), kAccepted);
    EXPECT_EQ(recording->callsOf("TVUI_Init"), 2u);
    // The dialogs were already closed by the release, so starting them again adds no second close.
    EXPECT_EQ(recording->callsOf("TVUI_Close"), 1u);
    const TvuiContext init = recording->lastBlockOf("TVUI_Init");
    // The saved answers must not be in the block yet: the library is initialised first and they
    // are put back afterwards.
    EXPECT_TRUE(allZero(init.passcode, sizeof init.passcode)) << "initialised on a zeroed block";
    EXPECT_EQ(init.entryKind, 0);
    const TvuiContext next = recording->lastBlockOf("TVUI_Next");
    EXPECT_EQ(next.entryKind, kEntrySoftToken);
    EXPECT_EQ(next.entryKindCopy, kEntrySoftToken);
    EXPECT_EQ(text(next.passcode), kRecordedPasscode);
    EXPECT_EQ(text(next.pin), kRecordedTypedPin);
    EXPECT_EQ(text(next.lastPin), kRecordedTypedPin);
    EXPECT_EQ(text(next.tokenSerial), kRecordedSerial);
    EXPECT_EQ(text(next.nickname), kRecordedNickname);
    EXPECT_EQ(text(next.userName), kRecordedUser);
    // The state copy leaves out the address and the window, so both come from the page that makes
    // this request.
    EXPECT_EQ(text(next.pageUrl), secondPage.pageUrl) << "the page stays the current one";
    EXPECT_EQ(next.hostWindow, 77);
}

// Unlike the soft token entry in the test above, whose answers come back for the next instance,
// this kind of entry leaves neither the passcode nor the entry kind behind.
TEST_F(ControlRequests, APasscodeTypedIntoTheDialogIsNotSavedForTheNextInstance) {
    recording->setEntryKind(kEntryPasscode);
    {
        // The inner scope releases this instance before the second one exists, so the second has
        // to start from whatever was saved.
        TestControl first(bank);
        ASSERT_EQ(first.tvAuth(0, "jdoe", 0), kAccepted);
    }
    TestControl second(bank);
    ASSERT_EQ(second.tvNext(), kAccepted);
    const TvuiContext next = recording->lastBlockOf("TVUI_Next");
    // The whole field is checked, so characters behind a leading zero would fail as well.
    EXPECT_TRUE(allZero(next.passcode, sizeof next.passcode));
    EXPECT_EQ(next.entryKind, 0);
}

TEST_F(ControlRequests, EveryExportGetsThePagesAddressOfThatCall) {
    TestControl control(bank);
    ASSERT_EQ(control.tvAuth(0, "jdoe", 0), kAccepted);
    // The page moves on while the control stays. The site's callback reads this string at each
    // call, so the control sees the new address without being created again.
    bank.pageUrl = "https://bank.example/second-step";
    ASSERT_EQ(control.tvPin(4, 8, 1, 0, ""), kAccepted);
    EXPECT_EQ(text(recording->lastBlockOf("TVUI_Pin").pageUrl), bank.pageUrl);
    EXPECT_EQ(recording->callsOf("TVUI_Init"), 1u) << "same origin: the dialogs stay up";
}

// Each bad call differs from a good one in a single point, so the code returned shows which check
// refused it.
TEST_F(ControlRequests, DispatchRefusesUnknownIdsWrongCountsAndWrongTypes) {
    TestControl control(bank);
    PimbletResult result{};
    EXPECT_EQ(PimbletInvoke(control.handle(), 9, nullptr, 0, &result), PIMBLET_DISP_E_MEMBERNOTFOUND);
    const PimbletArgument one{PIMBLET_VALUE_LONG, 1, nullptr};
    EXPECT_EQ(PimbletInvoke(control.handle(), PIMBLET_DISPID_TVAUTH, &one, 1, &result), PIMBLET_DISP_E_BADPARAMCOUNT);
    // Getters take no arguments, so even one is too many.
    EXPECT_EQ(PimbletInvoke(control.handle(), PIMBLET_DISPID_GETPIN, &one, 1, &result), PIMBLET_DISP_E_BADPARAMCOUNT);
    // The count of three is right and only the first two types are exchanged, so the refusal must
    // come from the type check.
    const PimbletArgument swapped[] = {{PIMBLET_VALUE_STRING, 0, "x"}, {PIMBLET_VALUE_LONG, 1, nullptr},
                                       {PIMBLET_VALUE_LONG, 0, nullptr}};
    EXPECT_EQ(PimbletInvoke(control.handle(), PIMBLET_DISPID_TVAUTH, swapped, 3, &result), PIMBLET_DISP_E_TYPEMISMATCH);
    // A null array is refused when the count says that there are arguments; the getters pass null
    // with a count of 0, which is fine.
    EXPECT_EQ(PimbletInvoke(control.handle(), PIMBLET_DISPID_TVAUTH, nullptr, 3, &result), PIMBLET_E_POINTER);
    EXPECT_EQ(recording->calls().size(), 0u) << "nothing reached the library";
    EXPECT_EQ(PimbletCreate(nullptr), nullptr);
}

// The fixture allows "*", which also covers a page without an address. With a narrower list such a
// page is refused, as a later test shows.
TEST_F(ControlRequests, AHostWithoutAPageAddressStillInitialisesWhenEverySiteIsAllowed) {
    TestSite noAddress{""};
    TestControl control(noAddress);
    ASSERT_EQ(control.tvAuth(0, "jdoe", 0), kAccepted);
    EXPECT_EQ(text(recording->lastBlockOf("TVUI_Init").pageUrl), "");
    EXPECT_EQ(control.get(PIMBLET_DISPID_GETPASSCODE), kRecordedPasscode);
}

// The getters only read what is there; asking for an answer must not open a dialog or load any
// state.
TEST_F(ControlRequests, GettersAreEmptyBeforeAnyRequest) {
    TestControl control(bank);
    for (const std::int32_t id : {PIMBLET_DISPID_GETUSERNAME, PIMBLET_DISPID_GETPASSCODE, PIMBLET_DISPID_GETPIN,
                                  PIMBLET_DISPID_GETNEXT, PIMBLET_DISPID_GETNICKNAME}) {
        EXPECT_EQ(control.get(id), "") << id;
    }
    EXPECT_EQ(recording->calls().size(), 0u) << "getters neither initialise nor call";
}

// ---- where the dialog library comes from ------------------------------------------------

class DialogLibraryPlace : public ::testing::Test {
protected:
    // The settings go to a temporary folder, so the real machine settings are neither read nor
    // changed. This fixture does not start the module; the tests here call the path lookup or
    // start it themselves.
    void SetUp() override { env.set(ZEL::Platform::kSettingsRootVariable, (dir / "settings").string()); }
    TempDir dir;
    EnvironmentGuard env;
};

// The link is resolved to the real folder of the running test program, which is where the control
// is expected to look when the settings choose nothing.
std::string ownFolderLibrary() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath().toStdString() + "/liborwella.so";
}

// The library directory counts only when it is absolute and the desktop directory is set too. The
// desktop value is just a condition: no expected path contains it.
TEST_F(DialogLibraryPlace, BothInstallDirsChooseTheLibraryDirElseTheControlsOwnFolder) {
    struct Case {
        const char* name;
        QString library;
        QString desktop;
        std::string expected;
    };
    const QString libraryDir = QString::fromStdString(kRecordingComplete);
    const Case cases[] = {
        {"both", libraryDir, QStringLiteral("/opt/desktop"), kRecordingComplete + "/liborwella.so"},
        {"library only", libraryDir, QString(), ownFolderLibrary()},
        {"desktop only", QString(), QStringLiteral("/opt/desktop"), ownFolderLibrary()},
        {"neither", QString(), QString(), ownFolderLibrary()},
        {"relative library dir", QStringLiteral("lib/zel"), QStringLiteral("/opt/desktop"), ownFolderLibrary()},
    };
    for (const Case& c : cases) {
        // Sets both values for each case; an empty one removes what the case before had stored.
        setInstallDirs(c.library, c.desktop);
        EXPECT_EQ(Pimblet::dialogLibraryPath().toStdString(), c.expected) << c.name;
    }
}

TEST_F(DialogLibraryPlace, AStoreOthersMayWriteChoosesNothing) {
    // The same values that choose the library directory in the test above, so the file mode alone
    // decides the outcome here.
    setInstallDirs(QString::fromStdString(kRecordingComplete), QStringLiteral("/opt/desktop"));
    const QString file = ZEL::Platform::settingsLocator()->filePath(
        ZEL::Platform::SettingsScope::Machine, QStringLiteral("Zel"), QStringLiteral("Software Token\\Library"));
    // Mode 0666 lets the group and others write. The change has to follow setInstallDirs, which
    // writes the file.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);
    EXPECT_EQ(Pimblet::dialogLibraryPath().toStdString(), ownFolderLibrary());
}

// Records each path asked for, then loads it as the system does.
class RecordingLoader final : public ZEL::Platform::LibraryLoader {
public:
    std::shared_ptr<ZEL::Platform::LoadedLibrary> load(const QString& path, QString* error) const override {
        paths.push_back(path.toStdString());
        return ZEL::Platform::DlopenLibraryLoader().load(path, error);
    }
    // Mutable because load is const in the interface and still has to note the path.
    mutable std::vector<std::string> paths;
};

TEST_F(DialogLibraryPlace, TheModuleLoadsTheChosenPathAndFailsWithoutALibrary) {
    auto loader = std::make_shared<RecordingLoader>();
    ZEL::Platform::setLibraryLoader(loader);
    // This build lacks TVUI_Check, yet the module starts: a missing export shows up when a request
    // needs it and not at the start.
    setInstallDirs(QString::fromStdString(kRecordingNoCheck), QStringLiteral("/opt/desktop"));
    EXPECT_EQ(PimbletModuleInit(), 1);
    PimbletModuleExit();
    // Nothing was put into this folder, so the chosen path names no file and the start must answer
    // 0.
    setInstallDirs(QString::fromStdString((dir / "empty").string()), QStringLiteral("/opt/desktop"));
    EXPECT_EQ(PimbletModuleInit(), 0) << "no dialog library there";
    PimbletModuleExit();
    // The loader is set for the whole process, so it is taken out again before other tests run.
    ZEL::Platform::setLibraryLoader(nullptr);
    // One entry for two starts: the second ended before any load.
    EXPECT_EQ(loader->paths, std::vector<std::string>{kRecordingNoCheck + "/liborwella.so"})
        << "a missing file is never handed to the loader";
}

// ---- the page rules ------------------------------------------------------------------

TEST(PageOrigin, SchemeHostAndPortMakeTheOrigin) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"https://bank.example/login", "https://bank.example:443/other?x", true},
        {"https://bank.example/", "https://BANK.example/", true},
        {"http://bank.example/", "http://bank.example:80/", true},
        {"https://bank.example/", "http://bank.example/", false},
        {"https://bank.example/", "https://bank.example:8443/", false},
        {"https://bank.example/", "https://www.bank.example/", false},
        {"https://bank.example/", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Pimblet::pageOf(c.a).origin == Pimblet::pageOf(c.b).origin, c.same) << c.a << " | " << c.b;
    }
    // An address that cannot be read gives an empty origin, as no address does, so two such pages
    // compare equal by origin alone.
    EXPECT_TRUE(Pimblet::pageOf("").origin.empty());
    EXPECT_TRUE(Pimblet::pageOf("not an address").origin.empty());
}

// Follows the block from the bank to another origin and back. Getters answer only the origin that
// holds the block; a request from another origin closes the dialogs, sets the bank's state aside
// and initialises again on a zeroed block.
TEST_F(ControlRequests, AnotherOriginReadsNoneOfTheFirstsAnswersAndStartsFresh) {
    TestControl first(bank);
    ASSERT_EQ(first.tvPin(4, 8, 1, 0, ""), kAccepted);
    ASSERT_EQ(first.tvAuth(0, "jdoe", 105), kAccepted);
    ASSERT_EQ(first.get(PIMBLET_DISPID_GETPASSCODE), kRecordedPasscode);
    // Leaves a PIN pending, so that a state carried over to the other page would show in its
    // pinState below.
    ASSERT_EQ(first.tvPin(4, 8, 1, 0, ""), kAccepted) << "a new PIN pending for the bank";

    TestControl intruder(other);
    for (const std::int32_t id : {PIMBLET_DISPID_GETUSERNAME, PIMBLET_DISPID_GETPASSCODE, PIMBLET_DISPID_GETPIN,
                                  PIMBLET_DISPID_GETNEXT, PIMBLET_DISPID_GETNICKNAME}) {
        EXPECT_EQ(intruder.get(id), "") << id;
    }
    recording->setEntryKind(kEntryPasscode);
    // 105 would select the next-code state if the bank's accepted PIN request still counted; the 0
    // checked below shows that it does not.
    ASSERT_EQ(intruder.tvAuth(0, "mallory", 105), kAccepted);
    EXPECT_EQ(recording->callsOf("TVUI_Close"), 1u) << "the bank's dialogs ended";
    EXPECT_EQ(recording->callsOf("TVUI_Init"), 2u);
    const TvuiContext check = recording->lastBlockOf("TVUI_Check");
    EXPECT_EQ(check.entryKind, 0) << "no token of the bank's: the dialog shows";
    EXPECT_EQ(check.pinState, 0);
    EXPECT_TRUE(allZero(check.pin, sizeof check.pin));
    EXPECT_TRUE(allZero(check.tokenSerial, sizeof check.tokenSerial));
    EXPECT_EQ(text(check.pageUrl), kOtherPage);

    // Back at the bank: its own state comes back, and only to it.
    EXPECT_EQ(first.get(PIMBLET_DISPID_GETPASSCODE), "") << "the block is the other origin's now";
    ASSERT_EQ(first.tvNext(), kAccepted);
    const TvuiContext next = recording->lastBlockOf("TVUI_Next");
    // The other page's passcode entry has not replaced the bank's saved soft token state.
    EXPECT_EQ(next.entryKind, kEntrySoftToken);
    EXPECT_EQ(text(next.tokenSerial), kRecordedSerial);
    EXPECT_EQ(text(next.passcode), kRecordedPasscode);
    EXPECT_EQ(intruder.get(PIMBLET_DISPID_GETNEXT), "");
}

TEST_F(ControlRequests, APageOutsideTheAllowedSitesGetsMinusOneAndNoDialog) {
    // The fixture allowed every site, so that entry has to go before the narrower one means
    // anything.
    ZEL::Tavolix::removeAllowedSite(QStringLiteral("*"));
    allowSite(QStringLiteral("bank.example"));
    TestSite outside{kOtherPage};
    TestSite noAddress{""};
    for (TestSite* site : {&outside, &noAddress}) {
        TestControl control(*site);
        EXPECT_EQ(control.tvAuth(0, "jdoe", 0), kUnavailable);
        EXPECT_EQ(control.tvPin(4, 8, 1, 0, ""), kUnavailable);
        EXPECT_EQ(control.tvNext(), kUnavailable);
        EXPECT_EQ(control.get(PIMBLET_DISPID_GETPASSCODE), "");
        // A refused page gets the same -1 as a failed initialisation, but no error box.
        EXPECT_TRUE(site->errors.empty());
    }
    EXPECT_EQ(recording->calls().size(), 0u) << "not even the initialisation";

    TestSite subdomain{"https://www.bank.example/login"};
    TestControl allowed(subdomain);
    EXPECT_EQ(allowed.tvAuth(0, "jdoe", 0), kAccepted) << "the domain of the page is what counts";
}

// The PIN field of the block holds typed PINs as well as new ones, so the getter depends on what
// the last request was and not on the field being filled.
TEST_F(ControlRequests, GetPinGivesOnlyTheNewPinOfAnAcceptedPinRequest) {
    TestControl control(bank);
    ASSERT_EQ(control.tvAuth(0, "jdoe", 0), kAccepted);
    // The typed PIN is in the block at this point, which makes the empty answer below a refusal
    // and not a lack of data.
    EXPECT_EQ(text(ControlModule::instance().live().pin), kRecordedTypedPin);
    EXPECT_EQ(control.get(PIMBLET_DISPID_GETPIN), "") << "a PIN typed to authenticate";
    ASSERT_EQ(control.tvPin(4, 8, 1, 0, ""), kAccepted);
    EXPECT_EQ(control.get(PIMBLET_DISPID_GETPIN), kRecordedNewPin);
    ASSERT_EQ(control.tvAuth(0, "jdoe", 105), kAccepted);
    EXPECT_EQ(control.get(PIMBLET_DISPID_GETPIN), "") << "an authentication came after it";
    // A cancelled PIN request gives the page nothing either.
    recording->setResult("TVUI_Pin", kCancelled);
    ASSERT_EQ(control.tvPin(4, 8, 1, 0, ""), kCancelled);
    EXPECT_EQ(control.get(PIMBLET_DISPID_GETPIN), "");
}

TEST_F(ControlRequests, NoCodeOrPinIsLeftAfterModuleExit) {
    {
        TestControl control(bank);
        ASSERT_EQ(control.tvAuth(0, "jdoe", 0), kAccepted);
        ASSERT_EQ(control.tvPin(4, 8, 1, 0, ""), kAccepted);
    }
    // Leaving the scope released the bank's instance, and its state was saved for the origin. The
    // module must drop such copies at exit as well as the live block.
    EXPECT_EQ(ControlModule::instance().savedStateCount(), 1u);
    TestControl intruder(other);
    ASSERT_EQ(intruder.tvAuth(0, "x", 0), kAccepted);
    intruder.release();
    // The fixture's TearDown calls this once more, so ending a module that has already ended has
    // to be harmless.
    PimbletModuleExit();
    const TvuiContext& live = ControlModule::instance().live();
    // The whole block is compared, so the address and the version must be gone too, not just the
    // codes.
    EXPECT_TRUE(allZero(&live, sizeof live));
    EXPECT_EQ(ControlModule::instance().savedStateCount(), 0u);
    EXPECT_FALSE(ControlModule::instance().initialised());
}

TEST_F(ControlRequests, TheBlockIsWipedWhenItChangesOrigin) {
    TestControl control(bank);
    ASSERT_EQ(control.tvAuth(0, "jdoe", 0), kAccepted);
    recording->setResult("TVUI_Init", -1);  // the other page's start fails: the block shows its state
    TestControl intruder(other);
    ASSERT_EQ(intruder.tvNext(), kUnavailable);
    const TvuiContext& live = ControlModule::instance().live();
    // Whole fields are compared, not their text. The first entry spells out the tuple type; the
    // braced ones after it take theirs from it.
    for (const auto& [name, bytes, size] :
         {std::tuple<const char*, const void*, std::size_t>{"passcode", live.passcode, sizeof live.passcode},
          {"pin", live.pin, sizeof live.pin},
          {"lastPin", live.lastPin, sizeof live.lastPin},
          {"nextPasscode", live.nextPasscode, sizeof live.nextPasscode},
          {"tokencode", live.tokencode, sizeof live.tokencode}}) {
        EXPECT_TRUE(allZero(bytes, size)) << name;
    }
}

}  // namespace
}  // namespace zel::test
