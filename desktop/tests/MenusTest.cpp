// The options menu, the token list menu, the hidden menu bar and the code field, driven under
// the offscreen platform: which entries the policies leave, what the check marks do, how many
// tokens are listed and which read " expired", what a copy puts on the clipboard, and the
// accessibility factory.

#include "ScriptedAccessor.h"

#include "CodeClipboard.h"
#include "engine/policy/SettingsStores.h"
#include "harness/EnvironmentGuard.h"
#include "harness/ModalDriver.h"
#include "harness/TempDir.h"
#include "menus/MenuBar.h"
#include "menus/OptionMenu.h"
#include "menus/OptionsButton.h"
#include "menus/PasscodeText.h"
#include "menus/TokenListMenu.h"
#include "platform/SettingsLocator.h"
#include "resources/DesktopResources.h"
#include "startup/StartupLook.h"
#include "ui/DesktopPreferences.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QMenuBar>
#include <QMimeData>
#include <QTimeZone>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using namespace ZEL::Tavolix;
using namespace zel::test;

// The default death date lies far past the fixture's 2026 clock, so a test that isn't about expiry
// gets a live token without naming a date.
TransTokenPtr makeToken(const QString& serial, const QString& label, const QDate& death = QDate(2099, 1, 1)) {
    return std::make_shared<TranslationTokenInfo>(serial, QByteArray(), 0, QDate(2020, 1, 1), death, 60, 8, false,
                                                  QString(), QString(), QString(), QString(), label, 1, 0, 0,
                                                  QString(), QString());
}

