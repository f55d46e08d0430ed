// The real launcher and desktop library as processes in a home of their own, on the offscreen
// platform, with the desktop driver put in front of the launcher (LD_PRELOAD): it tells every
// window the desktop shows, answers its dialogs as a user would and ends the run once the
// first code is up (or, where no code can come, once the start-up has settled). Over the real
// public C API and store plug-in, with token files written by the token-file format's second
// implementation and a CT-KIP server written independently of the client.

#include "DemoStore.h"
#include "OracleCtkipServer.h"
#include "TokenFileSupport.h"
#include "harness/EnvironmentGuard.h"
#include "harness/MachineKey.h"
#include "harness/TempDir.h"
#include "kelbin32/Kelbin32.h"

#include "engine/policy/SettingsStores.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QThread>
#include <QUuid>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

constexpr int kStartWaitMs = 60000;
constexpr const char* kDriverTimeoutSeconds = "45";
constexpr const char* kCriticalText = "Critical Error. Contact your administrator.";
constexpr const char* kLibraryFailedText = "Software token library failed. Contact your administrator.";
constexpr const char* kSplashClass = "QSplashScreen";
constexpr const char* kNoTokenInFileText = "Token import failed. Invalid token. Contact your administrator.";
constexpr const char* kSeedHex = "000102030405060708090a0b0c0d0e0f";  // FIPS-197 Appendix C.1's key

struct Outcome {
    int exitCode = -1;
    QStringList lines;  // what the driver told, one line each
    QString errors;

    QStringList starting(const QString& prefix) const {
        QStringList found;
        for (const QString& line : lines)
            if (line.startsWith(prefix)) found << line.mid(prefix.size());
        return found;
    }
    bool showed(const char* className) const {
        for (const QString& line : starting("SHOWN "))
            if (line.startsWith(QLatin1String(className) + QLatin1Char(' '))) return true;
        return false;
    }
    std::string told() const { return (lines.join('\n') + "\n--- stderr ---\n" + errors).toStdString(); }
};

