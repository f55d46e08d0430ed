// The next-tokencode and new-PIN dialogs scripted inside their own event loops: what each
// entry kind does with the typed code, each way of choosing a new PIN with its refusals, the
// server's PIN shown once and taken however its window closes, and the block left unchanged
// byte for byte until a PIN is accepted.

#include "WebDialogDriver.h"

#include "TranslationStoreFixture.h"
#include "context/TvuiContext.h"
#include "dialogs/NewPIN.h"
#include "dialogs/NextDialog.h"
#include "translation/TranslationFactories.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

// Copies the block's raw memory, any padding included. The explicit length matters: the block is
// full of zero bytes, and a string built up to the first zero would hide what lies behind it.
std::string bytesOf(const TvuiContext& context) {
    return std::string(reinterpret_cast<const char*>(&context), sizeof context);
}

// Every byte that differs between two blocks, as offsets.
std::vector<std::size_t> changedOffsets(const TvuiContext& a, const TvuiContext& b) {
    // Both strings are sizeof(TvuiContext) long, so one index is valid for both. An empty result
    // means the two blocks are equal byte for byte, which is how the tests show that a dialog
    // wrote nothing.
    const std::string x = bytesOf(a);
    const std::string y = bytesOf(b);
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] != y[i]) offsets.push_back(i);
    return offsets;
}

// Holds the one request block that the dialogs read from and write their accepted value into.
// SetUp clears it once per test, so tests that walk through a table clear and refill it themselves
// for each row.
class WebPinDialogs : public TranslationOverStore {
protected:
    void SetUp() override {
        TranslationOverStore::SetUp();
        // Zeroing the raw memory sets any padding between the fields too, which matters because
        // changedOffsets compares those bytes as well.
        std::memset(&context, 0, sizeof context);
    }
    // A block as a page leaves it before asking for a new PIN or the next code.
    void fillRequest() {
        // The fields get values that differ from one another, so a write to the wrong one is
        // noticed. "prior" tells an untouched next code from an emptied one, "9999" is a PIN no
        // test types, and "48151623" is what the rows that take the server's PIN expect. The entry
        // kind and the PIN choice are not set here; the caller sets them afterwards.
        writeContextText(context.userName, "jdoe");
        writeContextText(context.passcode, "11112222");
        writeContextText(context.nextPasscode, "prior");
        writeContextText(context.pin, "9999");
        writeContextText(context.systemPin, "48151623");
        writeContextText(context.tokenSerial, "000300000001");
    }

    // The dialogs are given this block's address. As a fixture member it outlives the dialogs,
    // which are locals of the tests.
    TvuiContext context{};
};

// ---- the next-tokencode dialog ----------------------------------------------------------

