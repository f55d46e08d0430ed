// The passcode window's frame: its form, how codes, "No Code" and "Token Expired" are drawn,
// where the window is placed from the saved pair, how a drag moves it and pauses the code
// timer, always on top, and what copying leaves on the clipboards.

#include "FrameFixture.h"

#include "CodeClipboard.h"
#include "harness/ModalDriver.h"
#include "menus/OptionMenu.h"
#include "menus/PasscodeText.h"
#include "settings/DesktopSettings.h"
#include "ui/DesktopPreferences.h"
#include "ui/TokenMessageBox.h"
#include "MessageBoxProbe.h"
#include "widgets/ProgressBox.h"
#include "window/PinMode.h"
#include "window/WindowFrame.h"
#include "worker/TokenCodeWorker.h"

#include <QApplication>
#include <QBitmap>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QContextMenuEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest/QTest>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

// The skin's size: the window takes it.
constexpr int kSkinWidth = 320;
constexpr int kSkinHeight = 160;

// Checks the form of a fresh window against a table, then two rules that hold across widgets:
// which ones stay out of the Tab order, and that each picture named in a child's style sheet can
// be loaded.
TEST_F(FrameTest, TheFormHasItsNamesTextsAndAccessibleNames) {
    PasscodeProbe window;
    EXPECT_EQ(window.objectName(), "PasscodeFullWindow");
    EXPECT_EQ(window.windowTitle(), "Zel Tavolix Token");
    EXPECT_EQ(window.accessibleName(), "Zel Tavolix Token");
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window.size(), QSize(kSkinWidth, kSkinHeight));
    struct Expected {
        const char* name;
        const char* className;
        const char* text;
        const char* accessibleName;
        const char* toolTip;
    };
    // An empty string in a row is compared and must match, while a null text skips the text check,
    // as for progressBox. A widget added to the form is covered only once it has a row here.
    const Expected table[] = {
        {"passcodeLabel", "QLabel", "Passcode:", "Passcode:", ""},
        {"tokenNameLabel", "QLabel", "", "", ""},
        {"optionsButton", "ZEL::Tavolix::OptionsButton", "Options", "Options menu", ""},
        {"minimizeButton", "QPushButton", "", "Minimize button", "Minimize"},
        {"closeButton", "QPushButton", "", "Close button", "Close"},
        {"passcodeText", "ZEL::Tavolix::PasscodeText", "", "Passcode", ""},
        {"copyButton", "QPushButton", "Copy", "Copy button", ""},
        {"pinButton", "QPushButton", "Re-enter PIN", "Re enter pin button", ""},
        {"progressBox", "ZEL::Tavolix::ProgressBox", nullptr, "", ""},
        {"tokenComboBox", "QPushButton", "", "", ""},
    };
    for (const Expected& e : table) {
        QWidget* widget = child<QWidget>(window, e.name);
        // This has to be an ASSERT, because the widget is dereferenced on the next line and a
        // missing one would crash the run instead of failing the test.
        ASSERT_NE(widget, nullptr);
        // className() gives the name with its namespace, so the rows spell out ZEL::Tavolix.
        // EXPECT_STREQ compares the characters; a plain comparison would compare two pointers.
        EXPECT_STREQ(widget->metaObject()->className(), e.className) << e.name;
        if (e.text != nullptr) {
            // Reading the Qt property "text" lets one loop serve labels, buttons and line edits
            // without casting each to its class.
            EXPECT_EQ(widget->property("text").toString(), e.text) << e.name;
        }
        EXPECT_EQ(widget->accessibleName(), e.accessibleName) << e.name;
        EXPECT_EQ(widget->toolTip(), e.toolTip) << e.name;
    }
    auto* code = child<QLineEdit>(window, "passcodeText");
    EXPECT_TRUE(code->isReadOnly());
    EXPECT_FALSE(code->hasFrame());
    // ClickFocus leaves out the Tab part of the focus policy, so these three can be focused with
    // the mouse but the Tab key steps over them.
    for (const char* clickOnly : {"passcodeLabel", "tokenNameLabel", "progressBox"})
        EXPECT_EQ(child<QWidget>(window, clickOnly)->focusPolicy(), Qt::ClickFocus) << clickOnly;
    // Every picture the style sheets name is compiled in.
    const QStringList sheets = {window.styleSheet()};
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const QString sheet = widget->styleSheet();
        qsizetype at = 0;
        // Cuts out what stands between "url(" and the next bracket; the 4 is the length of "url(".
        // For "url(:/a.png)" at position 0 the bracket is at 11, so mid(4, 7) gives ":/a.png". The
        // search then goes on from the bracket, so a sheet with several pictures has each one
        // loaded.
        while ((at = sheet.indexOf(QLatin1String("url("), at)) >= 0) {
            const qsizetype end = sheet.indexOf(QLatin1Char(')'), at);
            const QString path = sheet.mid(at + 4, end - at - 4);
            EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
            at = end;
        }
    }
}

