// dunmere as a process: where it loads the desktop library from, what PATH and arguments the
// library gets, and what the user is told (on standard error, no display here) and the exit
// code for each outcome.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTranslator>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// The texts are spelled out here instead of taken from LauncherError.h, so a changed wording there
// fails these tests.
constexpr const char* kCriticalText = "Critical Error. Contact your administrator.";
constexpr const char* kMissingEntryText = "Error resolving the desktop client symbols.";
// A fixed PATH for the launcher, so that the tests can compare the whole recorded value and not
// just its beginning.
constexpr const char* kBasePath = "/usr/bin:/bin";

struct Outcome {
    int exitCode = -1;
    QString standardError;
    QStringList recorded;  // PATH, then argv; empty when the library never ran
};

// Each test gets its own temporary folder, which serves as the launcher's working directory and
// holds the ini file, the settings folders and record.txt. Files therefore carry over only between
// the cases of one test's loop, which is why loops that look at the record remove it first.
class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    // Creates the folder before asking for its canonical path, which is empty for a folder that
    // does not exist. The canonical form matters because the expected PATH values are compared as
    // text: a temporary folder reached through a link would otherwise differ from the working
    // directory the launcher sees.
    QString dir(const QString& name = {}) const {
        const QString path = name.isEmpty() ? root.path() : root.filePath(name);
        QDir().mkpath(path);
        return QDir(path).canonicalPath();
    }

    static void placeLibrary(const QString& source, const QString& folder, mode_t mode = 0644) {
        const QString target = folder + "/libfennick.so";
        // QFile::copy does not overwrite, so a library left by the previous case has to go first.
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(source, target));
        // The mode is set explicitly because the loader judges it: the default 0644 lets only the
        // owner write, and a test of the refusal passes a wider one.
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), mode), 0);
    }

    void writeIni(const QString& body) const {
        QFile ini(dir() + "/Tavolix.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Even an empty body leaves a file with its section header, so the launcher finds an ini
        // file without an InstallDir; that is a different case from having no ini file.
        ini.write(("[Policies]\n" + body).toUtf8());
    }

    // Runs the program with a controlled environment and gathers what it left behind. With
    // "offscreen" the launcher passes its display check but opens no message box, so a failure
    // reaches standard error and the process ends by itself. With offscreen false neither a
    // platform nor a display is named, and the launcher stops at that check.
    Outcome run(const QString& program, const QString& mode, const QStringList& arguments = {},
                bool offscreen = true) const {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        if (offscreen) env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("PATH", kBasePath);
        env.insert("ZEL_SETTINGS_ROOT", dir("settings"));
        env.insert("XDG_CONFIG_HOME", dir("config"));
        env.insert("ZEL_FAKE_DESKTOP_MODE", mode);
        env.insert("ZEL_FAKE_DESKTOP_RECORD", root.filePath("record.txt"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir());
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        Outcome outcome;
        // A process ended by a signal has no exit code of its own; -1 keeps it apart from the
        // launcher's codes.
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.standardError = QString::fromLocal8Bit(process.readAllStandardError());
        QFile record(root.filePath("record.txt"));
        if (record.open(QIODevice::ReadOnly)) {
            outcome.recorded = QString::fromLocal8Bit(record.readAll()).split('\n', Qt::SkipEmptyParts);
        }
        return outcome;
    }

    QTemporaryDir root;
};

struct ResultCase {
    const char* name;
    const char* mode;
    bool withEntry;
    int exitCode;
    const char* shown;  // empty: nothing shown
};

// The desktop's result never becomes the launcher's exit code: results 1 and 7 and an exception
// all show the critical text and still end with 0. Only the missing entry ends with 1, because
// loadDesktopLibrary ends the process before anything is started.
TEST_F(LauncherTest, EachOutcomeShowsItsTextAndExitCode) {
    const ResultCase cases[] = {
        {"normal end", "0", true, 0, ""},
        {"non-zero result", "7", true, 0, kCriticalText},
        {"failure result 1", "1", true, 0, kCriticalText},
        {"exception", "throw", true, 0, kCriticalText},
        {"entry missing", "0", false, 1, kMissingEntryText},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A record left by the previous case would make a library that never ran look as if it
        // had.
        QFile::remove(root.filePath("record.txt"));
        writeIni("");
        placeLibrary(c.withEntry ? FAKE_DESKTOP : FAKE_DESKTOP_NO_ENTRY, dir());
        const Outcome outcome = run(LAUNCHER_PROGRAM, c.mode, {"first", "second"});
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        if (*c.shown) {
            EXPECT_TRUE(outcome.standardError.contains(c.shown)) << outcome.standardError.toStdString();
            EXPECT_TRUE(outcome.standardError.contains("Zel Tavolix"));
        } else {
            // The colon belongs to the prefix showLauncherError prints, so this looks for a
            // launcher message and not for any mention of the name.
            EXPECT_FALSE(outcome.standardError.contains("Zel Tavolix:")) << outcome.standardError.toStdString();
        }
        if (c.withEntry) {
            // Four lines: PATH, the program's own name, "first" and "second".
            ASSERT_EQ(outcome.recorded.size(), 4);
            EXPECT_EQ(outcome.recorded[2], "first");
            EXPECT_EQ(outcome.recorded[3], "second");
        } else {
            EXPECT_TRUE(outcome.recorded.isEmpty());
        }
    }
}

// No display and no platform named: the real desktop would be ended by the windowing system on
// its first window; the launcher says what is missing and ends with its own code instead.
TEST_F(LauncherTest, WithoutADisplayItSaysSoAndEndsWithNonZero) {
    writeIni("");
    placeLibrary(DESKTOP_LIBRARY, dir());
    for (const QStringList& arguments : {QStringList{}, QStringList{"-s"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const Outcome outcome = run(LAUNCHER_PROGRAM, "0", arguments, false);
        // -1 is non-zero too, so the signal case needs a check of its own; otherwise a crash would
        // pass the next one.
        EXPECT_NE(outcome.exitCode, -1) << "ended by a signal";
        EXPECT_NE(outcome.exitCode, 0);
        EXPECT_TRUE(outcome.standardError.contains("needs a display")) << outcome.standardError.toStdString();
    }
}

TEST_F(LauncherTest, IniWithoutInstallDirLoadsFromWorkingDirectoryAndPutsItOnPathTwice) {
    writeIni("");
    placeLibrary(FAKE_DESKTOP, dir());
    const Outcome outcome = run(LAUNCHER_PROGRAM, "0");
    ASSERT_FALSE(outcome.recorded.isEmpty()) << outcome.standardError.toStdString();
    // The library folder and the desktop folder are put in front one after the other without a
    // look for duplicates. For a working directory /t the result is "/t:/t:/usr/bin:/bin".
    EXPECT_EQ(outcome.recorded[0], dir() + ":" + dir() + ":" + kBasePath);
}

// A relative setting is resolved against the working directory, and dots are folded away:
// "./dotted/../dotted" must arrive as the test folder followed by "/dotted".
TEST_F(LauncherTest, InstallDirIsMadeAbsoluteBeforeItReachesPath) {
    const struct {
        const char* name;
        QString setting;
    } cases[] = {{"absolute", dir("absolute")}, {"relative", "relative"}, {"dotted", "./dotted/../dotted"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(root.filePath("record.txt"));
        // The case's name is also the folder's name, so a new case must use the last folder of its
        // setting as its name.
        const QString folder = dir(c.name);
        writeIni("InstallDir=" + c.setting + "\n");
        placeLibrary(FAKE_DESKTOP, folder);
        const Outcome outcome = run(LAUNCHER_PROGRAM, "0");
        ASSERT_FALSE(outcome.recorded.isEmpty()) << outcome.standardError.toStdString();
        EXPECT_EQ(outcome.recorded[0], folder + ":" + folder + ":" + kBasePath);
    }
}

TEST_F(LauncherTest, MissingLibraryShowsTheLoaderTextAndEndsWithOne) {
    writeIni("");
    const Outcome outcome = run(LAUNCHER_PROGRAM, "0");
    EXPECT_EQ(outcome.exitCode, 1);
    // The message must name the full path that was tried, which tells the user where the library
    // was expected.
    EXPECT_TRUE(outcome.standardError.contains(dir() + "/libfennick.so")) << outcome.standardError.toStdString();
    EXPECT_TRUE(outcome.recorded.isEmpty());
}

TEST_F(LauncherTest, LibraryOthersMayWriteIsRefused) {
    // 0664 adds write permission for the group and 0646 for everyone else; either one alone is
    // enough for a refusal.
    for (const mode_t mode : {mode_t{0664}, mode_t{0646}}) {
        SCOPED_TRACE(mode);
        writeIni("");
        placeLibrary(FAKE_DESKTOP, dir(), mode);
        const Outcome outcome = run(LAUNCHER_PROGRAM, "0");
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_TRUE(outcome.standardError.contains("others may write it")) << outcome.standardError.toStdString();
        EXPECT_TRUE(outcome.recorded.isEmpty()) << "the refused library ran";
    }
}

// The library is checked as opened, on its real path: a folder others may write anywhere on
// that path refuses it, and a link is followed to the file it names, which is what is checked.
TEST_F(LauncherTest, EveryFolderOnTheLibrarysRealPathIsChecked) {
    const QString open = dir("open");
    const QString inner = dir("open/inner");
    const QString good = dir("good");
    // The mode is set after creation because the umask limits what mkpath grants. Only the outer
    // folder is opened up, so a refusal of the library in "inner" must come from looking further
    // up the path.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    placeLibrary(FAKE_DESKTOP, inner);
    placeLibrary(FAKE_DESKTOP, good);
    const struct {
        const char* name;
        QString installDir;
        QString link;  // the desktop folder's library is a link to this file, when set
        bool loads;
    } cases[] = {
        {"below a folder others may write", inner, {}, false},
        {"a link to a library below it", dir("linked-bad"), inner + "/libfennick.so", false},
        {"a link to a library in a safe folder", dir("linked-good"), good + "/libfennick.so", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(root.filePath("record.txt"));
        writeIni("InstallDir=" + c.installDir + "\n");
        if (!c.link.isEmpty()) {
            // QFile::link fails when the name is already taken. Its first argument is the file
            // pointed to, the second the link to create.
            QFile::remove(c.installDir + "/libfennick.so");
            ASSERT_TRUE(QFile::link(c.link, c.installDir + "/libfennick.so"));
        }
        const Outcome outcome = run(LAUNCHER_PROGRAM, "0");
        EXPECT_EQ(outcome.exitCode, c.loads ? 0 : 1) << outcome.standardError.toStdString();
        EXPECT_EQ(outcome.recorded.isEmpty(), !c.loads) << outcome.standardError.toStdString();
        if (!c.loads) {
            // The message must name the outer folder, even when the install folder holds only a
            // link: this shows that the check walked the resolved path.
            EXPECT_TRUE(outcome.standardError.contains("others may write folder " + open))
                << outcome.standardError.toStdString();
        }
    }
}

// No ini file is written and the working directory holds no library, so the load can succeed only
// from the folder of the copied executable.
TEST_F(LauncherTest, WithoutIniTheLauncherFolderServes) {
    // A copy of the launcher beside the stand-in: the executable's own folder is the default.
    const QString folder = dir("installed");
    const QString program = folder + "/dunmere";
    ASSERT_TRUE(QFile::copy(LAUNCHER_PROGRAM, program));
    placeLibrary(FAKE_DESKTOP, folder);
    const Outcome outcome = run(program, "0");
    EXPECT_EQ(outcome.exitCode, 0);
    ASSERT_FALSE(outcome.recorded.isEmpty()) << outcome.standardError.toStdString();
    EXPECT_EQ(outcome.recorded[0], folder + ":" + folder + ":" + kBasePath);
}

TEST(DesktopLibrary, ExportsOnlyItsEntry) {
    QProcess nm;
    // In the posix format each line starts with the symbol's name and its kind, which are the two
    // fields read below.
    nm.start("nm", {"-D", "--defined-only", "--format=posix", DESKTOP_LIBRARY});
    ASSERT_TRUE(nm.waitForFinished(30000));
    ASSERT_EQ(nm.exitCode(), 0);
    QStringList exported;
    for (const QString& line : QString::fromLatin1(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(' ');
        // Global, weak and unique symbols are what a caller could bind to; lower-case kinds
        // other than 'u' are local.
        if (fields.size() >= 2 && QString("TDBRGSWVu").contains(fields[1][0])) exported << fields[0];
    }
    // Comparing the whole list catches both a lost entry point and any additional symbol that
    // becomes visible.
    EXPECT_EQ(exported, QStringList{"StartTavolix"});
}

}  // namespace

namespace {

// Beside the launcher stand the folders the desktop finds from its install folder: a help page
// for every topic a dialog opens, and the translation catalogues Qt can load.
TEST(DesktopLayout, HelpAndLanguagesStandBesideTheLauncher) {
    // These checks look at the folder of the built launcher itself, not at a temporary one, so the
    // pages and catalogues must have been put there before the test runs.
    const QDir folder = QFileInfo(LAUNCHER_PROGRAM).absoluteDir();
    EXPECT_TRUE(QFileInfo(folder.filePath("libfennick.so")).isFile());
    for (const char* topic :
         {"index.htm", "aboutimporttoken.htm", "importfromnondefault.htm", "importfromweboption.htm",
          "managedevices.htm", "selecting_a_token_storage_device.htm", "viewtokeninfo.htm",
          "changing_a_token_name.htm", "change_device_password.htm", "introtavolixtoken.htm", "next_code.htm",
          "browserpluginhelp.htm"}) {
        SCOPED_TRACE(topic);
        QFile page(folder.filePath(QStringLiteral("help/") + topic));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        // Looking for a heading rejects a page that exists but is empty.
        EXPECT_TRUE(page.readAll().contains("<h1>"));
    }
    const QStringList catalogues = QDir(folder.filePath("languages")).entryList({"Tavolix_*.qm"}, QDir::Files);
    // Without this check an empty folder would pass, since the loop below would have nothing to
    // load.
    ASSERT_FALSE(catalogues.isEmpty());
    for (const QString& name : catalogues) {
        QTranslator translator;
        EXPECT_TRUE(translator.load(name, folder.filePath("languages"))) << name.toStdString();
    }
}

}  // namespace
