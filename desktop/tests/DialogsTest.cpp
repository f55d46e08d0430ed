// The token information, rename, about and expiration dialogs under the offscreen platform:
// their object names, texts, accessible names, sizes, modality, flags and the behaviour each
// one has.

#include "FrameFixture.h"
#include "TextFit.h"

#include "dialogs/AboutTVX.h"
#include "dialogs/ExpirationNotification.h"
#include "dialogs/RenameToken.h"
#include "dialogs/TokenInformation.h"
#include "engine/policy/SettingsStores.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest/QTest>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

// What every desktop dialog shares, checked on each.
void expectDialogFrame(const QDialog& dialog, const char* objectName, QSize size) {
    EXPECT_EQ(dialog.objectName(), objectName);
    EXPECT_EQ(dialog.size(), size);
    // Equal minimum and maximum sizes are what make the dialog's size fixed: neither the user nor
    // a layout can change it. A new size for a form must therefore be changed in all three places,
    // or one of these checks fails.
    EXPECT_EQ(dialog.minimumSize(), size);
    EXPECT_EQ(dialog.maximumSize(), size);
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    // QIcon has no equality operator, so the cache keys are compared; they match when both icons
    // share the same data. A dialog that sets no icon of its own passes too, because a window
    // falls back to the application's icon.
    EXPECT_EQ(dialog.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
}

// One row of the table for expectTexts(): a widget's object name and what it must hold. A null
// text or accessibleName leaves that check out, whereas "" demands that the value be empty.
struct Shown {
    const char* name;
    const char* text;
    const char* accessibleName;
};

// Looks up each widget by name and compares its text and accessible name exactly. The text is read
// as a Qt property, so one table can mix labels, buttons and line edits. A widget without a text
// property reads as "", which a row expecting "" would accept.
void expectTexts(const QWidget& dialog, std::initializer_list<Shown> table) {
    for (const Shown& s : table) {
        QWidget* widget = child<QWidget>(dialog, s.name);
        // child() has already reported the absent widget; this stops the loop before the null
        // pointer is used. An ASSERT leaves only this helper, so the calling test goes on with its
        // later checks.
        ASSERT_NE(widget, nullptr);
        if (s.text != nullptr) {
            EXPECT_EQ(widget->property("text").toString(), s.text) << s.name;
        }
        if (s.accessibleName != nullptr) {
            EXPECT_EQ(widget->accessibleName(), s.accessibleName) << s.name;
        }
    }
}

// Pins the default locale to US English for each test, since the dialogs write dates in the
// default locale's names. Without it the expected texts would depend on the machine's language
// settings.
class Dialogs : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // A default-constructed QLocale is a copy of the current default, so it must be taken
        // before setDefault() replaces it.
        saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        // The default locale belongs to the whole process; a test that changes it, as the date
        // test does, relies on this to keep later tests unaffected.
        QLocale::setDefault(saved);
        FrameTest::TearDown();
    }
    QLocale saved;
};

// An empty device pointer, for a token that is on no known device. The dialog must accept it and
// leave its device values empty.
TransDevicePtr noDevice() { return {}; }

// ---- Token Information -------------------------------------------------------------------

