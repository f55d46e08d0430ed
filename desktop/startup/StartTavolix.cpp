#include "startup/StartTavolix.h"

#include "DesktopClock.h"
#include "import/ServerCertificateCheck.h"
#include "instance/SystemEvent.h"
#include "instance/TavolixApplication.h"
#include "localisation/Localisation.h"
#include "menus/MenuBar.h"
#include "resources/DesktopResources.h"
#include "settings/DesktopLogging.h"
#include "settings/DesktopSettings.h"
#include "startup/SplashCloser.h"
#include "startup/StartupLook.h"
#include "translation/TranslationExceptions.h"
#include "translation/TranslationFactories.h"
#include "ui/DesktopPreferences.h"
#include "ui/TokenMessageBox.h"
#include "window/PasscodeMode.h"
#include "window/PinMode.h"

#include <QAccessible>
#include <QMessageBox>
#include <QPixmap>
#include <QSplashScreen>
#include <QStandardPaths>
#include <QFile>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace ZEL::Tavolix {
namespace {

constexpr const char* kApplicationId = "{eef5490c-9dc7-4fdb-be0a-d9b80ce10335}";
constexpr const char* kOwnEventName = "Local\\{0867CAAE-920C-4c88-A1B8-80DE37AEABE7}";
constexpr const char* kTransferToolEventName = "Local\\{7F0CEED7-069C-4d54-A0E6-E9F5A5AE8E67}";
constexpr const char* kLoggerName = "Software Token Client";
constexpr const char* kLibraryFailedText = "Software token library failed. Contact your administrator.";
constexpr const char* kTransferToolText = "You must close the Quillmark before running the Tavolix application.";
constexpr int kFailureResult = 1;
// How long a start waits for the guard of an instance that is closing.
constexpr int kClosingInstanceWaitMs = 5000;

// The frameless windows place and drag themselves by global coordinates, which a Wayland
// session refuses; with an X display at hand the X platform is used unless chosen otherwise.
void preferX11Platform() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    if ((chosen && *chosen) || !display || !*display) return;
    ::setenv("QT_QPA_PLATFORM", "xcb", 0);
}

// Qt 6's own factories give menus and line edits the interfaces they need.
QAccessibleInterface* accessibleWidgetFactory(const QString&, QObject*) { return nullptr; }

void showStartupBox(const char* text, int iconKind) {
    TokenMessageBox box(kMessageButtonsOk, QMessageBox::Ok, QString::fromUtf8(text), iconKind);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
}

bool isBringToFrontArgument(const char* argument) {
    return std::strcmp(argument, kSilentArgument) == 0 || std::strcmp(argument, kDesktopArgument) == 0;
}

// The token files lying in the user's Desktop and Documents folders are queued; a folder that
// has no location is skipped.
void importTokenFilesFromUserFolders(PasscodeMode& window, bool& pendingImport) {
    bool queued = false;
    for (const QStandardPaths::StandardLocation location :
         {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (folder.isEmpty()) continue;
        queued = window.importFilesFromPath(folder) || queued;
    }
    if (!queued) return;
    pendingImport = true;
    window.setImportBusy(true);
}

void startPolicyCtkipImport(PasscodeMode& window, bool& pendingImport) {
    if (policyCtkipUrl().isEmpty() || !policyActivationCode()) return;
    (void)window.importFilesFromPath(QStringLiteral("CTKIP"));
    pendingImport = true;
    window.setImportBusy(true);
}

Qt::WindowFlags mainWindowFlags() {
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    if (readAlwaysOnTop()) flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

// Lets go of the in-process model once the windows that use it are gone.
struct TranslationModelRelease {
    TranslationModelRelease() = default;
    TranslationModelRelease(const TranslationModelRelease&) = delete;
    TranslationModelRelease& operator=(const TranslationModelRelease&) = delete;
    ~TranslationModelRelease() {
        releaseTranslationLayerAccessor(kInProcessModel);
        releaseTranslationLayerMutator(kInProcessModel);
    }
};

int runApplication(TavolixApplication& application, int argc, char** argv) {
    const TranslationModelRelease releaseModel;
    installApplicationTranslator(&application);
    if (!application.isFirstInstance()) return 0;

    // An instance that did not answer may be closing (it stops answering first): its guard is
    // waited for a moment rather than taken as a running instance.
    const SystemEvent ownGuard(QString::fromLatin1(kOwnEventName), nullptr,
                               desktopClock()->wait(std::chrono::milliseconds(kClosingInstanceWaitMs)));
    const SystemEvent transferToolGuard(QString::fromLatin1(kTransferToolEventName));

    ensureDesktopResources();
    applyApplicationLook(application);
    const bool hasArgument = argc >= 2;
    QSplashScreen splash{splashPicture()};
    if (!hasArgument) {
        splash.show();
        QCoreApplication::processEvents();
    }

    const Qt::WindowFlags flags = mainWindowFlags();
    initializeDesktopLogging(QString::fromLatin1(kLoggerName));
    QAccessible::installFactory(accessibleWidgetFactory);

    PasscodeMode window(nullptr, flags);
    application.setActivationWindow(&window);
    QObject::connect(&window, &PasscodeMode::closeActionTriggered, &application, &QCoreApplication::quit);
    QObject::connect(&application, &TavolixApplication::importNotify, &window, &PasscodeMode::doubleClickImport);
    MenuBar menuBar(false);
    window.attachMenuBar(menuBar);
    PinMode pinWindow(&window, nullptr, flags);
    QObject::connect(&pinWindow, &PinMode::closeActionTriggered, &application, &QCoreApplication::quit);
    bool pendingImport = false;
    importTokenFilesFromUserFolders(window, pendingImport);
    QCoreApplication::processEvents();
    // A user argument other than the bring-to-front ones names a token file. argv is the
    // locale's 8-bit text of the name, which QFile::decodeName turns back into the same file;
    // a backslash is a legal character of a name here and is kept.
    if (argc >= 2 && !isBringToFrontArgument(argv[1])) {
        window.queueImport(QFile::decodeName(argv[1]));
        pendingImport = true;
    }
    startPolicyCtkipImport(window, pendingImport);

    if (readStaticMigrationPasswordCancelled()) {
        writeStaticMigrationPasswordCancelled(false);
        return 0;
    }
    // The splash closes once the first window is shown.
    const SplashCloser closeSplash(splash);
    if (!pinWindow.displayMainDialog(pendingImport) || pinWindow.isClosing()) return 0;
    if (!pendingImport) (void)window.checkTokenExpiry(true);
    QApplication::setQuitOnLastWindowClosed(false);
    const int result = QApplication::exec();
    // Closing: a new start from here on runs itself (it waits for the guards above), and an
    // import still waiting on its server is abandoned rather than waited out.
    application.stopServing();
    abandonServerExchanges(true);
    return result;
}

}  // namespace
}  // namespace ZEL::Tavolix

extern "C" int StartTavolix(int argc, char** argv) {
    using namespace ZEL::Tavolix;
    preferX11Platform();
    initSettingsFormat();
    writeStaticMigrationPasswordCancelled(false);
    TavolixApplication application(QString::fromLatin1(kApplicationId), argc, argv, true);
    try {
        return runApplication(application, argc, argv);
    } catch (const TranslationLayerException&) {
        showStartupBox(kLibraryFailedText, kMessageIconCritical);
        return kFailureResult;
    } catch (const SysEvent::EventExeption& guard) {
        if (guard.name() == QLatin1String(kTransferToolEventName)) showStartupBox(kTransferToolText, kMessageIconInformation);
        return 0;
    } catch (...) {
        return kFailureResult;
    }
}