TEST_F(FrameTest, TheWindowTakesTheSkinsOutline) {
    PasscodeProbe window;
    const QImage skin(QString::fromLatin1(kPasscodeWindowSkin));
    // The pixel reads below need a loaded picture, so a missing skin ends the test here.
    ASSERT_FALSE(skin.isNull());
    // Transparent corners, an opaque middle: the shape is not a rectangle.
    for (const QPoint corner : {QPoint(0, 0), QPoint(skin.width() - 1, 0), QPoint(0, skin.height() - 1),
                                QPoint(skin.width() - 1, skin.height() - 1)})
        EXPECT_EQ(qAlpha(skin.pixel(corner)), 0);
    EXPECT_EQ(qAlpha(skin.pixel(skin.width() / 2, skin.height() / 2)), 255);
    // The mask is the region in which the window exists for drawing and clicks. It must leave out
    // the corners, which are transparent in the skin, and keep the middle.
    const QRegion mask = window.mask();
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(kSkinWidth - 1, kSkinHeight - 1)));
    EXPECT_TRUE(mask.contains(QPoint(kSkinWidth / 2, kSkinHeight / 2)));
    // The middle of the top edge belongs to the window though the corners do not, so a mask that
    // is merely shrunk on all sides would fail.
    EXPECT_TRUE(mask.contains(QPoint(kSkinWidth / 2, 0)));
    EXPECT_EQ(window.autoFillBackground(), true);
}

TEST_F(FrameTest, CodesAreGroupedForReading) {
    struct Case {
        const char* code;
        const char* shown;
    };
    // Six characters: two leading blanks and groups of three; eight: groups of four.
    const Case table[] = {{"123456", "  123 456"}, {"12345678", "1234 5678"}, {"1234567", "1234567"},
                          {"12", "12"},           {"1234567890", "1234567890"}};
    // Each code is drawn once as the current and once as the next code, in a new window each time,
    // so nothing drawn by an earlier pass can make a later one succeed. Lengths other than six and
    // eight are shown as they are.
    for (const Case& c : table) {
        for (const bool next : {false, true}) {
            PasscodeProbe window;
            window.lastPasscode = QString::fromLatin1(c.code);
            window.nextCodeMode = next;
            window.showCurrentCode();
            auto* field = child<QLineEdit>(window, "passcodeText");
            EXPECT_EQ(field->text(), c.shown) << c.code;
            // The accessible name carries the grouped text, blanks included: for 12345678 in next
            // code mode it is "Next token code is 1234 5678".
            const QString spoken = next ? QStringLiteral("Next token code is %1") : QStringLiteral("Current code is %1");
            EXPECT_EQ(field->accessibleName(), spoken.arg(QLatin1String(c.shown)));
            EXPECT_EQ(field->styleSheet().contains(QLatin1String("bold")), next) << field->styleSheet().toStdString();
            // The window is never shown here, and Qt applies style sheet fonts when a widget is
            // polished. Without this call font() could still give the font from before the sheet.
            field->ensurePolished();
            EXPECT_EQ(field->font().bold(), next);
            EXPECT_EQ(field->font().pixelSize(), 23);
        }
    }
}

