// The import's two small dialogs (file password, confirmation): the forms' names, texts and
// limits, and how each way out ends.

#include "EngineTestSupport.h"
#include "harness/ModalDriver.h"

#include "import/ImportConfirmation.h"
#include "import/TokenFilePassword.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>


namespace {

using namespace ZEL::Tavolix;
using zel::test::EngineTest;

// The search goes by type and object name through all of the parent's descendants, so renaming a
// widget in a dialog breaks the tests here. EXPECT_NE records a miss with the name but does not
// stop the test, and null is still returned.
template <typename T>
T* child(QWidget* parent, const char* name) {
    auto* widget = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Adds nothing to EngineTest; it names the suite and brings in policies(), which the last test
// writes to.
class ImportDialogs : public EngineTest {};

TEST_F(ImportDialogs, PasswordDialogForm) {
    // The path runs through several folders so that the title check below proves only the file
    // name is shown: "/home/u/a/b/c/d/batch.tvtid" becomes "batch.tvtid".
    TokenFilePassword dialog(QStringLiteral("/home/u/a/b/c/d/batch.tvtid"), nullptr, Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog.objectName(), "TokenFilePwdDialog");
    EXPECT_EQ(dialog.windowTitle(), "Enter File Password");
    EXPECT_EQ(dialog.accessibleName(), "Enter File Password");
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(dialog.minimumSize(), QSize(410, 230));
    EXPECT_EQ(dialog.maximumSize(), QSize(410, 230));
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);

    auto* title = child<QLabel>(&dialog, "titleLabel");
    EXPECT_EQ(title->text(), "To complete import of batch.tvtid file enter a password.");
    EXPECT_EQ(title->accessibleName(), title->text());
    EXPECT_TRUE(title->wordWrap());
    EXPECT_EQ(title->focusPolicy(), Qt::ClickFocus);
    auto* label = child<QLabel>(&dialog, "passwordLabel");
    EXPECT_EQ(label->text(), "<b>Enter Password:</b>");
    // The accessible name is the text without its markup, so a screen reader is not given the
    // tags.
    EXPECT_EQ(label->accessibleName(), "Enter Password:");
    auto* ok = child<QPushButton>(&dialog, "okButton");
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->accessibleName(), "OK button");
    EXPECT_EQ(child<QPushButton>(&dialog, "cancelButton")->accessibleName(), "Cancel button");
    auto* line = child<QLineEdit>(&dialog, "pwdLine");
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
    EXPECT_EQ(line->accessibleName(), "File password field");