// The match is on the whole text, dots included, and the first hit wins. The null result is itself
// used as proof of absence in the token list test; the other callers dereference it at once, so
// their texts must match the menu exactly.
QAction* actionNamed(const QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

// Hidden actions are listed too, so a comparison against this checks the order of everything the
// menu holds, whatever the policies hide. Separators become "-" to make their places comparable.
QStringList entries(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

QStringList visibleEntries(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (action->isVisible()) texts << action->text();
    return texts;
}

class Menus : public testing::Test {
protected:
    // The variable is set before any test body runs, so stores opened from then on are looked up
    // under the temporary directory. The QSettings default format is process-wide, hence it is set
    // again for each test instead of being inherited from an earlier one.
    void SetUp() override {
        env.set(ZEL::Platform::kSettingsRootVariable, dir.path().string());
        QSettings::setDefaultFormat(QSettings::NativeFormat);
        clock = std::make_shared<SteppedClock>();
        // Noon UTC on 10 March 2026. The expiry test places its death dates on the 9th, 10th and
        // 11th around this day, so the two must be changed together.
        clock->seconds = QDateTime(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc()).toSecsSinceEpoch();
        setDesktopClock(clock);
    }
    // The clock is set outside the fixture, so it has to be taken out again or it would stay in
    // place for the next test in the same process.
    void TearDown() override { setDesktopClock(nullptr); }

    // Switching a policy off writes 0 and leaves the key present. The store handle is local, so it
    // is let go before the menu under test reads the policy.
    void setPolicy(const char* key, bool on) {
        auto store = policyStore();
        store->setValue(QLatin1String(key), on ? 1 : 0);
    }

    // Declared before the environment guard and therefore destroyed after it: the directory
    // outlives the guard whose variable points into it.
    TempDir dir;
    EnvironmentGuard env;
    std::shared_ptr<SteppedClock> clock;
};

TEST_F(Menus, OptionMenuEntriesInOrder) {
    OptionMenu menu;
    EXPECT_EQ(entries(&menu), (QStringList{"Import Token", "Manage Token", "Token Storage Devices", "-", "Always on Top",
                                           "Next Code", "-", "About...", "Help", "Close"}));
    EXPECT_EQ(entries(menu.manageMenu()), (QStringList{"Change Token Name", "Delete Token", "Token Information..."}));
    // A submenu pops up as a window of its own, so it must carry the hint itself to stay above
    // other windows.
    EXPECT_TRUE(menu.manageMenu()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(menu.manageMenu()->parent(), &menu);
}

// Dark pixels in the indicator column of an entry (its first 24 pixels), as the menu draws it
// under the application's style sheet.
int indicatorInk(OptionMenu& menu, const char* entry) {
    QAction* found = nullptr;
    for (QAction* action : menu.actions())
        if (action->text() == QLatin1String(entry)) found = action;
    // A missing entry gives -1, distinct from a column with no dark pixels. As a toggle's count,
    // -1 can never exceed the plain entry's count plus 20, so a missing toggle also fails the
    // test.
    if (found == nullptr) return -1;
    // Action geometry is in widget coordinates and is used directly as pixel positions in the
    // grabbed image, which fits a device pixel ratio of 1.
    const QImage shot = menu.grab().toImage();
    const QRect row = menu.actionGeometry(found);
    int dark = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x < row.left() + 24; ++x)
            if (shot.pixelColor(x, y).lightness() < 140) ++dark;
    return dark;
}

TEST_F(Menus, UncheckedTogglesShowTheirIndicatorUnderTheApplicationsLook) {
    // The style sheet belongs to the whole application, so the old one is kept and put back at the
    // end. The inner block destroys the menu before that happens.
    const QString before = qApp->styleSheet();
    qApp->setStyleSheet(applicationStyleSheet());
    {
        // Written before the menu is built, because the constructor takes the check mark from this
        // preference.
        writeAlwaysOnTop(false);
        OptionMenu menu;
        // Unchecked but enabled, so that the box is measured in its normal drawing and not in a
        // disabled one.
        menu.setNextCodeState(false, true);
        menu.popup(QPoint(20, 20));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        // A plain entry's column holds only the start of its text.
        const int plain = indicatorInk(menu, "Import Token");
        // The margin is relative to ordinary text: if the plain entry had 30 dark pixels in its
        // column, a toggle would need at least 51.
        EXPECT_GT(indicatorInk(menu, "Next Code"), plain + 20) << "an unchecked toggle shows no box";
        EXPECT_GT(indicatorInk(menu, "Always on Top"), plain + 20);
        // An optional aid for looking at the result: the variable's value is passed on as the file
        // name of the picture, and nothing is saved when it is unset.
        if (const char* folder = std::getenv("ZEL_MENU_SHOT")) menu.grab().save(QString::fromLocal8Bit(folder));
        menu.close();
    }
    qApp->setStyleSheet(before);
}

// The splash names the product beside its logo.
TEST_F(Menus, TheSplashNamesTheProduct) {
    ensureDesktopResources();
    const QImage plain = QPixmap(":/PeloraMainWindow/Resources/Untitled.png").toImage();
    const QImage shown = splashPicture().toImage();
    ASSERT_FALSE(plain.isNull());
    // The sizes must agree before the loop, since the same coordinates index both images.
    ASSERT_EQ(shown.size(), plain.size());
    int written = 0;
    for (int y = 40; y < plain.height() - 20; ++y)
        for (int x = 136; x < plain.width() - 20; ++x)
            if (shown.pixel(x, y) != plain.pixel(x, y) && shown.pixelColor(x, y).lightness() < 120) ++written;
    EXPECT_GT(written, 100) << "no name beside the logo";
}

TEST_F(Menus, PoliciesDecideTheManageEntries) {
    // Renaming needs both the policy's leave and a token, while deleting depends on the policy
    // alone: the second row has no token and loses only "Change Token Name".
    const struct {
        bool deleteDisabled;
        bool renameDisabled;
        bool withToken;
        QStringList shown;
    } cases[] = {
        {false, false, true, {"Change Token Name", "Delete Token", "Token Information..."}},
        {false, false, false, {"Delete Token", "Token Information..."}},
        {true, false, true, {"Change Token Name", "Token Information..."}},
        {false, true, true, {"Delete Token", "Token Information..."}},
        {true, true, true, {"Token Information..."}},
        {true, true, false, {"Token Information..."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.deleteDisabled << c.renameDisabled << c.withToken);
        // Both policies are written before the menu is built, because the delete entry must
        // already be right at construction, ahead of any refresh.
        setPolicy("DisableDeleteToken", c.deleteDisabled);
        setPolicy("DisableChangeTokenName", c.renameDisabled);
        OptionMenu menu;
        EXPECT_EQ(actionNamed(menu.manageMenu(), "Delete Token")->isVisible(), !c.deleteDisabled) << "at construction";
        menu.refresh(c.withToken ? makeToken("1", "one") : nullptr);
        EXPECT_EQ(visibleEntries(menu.manageMenu()), c.shown);
        // Read again at every refresh.
        setPolicy("DisableDeleteToken", !c.deleteDisabled);
        // The delete policy was just inverted under a living menu. In the first row it goes from 0
        // to 1, so the entry must now be hidden: isVisible() is false, equal to deleteDisabled.
        menu.refresh(nullptr);
        EXPECT_EQ(actionNamed(menu.manageMenu(), "Delete Token")->isVisible(), c.deleteDisabled);
    }
}

TEST_F(Menus, AlwaysOnTopFollowsThePreferenceAndAChangeIsSignalled) {
    writeAlwaysOnTop(true);
    OptionMenu menu;
    QList<bool> changes;
    QObject::connect(&menu, &OptionMenu::onTopChanged, [&](bool on) { changes << on; });
    EXPECT_TRUE(actionNamed(&menu, "Always on Top")->isChecked());
    // The stored preference still matches the check mark, so this refresh must not signal. After
    // the write of false below, the next refresh must clear the mark and signal exactly once.
    menu.refresh(nullptr);
    EXPECT_TRUE(changes.isEmpty());
    writeAlwaysOnTop(false);
    menu.refresh(nullptr);
    EXPECT_FALSE(actionNamed(&menu, "Always on Top")->isChecked());
    EXPECT_EQ(changes, QList<bool>{false});
}

TEST_F(Menus, NextCodeStateIsSilentAndAClickIsNot) {
    OptionMenu menu;
    QList<bool> changes;
    QObject::connect(&menu, &OptionMenu::nextTokencodeChanged, [&](bool on) { changes << on; });
    QAction* next = actionNamed(&menu, "Next Code");
    EXPECT_FALSE(next->isChecked());
    // Setting the state from code must not emit, or the program's own update would come back to it
    // as if the user had chosen it.
    menu.setNextCodeState(true, false);
    EXPECT_TRUE(next->isChecked());
    EXPECT_FALSE(next->isEnabled());
    // Besides proving silence again, this enables the action and unchecks it. A disabled entry
    // would ignore the click below, and starting from unchecked makes the expected signal true.
    menu.setNextCodeState(false, true);
    EXPECT_TRUE(changes.isEmpty());
    menu.popup(QPoint(0, 0));
    // The click is aimed at the entry's place on screen, so the popup has to be shown and laid out
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(next).center());
    EXPECT_EQ(changes, QList<bool>{true});
    EXPECT_TRUE(next->isChecked());
}

TEST_F(Menus, EveryEntryEmitsItsSignal) {
    OptionMenu menu;
    QStringList emitted;
    QObject::connect(&menu, &OptionMenu::importTriggered, [&] { emitted << "import"; });
    QObject::connect(&menu, &OptionMenu::renameTriggered, [&] { emitted << "rename"; });
    QObject::connect(&menu, &OptionMenu::deleteTriggered, [&] { emitted << "delete"; });
    QObject::connect(&menu, &OptionMenu::tokenInfo, [&] { emitted << "info"; });
    QObject::connect(&menu, &OptionMenu::devicesTriggered, [&] { emitted << "devices"; });
    QObject::connect(&menu, &OptionMenu::aboutTriggered, [&] { emitted << "about"; });
    QObject::connect(&menu, &OptionMenu::helpTriggered, [&] { emitted << "help"; });
    QObject::connect(&menu, &OptionMenu::closeTriggered, [&] { emitted << "close"; });
    // trigger() fires an action without showing the menu. The expected list follows the order of
    // these two loops, so a crossed or doubled connection shows up as a wrong or extra word.
    for (const char* text : {"Import Token", "Token Storage Devices", "About...", "Help", "Close"})
        actionNamed(&menu, text)->trigger();
    for (const char* text : {"Change Token Name", "Delete Token", "Token Information..."})
        actionNamed(menu.manageMenu(), text)->trigger();
    EXPECT_EQ(emitted, (QStringList{"import", "devices", "about", "help", "close", "rename", "delete", "info"}));
}

TEST_F(Menus, TheButtonRefreshesTheMenuForItsTokenBeforeItPops) {
    setPolicy("DisableChangeTokenName", false);
    OptionMenu menu;
    // Without a token the rename entry is hidden. Its being visible at the end must therefore come
    // from the button and the token attached to it.
    menu.refresh(nullptr);
    ASSERT_FALSE(actionNamed(menu.manageMenu(), "Change Token Name")->isVisible());
    OptionsButton button;
    button.attachMenu(&menu, makeToken("1", "one"));
    EXPECT_EQ(button.menu(), &menu);
    bool shown = false;
    // popupMenu() returns only once the menu is closed, so the check and the close are queued
    // beforehand and run from the event loop inside that call.
    QTimer::singleShot(0, [&] {
        shown = QApplication::activePopupWidget() == &menu;
        menu.close();
    });
    button.popupMenu();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(actionNamed(menu.manageMenu(), "Change Token Name")->isVisible());
}

TransTokenMapPtr numberedTokens(int count) {
    auto map = std::make_shared<TransTokenMap>();
    for (int i = 1; i <= count; ++i) {
        // Padding to twelve digits, 7 becoming "000000000007", makes the map's string order equal
        // the numeric order. Unpadded, "10" would sort before "2" and the first 25 tokens would be
        // different ones.
        const QString serial = QStringLiteral("%1").arg(i, 12, 10, QLatin1Char('0'));
        map->insert(serial, makeToken(serial, QStringLiteral("Token %1").arg(i)));
    }
    return map;
}

TEST_F(Menus, AtMostTwentyFiveTokensAreConsidered) {
    const TransTokenMapPtr tokens = numberedTokens(30);
    TokenListMenu menu;
    // The limit is applied before the current token is left out. Token 28 lies beyond the first
    // 25, so all 25 remain listed; with token 7 as the current one, 24 remain and token 26 does
    // not move up to fill the gap.
    menu.rebuild(tokens, tokens->value("000000000028"));
    EXPECT_EQ(menu.actions().size(), 25);
    EXPECT_EQ(menu.tokenActions().size(), 25);
    EXPECT_EQ(menu.actions().first()->text(), "Token 1");
    EXPECT_EQ(menu.actions().last()->text(), "Token 25");
    menu.rebuild(tokens, tokens->value("000000000007"));
    EXPECT_EQ(menu.actions().size(), 24);
    EXPECT_EQ(actionNamed(&menu, "Token 7"), nullptr);
    // A missing current token or a missing map each gives an empty menu, and the entries of the
    // previous rebuild must be gone.
    menu.rebuild(tokens, nullptr);
    EXPECT_TRUE(menu.actions().isEmpty());
    menu.rebuild(nullptr, tokens->value("000000000007"));
    EXPECT_TRUE(menu.actions().isEmpty());
}

TEST_F(Menus, ExpiredOnAndAfterTheDeathDateOnly) {
    auto tokens = std::make_shared<TransTokenMap>();
    tokens->insert("1", makeToken("1", "Current"));
    tokens->insert("2", makeToken("2", "Yesterday", QDate(2026, 3, 9)));
    tokens->insert("3", makeToken("3", "Today", QDate(2026, 3, 10)));
    tokens->insert("4", makeToken("4", "Tomorrow", QDate(2026, 3, 11)));
    // A null QDate sorts before every valid date, so a bare comparison with today would call this
    // token expired. An unknown death date must count as not expired.
    tokens->insert("5", makeToken("5", "Unread", QDate()));
    tokens->insert("6", makeToken("6", "   "));  // a blank label shows the serial
    TokenListMenu menu;
    menu.rebuild(tokens, tokens->value("1"));
    EXPECT_EQ(entries(&menu), (QStringList{"Yesterday expired", "Today expired", "Tomorrow", "Unread", "6"}));
    QStringList chosen;
    // The signal carries the entry's text as displayed, " expired" included, and not the serial. A
    // receiver has to map it back to the token on that basis.
    QObject::connect(&menu, &TokenListMenu::menuChanged, [&](const QString& name) { chosen << name; });
    actionNamed(&menu, "Today expired")->trigger();
    actionNamed(&menu, "Tomorrow")->trigger();
    EXPECT_EQ(chosen, (QStringList{"Today expired", "Tomorrow"}));
}

TEST_F(Menus, HiddenMenuBarWithAboutAndHelp) {
    MenuBar bar(false);
    EXPECT_FALSE(bar.bar()->isVisible());
    // Having no parent, the bar is not deleted by any other widget.
    EXPECT_EQ(bar.bar()->parent(), nullptr);
    const QList<QAction*> menus = bar.bar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), "");
    EXPECT_EQ(menus[1]->text(), "Help");
    QStringList emitted;
    QObject::connect(&bar, &MenuBar::aboutTriggered, [&] { emitted << "about"; });
    QObject::connect(&bar, &MenuBar::helpTriggered, [&] { emitted << "help"; });
    actionNamed(menus[0]->menu(), "About")->trigger();
    actionNamed(menus[1]->menu(), "Tavolix Help")->trigger();
    EXPECT_EQ(emitted, (QStringList{"about", "help"}));
    MenuBar shown(true);
    EXPECT_TRUE(shown.bar()->isVisible());
}