TEST_F(Dialogs, TokenInformationShowsTheTokenAndItsDevice) {
    // The label is two spaces, not an empty string, so the dialog has to trim it before deciding
    // to show the serial number instead. The expiration date lies before the tests' clock of 2026,
    // and is still shown as an ordinary date.
    const TransTokenPtr token = frameToken("000123456789", "  ", QDate(2021, 5, 21));
    TokenInformation dialog(token, noDevice(), nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    expectDialogFrame(dialog, "TokenInfoDialog", QSize(600, 340));
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint) << "as the caller asked";
    EXPECT_EQ(dialog.windowTitle(), "Token Information");
    EXPECT_EQ(dialog.accessibleName(), "Token Information");
    expectTexts(dialog, {
                            {"tokenLabel", "Token Name:", "Token Name:"},
                            {"tokenSerialLabel", "Token Serial Number:", "Token Serial Number:"},
                            {"dateLabel", "Expiration Date:", "Expiration Date:"},
                            {"deviceLabel", "Device Name:", "Device Name:"},
                            {"deviceSerialLabel", "Device Serial Number:", "Device Serial Number:"},
                            // A blank label: the serial number names the token.
                            {"tokenText", "000123456789", "000123456789"},
                            {"tokenSerialText", "000123456789", "000123456789"},
                            {"dateText", "Friday, May 21, 2021", "Friday, May 21, 2021"},
                            // Without a device its two values stay empty.
                            {"deviceText", "", ""},
                            {"deviceSerialText", "", ""},
                            {"okButton", "OK", "OK button"},
                            {"helpLabel", "<a href=\" \">Need help with token information?</a>",
                             "Need help with token information?"},
                        });
    // Labels other than the help link take the focus by a click but are skipped by the Tab key.
    // The help link has StrongFocus, so the keyboard can reach it as well.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->objectName() != "helpLabel") {
            EXPECT_EQ(label->focusPolicy(), Qt::ClickFocus) << label->objectName().toStdString();
        }
    EXPECT_EQ(child<QLabel>(dialog, "helpLabel")->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(child<QLabel>(dialog, "helpLabel")->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_TRUE(child<QPushButton>(dialog, "okButton")->isDefault());
}

TEST_F(Dialogs, TokenInformationWritesTheDateInTheLocalesNames) {
    struct Case {
        QLocale locale;
        const char* shown;
    };
    // The weekday and month names of each language, from its own calendar.
    const Case table[] = {{QLocale(QLocale::English, QLocale::UnitedStates), "Friday, May 21, 2021"},
                          {QLocale(QLocale::German, QLocale::Germany), "Freitag, Mai 21, 2021"},
                          {QLocale(QLocale::French, QLocale::France), "vendredi, mai 21, 2021"}};
    // The locale is set before the dialog is built, because the date is already written when the
    // constructor returns. Only the names follow the locale: the order month, day, year stays the
    // same, so German gives "Freitag, Mai 21, 2021".
    for (const Case& c : table) {
        QLocale::setDefault(c.locale);
        TokenInformation dialog(frameToken("1", "name", QDate(2021, 5, 21)), noDevice());
        EXPECT_EQ(child<QLabel>(dialog, "dateText")->text(), c.shown);
    }
    // QDate() is an invalid date. This dialog is built while the French locale of the last row is
    // still the default; TearDown() puts the old one back.
    TokenInformation invalid(frameToken("1", "name", QDate()), noDevice());
    EXPECT_EQ(child<QLabel>(invalid, "dateText")->text(), "") << "a date never read stays empty";
}

TEST_F(Dialogs, TokenInformationWithoutATokenShowsNothing) {
    // Both pointers are null, so the constructor must not reach through either; the five value
    // labels then stay empty.
    TokenInformation dialog(TransTokenPtr(), noDevice());
    for (const char* value : {"tokenText", "tokenSerialText", "dateText", "deviceText", "deviceSerialText"})
        EXPECT_EQ(child<QLabel>(dialog, value)->text(), "") << value;
}

TEST_F(Dialogs, TokenInformationShowsMarkupInNamesAsWritten) {
    TokenInformation dialog(frameToken("1", "<b>x</b><img src=\"/etc\">", QDate(2099, 1, 1)), noDevice());
    auto* name = child<QLabel>(dialog, "tokenText");
    EXPECT_EQ(name->text(), "<b>x</b><img src=\"/etc\">");
    // The check that matters here: text() returns the source string in either format, but QLabel's
    // default, automatic detection, would take this name for rich text, show a bold x and try to
    // load the image. Plain text shows the characters as they stand.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
}

// ---- Change Token Name -------------------------------------------------------------------

TEST_F(Dialogs, RenameHasItsFormAndLimitsTheNameTo24Characters) {
    RenameToken dialog(nullptr, Qt::Dialog);
    expectDialogFrame(dialog, "renameDialog", QSize(490, 180));
    EXPECT_EQ(dialog.windowTitle(), "Change Token Name");
    EXPECT_EQ(dialog.accessibleName(), "Change Token Name");
    expectTexts(dialog, {{"renameHelp", "<a href=\" \">Need help changing token name?</a>",
                          "Need help changing token name?"},
                         {"tokeNameLabel", "<b>Change Name:</b>", "Change name:"},
                         {"tokenNameEdit", "", "Change name field"},
                         {"cancelButton", "Cancel", "Cancel button"},
                         {"okButton", "OK", "OK button"}});
    auto* label = child<QLabel>(dialog, "tokeNameLabel");
    EXPECT_EQ(label->font().family(), "Verdana");
    EXPECT_TRUE(label->font().bold());
    auto* edit = child<QLineEdit>(dialog, "tokenNameEdit");
    EXPECT_EQ(edit->maxLength(), 24);
    EXPECT_TRUE(child<QPushButton>(dialog, "okButton")->isDefault());

    // A widget has the focus only inside an active window, so the dialog is shown and waited for
    // before hasFocus() is asked and before keys are sent.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(edit->hasFocus());
    // Any character; the 25th is refused.
    const QString typed = QStringLiteral("Ab 1!-_#<>&\"xyzQRSTUVWXYZ");
    // The string has 25 characters, one more than the field takes, so the closing Z is the one
    // refused and the text ends in Y. The assertion keeps the test meaningful if the string is
    // edited: with 24 or fewer, nothing would be refused.
    ASSERT_GT(typed.size(), 24);
    QTest::keyClicks(edit, typed);
    EXPECT_EQ(edit->text(), typed.left(24));
    // The validator alone refuses a 25th character too.
    QString longer = typed.left(25);
    // validate() takes the text and the cursor position by non-const reference, which is why both
    // are named variables and not temporaries.
    int at = 0;
    // Invalid is required, not Intermediate: a line edit lets the user go on typing an
    // intermediate text and refuses only an invalid one. Calling the validator directly leaves
    // maxLength() out of the matter.
    EXPECT_EQ(edit->validator()->validate(longer, at), QValidator::Invalid);
    QString exact = typed.left(24);
    EXPECT_EQ(edit->validator()->validate(exact, at), QValidator::Acceptable);
    QString accented = QStringLiteral("äé ß ø €");
    EXPECT_EQ(edit->validator()->validate(accented, at), QValidator::Acceptable);
}

TEST_F(Dialogs, RenameSelectsTheNameAndAnswersItTrimmed) {
    struct Case {
        const char* typed;
        const char* answered;
    };
    const Case table[] = {{"  new name  ", "new name"}, {"     ", ""}, {"x", "x"}};
    // Each row gets a new dialog. Since setTokenName() selects the whole name, the typed keys
    // replace it rather than being added to it: "  new name  " is answered as "new name", not as
    // "old name  new name".
    for (const Case& c : table) {
        RenameToken dialog;
        dialog.setTokenName(QStringLiteral("old name"));
        auto* edit = child<QLineEdit>(dialog, "tokenNameEdit");
        EXPECT_EQ(edit->text(), "old name");
        EXPECT_EQ(edit->selectedText(), "old name");
        // The name is available before any button is pressed; only cancelling empties it, as the
        // next test shows.
        EXPECT_EQ(dialog.tokenName(), "old name");
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));  // replaces the selection
        QTest::mouseClick(child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
        // Five spaces are accepted as well and answered as "", so a caller must handle an empty
        // name after Accepted.
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.tokenName(), c.answered);
    }
}