TEST_F(WebPinDialogs, NextDialogStoresATypedCodeOnlyAfterAPasscodeEntry) {
    // The entry kind decides two things: whether an empty field is refused and whether a typed
    // code is stored. After a passcode entry an empty field brings the message and leaves "prior"
    // in place, while "12345678" is accepted and stored. After a soft-token entry OK is accepted
    // with or without text, and "prior" stays even when a code was typed. The kEntryNone row
    // stores its code just as the passcode row does.
    const struct {
        std::int32_t entryKind;
        QString typed;
        QStringList messages;
        int result;
        const char* nextPasscode;
    } cases[] = {
        {kEntryPasscode, "", {"Enter the next tokencode displayed on your token."}, 0, "prior"},
        {kEntryPasscode, "12345678", {}, 1, "12345678"},
        {kEntrySoftToken, "", {}, 1, "prior"},
        {kEntrySoftToken, "12345678", {}, 1, "prior"},
        {kEntryNone, "87654321", {}, 1, "87654321"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry kind " << c.entryKind << " typed '" << c.typed.toStdString() << "'");
        std::memset(&context, 0, sizeof context);
        // Puts "prior" back for each row. The second row leaves "12345678" in nextPasscode, and
        // the soft-token rows after it could not show that the field was left alone.
        fillRequest();
        context.entryKind = c.entryKind;
        NextDialog dialog(kInProcessModel, &context);
        // Looked up before the modal run so that the field can still be read afterwards. The
        // pointer stays valid because the dialog is a local that lives until the end of the row.
        auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("tokencodeEdit"));
        const int result = runModal<NextDialog>(dialog, [&](NextDialog* d) {
            type(d, "tokencodeEdit", c.typed);
            EXPECT_EQ(pressOk(d), c.messages);
            // A refusal must leave the dialog open with the text as it was, unlike NewPIN, which
            // empties its fields when it refuses the user's own PIN.
            if (!c.messages.isEmpty()) {
                EXPECT_TRUE(d->isVisible());
                EXPECT_EQ(field->text(), c.typed);
            }
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(std::string(contextText(context.nextPasscode)), c.nextPasscode);
        if (c.result == 1) {
            EXPECT_EQ(field->text(), QString()) << "the field is cleared";
        }
    }
}

// Types into whatever has the keyboard, as a user does, and presses Enter there; the messages
// that came up.
QStringList typeAndEnter(QWidget* dialog, const QString& text) {
    QStringList messages;
    // The answerer has to exist before the keys are sent. A message box raised by Enter runs its
    // own event loop inside keyClick, which would not return until something closed the box.
    ModalAnswerer<TokenMessageBox> answer([&messages](TokenMessageBox* box) {
        messages << messageText(box);
        pressMessageButton(box, QStringLiteral("OK"));
    });
    // The focus is asked of the dialog, not of the application, so the answer does not depend on
    // the window being the active one. With no focused child the keys go to the dialog itself, and
    // the test then fails on its expectations instead of on a null pointer.
    QWidget* keyboard = dialog->focusWidget();
    if (keyboard == nullptr) keyboard = dialog;
    QTest::keyClicks(keyboard, text);
    QTest::keyClick(keyboard, Qt::Key_Return);
    return messages;
}

// The keys go to whatever holds the focus, not to a field looked up by name. A passcode entry
// refuses an empty field, so if the code landed elsewhere the test would see a message and no
// accepted result.
TEST_F(WebPinDialogs, NextDialogOpensWithTheKeyboardInItsField) {
    fillRequest();
    context.entryKind = kEntryPasscode;
    NextDialog dialog(kInProcessModel, &context);
    QStringList messages;
    const int result = runModal<NextDialog>(dialog, [&](NextDialog* d) {
        EXPECT_EQ(d->focusWidget(), d->findChild<QLineEdit*>(QStringLiteral("tokencodeEdit")));
        messages = typeAndEnter(d, QStringLiteral("24681357"));
    });
    EXPECT_EQ(messages, QStringList()) << "Enter took the typed code";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(std::string(contextText(context.nextPasscode)), "24681357");
}

TEST_F(WebPinDialogs, NewPinOpensWithTheKeyboardInThePinFieldWhereAPinMayBeTyped) {
    // These are the two known choices that let the user type a PIN. This loop only looks at where
    // the focus is when the dialog opens, so the result of the modal run is not used.
    for (const std::uint8_t choice : {kPinChoiceEither, kPinChoiceUserOnly}) {
        SCOPED_TRACE(int(choice));
        std::memset(&context, 0, sizeof context);
        fillRequest();
        context.pinChoice = choice;
        NewPIN dialog(&context);
        runModal<NewPIN>(dialog, [](NewPIN* d) {
            EXPECT_EQ(d->focusWidget(), d->findChild<QLineEdit*>(QStringLiteral("pinEdit")));
        });
    }
    // The user's own PIN only: typed into the field that has the keyboard, confirmed in the
    // next one, and Enter takes it.
    std::memset(&context, 0, sizeof context);
    // Starts again from a fresh block, with "9999" in the PIN field, so that the "2468" found at
    // the end can only come from this last dialog.
    fillRequest();
    context.pinChoice = kPinChoiceUserOnly;
    NewPIN dialog(&context);
    QStringList messages;
    const int result = runModal<NewPIN>(dialog, [&](NewPIN* d) {
        // The first PIN goes to the widget that has the focus by itself. The null check lets a
        // missing focus show up as a failed expectation rather than a crash.
        QWidget* first = d->focusWidget();
        if (first != nullptr) QTest::keyClicks(first, QStringLiteral("2468"));
        // typeAndEnter types into the focused widget, so the focus must move first; otherwise the
        // second "2468" would be added to the first field and the two PINs would differ.
        d->findChild<QLineEdit*>(QStringLiteral("confirmPinEdit"))->setFocus();
        messages = typeAndEnter(d, QStringLiteral("2468"));
    });
    EXPECT_EQ(messages, QStringList());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(std::string(contextText(context.pin)), "2468");
}

TEST_F(WebPinDialogs, NextDialogCancelClearsTheTypedCode) {
    fillRequest();
    context.entryKind = kEntryPasscode;
    // Copied after the request is filled in, so any later difference was written by the dialog.
    const TvuiContext before = context;
    NextDialog dialog(kInProcessModel, &context);
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("tokencodeEdit"));
    const int result = runModal<NextDialog>(dialog, [&](NextDialog* d) {
        // Nine characters are typed on purpose: the ninth must be dropped, leaving "12345678".
        type(d, "tokencodeEdit", QStringLiteral("123456789"));
        EXPECT_EQ(field->text(), QStringLiteral("12345678")) << "8 characters at most";
        click(d, "cancelButton");
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(field->text(), QString());
    // The comparison covers the whole block, so it also proves that nextPasscode still holds
    // "prior".
    EXPECT_TRUE(changedOffsets(before, context).empty());
}

TEST_F(WebPinDialogs, NextDialogForm) {
    NextDialog dialog(kInProcessModel, &context);
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog.size(), QSize(500, 290));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_EQ(dialog.windowTitle(), "Enter Next Tokencode");
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("tokencodeEdit"))->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("helpLabel"))->accessibleName(),
              "Need help with next token code");
}