class StartupProcess : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"home", "settings", "config", "data", "common", "runtime", "work"})
            std::filesystem::create_directories(root / name);
        ASSERT_EQ(::chmod((root / "runtime").c_str(), 0700), 0);
        // This process writes the same settings the desktop will read.
        env.set("HOME", (root / "home").string());
        env.set("ZEL_SETTINGS_ROOT", (root / "settings").string());
        env.set("XDG_CONFIG_HOME", (root / "config").string());
        env.set("XDG_DATA_HOME", (root / "data").string());
        env.set("ZEL_COMMON_DATA_DIR", (root / "common").string());
        env.set("XDG_RUNTIME_DIR", (root / "runtime").string());
        makeMachineKey(root / "common");
        Demo::enableStorePlugin(QStringLiteral(STORE_PLUGIN));
        signer = makeSigner(root.path(), "startup-signer");
        trustSigners({signer.digest});
    }

    // A signed token file of one token, no password.
    void tokenFile(const std::filesystem::path& path, const std::string& serial, const std::string& label) const {
        ModelFile file;
        file.signer = signer;
        ModelToken token;
        token.serial = serial;
        token.seedHex = kSeedHex;
        token.deathDate = "20991231";
        token.label = label;
        file.tokens.push_back(token);
        std::filesystem::create_directories(path.parent_path());
        writeModelFile(path, file);
    }

    // Lists a plug-in of the tests' own in the machine's plug-in registry.
    static void registerPlugin(const char* path) {
        const std::shared_ptr<QSettings> machine = libraryMachineStore();
        const QString group = QUuid::createUuid().toString(QUuid::WithBraces);
        machine->setValue(QStringLiteral("Plugins/") + group + QStringLiteral("/path"), QString::fromUtf8(path));
        machine->sync();
    }

    // dunmere with the driver; `end` is the driver's end ("code" or "settled").
    Outcome start(const QStringList& arguments, const char* end = "code", int confirmations = 0) const {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // File names are the locale's bytes; this one encodes every name in UTF-8.
        environment.insert("LC_ALL", "C.UTF-8");
        environment.insert("LD_PRELOAD", DRIVER_PRELOAD);
        environment.insert("ZEL_DRIVER_END", end);
        environment.insert("ZEL_DRIVER_CONFIRMATIONS", QString::number(confirmations));
        environment.insert("ZEL_DRIVER_TIMEOUT", kDriverTimeoutSeconds);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QString::fromStdString((root / "work").string()));
        process.start(LAUNCHER_PROGRAM, arguments);
        Outcome run;
        if (!process.waitForFinished(kStartWaitMs)) {
            process.kill();
            process.waitForFinished(kStartWaitMs);
            ADD_FAILURE() << "the desktop did not end";
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        run.errors = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // The serials the store holds now, through the public C API.
    static QStringList storedSerials() {
        INT handle = 0;
        EXPECT_TRUE(OpenTokenService(&handle));
        std::vector<tagTOKENEXTENDEDINFO> records(16);
        INT count = 0;
        UINT size = static_cast<UINT>(records.size() * sizeof(tagTOKENEXTENDEDINFO));
        EXPECT_TRUE(EnumTokenExtendedInfo(handle, &count, records.data(), &size));
        QStringList serials;
        for (int i = 0; i < count && i < static_cast<int>(records.size()); ++i)
            serials << QString::fromLatin1(records[static_cast<std::size_t>(i)].serialNumber);
        EXPECT_TRUE(CloseTokenService(handle));
        serials.sort();
        return serials;
    }

    // The serial number of the store's device, which tokens bound to this machine name.
    static std::string storeDeviceSerial() {
        INT handle = 0;
        EXPECT_TRUE(OpenTokenService(&handle));
        tagDEVICEINFO records[8] = {};
        INT count = 0;
        UINT size = sizeof records;
        EXPECT_TRUE(EnumTokenDevices(handle, &count, records, &size));
        std::string serial;
        for (int i = 0; i < count && i < 8; ++i)
            if (QString::fromLatin1(records[i].deviceId).compare(QLatin1String(Demo::kStoreDeviceId),
                                                                 Qt::CaseInsensitive) == 0)
                serial = records[i].serialNumber;
        EXPECT_TRUE(CloseTokenService(handle));
        return serial;
    }

    TempDir root;
    EnvironmentGuard env;
    Signer signer;
};

TEST_F(StartupProcess, AFailingTokenServiceShowsTheLibraryBoxThenTheLaunchersBox) {
    registerPlugin(FAILING_PLUGIN);
    const Outcome run = start({"-s"});
    EXPECT_EQ(run.exitCode, 0) << "the launcher ends with 0 whatever the desktop answered";
    EXPECT_EQ(run.starting("BOX "), QStringList{kLibraryFailedText}) << run.told();
    EXPECT_TRUE(run.errors.contains(QStringLiteral("Zel Tavolix: ") + kCriticalText)) << run.told();
    EXPECT_FALSE(run.showed("ZEL::Tavolix::PasscodeMode")) << run.told();
    EXPECT_FALSE(run.showed("ZEL::Tavolix::PinMode")) << run.told();
}

TEST_F(StartupProcess, AMigrationCancelledWhileTheWindowsAreBuiltEndsQuietly) {
    registerPlugin(MIGRATION_PLUGIN);
    // Set before the start too: the desktop clears it first, so only the plug-in's counts.
    {
        const std::shared_ptr<QSettings> user = libraryUserStore();
        user->setValue(QStringLiteral("StaticMigrationPasswordCancelled"), 1);
        user->sync();
    }
    tokenFile(root / "work" / "waiting.tvtid", "000000000301", "Waiting");
    const Outcome run = start({QString::fromStdString((root / "work" / "waiting.tvtid").string())}, "settled");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.starting("SHOWN ").isEmpty()) << "no window stays: " << run.told();
    EXPECT_FALSE(run.errors.contains(kCriticalText)) << run.told();
    const std::shared_ptr<QSettings> user = libraryUserStore();
    user->sync();
    EXPECT_EQ(user->value(QStringLiteral("StaticMigrationPasswordCancelled")).toInt(), 0)
        << "the flag is false again afterwards";
    EXPECT_TRUE(storedSerials().isEmpty()) << "nothing queued was imported";
    EXPECT_TRUE(std::filesystem::exists(root / "work" / "waiting.tvtid"));
}