TEST_F(Dialogs, RenameCancelAnswersNothing) {
    RenameToken dialog;
    dialog.setTokenName(QStringLiteral("old name"));
    dialog.show();
    QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // The old name is not handed back after a cancel. An empty answer can thus mean either a
    // cancel or a blank name, and only result() tells the two apart.
    EXPECT_EQ(dialog.tokenName(), "");
}

// ---- About -------------------------------------------------------------------------------

TransDllPtr dllRecord(const char* name, const char* version) {
    // The record starts zeroed and strncpy() copies at most one byte less than each array, so both
    // texts stay terminated; a longer one is cut off.
    tagDLLEXTENDEDINFO record{};
    std::strncpy(record.version, version, sizeof record.version - 1);
    std::strncpy(record.description, name, sizeof record.description - 1);
    return std::make_shared<TranslationDllInfo>(record);
}

TEST_F(Dialogs, AboutShowsVersionsTimeAndPlugins) {
    // The order of this list is the order of the rows in the dialog, which the item checks below
    // rely on.
    auto plugins = std::make_shared<QList<TransDllPtr>>();
    plugins->append(dllRecord("First plug-in", "1.2"));
    plugins->append(dllRecord("Second", "3.4.5"));
    AboutTVX dialog(plugins, dllRecord("Library", "9.8.7.6"), nullptr, Qt::Dialog);
    expectDialogFrame(dialog, "AboutTVXDialog", QSize(600, 450));
    EXPECT_EQ(dialog.windowTitle(), "About Zel Tavolix Token");
    EXPECT_EQ(dialog.accessibleName(), "About Zel Tavolix Token");
    // Noon of 10 March 2026 by the tests' clock.
    expectTexts(dialog, {{"productLabel", "Zel Tavolix Software Token", "Zel Tavolix Software Token"},
                         {"clientVersionLabel", "Application version 5.0.3.712", "Application version 5.0.3.712"},
                         {"libVersionLabel", "Library version 9.8.7.6", "Library version 9.8.7.6"},
                         {"timeZoneLabel", "2026-03-10T12:00:00Z UTC", "2026-03-10T12:00:00Z UTC"},
                         {"pluginLabel", "Installed Plug-ins", "Installed Plug ins"},
                         {"okButton", "OK", "OK button"}});
    EXPECT_FALSE(child<QLabel>(dialog, "copyrightLabel")->text().isEmpty());
    EXPECT_FALSE(child<QLabel>(dialog, "logoLabel")->pixmap().isNull());
    for (const char* small : {"productLabel", "clientVersionLabel", "libVersionLabel", "copyrightLabel", "timeZoneLabel"}) {
        auto* label = child<QLabel>(dialog, small);
        // Fonts given by a style sheet reach a widget when it is polished, normally at its first
        // showing. This dialog is never shown, so the polishing is asked for before the font is
        // read.
        label->ensurePolished();
        EXPECT_EQ(label->font().family(), "Verdana") << small;
        EXPECT_EQ(label->font().pointSize(), 7) << small;
    }
    auto* list = child<QTreeWidget>(dialog, "pluginList");
    EXPECT_EQ(list->headerItem()->text(0), "Plug-in Name");
    EXPECT_EQ(list->headerItem()->text(1), "Version Number");
    EXPECT_EQ(list->headerItem()->background(0).color(), QColor(236, 233, 216));
    EXPECT_FALSE(list->rootIsDecorated());
    EXPECT_FALSE(list->header()->sectionsMovable());
    EXPECT_EQ(list->header()->minimumSectionSize(), 40);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "First plug-in");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "1.2");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Second");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "3.4.5");
    // With no row selected, the accessible name is the name and version of each plug-in run
    // together without separators: "First plug-in" + "1.2" + "Second" + "3.4.5".
    EXPECT_EQ(list->accessibleName(), "First plug-in1.2Second3.4.5");
    // Selecting a row must replace the accessible name at once, with that row's values only; no
    // event loop runs between this line and the check.
    list->topLevelItem(1)->setSelected(true);
    EXPECT_EQ(list->accessibleName(), "Plug in name: Second, Version number: 3.4.5");
    EXPECT_TRUE(child<QPushButton>(dialog, "okButton")->isDefault());
}