TEST_F(FrameTest, NothingIsDrawnWithoutACode) {
    PasscodeProbe window;
    auto* field = child<QLineEdit>(window, "passcodeText");
    // A marker that no code could produce. If showCurrentCode() wrote anything with no code held,
    // even an empty text, the marker would be gone.
    field->setText(QStringLiteral("kept"));
    window.showCurrentCode();
    EXPECT_EQ(field->text(), "kept");
}

TEST_F(FrameTest, NoCodeAndTokenExpired) {
    PasscodeProbe window;
    // A child of a hidden window always reports itself as not visible, so without this the checks
    // that the label is hidden would pass whatever passcodeError() did.
    window.show();
    auto* label = child<QLabel>(window, "passcodeLabel");
    auto* field = child<QLineEdit>(window, "passcodeText");
    auto* box = child<ProgressBox>(window, "progressBox");
    // Gives the box a value and a spoken name first, so that the 0 and the empty name below are
    // the work of passcodeError() and not the starting state.
    box->setValue(30);
    box->setAccessibleName(QStringLiteral("30 seconds remaining"));
    window.passcodeError();
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(field->text(), "No Code");
    EXPECT_EQ(field->accessibleName(), "No Code");
    EXPECT_EQ(box->value(), 0);
    EXPECT_EQ(box->accessibleName(), "");
    EXPECT_EQ(window.windowTitle(), "No Token - Zel Tavolix Token");
    EXPECT_EQ(window.accessibleName(), "No Token - Zel Tavolix Token");

    // Undoes what passcodeError() left behind, so the second half shows that showTokenExpired()
    // hides the label and empties the box by itself.
    label->show();
    box->setValue(30);
    // Next code mode draws codes in bold; the expiry text must come out in normal weight even
    // while that mode is on.
    window.nextCodeMode = true;
    window.showTokenExpired();
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(field->text(), "Token Expired");
    EXPECT_EQ(field->accessibleName(), "Token Expired");
    EXPECT_FALSE(field->styleSheet().contains(QLatin1String("bold")));
    EXPECT_EQ(box->value(), 0);
}

// The expiry date is the first day on which the token no longer works, counted in UTC. With 10
// March, the last second of 9 March is still valid and 00:00:00 on the 10th is expired.
TEST_F(FrameTest, ExpiryTurnsAtTheUtcDayBoundary) {
    PasscodeProbe window;
    window.currentToken = frameToken("000100000001", "t", QDate(2026, 3, 10));
    setNow(QDateTime(QDate(2026, 3, 9), QTime(23, 59, 59), QTimeZone::utc()));
    EXPECT_FALSE(window.isTokenExpired());
    setNow(QDateTime(QDate(2026, 3, 10), QTime(0, 0, 0), QTimeZone::utc()));
    EXPECT_TRUE(window.isTokenExpired());
    setNow(QDateTime(QDate(2026, 3, 11), QTime(0, 0, 0), QTimeZone::utc()));
    EXPECT_TRUE(window.isTokenExpired());
    // A date that was never read is no expiry.
    window.currentToken = frameToken("000100000001", "t", QDate());
    EXPECT_FALSE(window.isTokenExpired());
}

TEST_F(FrameTest, APinIsNeededForAPinTokenThatIsNoFob) {
    struct Case {
        bool token;
        bool pinRequired;
        int fobStyle;
        bool needs;
    };
    // Of these rows only the one with a token, a required PIN and fob style 0 asks for a PIN. The
    // same PIN token with style 1 does not, and neither does a window without a token.
    const Case table[] = {{false, false, 0, false}, {true, false, 0, false}, {true, true, 0, true},
                          {true, true, 1, false},   {true, false, 1, false}};
    for (const Case& c : table) {
        PasscodeProbe window;
        if (c.token) window.currentToken = frameToken("1", "", QDate(2099, 1, 1), c.pinRequired, c.fobStyle);
        EXPECT_EQ(window.tokenNeedsPin(), c.needs) << c.token << c.pinRequired << c.fobStyle;
    }
}