// A window that records the keys that reach it.
class KeyWindow : public QWidget {
public:
    QList<int> keys;

protected:
    // Qt hands a key that a child ignores on to its parent, so an empty list here shows that the
    // field accepted every key sent to it.
    void keyPressEvent(QKeyEvent* event) override { keys << event->key(); }
};

void expectSecretCode(const QString& code) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // A fatal assertion leaves only this helper; the calling test carries on after it.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), code);
    // The copy must offer a second format next to the text, holding exactly these bytes, so a
    // plain setText() on the clipboard would not pass.
    EXPECT_EQ(data->data(kPasswordManagerHintType), QByteArray("secret"));
}

TEST_F(Menus, CopyTakesTheDigitsWithoutBlanksAndOtherKeysAreSwallowed) {
    KeyWindow window;
    auto* field = new PasscodeText(&window);
    field->setText(QStringLiteral("  123 456"));
    EXPECT_TRUE(field->isReadOnly());
    // Emptied first, so that a code left by an earlier test cannot satisfy the check.
    QGuiApplication::clipboard()->clear();
    QTest::keySequence(field, QKeySequence::Copy);
    expectSecretCode("123456");
    // Blanks are stripped from the copied text only; the display keeps its leading spaces and its
    // grouping.
    EXPECT_EQ(field->text(), "  123 456");
    for (const int key : {int(Qt::Key_A), int(Qt::Key_Return), int(Qt::Key_Delete), int(Qt::Key_Escape)})
        QTest::keyClick(field, Qt::Key(key));
    EXPECT_TRUE(window.keys.isEmpty());
    EXPECT_EQ(field->text(), "  123 456");
}

