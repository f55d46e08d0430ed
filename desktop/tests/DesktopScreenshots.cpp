// Pictures of the desktop's windows under a virtual X server, dressed as the application
// dresses itself, whole and at the sizes users get, kept in the build folder: the options menu
// open, the passcode window with its countdown at 13 of 60 seconds and at 30 of 30, with a code,
// the next code, "No Code" and "Token Expired", the PIN window, the window's message boxes, and
// the dialogs that need no token library.

#include "FrameFixture.h"

#include "dialogs/AboutTVX.h"
#include "dialogs/ExpirationNotification.h"
#include "dialogs/RenameToken.h"
#include "dialogs/TokenInformation.h"
#include "engine/policy/SettingsStores.h"
#include "menus/OptionMenu.h"
#include "startup/StartupLook.h"
#include "WindowShot.h"
#include "ui/TokenMessageBox.h"
#include "widgets/ProgressBox.h"
#include "window/PinMode.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <cstring>
#include <QVBoxLayout>

namespace {

using namespace ZEL::Tavolix;

TEST(DesktopScreenshots, OptionsMenuOpen) {
    OptionMenu menu;
    menu.setNextCodeState(false, true);
    menu.popup(QPoint(40, 40));
    zel::test::shoot(menu, "options-menu");
}

// ---- The passcode window -----------------------------------------------------------------

class PasscodeShots : public zel::test::FrameTest {};

// The screen where the window stands, before and after it is shown: outside the skin's outline
// the screen still shows what lay there (the root window), inside it the window.
void shootPasscodeWindow(zel::test::PasscodeProbe& window, const QString& name) {
    window.move(100, 100);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area(QPoint(100, 100), window.size());
    const QImage before = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage drawn = window.grab().toImage();
    const QPoint middle(area.width() / 2, area.height() / 2);
    QImage after;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        after = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        return after.pixelColor(middle).rgb() == drawn.pixelColor(middle).rgb() &&
               after.pixelColor(30, 70).rgb() == drawn.pixelColor(30, 70).rgb();
    }));
    for (const QPoint corner : {QPoint(0, 0), QPoint(area.width() - 1, 0), QPoint(0, area.height() - 1),
                                QPoint(area.width() - 1, area.height() - 1)})
        EXPECT_EQ(after.pixel(corner), before.pixel(corner)) << "the root window shows outside the skin";
    EXPECT_TRUE(after.save(zel::test::screenshotFolder() + "/" + name + ".png"));
    window.close();
}

zel::test::PasscodeProbe* withToken(zel::test::PasscodeProbe& window) {
    window.currentToken = zel::test::frameToken("000123456789", "Work token", QDate(2099, 1, 1));
    window.findChild<QLabel*>("tokenNameLabel")->setText("Work token");
    window.findChild<QPushButton*>("tokenComboBox")->hide();
    window.findChild<ProgressBox*>("progressBox")->maximum = 60;
    window.findChild<ProgressBox*>("progressBox")->setValue(41);
    return &window;
}

TEST_F(PasscodeShots, WithACode) {
    zel::test::PasscodeProbe window;
    withToken(window);
    window.lastPasscode = QStringLiteral("12345678");
    window.showCurrentCode();
    shootPasscodeWindow(window, "passcode-code");
}

TEST_F(PasscodeShots, WithTheNextCode) {
    zel::test::PasscodeProbe window;
    withToken(window);
    window.nextCodeMode = true;
    window.findChild<QLabel*>("passcodeLabel")->setText("Next Code:");
    window.lastPasscode = QStringLiteral("876543");
    window.showCurrentCode();
    shootPasscodeWindow(window, "passcode-next-code");
}

// The countdown as it stands in the window: 13 of 60 seconds (the last three segments) and a
// full box of 30.
void shootCountdown(int maximum, int seconds, const QString& name) {
    zel::test::PasscodeProbe window;
    withToken(window);
    window.lastPasscode = QStringLiteral("123456");
    window.showCurrentCode();
    auto* box = window.findChild<ProgressBox*>("progressBox");
    box->maximum = maximum;
    box->setValue(seconds);
    shootPasscodeWindow(window, name);
}

TEST_F(PasscodeShots, CountdownAt13Of60) { shootCountdown(60, 13, "passcode-countdown-60-13"); }
TEST_F(PasscodeShots, CountdownAt30Of30) { shootCountdown(30, 30, "passcode-countdown-30-30"); }