TEST_F(FrameTest, NamesAreCutWithAnEllipsis) {
    struct Case {
        const char* text;
        int max;
        const char* cut;
    };
    // The dots count towards the limit: 13 letters with a limit of 12 become 9 letters and three
    // dots. Exactly 12 letters stay whole, and a limit of 3 leaves room for the dots alone.
    const Case table[] = {{"abcdefghijklm", 12, "abcdefghi..."},
                          {"abcdefghijkl", 12, "abcdefghijkl"},
                          {"", 12, ""},
                          {"abcd", 3, "..."}};
    for (const Case& c : table) EXPECT_EQ(elideText(QString::fromLatin1(c.text), c.max), c.cut) << c.text;
}

// The offscreen platform's one screen is the primary: 800 by 800 at the origin.
TEST_F(FrameTest, TheSavedPositionIsUsedOnlyOnThePrimaryScreen) {
    PasscodeProbe window;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The expected positions below are worked out for this screen. QRect's centre of 0 to 799 is
    // 399, and of a 320 by 160 window it is (159, 79). On another screen size the table would be
    // meaningless, so the test stops.
    ASSERT_EQ(screen, QRect(0, 0, 800, 800));
    EXPECT_EQ(frameExtraHeight(window), 0) << "a frameless window";
    // Screen centre (399, 399) minus the window's (159, 79).
    const QPoint centred(240, 320);
    struct Case {
        int x;
        int y;
        bool used;
    };
    // The pair (0, 0) counts as nothing saved, but a single zero is a real position, as in (0, 7)
    // and (7, 0). Negative values and 799 are refused and 798 is still taken, on both axes.
    const Case table[] = {
        {0, 0, false},    {-100, 50, false}, {50, -1, false},  {799, 50, false}, {798, 50, true},
        {50, 799, false}, {50, 798, true},   {100, 200, true}, {0, 7, true},     {7, 0, true},
    };
    for (const Case& c : table) {
        writeLastXPosition(c.x);
        writeLastYPosition(c.y);
        // A marker that is neither a saved nor a centred place, so a write to position can be told
        // from no write. It is set again for each row because a centred row overwrites it.
        window.position = QPoint(-1, -1);
        const QPoint placed = window.savedWindowPosition(&window);
        if (c.used) {
            // A saved pair is not used as it stands but moved 3 left and 4 down: (100, 200) places
            // the window at (97, 204). The drag test relies on the same offset.
            EXPECT_EQ(placed, QPoint(c.x - 3, c.y + 4)) << c.x << "," << c.y;
            EXPECT_EQ(window.position, QPoint(-1, -1)) << "kept only when centred";
        } else {
            EXPECT_EQ(placed, centred) << c.x << "," << c.y;
            EXPECT_EQ(window.position, centred);
        }
    }
}

TEST_F(FrameTest, ANewWindowStandsAtTheSavedPosition) {
    // Both values must be stored before the window is made, since the place is checked straight
    // after construction with no further call.
    writeLastXPosition(100);
    writeLastYPosition(200);
    PasscodeProbe window;
    EXPECT_EQ(window.pos(), QPoint(97, 204));
}

TEST_F(FrameTest, ADragMovesTheWindowStoresThePairAndPausesTheTimer) {
    PasscodeProbe window;
    window.move(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.codeTimer.startWithInterval(kCodeTickMs);
    // The place is read back after the window is exposed rather than assumed, because every later
    // point in this test is worked out from it.
    const QPoint start = window.pos();
    const QPoint press(30, 20);
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, press);
    EXPECT_TRUE(window.dragging);
    // Pausing and stopping are different states: a paused timer is not active but still marked as
    // running, and that mark is what tells the release that there is something to resume.
    EXPECT_FALSE(window.codeTimer.isActive()) << "paused";
    EXPECT_TRUE(window.codeTimer.isMarkedRunning());
    const QPoint to(80, 70);
    QTest::mouseMove(&window, to);
    // The pointer went from start + press to start + to: the corner follows it.
    const QPoint corner = start + to - press;
    // With the window at (100, 100), pressed at (30, 20) and moved to (80, 70), the stored corner
    // is (150, 150). The window itself then stands at (147, 154), by the offset used for saved
    // positions.
    EXPECT_EQ(readLastXPosition(), corner.x());
    EXPECT_EQ(readLastYPosition(), corner.y());
    EXPECT_EQ(window.pos(), QPoint(corner.x() - 3, corner.y() + 4));
    EXPECT_FALSE(window.codeTimer.isActive());
    // Mouse points are relative to the window, which has moved since the press. Taking off its
    // shift of (47, 54) gives (33, 16), the same spot on the screen as the last move, so the
    // release is not a further drag.
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, to - (window.pos() - start));
    EXPECT_FALSE(window.dragging);
    EXPECT_TRUE(window.codeTimer.isActive()) << "resumed";
    // The pair stored puts the next window where this one was left.
    PasscodeProbe next;
    EXPECT_EQ(next.pos(), window.pos());
}