    dialog.show();
    // Keyboard focus can only be asked about once the window is up, so the test ends here if it
    // never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(QApplication::focusWidget(), line);
    // All 26 letters are typed and the text must end at "x", the 24th; "y" and "z" are dropped.
    QTest::keyClicks(line, QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
    EXPECT_EQ(line->text(), "abcdefghijklmnopqrstuvwx") << "the 25th character is refused";
}

TEST_F(ImportDialogs, PasswordDialogTitleNeverRendersMarkup) {
    // The tag holds no slash, so all of it counts as the file name. A QLabel left to detect the
    // format itself could take such text for rich text, which is why the plain format is checked
    // as well as the text.
    TokenFilePassword dialog(QStringLiteral("/tmp/<img src=x>.tvtid"), nullptr, {});
    auto* title = child<QLabel>(&dialog, "titleLabel");
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_TRUE(title->text().contains("<img src=x>.tvtid"));
}

TEST_F(ImportDialogs, PasswordDialogWaysOut) {
    struct Case {
        const char* typed;
        bool viaOk;
        int result;
        const char* password;
    };
    // The second row types a password and then cancels, and getPassword() must be empty
    // afterwards. The third row accepts an empty password, so an empty answer does not tell a
    // cancel from an OK; only the result of exec() does.
    const Case cases[] = {
        {" secret ", true, QDialog::Accepted, " secret "},  // kept as typed, blanks included
        {"secret", false, QDialog::Rejected, ""},
        {"", true, QDialog::Accepted, ""},
    };
    for (const auto& c : cases) {
        TokenFilePassword dialog(QStringLiteral("f.tvtid"), nullptr, {});
        // Set up before exec(), which blocks in its own event loop until the dialog ends; the
        // lambda runs inside that loop. Its references to the loop's locals stay valid because
        // exec() returns within the same pass.
        zel::test::whenModal<TokenFilePassword>([&](TokenFilePassword* shown) {
            QTest::keyClicks(child<QLineEdit>(shown, "pwdLine"), QString::fromLatin1(c.typed));
            QTest::mouseClick(child<QPushButton>(shown, c.viaOk ? "okButton" : "cancelButton"), Qt::LeftButton);
        });
        EXPECT_EQ(dialog.exec(), c.result) << c.typed;
        EXPECT_EQ(dialog.getPassword(), QString::fromLatin1(c.password)) << c.typed;
    }
}

TEST_F(ImportDialogs, ConfirmationForm) {
    // With chained arg() calls a "%2" in the token's name would be taken for the next place
    // marker, and "Software Token" would land inside the name. The name therefore carries both a
    // marker and a tag.
    ImportConfirmation dialog(QStringLiteral("<b>x</b> %2"), QStringLiteral("Software Token"), nullptr, {});
    EXPECT_EQ(dialog.objectName(), "importconfirmationDialog");
    EXPECT_EQ(dialog.windowTitle(), "Zel Tavolix Token");
    EXPECT_EQ(dialog.accessibleName(), "Zel Tavolix Token");
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog.minimumSize(), QSize(730, 230));
    EXPECT_EQ(dialog.maximumSize(), QSize(730, 230));
    auto* text = child<QLabel>(&dialog, "importConfirmLabel");
    // Names from token files and servers are shown as they are, markup and '%2' included.
    EXPECT_EQ(text->text(), "Token named <b>x</b> %2 successfully imported to Software Token.");
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(text->accessibleName(), text->text());
    EXPECT_EQ(child<QLabel>(&dialog, "changeNameLabel")->text(), "Want to change token name?");
    EXPECT_EQ(child<QPushButton>(&dialog, "changeNameButton")->accessibleName(), "Change Name Button");
    EXPECT_EQ(child<QPushButton>(&dialog, "okButton")->accessibleName(), "OK button");
    EXPECT_FALSE(child<QPushButton>(&dialog, "changeNameButton")->isHidden());
}

TEST_F(ImportDialogs, ConfirmationWaysOut) {
    // Both buttons end the dialog with Accepted, so the result alone does not say whether a rename
    // was asked for; changeName is the expected answer of changeNameRequested(), which does.
    struct Case {
        const char* how;
        int result;
        bool changeName;
    };
    const Case cases[] = {
        {"changeNameButton", QDialog::Accepted, true},
        {"okButton", QDialog::Accepted, false},
        {"close", QDialog::Rejected, false},
    };
    for (const auto& c : cases) {
        ImportConfirmation dialog(QStringLiteral("T"), QStringLiteral("D"), nullptr, {});
        zel::test::whenModal<ImportConfirmation>([&](ImportConfirmation* shown) {
            // "close" is no button's name: it stands for the window's own close control, which
            // QDialog turns into a rejection.
            if (QString::fromLatin1(c.how) == "close")
                shown->close();
            else
                QTest::mouseClick(child<QPushButton>(shown, c.how), Qt::LeftButton);
        });
        EXPECT_EQ(dialog.exec(), c.result) << c.how;
        EXPECT_EQ(dialog.changeNameRequested(), c.changeName) << c.how;
    }
}

TEST_F(ImportDialogs, ConfirmationUnderDisableChangeTokenName) {
    // The policy is written out before the dialog is built, as the checks follow straight after
    // the constructor.
    QSettings store = policies();
    store.setValue("DisableChangeTokenName", 1);
    store.sync();
    ImportConfirmation dialog(QStringLiteral("T"), QStringLiteral("D"), nullptr, {});
    // isHidden() is used because the dialog is never shown: isVisible() would be false for every
    // child, while isHidden() is true only for those hidden on purpose. The OK button below proves
    // the difference.
    EXPECT_TRUE(child<QLabel>(&dialog, "changeNameLabel")->isHidden());
    EXPECT_TRUE(child<QPushButton>(&dialog, "changeNameButton")->isHidden());
    EXPECT_FALSE(child<QPushButton>(&dialog, "okButton")->isHidden());
}

}  // namespace