// ---- the new-PIN dialog -------------------------------------------------------------------

struct NewPinRun {
    // Starts at -1, which is neither of the two results the tests expect, 0 for not accepted and 1
    // for accepted.
    int result = -1;
    QStringList messages;
    // Gets one entry for each PIN window that opens, so comparing it with a one-element list also
    // proves the PIN was shown just once.
    QStringList systemPinShown;  // the PIN windows' labels
    // Both flags start out true and can only be turned false by a refusal, so for an accepted run
    // they say nothing.
    bool fieldsClearedAfterRefusal = true;
    bool blockUnchangedBeforeAccept = true;
};

// Nothing leaves the radio buttons as the dialog set them. That is enough where the request allows
// a single way, since that button is already checked.
enum class Choose { Nothing, System, Own };

// A radio button takes a click on its indicator or its text, not anywhere in its width.
void clickRadio(QWidget* dialog, const char* name) {
    auto* radio = dialog->findChild<QRadioButton*>(QString::fromLatin1(name));
    // ASSERT_NE returns from this helper alone. The caller goes on after a missing button, with
    // the failure already recorded.
    ASSERT_NE(radio, nullptr) << name;
    QTest::mouseClick(radio, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(8, radio->height() / 2));
}
// Escape closes the PIN window without its OK button, to show that the server's PIN is taken
// either way.
enum class CloseSystemPin { Ok, Escape };

// Runs NewPIN over the block: chooses (when asked), types the two fields and presses OK.
NewPinRun runNewPin(TvuiContext& context, Choose choose, const QString& pin, const QString& confirm,
                    CloseSystemPin close = CloseSystemPin::Ok) {
    // Three event loops can be nested here: the NewPIN dialog, then the message box or the PIN
    // window that its OK button opens. The answerer for the PIN window is therefore created before
    // the dialog runs and lives until the function returns.
    NewPinRun run;
    const TvuiContext before = context;
    NewPIN dialog(&context);
    ModalAnswerer<SystemPin> answerSystemPin([&](SystemPin* shown) {
        // The label is read before the window is closed, as it is the only record of what the user
        // was shown.
        run.systemPinShown << shown->findChild<QLabel*>(QStringLiteral("pinLabel"))->text();
        if (close == CloseSystemPin::Ok)
            click(shown, "okButton");
        else
            QTest::keyClick(shown, Qt::Key_Escape);
    });
    run.result = runModal<NewPIN>(dialog, [&](NewPIN* d) {
        if (choose == Choose::System) clickRadio(d, "systemPIN");
        if (choose == Choose::Own) clickRadio(d, "userPIN");
        auto* pinEdit = d->findChild<QLineEdit*>(QStringLiteral("pinEdit"));
        auto* confirmEdit = d->findChild<QLineEdit*>(QStringLiteral("confirmPinEdit"));
        // A disabled field takes no keys; its text is set as a leftover of an earlier choice.
        pinEdit->setText(pin);
        // setText works on a disabled field but still keeps to the field's maximum length, so
        // "123456789" arrives as "12345678" and is accepted by the nine-digit row.
        confirmEdit->setText(confirm);
        run.messages = pressOk(d);
        // Checked while the dialog is still open after the refusal, so a value written too early
        // is caught here even if closing the dialog were to restore it.
        if (!run.messages.isEmpty()) {
            run.blockUnchangedBeforeAccept = changedOffsets(before, context).empty();
            // The fields are expected to be empty only when the user's own PIN was the checked
            // way. When the refusal is about no button being chosen, the typed text is not looked
            // at.
            if (d->findChild<QRadioButton*>("userPIN")->isChecked())
                run.fieldsClearedAfterRefusal = pinEdit->text().isEmpty() && confirmEdit->text().isEmpty();
        }
    });
    return run;
}