TEST_F(FrameTest, AMoveWithoutAPressAndAReleaseWithoutAStartDoNothing) {
    PasscodeProbe window;
    window.move(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A marker value: had the move been taken for a drag, it would have stored the window's corner
    // over the 5.
    writeLastXPosition(5);
    QTest::mouseMove(&window, QPoint(60, 60));
    EXPECT_EQ(readLastXPosition(), 5);
    EXPECT_EQ(window.pos(), QPoint(100, 100));
    // A click pauses and resumes the timer like a drag does, but a timer that was never started
    // must not be running afterwards.
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(window.codeTimer.isActive()) << "never started";
}

QString clipboardText(QClipboard::Mode mode = QClipboard::Clipboard) { return QApplication::clipboard()->text(mode); }

TEST_F(FrameTest, CopyTakesTheCodeWithoutBlanksAndNothingWhenExpired) {
    PasscodeProbe window;
    // The token must still be valid at the fixture's time for the first copy; the clock is set to
    // midnight of this date further down to make it expire.
    window.currentToken = frameToken("1", "", QDate(2026, 3, 11));
    window.lastPasscode = QStringLiteral("12345678");
    window.showCurrentCode();
    ASSERT_EQ(child<QLineEdit>(window, "passcodeText")->text(), "1234 5678");
    QTest::mouseClick(child<QPushButton>(window, "copyButton"), Qt::LeftButton);
    EXPECT_EQ(clipboardText(), "12345678");
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The hint travels in the same mime data as the text, for clipboard managers that honour it.
    // It has to be set on each copy, because new clipboard contents replace the whole object.
    EXPECT_EQ(data->data(QLatin1String(kPasswordManagerHintType)), kPasswordManagerHintSecret);

    setNow(QDateTime(QDate(2026, 3, 11), QTime(0, 0), QTimeZone::utc()));
    window.copyPasscode();
    // The clipboard still held 12345678 from the click above. Copying with an expired token
    // therefore empties it and does not merely leave it alone.
    EXPECT_EQ(clipboardText(), "") << "an expired token's code is not copied";
}

TEST_F(FrameTest, ACopiedCodeIsTakenOffTheClipboardWhenTheCodeChanges) {
    PasscodeProbe window;
    window.currentToken = frameToken("1", "", QDate(2099, 1, 1));
    window.lastPasscode = QStringLiteral("111111");
    window.showCurrentCode();
    window.copyPasscode();
    ASSERT_EQ(clipboardText(), "111111");
    // The same code drawn again leaves it.
    window.showCurrentCode();
    EXPECT_EQ(clipboardText(), "111111");
    window.lastPasscode = QStringLiteral("222222");
    window.showCurrentCode();
    EXPECT_EQ(clipboardText(), "") << "a stale code";

    // What the user copied since is theirs.
    window.copyPasscode();
    // Stands for the user copying something else after the code. The window may clear the
    // clipboard only while its own code is there, so the next code change must leave this text.
    QApplication::clipboard()->setText(QStringLiteral("a note"));
    window.lastPasscode = QStringLiteral("333333");
    window.showCurrentCode();
    EXPECT_EQ(clipboardText(), "a note");

    // The two texts shown instead of a code count as a change of code too: each must take a copied
    // code off the clipboard, just as a new code does.
    window.copyPasscode();
    window.passcodeError();
    EXPECT_EQ(clipboardText(), "");
    window.copyPasscode();
    window.showTokenExpired();
    EXPECT_EQ(clipboardText(), "");
}

// The PIN window as a user sees it: a field to type in (its well drawn in the skin, as the
// field itself draws no frame) and an Enter button that shows what it does.
TEST_F(FrameTest, ThePinWindowShowsItsFieldAndItsEnterButton) {
    PasscodeProbe window;
    PinMode pin(&window, nullptr, Qt::Window | Qt::FramelessWindowHint);
    pin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pin));
    const QImage shot = pin.grab().toImage();
    // geometry() is relative to the field's parent, so its points can be used in the picture of
    // the whole window only while the field is a direct child of it. The same goes for the button
    // below.
    const QRect field = child<QLineEdit>(pin, "pinText")->geometry();
    EXPECT_EQ(shot.pixelColor(field.center()).rgb(), QColor(Qt::white).rgb()) << "the field stands out";
    // The Enter button carries a mark in its middle, not a blank face.
    const QRect enter = child<QPushButton>(pin, "enterButton")->geometry().adjusted(8, 6, -8, -6);
    // Counts the pixels with a lightness below 100 on Qt's scale of 0 to 255, inside a margin of 8
    // and 6 pixels that keeps the button's edge out. More than 20 are taken as a drawn mark.
    int dark = 0;
    for (int y = enter.top(); y <= enter.bottom(); ++y)
        for (int x = enter.left(); x <= enter.right(); ++x)
            if (shot.pixelColor(x, y).lightness() < 100) ++dark;
    EXPECT_GT(dark, 20) << "a blank Enter button";
}