// Only "-s" and "-d" exactly are bring-to-front words; any other first argument names a token
// file: here files that really carry those names, which the import then finds no token in
// (a token file's name ends in ".tvtid"). No argument at all is the one start that shows the
// splash. A token stored first gives every start a code to end on.
TEST_F(StartupProcess, TheFirstArgumentDecidesImportAndSplash) {
    const std::filesystem::path stored = root / "work" / "stored.tvtid";
    tokenFile(stored, "000000000100", "Stored first");
    const Outcome first = start({QString::fromStdString(stored.string())}, "code", 1);
    ASSERT_EQ(first.starting("CONFIRMED ").size(), 1) << first.told();
    EXPECT_FALSE(first.showed(kSplashClass)) << first.told();
    for (const char* name : {"-S", "-sx", "-s", "-d"}) writeFile(root / "work" / name, "not a token file");
    const struct {
        const char* argument;  // nullptr: no argument
        bool takenAsFile;
    } cases[] = {
        {"-S", true}, {"-sx", true}, {"-s", false}, {"-d", false}, {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument ? c.argument : "(none)");
        const QStringList arguments = c.argument ? QStringList{QString::fromLatin1(c.argument)} : QStringList{};
        const Outcome run = start(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.told();
        EXPECT_FALSE(run.errors.contains(kCriticalText)) << run.told();
        EXPECT_EQ(run.showed(kSplashClass), c.argument == nullptr) << run.told();
        if (c.argument == nullptr) {
            // The splash goes as the first window comes (the two are told in either order),
            // before any code shows. A whole line matches each pattern.
            const qsizetype hidden = run.lines.indexOf(QStringLiteral("HIDDEN ") + kSplashClass);
            const qsizetype firstWindow = run.lines.indexOf(QRegularExpression("SHOWN ZEL::Tavolix::.*"));
            const qsizetype code = run.lines.indexOf(QRegularExpression("CODE .*"));
            ASSERT_GE(hidden, 0) << run.told();
            ASSERT_GE(firstWindow, 0) << run.told();
            EXPECT_EQ(std::abs(hidden - firstWindow), 1) << run.told();
            EXPECT_LT(hidden, code) << run.told();
        }
        const QStringList boxes = run.starting("BOX ");
        if (c.takenAsFile) {
            EXPECT_EQ(boxes, QStringList{kNoTokenInFileText}) << run.told();
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << run.told();
        }
        EXPECT_TRUE(run.starting("CONFIRMED ").isEmpty()) << run.told();
        EXPECT_FALSE(run.starting("CODE ").isEmpty()) << run.told();
    }
    EXPECT_EQ(storedSerials(), QStringList{"000000000100"});
}

TEST_F(StartupProcess, ANonAsciiNameHoldingABackslashIsImportedByItsOwnName) {
    // A backslash is an ordinary character of a file name here, not a folder separator.
    // "Tökén\Ж漢.tvtid" in UTF-8, the locale's encoding of the run.
    const std::string name = "T\xc3\xb6k\xc3\xa9n\\\xd0\x96\xe6\xbc\xa2.tvtid";
    const std::filesystem::path file = root / "work" / name;
    tokenFile(file, "000000000201", "Unicode");
    const Outcome run = start({QString::fromUtf8(file.string())}, "code", 1);
    EXPECT_EQ(run.exitCode, 0) << run.told();
    EXPECT_EQ(run.starting("BOX "), QStringList{}) << run.told();
    ASSERT_EQ(run.starting("CONFIRMED ").size(), 1) << run.told();
    EXPECT_EQ(storedSerials(), QStringList{"000000000201"});
    EXPECT_FALSE(std::filesystem::exists(file)) << "an imported file is deleted";
}

TEST_F(StartupProcess, TokenFilesOnTheDesktopAndInDocumentsAreImportedThenDeleted) {
    // The user's folders as the XDG user-dirs file names them, under the temporary home.
    const std::filesystem::path desktop = root / "home" / "Schreibtisch";
    const std::filesystem::path documents = root / "home" / "Dokumente";
    writeFile(root / "config" / "user-dirs.dirs",
              "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    tokenFile(desktop / "first.tvtid", "000000000401", "From the desktop");
    tokenFile(documents / "second.tvtid", "000000000402", "From documents");
    writeFile(documents / "notes.txt", "not a token file");
    const Outcome run = start({}, "code", 2);
    EXPECT_EQ(run.exitCode, 0) << run.told();
    const QStringList confirmed = run.starting("CONFIRMED ");
    ASSERT_EQ(confirmed.size(), 2) << run.told();
    EXPECT_TRUE(confirmed[0].startsWith("Token named From the desktop ")) << run.told();
    EXPECT_TRUE(confirmed[1].startsWith("Token named From documents ")) << run.told();
    EXPECT_EQ(storedSerials(), (QStringList{"000000000401", "000000000402"}));
    EXPECT_FALSE(std::filesystem::exists(desktop / "first.tvtid"));
    EXPECT_FALSE(std::filesystem::exists(documents / "second.tvtid"));
    EXPECT_TRUE(std::filesystem::exists(documents / "notes.txt"));
}

TEST_F(StartupProcess, ThePolicyCtkipImportProvisionsFromTheServer) {
    const std::string device = storeDeviceSerial();
    ASSERT_FALSE(device.empty());
    const OracleCtkipServer server({}, OracleCtkipServer::Transport::Http, device);
    const std::shared_ptr<QSettings> policies = policyStore();
    policies->setValue(QStringLiteral("CtkipUrl"), QString::fromStdString(server.url()));
    policies->setValue(QStringLiteral("ActivationCode"), 1);
    policies->sync();
    const Outcome run = start({"-s"}, "code", 1);
    EXPECT_EQ(run.exitCode, 0) << run.told();
    ASSERT_EQ(server.issuedTokens().size(), 1u) << run.told();
    const QString serial = server.issuedTokens()[0].value("serial").toString();
    EXPECT_EQ(storedSerials(), QStringList{serial});
    EXPECT_EQ(run.starting("CONFIRMED ").size(), 1) << run.told();
    EXPECT_EQ(server.clientFaults(), "");
}

TEST_F(StartupProcess, ASecondStartHandsOverItsArgumentAndEndsWithoutABox) {
    QProcess first;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    first.setProcessEnvironment(environment);
    first.setWorkingDirectory(QString::fromStdString((root / "work").string()));
    first.start(LAUNCHER_PROGRAM, {"-s"});
    ASSERT_TRUE(first.waitForStarted(kStartWaitMs));
    // The first instance is up once its single-instance socket answers; the second start then
    // finds it. Until then a second start would become the first instance itself, so wait
    // for the first to have built its windows: it stays running.
    QThread::msleep(3000);
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(environment);
    second.setWorkingDirectory(QString::fromStdString((root / "work").string()));
    second.start(LAUNCHER_PROGRAM, {"-s"});
    const bool ended = second.waitForFinished(kStartWaitMs);
    EXPECT_TRUE(ended) << "the second start did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    const QString told = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_FALSE(told.contains(kCriticalText)) << told.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running) << "the first instance must stay";
    first.kill();
    first.waitForFinished(kStartWaitMs);
}

}  // namespace
}  // namespace zel::test
