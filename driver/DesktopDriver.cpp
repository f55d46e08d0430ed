/*
 * Watches and steers the application from inside its own event loop. installDesktopDriver() stores
 * the options and registers startDriver(), which makes the driver and installs it as event filter
 * on the application object. From there two paths run side by side: Show and Hide events are
 * reported and give each known dialog a timer that answers it later, while a poll timer looks for
 * codes, for the wanted end and for the time-out. They meet in the driver's counters and clocks,
 * which need no lock because both run on the GUI thread.
 */
#include "DesktopDriver.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace ZEL::Tavolix::Demo {
namespace {

// The desktop's classes are known here by name only: the desktop library exports nothing but
// its entry point, so its meta-objects are reached through the widgets it shows.
constexpr const char* kMessageBoxClass = "ZEL::Tavolix::TokenMessageBox";
constexpr const char* kConfirmationClass = "ZEL::Tavolix::ImportConfirmation";
constexpr const char* kFilePasswordClass = "ZEL::Tavolix::TokenFilePassword";
constexpr const char* kImportDialogClass = "ZEL::Tavolix::InstallToken";
constexpr const char* kSelectDeviceClass = "ZEL::Tavolix::SelectDevice";
constexpr const char* kPasscodeWindowClass = "ZEL::Tavolix::PasscodeMode";
constexpr const char* kPinWindowClass = "ZEL::Tavolix::PinMode";

constexpr int kPollMs = 50;
// A run the driver does not end is only watched now and then: its own share of the GUI thread
// stays out of what a benchmark measures there.
constexpr int kIdlePollMs = 1000;
// A dialog is answered once it is the modal widget on top and has been painted: a person
// would not answer faster, and its picture is then complete.
constexpr int kAnswerDelayMs = 300;
// With nothing new shown for this long, a start-up without a code has settled.
constexpr int kSettleMs = 2000;
constexpr int kMillisecondsPerSecond = 1000;
constexpr int kShortestCode = 6;
// At one round every 50 ms, the sixth round with a code comes about a quarter of a second after
// the first.
constexpr int kRoundsBeforePicture = 6;

// Made on first use and shared by the installing call and the driver, since a start-up routine
// takes no arguments.
DriverOptions& driverOptions() {
    static DriverOptions options;
    return options;
}

void say(const QString& line) {
    std::printf("%s\n", line.toLocal8Bit().constData());
    // Standard output into a pipe is block-buffered; without the flush a reading process would get
    // the lines late, or lose them in a crash.
    std::fflush(stdout);
}

// Compares the object's own class name, so a subclass with its own Q_OBJECT does not match its
// base's name.
bool isClass(const QObject* object, const char* name) { return qstrcmp(object->metaObject()->className(), name) == 0; }

// The digits a code field shows, without the blanks that group them; empty when it shows no
// code ("No Code", "Token Expired", nothing yet).
QString shownCode(const QWidget* window) {
    const auto* field = window->findChild<QLineEdit*>(QStringLiteral("passcodeText"));
    if (field == nullptr || !field->isVisible()) return {};
    QString code = field->text();
    code.remove(QLatin1Char(' '));
    // The length alone does not decide: "No Code" without its blank is six characters long and
    // passes here, and the digit test below turns it away. "123 456" becomes "123456" and passes
    // both.
    if (code.size() < kShortestCode) return {};
    for (const QChar c : code)
        if (!c.isDigit()) return {};
    return code;
}

class DesktopDriver : public QObject {
public:
    explicit DesktopDriver(QObject* parent) : QObject(parent) {
        m_poll.setInterval(driverOptions().end == DriverEnd::Never ? kIdlePollMs : kPollMs);
        connect(&m_poll, &QTimer::timeout, this, &DesktopDriver::poll);
        // Both clocks start here, before any window is shown, so poll() never reads an unstarted
        // one.
        m_sinceShown.start();
        m_sinceStart.start();
        // The application object is still being made; the timer starts with its first event.
        QMetaObject::invokeMethod(this, [this] { m_poll.start(); }, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A filter on the application object sees the events of objects that are not widgets too,
        // so the type is tested before the cast.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            // Child widgets get Show events as well; only top-level windows count, and each is
            // told once until it is hidden.
            if (widget->isWindow() && !m_seen.contains(widget)) {
                m_seen.insert(widget);
                windowShown(widget);
            }
        } else if (event->type() == QEvent::Hide && watched->isWidgetType()) {
            // A window shown again later (the PIN window after the passcode window) is told again.
            if (m_seen.remove(static_cast<QWidget*>(watched)))
                say(QStringLiteral("HIDDEN ") + QLatin1String(watched->metaObject()->className()));
        }
        // The event is never swallowed: the application handles it as if nobody watched.
        return false;
    }

private:
    // Runs inside the window's Show event, before it is painted, so the branches below only tell
    // about the window and schedule the answer.
    void windowShown(QWidget* window) {
        // Each newly told window puts off the settled state by the full kSettleMs.
        m_sinceShown.restart();
        // The two-argument arg() replaces both places in one pass, so a "%1" inside a window title
        // stays as it is.
        say(QStringLiteral("SHOWN %1 %2").arg(QLatin1String(window->metaObject()->className()), window->windowTitle()));
        if (isClass(window, kMessageBoxClass)) {
            const auto* label = window->findChild<QLabel*>(QStringLiteral("messageLabel"));
            say(QStringLiteral("BOX ") + (label ? label->text() : QString()));
            answerWhenOnTop(window, [](QWidget* box) { pressDefaultButton(box); });
        } else if (isClass(window, kConfirmationClass)) {
            const auto* label = window->findChild<QLabel*>(QStringLiteral("importConfirmLabel"));
            say(QStringLiteral("CONFIRMED ") + (label ? label->text() : QString()));
            answerWhenOnTop(window, [this](QWidget* dialog) {
                // Taken before the click, because the dialog may be gone after it.
                saveWindowPicture(dialog, QStringLiteral("confirmation"));
                // Counted when answered, not when shown, so poll() cannot take a confirmation
                // still waiting on the screen for a finished one.
                ++m_confirmations;
                click(dialog, "okButton");
            });
        } else if (isClass(window, kFilePasswordClass)) {
            say(QStringLiteral("PASSWORD"));
            answerWhenOnTop(window, [](QWidget* dialog) {
                const QString password = driverOptions().filePassword;
                if (password.isEmpty()) {
                    click(dialog, "cancelButton");
                    return;
                }
                if (auto* line = dialog->findChild<QLineEdit*>(QStringLiteral("pwdLine"))) line->setText(password);
                click(dialog, "okButton");
            });
        } else if (isClass(window, kImportDialogClass)) {
            say(QStringLiteral("IMPORT-DIALOG"));
            answerWhenOnTop(window, [](QWidget* dialog) {
                if (auto* modal = qobject_cast<QDialog*>(dialog)) modal->reject();
            });
        } else if (isClass(window, kSelectDeviceClass)) {
            say(QStringLiteral("SELECT-DEVICE"));
            answerWhenOnTop(window, [](QWidget* dialog) {
                // The software-token store is listed first.
                if (auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("treeWidget")))
                    tree->setCurrentItem(tree->topLevelItem(0));
                click(dialog, "okButton");
            });
        } else if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isModal()) {
            // Any other dialog (an expiry notice, a device choice) takes its default answer.
            answerWhenOnTop(window, [](QWidget* shown) {
                // Reached only for a dialog that was modal when shown; other unlisted windows are
                // told and left alone.
                if (auto* modal = qobject_cast<QDialog*>(shown)) modal->accept();
            });
        }
    }

    // Checks every kAnswerDelayMs until the window is the active modal one, then answers once.
    // With a message box opened over a confirmation, the box is answered first and the
    // confirmation's timer keeps ticking until its dialog is on top again. A window closed or
    // hidden in the meantime gets no answer.
    void answerWhenOnTop(QWidget* window, std::function<void(QWidget*)> answer) {
        // The window may be deleted between two ticks; the QPointer then reads as null instead of
        // dangling.
        QPointer<QWidget> target(window);
        auto* waiting = new QTimer(this);
        waiting->setInterval(kAnswerDelayMs);
        connect(waiting, &QTimer::timeout, this, [target, waiting, answer] {
            if (!target || !target->isVisible()) {
                waiting->deleteLater();
                return;
            }
            if (QApplication::activeModalWidget() != target) return;
            // deleteLater() and not delete, since this code runs inside the timer's own signal.
            waiting->deleteLater();
            answer(target);
        });
        waiting->start();
    }

    // Without a button of that name nothing happens, and QPushButton ignores click() while it is
    // disabled.
    static void click(QWidget* dialog, const char* name) {
        if (auto* button = dialog->findChild<QPushButton*>(QLatin1String(name))) button->click();
    }

    // Takes the first button not hidden that is marked default, else the first not hidden. With
    // left hidden and neither other button marked, middle is clicked; if right is marked, right
    // is.
    static void pressDefaultButton(QWidget* box) {
        QPushButton* shown = nullptr;
        for (const char* name : {"leftButton", "middleButton", "rightButton"}) {
            auto* button = box->findChild<QPushButton*>(QLatin1String(name));
            if (button == nullptr || button->isHidden()) continue;
            if (button->isDefault()) {
                button->click();
                return;
            }
            if (shown == nullptr) shown = button;
        }
        if (shown != nullptr) shown->click();
    }

    // Returns the path written, or an empty string when no folder is set, the folder cannot be
    // made or saving fails; SCREENSHOT is told only after a successful save.
    QString saveWindowPicture(QWidget* window, const QString& name) const {
        const QString folder = driverOptions().screenshotFolder;
        if (folder.isEmpty() || !QDir().mkpath(folder)) return {};
        // From the screen where there is one, so the window's shape shows as the user sees it.
        QPixmap picture;
        if (QScreen* screen = window->screen()) {
            const QRect area = window->frameGeometry();
            picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        }
        // Some platforms do not let a program read the screen and give a null picture; grab() then
        // renders the widget itself.
        if (picture.isNull()) picture = window->grab();
        const QString path = QDir(folder).absoluteFilePath(name + QStringLiteral(".png"));
        if (!picture.save(path)) return {};
        say(QStringLiteral("SCREENSHOT %1 %2").arg(name, path));
        return path;
    }

    // Hidden windows stay in topLevelWidgets(), so visibility has to be tested along with the
    // class.
    QWidget* visibleWindow(const char* className) const {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && isClass(window, className)) return window;
        return nullptr;
    }

    // One round: the time-out first, then a changed code, then the end condition. The time-out
    // stands before the m_ending test, so it still applies to a run that was told to quit but
    // keeps its event loop going.
    void poll() {
        const DriverOptions& options = driverOptions();
        // Widened before multiplying: as a 32-bit int the product would overflow from 2147484
        // seconds on.
        if (m_sinceStart.elapsed() > static_cast<qint64>(options.timeoutSeconds) * kMillisecondsPerSecond) {
            timedOut();
            return;
        }
        // The loop may deliver another round after quit() was called, and QUIT must not be told
        // twice.
        if (m_ending) return;
        QWidget* passcodeWindow = visibleWindow(kPasscodeWindowClass);
        const QString code = passcodeWindow ? shownCode(passcodeWindow) : QString();
        // The last code is kept while the field shows none, so the same code coming back is not
        // told again.
        if (!code.isEmpty() && code != m_lastCode) {
            m_lastCode = code;
            say(QStringLiteral("CODE ") + code);
        }
        // With the default of 0 wanted confirmations this is true from the first round.
        const bool confirmed = m_confirmations >= options.confirmationsBeforeEnd;
        if (options.end == DriverEnd::FirstCode) {
            // An open modal dialog holds the end back, so its pending answer is still given.
            if (code.isEmpty() || !confirmed || QApplication::activeModalWidget() != nullptr) return;
            // A few more rounds, so the code is painted before its picture is taken.
            if (++m_roundsWithCode < kRoundsBeforePicture) return;
            (void)saveWindowPicture(passcodeWindow, QStringLiteral("passcode-window"));
            end();
        } else if (options.end == DriverEnd::Settled && confirmed && m_sinceShown.elapsed() > kSettleMs && QApplication::activeModalWidget() == nullptr &&
                   (passcodeWindow != nullptr || visibleWindow(kPinWindowClass) != nullptr)) {
            end();
        }
    }

    void end() {
        m_ending = true;
        say(QStringLiteral("QUIT"));
        QCoreApplication::quit();
    }

    // Falls back to the temporary folder, so a screen picture is attempted even when no folder was
    // set. If it cannot be saved, TIMEOUT is told with an empty path.
    void timedOut() {
        QString path;
        const QString folder = driverOptions().screenshotFolder.isEmpty() ? QDir::tempPath()
                                                                         : driverOptions().screenshotFolder;
        if (QScreen* screen = QGuiApplication::primaryScreen(); screen && QDir().mkpath(folder)) {
            path = QDir(folder).absoluteFilePath(QStringLiteral("timeout-screen.png"));
            if (!screen->grabWindow(0).save(path)) path.clear();
        }
        say(QStringLiteral("TIMEOUT ") + path);
        std::fflush(stdout);
        // The run failed; nothing of the application is worth ending in order.
        std::_Exit(kDriverTimeoutExit);
    }

    QTimer m_poll;
    QElapsedTimer m_sinceShown;
    QElapsedTimer m_sinceStart;
    // Windows told as SHOWN and not yet as HIDDEN. The pointers serve as keys only and are not
    // followed from here.
    QSet<QWidget*> m_seen;
    QString m_lastCode;
    int m_confirmations = 0;
    // A total, not a streak: a round without a code pauses the count and does not reset it.
    int m_roundsWithCode = 0;
    bool m_ending = false;
};