// A token's name is shown as the characters it is.
TEST_F(FrameTest, ThePinWindowShowsATokensNameAsPlainText) {
    PasscodeProbe window;
    const auto token = frameToken("1", "<u>x</u>", QDate(2099, 1, 1), true);
    window.tokens = std::make_shared<QMap<QString, TransTokenPtr>>();
    window.tokens->insert("1", token);
    window.currentToken = token;
    PinMode pin(&window, nullptr, Qt::Window | Qt::FramelessWindowHint);
    // Sent by hand after the PIN window is built, so that it is already listening; it takes the
    // current token's name into its label on this signal.
    emit window.menuChanged();
    const QLabel* label = child<QLabel>(pin, "tokenNameLabel");
    EXPECT_EQ(label->text(), "<u>x</u>");
    // text() returns the source string even when a label renders it as rich text, so the check
    // above cannot tell an underlined x from the plain characters. The format decides that.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

// Every one of the twelve segments is drawn inside the window: the last one sits at 105 px in
// the box, 6 px wide, and holds the code's last seconds.
TEST_F(FrameTest, TheCountdownBoxShowsAllTwelveSegments) {
    constexpr int kLastSegmentX = 105;
    constexpr int kSegmentY = 6;
    constexpr int kSegmentSide = 6;
    PasscodeProbe window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* box = child<ProgressBox>(window, "progressBox");
    box->maximum = 60;
    // Sixty seconds over twelve segments is five seconds each. At 60 all are lit, at 5 only the
    // last one is, so both values must show it in the same colour.
    for (const int seconds : {60, 5}) {
        SCOPED_TRACE(seconds);
        box->setValue(seconds);
        EXPECT_GE(box->width(), kLastSegmentX + kSegmentSide);
        EXPECT_TRUE(window.rect().contains(box->geometry())) << "the box lies inside the window";
        const QImage shot = window.grab().toImage();
        // The centre of the last segment is (108, 9) in the box, as 105 + 3 and 6 + 3. It is
        // mapped to the window because the picture is taken of the window, where a box that is cut
        // off would show.
        const QPoint middle =
            box->mapTo(&window, QPoint(kLastSegmentX + kSegmentSide / 2, kSegmentY + kSegmentSide / 2));
        const QColor drawn = shot.pixelColor(middle);
        EXPECT_EQ(drawn.rgb(), QColor(150, 196, 226).rgb()) << "the last segment shows " << drawn.name().toStdString();
    }
}

// The code field's own copy roads: its context menu's "Copy Code" and the copy key.
void copyThroughTheCodeField(QLineEdit* field, bool contextMenu) {
    if (!contextMenu) {
        QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
        return;
    }
    bool chosen = false;
    // The menu runs inside sendEvent() below, so nothing after that call can answer it. The timer
    // is started beforehand and fires from the menu's own event loop.
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Until the menu is open there is no popup, and the timer simply tries again on its next
        // turn.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        poll.stop();
        for (QAction* action : menu->actions()) {
            if (action->text() != "Copy Code") continue;
            menu->setActiveAction(action);
            chosen = true;
        }
        // Escape closes the menu when the entry is missing, so sendEvent() returns and the check
        // on chosen fails instead of the test hanging.
        QTest::keyClick(menu, chosen ? Qt::Key_Return : Qt::Key_Escape);
    });
    poll.start();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), field->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(field, &event);
    EXPECT_TRUE(chosen);
}

