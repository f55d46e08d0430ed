// pimblet-host: its script lines, and the program itself over the real libpimblet.so with the
// recording dialog library: registration through the host, then scripts for an allowed page
// and for one outside the allowed sites.

#include "ControlTestSupport.h"

#include "HostScript.h"

#include "harness/Process.h"
#include "platform/SettingsLocator.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <sys/stat.h>

#include <cctype>
#include <set>
#include <sstream>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix::PimbletHost;

// The parser is tested on its own, with no control loaded: a line splits into a command and
// arguments, and each argument carries isText to say whether its number or its text counts.
TEST(HostScript, LinesReadAsCommandsNumbersAndQuotedTexts) {
    std::string error;
    // In this raw string the parser sees the backslashes themselves. Inside quotes a backslash
    // keeps the next quote or backslash as a plain character, so the middle argument becomes j "d"
    // \oe, spaces included.
    const auto line = parseScriptLine(R"(tvAuth -7 "j \"d\" \\oe" 105)", &error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->command, "tvAuth");
    ASSERT_EQ(line->arguments.size(), 3u);
    EXPECT_FALSE(line->arguments[0].isText);
    EXPECT_EQ(line->arguments[0].number, -7);
    EXPECT_TRUE(line->arguments[1].isText);
    EXPECT_EQ(line->arguments[1].text, R"(j "d" \oe)");
    EXPECT_EQ(line->arguments[2].number, 105);

    // The words after new need no quotes: the name is argument 0 and the address argument 1, both
    // as text.
    const auto page = parseScriptLine("new second https://bank.example/x", &error);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->arguments.at(1).text, "https://bank.example/x");

    // Four ways to fail: a quote left open, a number one above the 32-bit maximum of 2147483647, a
    // bare word where tvPin takes a number, and a quoted word in the command's place.
    for (const char* bad : {R"(tvAuth 0 "open 0)", "tvAuth 2147483648 \"x\" 0", "tvPin four 8 1 0 \"\"",
                            "\"quoted\" first"}) {
        EXPECT_FALSE(parseScriptLine(bad, &error)) << bad;
    }
}

TEST(HostScript, MethodNamesMapToTheirDispatchIds) {
    const std::pair<const char*, std::int32_t> names[] = {
        {"AboutBox", -552}, {"tvAuth", 1}, {"getUsername", 2}, {"getPasscode", 3}, {"tvPin", 4},
        {"getPin", 5},      {"tvNext", 6}, {"getNext", 7},     {"getNickname", 8},
    };
    for (const auto& [name, id] : names) EXPECT_EQ(dispatchIdOf(name), id) << name;
    // Names match by exact case, and an export of the library is not a method a script can call.
    EXPECT_FALSE(dispatchIdOf("tvauth"));
    EXPECT_FALSE(dispatchIdOf("DllRegisterServer"));
}

// Comparing whole sets makes the test fail for a missing entry as well as for an extra symbol, so
// a new export has to be added to this list too.
TEST(ControlLibrary, ExportsItsEntriesAndNothingElse) {
    const ProcessResult listed = runProcess({"nm", "-D", "--defined-only", PIMBLET_LIBRARY});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    std::set<std::string> global;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string address, kind, name;
        words >> address >> kind >> name;
        // nm prints address, kind and name; an upper-case kind letter marks a global symbol, a
        // lower-case one usually a local. The cast is needed because isupper is undefined for a
        // negative char.
        if (kind.size() == 1 && std::isupper(static_cast<unsigned char>(kind[0]))) global.insert(name);
    }
    EXPECT_EQ(global, (std::set<std::string>{"DllRegisterServer", "DllUnregisterServer", "PimbletCreate",
                                             "PimbletFreeString", "PimbletInvoke", "PimbletModuleExit",
                                             "PimbletModuleInit", "PimbletRelease", "PimbletShowPropertyPage"}));
}

// Puts the settings root in a temporary folder, so registering here leaves the machine's real
// registry alone.
class Registry : public ::testing::Test {
protected:
    void SetUp() override { env.set(ZEL::Platform::kSettingsRootVariable, (dir / "settings").string()); }
    // Has to name the very file that DllRegisterServer writes, since the test changes its mode and
    // contents directly.
    QString registryFile() const {
        return QString::fromStdString((dir / "settings" / "machine" / "Zel" / "Controls.ini").string());
    }
    TempDir dir;
    EnvironmentGuard env;
};