TEST_F(WebPinDialogs, NewPinByChoiceLettersAndTokenKind) {
    const QString digits = QStringLiteral("PIN must contain 4 to 8 digits.");
    const QString alnum = QStringLiteral("PIN must contain 4 to 8 alphanumeric characters.");
    const QString select = QStringLiteral("Select a PIN generation radio button.");
    const QString mismatch = QStringLiteral("The PINs entered do not match.");
    // Choice 0 takes the server's PIN and ignores typed text, 2 takes the user's own, and 1 needs
    // a button first; the unknown value 7 behaves like 1. Two empty fields match each other, so
    // they fail on length, not on mismatch. "abcd" against "ABCD" shows that the comparison minds
    // case. A mixing token overrides the letters flag: "ab12" is accepted without it and refused
    // with the digits message when it is set.
    const struct {
        const char* what;
        std::uint8_t pinChoice;
        bool alphanumeric;
        bool mixingToken;  // byte 2368
        Choose choose;
        QString pin, confirm;
        QString message;        // empty: accepted
        const char* storedPin;  // when accepted
    } cases[] = {
        {"server's PIN only, OK at once", 0, false, false, Choose::Nothing, "1234", "1234", {}, "48151623"},
        {"server's PIN only, letters allowed", 0, true, true, Choose::Nothing, "", "", {}, "48151623"},
        {"either, nothing chosen", 1, false, false, Choose::Nothing, "1234", "1234", select, nullptr},
        {"either, the server's PIN", 1, true, false, Choose::System, "", "", {}, "48151623"},
        {"either, own digits", 1, false, false, Choose::Own, "2468", "2468", {}, "2468"},
        {"own only, eight digits", 2, false, false, Choose::Own, "12345678", "12345678", {}, "12345678"},
        {"own only, three digits", 2, false, false, Choose::Nothing, "123", "123", digits, nullptr},
        {"own only, nine digits cut to eight", 2, false, false, Choose::Nothing, "123456789", "123456789", {},
         "12345678"},
        {"own only, empty", 2, false, false, Choose::Nothing, "", "", digits, nullptr},
        {"own only, empty, letters allowed", 2, true, false, Choose::Nothing, "", "", alnum, nullptr},
        {"own only, two different texts", 2, false, false, Choose::Nothing, "1234", "1235", mismatch, nullptr},
        {"own only, case differs", 2, true, false, Choose::Nothing, "abcd", "ABCD", mismatch, nullptr},
        {"own only, letters not allowed", 2, false, false, Choose::Nothing, "ab12", "ab12", digits, nullptr},
        {"own only, letters allowed", 2, true, false, Choose::Nothing, "ab12", "ab12", {}, "ab12"},
        {"own only, non-ASCII letters allowed", 2, true, false, Choose::Nothing, "\u00e9t\u00e912", "\u00e9t\u00e912",
         {}, "\u00e9t\u00e912"},
        // A token that mixes its PIN into the tokencode takes digits only, as the label says.
        {"own only, letters allowed, mixing token", 2, true, true, Choose::Nothing, "ab12", "ab12", digits, nullptr},
        {"own only, digits, mixing token", 2, true, true, Choose::Nothing, "1234", "1234", {}, "1234"},
        {"own only, a hyphen, letters allowed", 2, true, false, Choose::Nothing, "12-4", "12-4", alnum, nullptr},
        {"unknown choice, nothing chosen", 7, false, false, Choose::Nothing, "1234", "1234", select, nullptr},
        {"unknown choice, own PIN", 7, false, false, Choose::Own, "1234", "1234", {}, "1234"},
        {"unknown choice, the server's PIN", 7, false, false, Choose::System, "", "", {}, "48151623"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(&context, 0, sizeof context);
        fillRequest();
        context.pinChoice = c.pinChoice;
        context.pinAlphanumeric = c.alphanumeric ? 1 : 0;
        context.tokenWithoutPin = c.mixingToken ? 1 : 0;
        // Taken after the choice and both flags are set, so those bytes do not count as changes
        // made by the dialog.
        const TvuiContext before = context;
        const NewPinRun run = runNewPin(context, c.choose, c.pin, c.confirm);
        if (c.message.isEmpty()) {
            EXPECT_EQ(run.messages, QStringList{});
            EXPECT_EQ(run.result, 1);
            // Both sides are decoded from UTF-8 before comparing. The accented row has five
            // characters but takes seven bytes, since each of its two accented letters needs two;
            // it passes the limit of eight as characters.
            EXPECT_EQ(QString::fromUtf8(contextText(context.pin).data(), qsizetype(contextText(context.pin).size())),
                      QString::fromUtf8(c.storedPin));
            // Only the PIN field changed.
            for (std::size_t offset : changedOffsets(before, context)) {
                // The allowed range is half-open: from the first byte of pin up to, but not
                // including, the byte after the field. Bytes behind the new text's end may change
                // too, as long as they belong to the field.
                EXPECT_GE(offset, offsetof(TvuiContext, pin));
                EXPECT_LT(offset, offsetof(TvuiContext, pin) + sizeof context.pin);
            }
        } else {
            EXPECT_EQ(run.messages, QStringList{c.message});
            EXPECT_EQ(run.result, 0);
            EXPECT_TRUE(run.blockUnchangedBeforeAccept);
            // Stays true by default in the rows refused for lack of a choice, because no own-PIN
            // button was checked there.
            EXPECT_TRUE(run.fieldsClearedAfterRefusal);
            // Looks at the block once more after the dialog has ended, so a refused PIN must not
            // be written on the way out either.
            EXPECT_TRUE(changedOffsets(before, context).empty());
        }
        // Works out from the stored PIN whether a PIN window was due. This holds because no row
        // types "48151623" as the user's own PIN; a new row that did would wrongly expect a
        // window. The null check comes first because a std::string must not be built from a null
        // pointer.
        const bool systemPinTaken = c.storedPin != nullptr && std::string(c.storedPin) == "48151623";
        EXPECT_EQ(run.systemPinShown, systemPinTaken ? QStringList{"Your New PIN: 48151623"} : QStringList{});
    }
}

TEST_F(WebPinDialogs, TheServersPinIsTakenHoweverItsWindowCloses) {
    for (CloseSystemPin close : {CloseSystemPin::Ok, CloseSystemPin::Escape}) {
        SCOPED_TRACE(close == CloseSystemPin::Ok ? "OK" : "Escape");
        std::memset(&context, 0, sizeof context);
        fillRequest();
        context.pinChoice = kPinChoiceSystemOnly;
        const NewPinRun run = runNewPin(context, Choose::Nothing, QString(), QString(), close);
        EXPECT_EQ(run.result, 1);
        // One entry in the list means that the PIN was shown a single time, also when Escape
        // closed its window.
        EXPECT_EQ(run.systemPinShown, QStringList{"Your New PIN: 48151623"});
        EXPECT_EQ(std::string(contextText(context.pin)), "48151623");
    }
}

TEST_F(WebPinDialogs, NewPinFormFollowsTheRequest) {
    const QString digitsRule = QStringLiteral("Your Zel Tavolix PIN must contain between 4 to 8 digits.");
    const QString alnumRule = QStringLiteral("Your Zel Tavolix PIN must contain between 4 to 8 alphanumeric characters.");
    // Being enabled and being checked are separate: with choice 1 both buttons are enabled and
    // neither is checked, yet the PIN fields are already open for typing. Choice 7 gives the same
    // form. The second and third rows differ only in the mixing token, which changes the rule from
    // alphanumeric characters to digits.
    const struct {
        std::uint8_t pinChoice;
        bool alphanumeric;
        bool mixingToken;
        bool systemEnabled, systemChecked, userEnabled, userChecked, fieldsEnabled;
        QString rule;
    } cases[] = {
        {0, false, false, true, true, false, false, false, digitsRule},
        {1, true, false, true, false, true, false, true, alnumRule},
        {1, true, true, true, false, true, false, true, digitsRule},
        {2, false, true, false, false, true, true, true, digitsRule},
        {7, true, false, true, false, true, false, true, alnumRule},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "choice " << int(c.pinChoice) << " letters " << c.alphanumeric << " mixing "
                                        << c.mixingToken);
        std::memset(&context, 0, sizeof context);
        context.pinChoice = c.pinChoice;
        context.pinAlphanumeric = c.alphanumeric ? 1 : 0;
        context.tokenWithoutPin = c.mixingToken ? 1 : 0;
        // The dialog is never run here, so the state checked below has to be set by the
        // constructor alone.
        NewPIN dialog(&context);
        auto* system = dialog.findChild<QRadioButton*>(QStringLiteral("systemPIN"));
        auto* user = dialog.findChild<QRadioButton*>(QStringLiteral("userPIN"));
        EXPECT_EQ(system->isEnabled(), c.systemEnabled);
        EXPECT_EQ(system->isChecked(), c.systemChecked);
        EXPECT_EQ(user->isEnabled(), c.userEnabled);
        EXPECT_EQ(user->isChecked(), c.userChecked);
        // The two fields, their labels and the rule text are switched together, so one expected
        // value serves all five.
        for (const char* name : {"pinEdit", "confirmPinEdit", "pinLabel", "confirmPinLabel", "pinConstrait"})
            EXPECT_EQ(dialog.findChild<QWidget*>(QString::fromLatin1(name))->isEnabled(), c.fieldsEnabled) << name;
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("pinConstrait"))->text(), c.rule);
        const Qt::WindowFlags flags = dialog.windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowContextHelpButtonHint));
        EXPECT_EQ(dialog.size(), QSize(580, 410));
        EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    }
}