TEST_F(FrameTest, EveryCopyRoadIsMarkedSecretAndTakenOffWhenTheCodeChanges) {
    for (const bool contextMenu : {false, true}) {
        SCOPED_TRACE(contextMenu ? "Copy Code" : "Ctrl+C");
        PasscodeProbe window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.currentToken = frameToken("1", "", QDate(2099, 1, 1));
        window.lastPasscode = QStringLiteral("111111");
        window.showCurrentCode();
        // Empties the clipboard so that the text found next can only have come from the road being
        // tested, not from the pass before.
        QApplication::clipboard()->clear();
        copyThroughTheCodeField(child<QLineEdit>(window, "passcodeText"), contextMenu);
        ASSERT_EQ(clipboardText(), "111111");
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->data(QLatin1String(kPasswordManagerHintType)), kPasswordManagerHintSecret);
        window.lastPasscode = QStringLiteral("222222");
        window.showCurrentCode();
        EXPECT_EQ(clipboardText(), "") << "a stale code";
    }
}

// Return on a focused button of the window presses it, as in the window's key handling.
TEST_F(FrameTest, ReturnPressesTheFocusedButton) {
    PasscodeProbe window;
    window.show();
    // Keyboard focus belongs to the active window, so setFocus() on a button would have no full
    // effect before the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.currentToken = frameToken("1", "", QDate(2099, 1, 1));
    window.lastPasscode = QStringLiteral("123456");
    window.showCurrentCode();
    QApplication::clipboard()->clear();
    const auto press = [&](const char* name) {
        auto* button = child<QPushButton>(window, name);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
    };
    press("copyButton");
    EXPECT_EQ(clipboardText(), "123456");
    QSignalSpy hides(&window, &PasscodeMode::hideMe);
    // Shown by hand, since a hidden button cannot take the focus that the key press needs.
    child<QPushButton>(window, "pinButton")->show();
    press("pinButton");
    EXPECT_EQ(hides.size(), 1);
    press("minimizeButton");
    EXPECT_TRUE(window.isMinimized());
    window.showNormal();
    QSignalSpy closed(&window, &PasscodeMode::closeActionTriggered);
    press("closeButton");
    EXPECT_EQ(closed.size(), 1);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(FrameTest, AlwaysOnTopSetsTheFlagsAndThePreferenceAndShowsOnlyInPasscodeMode) {
    for (const bool passcodeMode : {false, true}) {
        PasscodeProbe window;
        window.passcodeModeActive = passcodeMode;
        window.show();
        QSignalSpy changes(&window, &PasscodeMode::onTopChange);
        window.alwaysOnTop(true);
        EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(window.optionMenu->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(window.isAlwaysOnTop());
        EXPECT_TRUE(readAlwaysOnTop());
        ASSERT_EQ(changes.size(), 1);
        EXPECT_EQ(changes.at(0).at(0).toBool(), true);
        // Qt hides a window when its flags are changed, so alwaysOnTop() has to show it again.
        // Outside passcode mode it must stay hidden, or it would appear beside whatever window is
        // in use.
        EXPECT_EQ(window.isVisible(), passcodeMode) << "shown again only in passcode mode";

        window.alwaysOnTop(false);
        EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_FALSE(window.optionMenu->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_FALSE(readAlwaysOnTop());
        // The spy keeps counting over both calls, so the second change is entry 1. The ASSERT
        // guards the indexed read that follows.
        ASSERT_EQ(changes.size(), 2);
        EXPECT_EQ(changes.at(1).at(0).toBool(), false);
    }
}

TEST_F(FrameTest, AWindowStartsWithThePreference) {
    writeAlwaysOnTop(true);
    PasscodeProbe window;
    EXPECT_TRUE(window.isAlwaysOnTop());
}

TEST_F(FrameTest, ReEnterPinLeavesNextCodeMode) {
    for (const bool next : {false, true}) {
        PasscodeProbe window;
        window.nextCodeMode = next;
        // The mode is held both in the window and in its worker. Both are set here so the test
        // notices if only one of them is reset.
        window.worker->setNextTokencode(next);
        QSignalSpy hides(&window, &PasscodeMode::hideMe);
        QTest::mouseClick(child<QPushButton>(window, "pinButton"), Qt::LeftButton);
        EXPECT_EQ(hides.size(), 1);
        // A redraw is forced only if next code mode was really left; from the normal mode the flag
        // stays false.
        EXPECT_EQ(window.forceRedisplay, next);
        EXPECT_FALSE(window.nextCodeMode);
        EXPECT_FALSE(window.worker->nextTokencode());
    }
}

TEST_F(FrameTest, TheHideTimerSetsTheHideFlag) {
    PasscodeProbe window;
    EXPECT_FALSE(window.hideFlag);
    window.hideTimer.startWithInterval(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.hideFlag; }, kWaitMs));
}

TEST_F(FrameTest, CloseAndMinimise) {
    PasscodeProbe window;
    window.show();
    QSignalSpy closed(&window, &PasscodeMode::closeActionTriggered);
    QTest::mouseClick(child<QPushButton>(window, "minimizeButton"), Qt::LeftButton);
    EXPECT_TRUE(window.isMinimized());
    window.showNormal();
    QTest::mouseClick(child<QPushButton>(window, "closeButton"), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(closed.size(), 1);
}

TEST_F(FrameTest, AWindowWithoutTokensSaysSoAndCloses) {
    PasscodeProbe window;
    window.show();
    QSignalSpy closed(&window, &PasscodeMode::closeActionTriggered);
    QString shown;
    QStringList buttons;
    // closeForMissingToken() does not return until its box is closed, so the answer has to be
    // arranged before the call.
    whenModal<TokenMessageBox>([&](TokenMessageBox* box) {
        shown = messageText(box);
        buttons = shownButtons(box);
        messageButton(box, "middleButton")->click();
    });
    window.closeForMissingToken(&window);
    EXPECT_EQ(shown, "You must have a token imported to run the application. Click Close to exit.");
    EXPECT_EQ(buttons, QStringList{"Close"});
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(closed.size(), 1);
}

// The window's transparent buttons are its own: a dialog it owns draws its buttons exactly as
// the same dialog without an owner does (they were black, their text unreadable).
TEST_F(FrameTest, DialogsTheWindowOwnsKeepTheirOwnButtonLook) {
    PasscodeProbe window;
    window.show();
    auto buttonImage = [](QWidget* owner) {
        QDialog dialog(owner);
        auto* button = new QPushButton(QStringLiteral("Change Name"), &dialog);
        button->resize(120, 30);
        dialog.resize(200, 60);
        dialog.show();
        QCoreApplication::processEvents();
        return button->grab().toImage();
    };
    const QImage owned = buttonImage(&window);
    const QImage alone = buttonImage(nullptr);
    // Two null images compare as equal, so a failed grab on both sides would pass the comparison
    // below without this check.
    ASSERT_FALSE(alone.isNull());
    EXPECT_EQ(owned, alone);
}

TEST_F(FrameTest, AnEmptyTokenListIsToldApartFromNone) {
    PasscodeProbe window;
    window.tokens.reset();  // the window starts with the accessor's list
    EXPECT_FALSE(window.hasEmptyTokenList(&window));
    // No list at all and a list with nothing in it are different states: a null pointer answers
    // false, an empty map true, and a map with one token false again.
    window.tokens = std::make_shared<TransTokenMap>();
    EXPECT_TRUE(window.hasEmptyTokenList(&window));
    window.tokens->insert("1", frameToken("1", "", QDate(2099, 1, 1)));
    EXPECT_FALSE(window.hasEmptyTokenList(&window));
}

}  // namespace
}  // namespace zel::test