TEST_F(Menus, TheCodeFieldOffersOnlyCopyCode) {
    PasscodeText field;
    field.setText(QStringLiteral("1234 5678"));
    field.show();
    QGuiApplication::clipboard()->clear();
    QStringList offered;
    // The context menu runs its own event loop inside sendEvent(), so this callback is queued
    // first to read the entries, choose the first one and close the menu. If no menu appears, the
    // list stays empty and the comparison below fails.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        offered = entries(menu);
        menu->actions().first()->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), field.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&field, &event);
    // The whole list is compared, so the standard entries of a line edit, such as Select All, must
    // be absent.
    EXPECT_EQ(offered, QStringList{"Copy Code"});
    expectSecretCode("12345678");
}

TEST_F(Menus, AccessibilityFactory) {
    QMenu menu;
    PasscodeText field;
    // A name is set on purpose: the empty name expected below must then come from the interface
    // itself and not from a field that has none.
    field.setAccessibleName("the code");
    QPushButton button;
    QObject plain;
    QAccessibleInterface* forMenu = accessibleWidgetFactory("QMenu", &menu);
    ASSERT_NE(forMenu, nullptr);
    EXPECT_EQ(forMenu->role(), QAccessible::PopupMenu);
    EXPECT_EQ(forMenu->object(), &menu);
    QAccessibleInterface* forField = accessibleWidgetFactory("QLineEdit", &field);
    ASSERT_NE(forField, nullptr);
    EXPECT_EQ(forField->text(QAccessible::Name), "");
    // Null tells Qt that this factory does not serve the class, so that it can turn to another
    // one.
    EXPECT_EQ(accessibleWidgetFactory("QPushButton", &button), nullptr);
    // The class name says menu but the object is a bare QObject, so the factory must check the
    // object as well as the string.
    EXPECT_EQ(accessibleWidgetFactory("QMenu", &plain), nullptr);
    // Interfaces taken straight from the factory are unknown to Qt's cache, and deletion works by
    // id. Registering yields that id, and both are freed here while the menu and the field still
    // exist.
    QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(forMenu));
    QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(forField));
}

}  // namespace
