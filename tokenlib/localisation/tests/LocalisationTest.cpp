// Translation choice by locale and language, and the localised help folder, with the
// desktop install folder in a temporary settings root. The process runs with the locale
// de_DE (set in main before Qt reads it).

#include "localisation/Localisation.h"

#include "engine/policy/Settings.h"
#include "engine/policy/SettingsStores.h"
#include "harness/EnvironmentGuard.h"
#include "harness/Process.h"
#include "harness/TempDir.h"
#include "platform/SettingsLocator.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

namespace {

using namespace ZEL::Tavolix;
namespace fs = std::filesystem;
using zel::test::TempDir;

// The context and the source text go into the .ts files and into the lookups alike. They must
// match, or translate finds nothing and gives back the source text.
constexpr const char* kContext = "LocalisationTest";
constexpr const char* kSource = "Hello";

// Translation files made from .ts text by Qt's own lrelease, once per process.
class QmFiles {
public:
    // Built on the first call, so rows without translation files do not run lrelease. Should the
    // constructor throw, the next call tries again.
    static const QmFiles& get() {
        static QmFiles files;
        return files;
    }
    fs::path file(const std::string& tag) const { return m_dir / (tag + ".qm"); }

private:
    QmFiles() {
        // Each translation carries its own tag, as in "Hello in fr", so the translated text shows
        // which file was loaded.
        for (const char* tag : {"de_DE", "de", "fr"}) {
            const fs::path ts = m_dir / (std::string(tag) + ".ts");
            zel::test::writeFile(ts, std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                                                 "<TS version=\"2.1\" language=\"") + tag + "\"><context><name>" +
                                         kContext + "</name><message><source>" + kSource +
                                         "</source><translation>Hello in " + tag +
                                         "</translation></message></context></TS>\n");
            const auto result = zel::test::runProcess({ZEL_LRELEASE, ts.string(), "-qm", file(tag).string()});
            // The fatal ASSERT macros cannot be used in a constructor, so a failed run is raised
            // as an exception carrying lrelease's error output.
            if (result.exitCode != 0) throw std::runtime_error("lrelease failed: " + result.err);
        }
    }
    TempDir m_dir;
};

// A desktop install folder named by the settings, in a settings root of the test's own.
class InstallFolder : public testing::Test {
protected:
    void SetUp() override {
        // The root has to be in place before desktopMachineStore is called, so that the install
        // folder is recorded under this test's own directory.
        env.set(ZEL::Platform::kSettingsRootVariable, (dir / "settings").string());
        fs::create_directories(install);
        auto store = desktopMachineStore();
        // Folder names are appended to this text without a separator, so it ends in '/'.
        // installText gives the same form for comparisons.
        store->setValue("InstallDir", QString::fromStdString(install.string() + "/"));
        store->sync();
    }
    QString installText() const { return QString::fromStdString(install.string() + "/"); }

    // Must stay ahead of install, whose initialiser reads it: members are initialised in the order
    // of their declaration.
    TempDir dir;
    fs::path install = dir / "desktop";
    zel::test::EnvironmentGuard env;
};

TEST(LocaleNames, SystemLocaleAndLanguage) {
    EXPECT_EQ(systemLocaleName(), "de_DE");
    EXPECT_EQ(systemLanguageCode(), "de");
}

TEST(LocaleNames, LanguageIsTheNameWithoutItsLastThreeCharacters) {
    // The last three names are shorter than the three characters to be cut, so their language is
    // empty.
    const std::pair<const char*, const char*> cases[] = {
        {"en_US", "en"}, {"de_DE", "de"}, {"zh_Hans_CN", "zh_Hans"}, {"de", ""}, {"C", ""}, {"", ""}};
    for (const auto& [locale, language] : cases) EXPECT_EQ(Localisation::languageCodeOf(locale), language) << locale;
}

struct TranslationCase {
    const char* name;
    std::vector<std::string> files;  // translation files present in languages/
    bool folder;                     // whether languages/ exists at all
    const char* expected;            // the translated text of kSource
    bool corruptLocaleFile = false;  // Tavolix_de_DE.qm present but not a translation file
};

// InstallFolder already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class TranslationFallback : public InstallFolder, public testing::WithParamInterface<TranslationCase> {};