// The same PIN typed twice would be accepted on OK with this choice, so the unchanged block is
// owed to the Cancel button and not to a refusal.
TEST_F(WebPinDialogs, NewPinCancelWritesNothing) {
    fillRequest();
    context.pinChoice = kPinChoiceUserOnly;
    const TvuiContext before = context;
    NewPIN dialog(&context);
    auto* pinEdit = dialog.findChild<QLineEdit*>(QStringLiteral("pinEdit"));
    const int result = runModal<NewPIN>(dialog, [&](NewPIN* d) {
        type(d, "pinEdit", QStringLiteral("2468"));
        type(d, "confirmPinEdit", QStringLiteral("2468"));
        click(d, "cancelButton");
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(pinEdit->text(), QString());
    EXPECT_TRUE(changedOffsets(before, context).empty());
}

TEST_F(WebPinDialogs, SystemPinShowsThePinOnTop) {
    // The leading zeros show that the PIN is handled as text; as a number, "0042" would come out
    // as 42.
    SystemPin dialog(QStringLiteral("0042"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("pinLabel"))->text(), "Your New PIN: 0042");
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("infoLabel"))->text(), "Please memorize your PIN and click Ok.");
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(dialog.size(), QSize(500, 240));
    EXPECT_EQ(dialog.windowTitle(), "New Zel Tavolix PIN");
}

TEST_F(WebPinDialogs, TheNextCodeHelpLinkOpensItsTopic) {
    // The page is put in place before the link is used, and its path is what the opened file is
    // compared with.
    const QString page = installHelpPage(desktopMachine(), dir / "install", "next_code.htm");
    NextDialog dialog(kInProcessModel, &context);
    auto* link = dialog.findChild<QLabel*>(QStringLiteral("helpLabel"));
    // The link's target is a single space, so the topic to open cannot come from the link text and
    // must be supplied by the dialog.
    EXPECT_EQ(link->text(), "<a href=\" \">Need help with next tokencode?</a>");
    // Comparing with a one-element list also rules out that the click opens a second file.
    EXPECT_EQ(filesOpenedBy(link), QStringList{page});
}

}  // namespace
}  // namespace zel::test