TEST_F(Dialogs, AboutWithoutPluginsOrLibrary) {
    AboutTVX dialog{TransDllListPtr(), TransDllPtr()};
    // A null library pointer leaves the version out but keeps the words before it, with the
    // trailing space.
    EXPECT_EQ(child<QLabel>(dialog, "libVersionLabel")->text(), "Library version ");
    auto* list = child<QTreeWidget>(dialog, "pluginList");
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_EQ(list->accessibleName(), "") << "its default";
    EXPECT_EQ(list->headerItem()->text(0), "Plug-in Name");
}

// ---- Token Expiration Notification -------------------------------------------------------

class Expiration : public Dialogs {
protected:
    // Writes the renewal address to the policy store, or removes the key for an empty one. Call it
    // before building the dialog: the link's text is already there when the constructor returns.
    void setRenewalUrl(const QString& url) {
        auto store = policyStore();
        if (url.isEmpty()) store->remove(QStringLiteral("TokenRenewalURL"));
        else store->setValue(QStringLiteral("TokenRenewalURL"), url);
        store->sync();
    }
};

TEST_F(Expiration, EachKindOfNoticeHasItsText) {
    struct Case {
        int kind;
        const char* name;
        int days;
        const char* text;
    };
    // Kinds 0 and 2 name one token and give no text when the name is empty; kinds 1 and 3 speak of
    // several and ignore it. Only 0 and 1 use the days, and any other number gives "". Texts are
    // compared exactly, including the two spaces after "has expired."
    const Case table[] = {
        {0, "My token", 3, "Token named \"My token\" will expire in 3 days. Contact your administrator."},
        {0, "", 3, ""},
        {1, "ignored", 12, "Multiple tokens will expire in 12 days. Contact your administrator."},
        {2, "My token", 0, "Token named \"My token\" has expired.  Contact your administrator."},
        {2, "", 0, ""},
        {3, "", 0, "Multiple tokens have expired. Contact your administrator."},
        {4, "x", 1, ""},
        {-1, "x", 1, ""},
        // A name that holds a place marker stays as it is.
        {0, "a %2 b", 5, "Token named \"a %2 b\" will expire in 5 days. Contact your administrator."},
    };
    // The row with "%2" guards the way the text is filled in. If name and days were inserted by
    // chained arg() calls, the second call would also replace the marker inside the name, turning
    // "a %2 b" into "a 5 b".
    for (const Case& c : table) {
        ExpirationNotification dialog(c.kind, QString::fromLatin1(c.name), c.days);
        EXPECT_EQ(child<QLabel>(dialog, "aboutToExpireLabel")->text(), c.text) << c.kind << c.name;
    }
}