TEST_P(TranslationFallback, LocaleThenLanguageThenNone) {
    const TranslationCase& c = GetParam();
    const fs::path languages = install / "languages";
    if (c.folder) fs::create_directories(languages);
    for (const std::string& tag : c.files)
        fs::copy_file(QmFiles::get().file(tag), languages / ("Tavolix_" + tag + ".qm"));
    // The file passes the existence check but fails to load, which drives the fallback to the
    // language. The row that sets this flag lists only "de", so no copied file is overwritten.
    if (c.corruptLocaleFile) zel::test::writeFile(languages / "Tavolix_de_DE.qm", "not a translation file");

    EXPECT_EQ(localizationResourcePath(), installText() + "languages/");
    auto parent = std::make_unique<QObject>();
    installApplicationTranslator(parent.get());
    // translate gives back the source text when no installed translator knows it, so an expected
    // "Hello" means that no fitting translation was installed.
    EXPECT_EQ(QCoreApplication::translate(kContext, kSource), c.expected);
    parent.reset();  // its translators leave the application with it
    EXPECT_EQ(QCoreApplication::translate(kContext, kSource), kSource);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TranslationFallback,
    testing::Values(TranslationCase{"BothFilesTheLocaleWins", {"de_DE", "de"}, true, "Hello in de_DE"},
                    TranslationCase{"OnlyTheLanguage", {"de"}, true, "Hello in de"},
                    TranslationCase{"OnlyTheLocale", {"de_DE"}, true, "Hello in de_DE"},
                    TranslationCase{"OtherLanguagesOnly", {"fr"}, true, "Hello"},
                    TranslationCase{"EmptyFolder", {}, true, "Hello"},
                    TranslationCase{"NoFolder", {}, false, "Hello"},
                    TranslationCase{"UnreadableLocaleFileFallsBack", {"de"}, true, "Hello in de", true}),
    [](const testing::TestParamInfo<TranslationCase>& info) { return std::string(info.param.name); });

TEST_F(InstallFolder, LoadTranslatorNeedsTheFile) {
    fs::create_directories(install / "languages");
    fs::copy_file(QmFiles::get().file("fr"), install / "languages" / "Tavolix_fr.qm");
    QObject parent;
    const QString languages = installText() + "languages/";
    EXPECT_FALSE(loadTranslator(&parent, "Tavolix_it", languages));
    // A missing file is refused before a translator is created, so parent has gained no child. A
    // file that exists but fails to load would leave one behind.
    EXPECT_TRUE(parent.children().isEmpty());
    EXPECT_TRUE(loadTranslator(&parent, "Tavolix_fr", languages));
    EXPECT_EQ(parent.children().size(), 1);
    EXPECT_EQ(QCoreApplication::translate(kContext, kSource), "Hello in fr");
    // Another locale's files through the shared step, as the store plug-in uses it.
    QObject other;
    // Neither Italian file exists, so both attempts fail. In the next call "Tavolix_fr_FR.qm" is
    // missing as well, and the language's "Tavolix_fr.qm" makes it succeed.
    EXPECT_FALSE(Localisation::installTranslatorFor(&other, "it_IT", "it", languages));
    EXPECT_TRUE(Localisation::installTranslatorFor(&other, "fr_FR", "fr", languages));
}

// Records every URL the desktop would open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // While this object lives, file URLs go to its open slot instead of the desktop, so no real
    // viewer starts during the tests.
    OpenedUrls() { QDesktopServices::setUrlHandler("file", this, "open"); }
    // Unregistered here so that later file URLs are not directed at an object that is gone.
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> urls;
public slots:
    // Qt calls this by the name given to setUrlHandler, through the meta-object. It must stay a
    // slot called "open" that takes a QUrl, and the class needs Q_OBJECT.
    void open(const QUrl& url) { urls.append(url); }
};

struct HelpCase {
    const char* name;
    std::vector<std::string> folders;  // help folders present
    const char* helpDir;               // what localizedHelpPath gives for "help/"
    bool opened;                       // whether managing.htm is opened
};

class HelpPath : public InstallFolder, public testing::WithParamInterface<HelpCase> {};