// Runs from the application object's constructor, where instance() is already set. That object
// becomes the driver's parent and so deletes it.
void startDriver() {
    auto* driver = new DesktopDriver(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(driver);
}

// An unset variable or text that is no number gives the fallback; "0" is a number and is taken as
// 0.
int environmentNumber(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

}  // namespace

void installDesktopDriver(const DriverOptions& options) {
    // Stored before the routine is registered, because the driver's constructor already reads the
    // options to choose its poll interval.
    driverOptions() = options;
    qAddPreRoutine(startDriver);
}

DriverOptions driverOptionsFromEnvironment() {
    DriverOptions options;
    options.screenshotFolder = qEnvironmentVariable("ZEL_DRIVER_SHOTS");
    options.filePassword = qEnvironmentVariable("ZEL_DRIVER_FILE_PASSWORD");
    options.confirmationsBeforeEnd = environmentNumber("ZEL_DRIVER_CONFIRMATIONS", options.confirmationsBeforeEnd);
    options.timeoutSeconds = environmentNumber("ZEL_DRIVER_TIMEOUT", options.timeoutSeconds);
    const QString end = qEnvironmentVariable("ZEL_DRIVER_END");
    // Any other value, "code" and an unset variable included, leaves the default FirstCode.
    if (end == QLatin1String("settled")) options.end = DriverEnd::Settled;
    if (end == QLatin1String("never")) options.end = DriverEnd::Never;
    return options;
}

}  // namespace ZEL::Tavolix::Demo