TEST_F(Expiration, TheFormAndNoLinkWithoutARenewalAddress) {
    setRenewalUrl(QString());
    ExpirationNotification dialog(3, QString(), 0, nullptr, Qt::Dialog);
    expectDialogFrame(dialog, "expirationNotificationDialog", QSize(590, 180));
    EXPECT_EQ(dialog.windowTitle(), "Token Expiration Notification");
    EXPECT_EQ(dialog.accessibleName(), "Tokens about to expire");
    auto* message = child<QLabel>(dialog, "aboutToExpireLabel");
    EXPECT_EQ(message->font().family(), "Verdana");
    EXPECT_TRUE(message->wordWrap());
    auto* link = child<QLabel>(dialog, "tokenRewalLabel_webPage");
    EXPECT_EQ(link->accessibleName(), "Token about to expire");
    EXPECT_EQ(link->accessibleDescription(), "Click here for replacement token");
    // With this set, QLabel passes a clicked link to QDesktopServices itself, which is what lets
    // the link test catch it with a URL handler.
    EXPECT_TRUE(link->openExternalLinks());
    EXPECT_EQ(child<QPushButton>(dialog, "okButton")->accessibleName(), "OK button");
    // isVisible() is false for everything in a window not yet shown, so the dialog is shown first.
    // The visible message proves that the link is hidden on its own account.
    dialog.show();
    EXPECT_FALSE(link->isVisible());
    EXPECT_TRUE(message->isVisible());
}