// The steps build on one registry file, each spoiling one condition. An empty string is the answer
// for every refusal.
TEST_F(Registry, TheHostFollowsOnlyASafeRegistryToAnAbsolutePath) {
    constexpr const char* kControlClass = "{99548BB4-F895-11D0-93CA-00A024D1214D}";
    const QString progId = QStringLiteral("PIMBLET.PimbletCtrl.1");
    EXPECT_EQ(registeredLibrary(progId), QString()) << "nothing registered";
    ASSERT_EQ(DllRegisterServer(), 0);
    // DllRegisterServer is called inside this program, so the path it records is the test
    // executable and not libpimblet.so.
    EXPECT_EQ(registeredLibrary(progId), QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    EXPECT_EQ(registeredLibrary(QStringLiteral("PIMBLET.Other.1")), QString());
    ASSERT_EQ(::chmod(QFile::encodeName(registryFile()).constData(), 0666), 0);
    EXPECT_EQ(registeredLibrary(progId), QString()) << "others may write it";
    // Back to owner-only writing, or the bare name below would be refused for the file's mode and
    // prove nothing about the path.
    ASSERT_EQ(::chmod(QFile::encodeName(registryFile()).constData(), 0644), 0);
    {
        // The inner block matters: QSettings writes its pending changes when destroyed, so the
        // file is up to date before it is read again.
        QSettings ini(registryFile(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("CLSID/") + QLatin1String(kControlClass) + "/InprocServer",
                     QStringLiteral("libpimblet.so"));
    }
    EXPECT_EQ(registeredLibrary(progId), QString()) << "a bare name";
    ASSERT_EQ(DllUnregisterServer(), 0);
    EXPECT_EQ(registeredLibrary(progId), QString());
}

class HostProgram : public ::testing::Test {
protected:
    // The host runs as a child process and inherits these variables; the offscreen platform lets
    // its QApplication start without a display.
    void SetUp() override {
        env.set(ZEL::Platform::kSettingsRootVariable, (dir / "settings").string());
        env.set("QT_QPA_PLATFORM", "offscreen");
        setInstallDirs(QString::fromStdString(kRecordingComplete), QStringLiteral("/opt/desktop"));
    }
    // With no --script option the host reads its standard input, which is where the script goes.
    ProcessResult host(const std::string& page, const std::string& script) {
        return runProcess({PIMBLET_HOST_PROGRAM, "--page", page}, script);
    }
    TempDir dir;
    EnvironmentGuard env;
};

TEST_F(HostProgram, FindsTheRegisteredControlAndRunsTheScript) {
    const ProcessResult unregistered = host("https://bank.example/", "tvNext\n");
    EXPECT_EQ(unregistered.exitCode, 3) << unregistered.err;

    const ProcessResult registered = runProcess({PIMBLET_HOST_PROGRAM, "--register", PIMBLET_LIBRARY});
    ASSERT_EQ(registered.exitCode, 0) << registered.err;
    EXPECT_EQ(registered.out, "DllRegisterServer -> 0x00000000\n");

    allowSite(QStringLiteral("bank.example"));
    // The order carries the test: getPasscode is empty before any call has made a code, tvPin
    // leaves a PIN that getPin reads, and tvAuth with pinstate 105 uses it up, so the second
    // getPin is empty. The unknown tvWhat comes last and adds nothing to the output, only the exit
    // status 1.
    const ProcessResult run = host("https://www.bank.example/login",
                                   "# a new PIN, then the passcode it makes\n"
                                   "getPasscode\n"
                                   "tvPin 4 8 1 0 \"\"\n"
                                   "getPin\n"
                                   "tvAuth 0 \"jdoe\" 105\n"
                                   "getPasscode\n"
                                   "getPin\n"
                                   "tvNext\n"
                                   "getNext\n"
                                   "getNickname\n"
                                   "tvWhat\n");
    EXPECT_EQ(run.exitCode, 1) << "the unknown method fails its line: " << run.err;
    EXPECT_EQ(run.out, std::string("getPasscode -> \"\"\n"
                                   "tvPin -> 1\n"
                                   "getPin -> \"") + kRecordedNewPin + "\"\n"
                                   "tvAuth -> 1\n"
                                   "getPasscode -> \"" + kRecordedPasscode + "\"\n"
                                   "getPin -> \"\"\n"
                                   "tvNext -> 1\n"
                                   "getNext -> \"" + kRecordedNextPasscode + "\"\n"
                                   "getNickname -> \"" + kRecordedNickname + "\"\n");

    // A refused page still gets answers, -1 or an empty text, so no line fails and the exit status
    // stays 0.
    const ProcessResult outside = host("https://elsewhere.example/", "tvAuth 0 \"jdoe\" 0\ntvNext\ngetPasscode\n");
    EXPECT_EQ(outside.exitCode, 0) << outside.err;
    EXPECT_EQ(outside.out, "tvAuth -> -1\ntvNext -> -1\ngetPasscode -> \"\"\n");

    const ProcessResult removed = runProcess({PIMBLET_HOST_PROGRAM, "--unregister", PIMBLET_LIBRARY});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(host("https://bank.example/", "tvNext\n").exitCode, 3);
}

// Even --register has to start the module first, so the status is 3 for a control that could not
// load, not 1 for a failed registration.
TEST_F(HostProgram, AControlWhoseDialogLibraryIsMissingIsUnloaded) {
    setInstallDirs(QString::fromStdString((dir / "nowhere").string()), QStringLiteral("/opt/desktop"));
    const ProcessResult registered = runProcess({PIMBLET_HOST_PROGRAM, "--register", PIMBLET_LIBRARY});
    EXPECT_EQ(registered.exitCode, 3);
    EXPECT_NE(registered.err.find("did not start"), std::string::npos) << registered.err;
}

// Nothing is registered here, so a status of 2 instead of 3 shows that the arguments are checked
// before the control is looked for.
TEST_F(HostProgram, AWrongCommandLineIsRefused) {
    EXPECT_EQ(runProcess({PIMBLET_HOST_PROGRAM}).exitCode, 2);
    EXPECT_EQ(runProcess({PIMBLET_HOST_PROGRAM, "--page"}).exitCode, 2);
    EXPECT_EQ(runProcess({PIMBLET_HOST_PROGRAM, "--bogus", "x"}).exitCode, 2);
}

}  // namespace
}  // namespace zel::test