// The window's questions and messages, as the window shows them.
TEST_F(PasscodeShots, MessageBoxes) {
    const struct {
        int buttons;
        int defaultButton;
        int icon;
        const char* text;
        const char* name;
    } boxes[] = {
        {kMessageButtonsYesNo, QMessageBox::No, kMessageIconQuestion, "Are you sure you want to delete \"Work token\"?",
         "box-delete-question"},
        {kMessageButtonsOk, QMessageBox::Ok, kMessageIconInformation, "Work token deleted.", "box-deleted"},
        {kMessageButtonsOk, QMessageBox::Ok, kMessageIconWarning, "PIN must contain 4 to 8 digits.", "box-pin-warning"},
        {kMessageButtonsRetryCancel, QMessageBox::Cancel, kMessageIconCritical,
         "Error communicating with server. Token import failed.", "box-server-error"},
    };
    for (const auto& b : boxes) {
        TokenMessageBox box(b.buttons, b.defaultButton, QString::fromUtf8(b.text), b.icon);
        zel::test::shoot(box, QString::fromLatin1(b.name));
    }
}

TEST_F(PasscodeShots, NoCode) {
    zel::test::PasscodeProbe window;
    window.passcodeError();
    shootPasscodeWindow(window, "passcode-no-code");
}

TEST_F(PasscodeShots, TokenExpired) {
    zel::test::PasscodeProbe window;
    withToken(window);
    window.showTokenExpired();
    shootPasscodeWindow(window, "passcode-token-expired");
}

TEST_F(PasscodeShots, PinWindow) {
    zel::test::PasscodeProbe window;
    withToken(window);
    ZEL::Tavolix::PinMode pin(&window, nullptr, Qt::Window | Qt::FramelessWindowHint);
    pin.move(100, 100);
    pin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pin));
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage drawn = pin.grab().toImage();
    const QPoint middle(pin.width() / 2, pin.height() / 2);
    QImage shot;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        shot = screen->grabWindow(0, 100, 100, pin.width(), pin.height()).toImage();
        return shot.pixelColor(middle).rgb() == drawn.pixelColor(middle).rgb();
    }));
    EXPECT_TRUE(shot.save(zel::test::screenshotFolder() + "/pin-window.png"));
}

// ---- Dialogs -----------------------------------------------------------------------------

TEST_F(PasscodeShots, TokenInformationDialog) {
    auto device = std::shared_ptr<TranslationDeviceInfo>();
    TokenInformation dialog(zel::test::frameToken("000123456789", "Work token", QDate(2021, 5, 21)), device);
    zel::test::shoot(dialog, "dialog-token-information");
}

TEST_F(PasscodeShots, RenameDialog) {
    RenameToken dialog;
    dialog.setTokenName(QStringLiteral("Work token"));
    zel::test::shoot(dialog, "dialog-rename");
}

TEST_F(PasscodeShots, AboutDialog) {
    tagDLLEXTENDEDINFO library{};
    std::strcpy(library.version, "5.0.3.712");
    tagPLUGININFO plugin{};
    std::strcpy(plugin.version, "1.0");
    std::strcpy(plugin.name, "Software token store");
    auto plugins = std::make_shared<QList<TransDllPtr>>();
    plugins->append(std::make_shared<TranslationDllInfo>(plugin));
    AboutTVX dialog(plugins, std::make_shared<TranslationDllInfo>(library));
    zel::test::shoot(dialog, "dialog-about");
}

TEST_F(PasscodeShots, ExpirationDialogWithLink) {
    auto store = policyStore();
    store->setValue(QStringLiteral("TokenRenewalURL"), QStringLiteral("https://renew.example.com/"));
    store->sync();
    ExpirationNotification dialog(0, QStringLiteral("Work token"), 3);
    zel::test::shoot(dialog, "dialog-expiration-link");
}

TEST_F(PasscodeShots, ExpirationDialogWithoutLink) {
    ExpirationNotification dialog(3, QString(), 0);
    zel::test::shoot(dialog, "dialog-expiration");
}

}  // namespace

// Dressed as the application dresses itself at start-up: its style sheet, style and icon.
int main(int argc, char** argv) {
    return zel::test::runScreenshotTests(argc, argv, &ZEL::Tavolix::applyApplicationLook);
}