// Receives the links the dialog opens, in place of the default browser.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices finds this slot by its name, "open", through the meta-object. It therefore
    // has to stay a slot taking one QUrl, in a class with Q_OBJECT.
    void open(const QUrl& url) { opened << url; }
};

TEST_F(Expiration, TheLinkOpensTheRenewalAddressAndTheDialogStays) {
    setRenewalUrl(QStringLiteral("https://renew.example.com/tokens?user=1"));
    ExpirationNotification dialog(0, QStringLiteral("T"), 3);
    auto* link = child<QLabel>(dialog, "tokenRewalLabel_webPage");
    EXPECT_EQ(link->text(),
              "<a href=\"https://renew.example.com/tokens?user=1\">Click here to request a replacement token</a>");
    LinkCatcher catcher;
    // The handler is registered for the whole process and for this scheme only. It is removed
    // after the click, as the catcher is a local object and later tests must not reach it.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(link->isVisible());
    // The link's text starts at the label's left edge.
    QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, QPoint(20, link->height() / 2));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // Exactly one entry: a single click must not open the address twice.
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.at(0), QUrl(QStringLiteral("https://renew.example.com/tokens?user=1")));
    EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
}

TEST_F(Expiration, AnAddressOfAnotherFormGivesNoLink) {
    // The setting is present but is not a web address, so being non-empty is not enough for the
    // link to appear.
    setRenewalUrl(QStringLiteral("javascript:alert(1)"));
    ExpirationNotification dialog(3, QString(), 0);
    dialog.show();
    EXPECT_FALSE(child<QLabel>(dialog, "tokenRewalLabel_webPage")->isVisible());
}

TEST_F(Expiration, NoTextIsClippedAtTheFixedSizes) {
    // With an address set, the link label has its text in the notification dialogs below, so that
    // it is measured too.
    setRenewalUrl(QStringLiteral("https://renew.example.com/"));
    // 22 September 2021 was a Wednesday, which gives the longest English weekday and month names
    // together: "Wednesday, September 22, 2021". The label uses all 24 characters that the rename
    // dialog allows.
    const TransTokenPtr token = frameToken("000123456789", "A token name of 24 chars", QDate(2021, 9, 22));
    // The longest names the fields may hold: 24 characters of a label, a long weekday and month.
    {
        TokenInformation dialog(token, noDevice());
        expectTextsFit(dialog);
    }
    {
        RenameToken dialog;
        expectTextsFit(dialog);
    }
    {
        auto plugins = std::make_shared<QList<TransDllPtr>>();
        plugins->append(dllRecord("Zel Tavolix Software Token Storage Plug-in", "5.0.3.712"));
        AboutTVX dialog(plugins, dllRecord("Library", "5.0.3.712"));
        expectTextsFit(dialog);
    }
    // These are the four kinds that produce a message; other kinds would leave the label empty and
    // prove nothing about the fit.
    for (const int kind : {0, 1, 2, 3}) {
        ExpirationNotification dialog(kind, QStringLiteral("A token name of 24 chars"), 60);
        expectTextsFit(dialog);
    }
    {
        // The window's state is put in place directly through the probe, so neither a store nor a
        // worker's answer is needed. The token, the code and the mode are set before
        // showCurrentCode() is called.
        PasscodeProbe window;
        window.currentToken = token;
        window.lastPasscode = QStringLiteral("12345678");
        window.nextCodeMode = true;
        window.showCurrentCode();
        expectTextsFit(window);
        auto* field = child<QLineEdit>(window, "passcodeText");
        for (const char* text : {"1234 5678", "  123 456", "Token Expired", "No Code"}) {
            field->setText(QString::fromLatin1(text));
            // A line edit returns its whole text even when part of it is cut off on screen, so the
            // width in pixels is measured in the field's own font and held against the room inside
            // its margins.
            EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()), field->contentsRect().width()) << text;
        }
    }
}

}  // namespace
}  // namespace zel::test

#include "DialogsTest.moc"