// Creates the row's folders, checks the chosen folder both as return value and as the changed
// argument, then checks which file showHelpFile opens from it.
TEST_P(HelpPath, PicksTheBestLocalisedFolder) {
    const HelpCase& c = GetParam();
    for (const std::string& folder : c.folders) {
        fs::create_directories(install / folder);
        zel::test::writeFile(install / folder / "managing.htm", folder);
    }
    QString helpDir = "help/";
    EXPECT_EQ(localizedHelpPath(helpDir), c.helpDir);
    EXPECT_EQ(helpDir, c.helpDir);

    OpenedUrls opened;
    // The file on disk is "managing.htm"; where case matters, this spelling finds it only because
    // showHelpFile lowers the name.
    showHelpFile("Managing.HTM");
    if (c.opened) {
        // The fatal form ends the test here on a wrong count, before urls[0] could be read from an
        // empty list.
        ASSERT_EQ(opened.urls.size(), 1);
        EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(installText() + c.helpDir + "managing.htm"));
    } else {
        EXPECT_TRUE(opened.urls.isEmpty());
    }
}

// The process runs as de_DE, so only "help_de_DE/" and "help_de/" are looked up. In
// OtherLanguagesOnly the French and US English folders are therefore passed over and "help/"
// stays.
INSTANTIATE_TEST_SUITE_P(
    Table, HelpPath,
    testing::Values(HelpCase{"LocaleFolder", {"help", "help_de", "help_de_DE"}, "help_de_DE/", true},
                    HelpCase{"LanguageFolder", {"help", "help_de"}, "help_de/", true},
                    HelpCase{"PlainFolder", {"help"}, "help/", true},
                    HelpCase{"OtherLanguagesOnly", {"help", "help_fr", "help_en_US"}, "help/", true},
                    HelpCase{"LocaleFolderWithoutTheLanguageFolder", {"help_de_DE"}, "help_de_DE/", true},
                    HelpCase{"NoHelpAtAll", {}, "help/", false}),
    [](const testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.name); });

TEST_F(InstallFolder, HelpPathWithAFileNameInsertsBeforeTheLastSlash) {
    fs::create_directories(install / "help_de");
    zel::test::writeFile(install / "help_de" / "x.htm", "x");
    QString path = "help/x.htm";
    // "help_de_DE/x.htm" is tried first and does not exist; "help_de/x.htm" does, so the second
    // suffix is taken.
    EXPECT_EQ(Localisation::localizedPathUnder(path, installText(), "de_DE", "de", false), "help_de/x.htm");
    // Without a '/' there is no place for a suffix, so the text comes back unchanged before the
    // disk is consulted.
    QString noSlash = "help";
    EXPECT_EQ(Localisation::localizedPathUnder(noSlash, installText(), "de_DE", "de", false), "help");
}

TEST_F(InstallFolder, AMissingHelpFileOpensNothing) {
    fs::create_directories(install / "help_de");
    OpenedUrls opened;
    // "help_de/" exists and is chosen, but the file in it does not, so showHelpFile returns before
    // the desktop is asked to open anything.
    showHelpFile("absent.htm");
    EXPECT_TRUE(opened.urls.isEmpty());
}

TEST(ApplicationDirectory, CurrentFolderMarkerBecomesTheCurrentFolder) {
    TempDir dir;
    zel::test::EnvironmentGuard env;
    env.set(ZEL::Platform::kSettingsRootVariable, (dir / "settings").string());
    const fs::path work = dir / "work";
    fs::create_directories(work);
    zel::test::writeFile(work / "Tavolix.ini", "[Policies]\n");
    // The working folder and the default settings format belong to the whole process, so both are
    // set again at the end for the tests that follow. The checks in between use EXPECT, which lets
    // a failed one still reach those lines.
    const fs::path before = fs::current_path();
    fs::current_path(work);
    QSettings::setDefaultFormat(QSettings::IniFormat);  // ini mode: the install folder is "./"
    EXPECT_EQ(desktopInstallDir(), "./");
    EXPECT_EQ(applicationDirectory(), QDir::currentPath() + "/");
    QSettings::setDefaultFormat(QSettings::NativeFormat);
    fs::current_path(before);
}

}  // namespace

// QT_QPA_PLATFORM is read while the QGuiApplication is built, so it is set before that;
// "offscreen" lets the tests run without a display. QDesktopServices belongs to Qt Gui, so a plain
// QCoreApplication would not do.
int main(int argc, char** argv) {
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "LocalisationTest.moc"
