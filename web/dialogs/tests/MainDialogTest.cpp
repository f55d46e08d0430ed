// The passcode dialog over the real in-process model and tokens in the software-token store,
// scripted inside its own event loop on the offscreen platform: the list and its selection,
// the focus, the PIN field, each refusal, what an accepted entry writes into the block, and a
// token that another process adds while the dialog is open.

#include "WebDialogDriver.h"

#include "TranslationStoreFixture.h"
#include "context/TvuiContext.h"
#include "dialogs/MainDialog.h"
#include "engine/policy/Settings.h"
#include "harness/Process.h"
#include "translation/TranslationFactories.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

// A token that mixes its PIN into the tokencode (fob style off) and needs one.
StoredToken mixing(const QString& serial, const QString& label) {
    StoredToken t = labelled(serial, label);
    t.pinRequired = true;
    return t;
}
// A token that prepends its PIN (fob style on) and needs one.
StoredToken prepending(const QString& serial, const QString& label) {
    // Built on mixing(), so pinRequired stays set and fobStyle is the one difference between the
    // two kinds.
    StoredToken t = mixing(serial, label);
    t.fobStyle = true;
    return t;
}
// Leaves pinRequired as labelled() gives it; the focus test expects the PIN field to be disabled
// for such a token.
StoredToken withoutPin(const QString& serial, const QString& label) { return labelled(serial, label); }

// Constants shared by the tests. A test puts the ones it needs into the store and picks the
// selected one through the default token's serial.
const StoredToken kMixing = mixing(QStringLiteral("000300000001"), QStringLiteral("Mixing"));
const StoredToken kPrepending = prepending(QStringLiteral("000300000002"), QStringLiteral("Prepending"));
const StoredToken kNoPin = withoutPin(QStringLiteral("000300000003"), QString());  // shows its serial

// Holds the block the dialog reads and writes, and drives one modal run at a time through run().
// The last... members keep the selection after the dialog itself is gone, so a test can check it
// next to the block.
class PasscodeDialog : public TranslationOverStore {
protected:
    // The base fixture is set up first. The zeroed block then means no user name, no PIN and no
    // request for letters, so a test sets only what it is about.
    void SetUp() override {
        TranslationOverStore::SetUp();
        std::memset(&context, 0, sizeof context);
    }

    // Runs the dialog over the block; the script acts inside it.
    int run(const std::function<void(MainDialog*)>& script) {
        // Each run builds a new dialog over the same block. The stored tokens, the default token
        // and the block's inputs must therefore be in place before run() is called.
        MainDialog dialog(kInProcessModel, &context);
        lastSerial.clear();
        const int result = runModal<MainDialog>(dialog, [&](MainDialog* d) {
            script(d);
            // Read while the dialog is still in its modal run. A failed ASSERT in the script
            // returns from the script only, so this line is still reached.
            lastSerial = d->selectedSerial();
            lastDisplayName = d->selectedDisplayName();
        });
        // After an accepted run the selection is read once more from the closed dialog, which must
        // still report it. After a refusal or cancel the values read inside the run stand.
        if (result == 1) {
            lastSerial = dialog.selectedSerial();
            lastDisplayName = dialog.selectedDisplayName();
        }
        return result;
    }

    // Gives the entries from top to bottom, the hardware entry included, so comparing the result
    // checks both content and order.
    static QStringList listed(MainDialog* d) {
        QStringList texts;
        auto* combo = d->findChild<QComboBox*>(QStringLiteral("comboBox"));
        for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
        return texts;
    }
    // These helpers find widgets by their object names in the form. A renamed widget gives a null
    // pointer here, so the names must change together with the form.
    static QComboBox* combo(MainDialog* d) { return d->findChild<QComboBox*>(QStringLiteral("comboBox")); }
    static QLineEdit* pinField(MainDialog* d) { return d->findChild<QLineEdit*>(QStringLiteral("pinLineEdit")); }
    static QLineEdit* userField(MainDialog* d) { return d->findChild<QLineEdit*>(QStringLiteral("userLineEdit")); }
    static QString pinLabel(MainDialog* d) { return d->findChild<QLabel*>(QStringLiteral("pinLabel"))->text(); }
    // Selects by the text shown, which is the serial for a token without a label. ASSERT_GE leaves
    // only this helper: after a failed lookup the calling script goes on with the old selection.
    static void choose(MainDialog* d, const QString& displayName) {
        const int index = combo(d)->findText(displayName);
        ASSERT_GE(index, 0) << displayName.toStdString();
        combo(d)->setCurrentIndex(index);
    }

    // The block outlives each dialog, so the tests can check what an accepted run wrote into it.
    TvuiContext context{};
    QString lastSerial;
    QString lastDisplayName;
};

// Nothing is stored here, so the hardware entry is the whole list and what is typed counts as a
// passcode.
TEST_F(PasscodeDialog, WithoutTokensOnlyTheHardwareEntryAsksForAPasscode) {
    const int result = run([&](MainDialog* d) {
        EXPECT_EQ(listed(d), QStringList{"Hardware Token"});
        EXPECT_EQ(pinLabel(d), "Enter Passcode:");
        EXPECT_EQ(pinField(d)->maxLength(), 16);
        EXPECT_TRUE(pinField(d)->isEnabled());
        EXPECT_EQ(d->focusWidget(), pinField(d));
        // Both fields are empty at this point, and the message names the user name: it is checked
        // before the passcode. The dialog stays open, so the script can fill in one field after
        // the other.
        EXPECT_EQ(pressOk(d), QStringList{"Enter your user name."});
        type(d, "userLineEdit", QStringLiteral("jdoe"));
        EXPECT_EQ(pressOk(d), QStringList{"Enter your passcode."});
        // Twenty characters are typed and the field's limit of 16 drops the last four, so "7890"
        // never reaches the block.
        type(d, "pinLineEdit", QStringLiteral("12345678901234567890"));
        EXPECT_EQ(pinField(d)->text(), QStringLiteral("1234567890123456")) << "16 characters at most";
        EXPECT_EQ(pressOk(d), QStringList{});
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(context.entryKind, kEntryPasscode);
    // Both copies of the entry kind must agree after an accepted entry, here and for a software
    // token.
    EXPECT_EQ(context.entryKindCopy, kEntryPasscode);
    EXPECT_EQ(std::string(contextText(context.passcode)), "1234567890123456");
    EXPECT_EQ(std::string(contextText(context.userName)), "jdoe");
    // A hardware entry fills passcode and leaves pin empty; a software entry does the reverse.
    EXPECT_EQ(std::string(contextText(context.pin)), "");
    // The hardware entry belongs to no stored token, so there is no serial to report even though
    // the entry was accepted.
    EXPECT_EQ(lastSerial, QString());
}

TEST_F(PasscodeDialog, TheListReadsDownwardBySerialWithTheDefaultTokenSelected) {
    // Serial 12 is listed above 11, so Bravo comes before Alpha. A list sorted upward by label
    // would give the opposite order and fail.
    const StoredToken a = mixing(QStringLiteral("000300000011"), QStringLiteral("Alpha"));
    const StoredToken b = mixing(QStringLiteral("000300000012"), QStringLiteral("Bravo"));
    store({a, b});
    // Only the first case shows that the default is followed, because Alpha is not the top row.
    // Where nothing matches, the top row, Bravo, is selected. The serial is compared as it stands:
    // one trailing blank after Alpha's serial is enough to match no token.
    const struct {
        const char* what;
        QString defaultSerial;
        QString selected;
    } cases[] = {
        {"the default is the lower serial", a.serial, "Alpha"},
        {"the default is the higher serial", b.serial, "Bravo"},
        {"no token is the default", QStringLiteral("000399999999"), "Bravo"},
        {"no default set", QString(), "Bravo"},
        {"a default with a trailing blank", a.serial + QStringLiteral(" "), "Bravo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before run(), because the dialog built there must open with this token selected.
        writeDefaultToken(c.defaultSerial);
        const int result = run([&](MainDialog* d) {
            EXPECT_EQ(listed(d), (QStringList{"Bravo", "Alpha", "Hardware Token"}));
            EXPECT_EQ(combo(d)->currentText(), c.selected);
            EXPECT_EQ(pinLabel(d), "Enter PIN:");
            // A software token takes a PIN of at most 8 characters, where the hardware entry
            // allows a passcode of 16.
            EXPECT_EQ(pinField(d)->maxLength(), 8);
            click(d, "cancelButton");
        });
        EXPECT_EQ(result, 0);
    }
}

TEST_F(PasscodeDialog, FocusAndPinFieldFollowTheChosenToken) {
    store({kMixing, kPrepending, kNoPin});
    // The keyboard goes to the PIN field only where a PIN must be typed. With the fob-style token
    // the field is usable but may stay empty, and without a PIN it is disabled, so both start at
    // the user name.
    const struct {
        StoredToken token;
        QString shown;
        bool pinFieldEnabled;
        bool focusOnUserName;
    } cases[] = {
        {kMixing, "Mixing", true, false},
        {kPrepending, "Prepending", true, true},  // a fob-style token needs no PIN to be typed
        {kNoPin, kNoPin.serial, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        writeDefaultToken(c.token.serial);
        static_cast<void>(run([&](MainDialog* d) {
            EXPECT_EQ(combo(d)->currentText(), c.shown);
            EXPECT_EQ(pinField(d)->isEnabled(), c.pinFieldEnabled);
            // The cast gives both branches of the conditional one type, QWidget*, which is also
            // what focusWidget() returns.
            EXPECT_EQ(d->focusWidget(), c.focusOnUserName ? static_cast<QWidget*>(userField(d)) : pinField(d));
            // Nine characters are typed for each token, but the result is checked only where the
            // field is enabled.
            type(d, "pinLineEdit", QStringLiteral("123456789"));
            if (c.pinFieldEnabled) {
                EXPECT_EQ(pinField(d)->text(), QStringLiteral("12345678")) << "no ninth character";
            }
            // Changing to the hardware entry must undo what the token set: a disabled field is
            // enabled again, the label changes and the limit goes from 8 to 16.
            choose(d, QStringLiteral("Hardware Token"));
            EXPECT_TRUE(pinField(d)->isEnabled());
            EXPECT_EQ(pinLabel(d), "Enter Passcode:");
            EXPECT_EQ(pinField(d)->maxLength(), 16);
        }));
    }
}

// What OK does with each kind of token and PIN: the message shown, or what the block holds.
TEST_F(PasscodeDialog, PinsAreHeldAgainstTheTokensRules) {
    store({kMixing, kPrepending, kNoPin});
    const QString digits = QStringLiteral("PIN must contain 4 to 8 digits.");
    const QString alnum = QStringLiteral("PIN must contain 4 to 8 alphanumeric characters.");
    // The token decides which characters pass, and the request only picks the message. "12a4" is
    // refused for the mixing token even when letters are asked for, while "ab12" passes for the
    // prepending one without that. "12-4" fails for the prepending token either way, with the
    // digits message when the flag is 0 and the alphanumeric one when it is 1. A token without a
    // PIN has nothing judged, so the single "x" is accepted.
    const struct {
        const char* what;
        StoredToken token;
        bool alphanumericRequest;
        QString pin;
        QString message;  // empty: accepted
        // What the block's pin must hold after an accepted entry. It differs from the typed text
        // for "0000", which is stored as empty, and is null for refused cases, where it is not
        // read.
        const char* storedPin;
    } cases[] = {
        {"mixing, four digits", kMixing, false, "1234", {}, "1234"},
        {"mixing, eight digits", kMixing, true, "12345678", {}, "12345678"},
        {"mixing, a letter", kMixing, false, "12a4", digits, nullptr},
        {"mixing, a letter, letters asked for", kMixing, true, "12a4", digits, nullptr},
        {"mixing, empty", kMixing, false, "", "Enter PIN.", nullptr},
        {"mixing, three digits", kMixing, false, "123", digits, nullptr},
        {"prepending, letters and digits", kPrepending, false, "ab12", {}, "ab12"},
        {"prepending, empty", kPrepending, false, "", {}, ""},
        {"prepending, 0000 stands for no PIN", kPrepending, false, "0000", {}, ""},
        {"prepending, a hyphen", kPrepending, false, "12-4", digits, nullptr},
        {"prepending, a hyphen, letters asked for", kPrepending, true, "12-4", alnum, nullptr},
        {"prepending, three characters", kPrepending, true, "ab1", alnum, nullptr},
        {"prepending, a non-ASCII letter", kPrepending, false, "\u00e9t\u00e912", {}, "\u00e9t\u00e912"},
        {"no PIN needed, whatever the field holds", kNoPin, false, "x", {}, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one block. Without this, the entry kind left by the accepted "12345678"
        // would break the next case, whose refusal must leave entryKind at 0.
        std::memset(&context, 0, sizeof context);
        context.pinAlphanumeric = c.alphanumericRequest ? 1 : 0;
        writeDefaultToken(c.token.serial);
        const int result = run([&](MainDialog* d) {
            // The user name is filled in first, so that a refusal can only be about the PIN.
            type(d, "userLineEdit", QStringLiteral("jdoe"));
            pinField(d)->setText(c.pin);  // the field of a token without PIN is disabled, not empty
            const QStringList shown = pressOk(d);
            if (c.message.isEmpty()) {
                EXPECT_EQ(shown, QStringList{});
            } else {
                // Exactly one message is expected; a second one would make the lists differ.
                EXPECT_EQ(shown, QStringList{c.message});
                EXPECT_TRUE(d->isVisible()) << "a refusal keeps the dialog open";
                EXPECT_EQ(pinField(d)->text(), c.pin) << "with the entries as typed";
            }
        });
        // The token's PIN kind is written before the PIN is judged.
        EXPECT_EQ(context.tokenWithoutPin, c.token.fobStyle ? 0 : 1);
        if (c.message.isEmpty()) {
            ASSERT_EQ(result, 1);
            EXPECT_EQ(context.entryKind, kEntrySoftToken);
            EXPECT_EQ(context.entryKindCopy, kEntrySoftToken);
            // The block holds UTF-8, so both sides are decoded before they are compared. The
            // non-ASCII PIN is five characters but seven bytes, which shows that the limit of 8
            // and the stored text survive multi-byte letters.
            EXPECT_EQ(QString::fromUtf8(contextText(context.pin).data(), qsizetype(contextText(context.pin).size())),
                      QString::fromUtf8(c.storedPin));
            EXPECT_EQ(std::string(contextText(context.passcode)), "");
            EXPECT_EQ(std::string(contextText(context.userName)), "jdoe");
            EXPECT_EQ(lastSerial, c.token.serial);
            // The display name falls back to the serial when the label is empty, as with kNoPin.
            EXPECT_EQ(lastDisplayName, c.token.label.isEmpty() ? c.token.serial : c.token.label);
        } else {
            EXPECT_EQ(result, 0);
            // A refused entry leaves the entry kind and the PIN untouched, although the token's
            // PIN kind has already been written by then.
            EXPECT_EQ(context.entryKind, 0);
            EXPECT_EQ(std::string(contextText(context.pin)), "");
        }
    }
}

TEST_F(PasscodeDialog, TheUserNameIsCutToWholeCharactersWithinItsField) {
    // 63 ASCII bytes, a three-byte character across byte 65, then more: 70 bytes in all.
    const QString name = QString(63, QLatin1Char('u')) + QString::fromUtf8("\xE2\x82\xAC") + QStringLiteral("tail");
    // Guards the test's own input: 63 one-byte letters, 3 bytes for the euro sign and 4 for "tail"
    // make 70.
    ASSERT_EQ(name.toUtf8().size(), 70);
    // A name already in the block is what the field shows when the dialog opens, as the script
    // checks first.
    writeContextText(context.userName, "page-given");
    const int result = run([&](MainDialog* d) {
        EXPECT_EQ(userField(d)->text(), QStringLiteral("page-given"));
        // The field counts characters: of the 68 given it keeps 64, the 63 letters and the euro
        // sign, which are 66 bytes in UTF-8.
        userField(d)->setText(name);
        EXPECT_EQ(userField(d)->text().size(), 64) << "64 characters at most";
        type(d, "pinLineEdit", QStringLiteral("1234"));
        EXPECT_EQ(pressOk(d), QStringList{});
    });
    ASSERT_EQ(result, 1);
    // The euro sign does not fit whole, so it is dropped whole and no part of its three bytes is
    // written. The 63 letters are followed directly by the terminating zero at index 63.
    EXPECT_EQ(std::string(contextText(context.userName)), std::string(63, 'u'));
    EXPECT_EQ(context.userName[63], 0);
}

TEST_F(PasscodeDialog, ASoftwareEntryWithoutItsTokenIsRefused) {
    store({kMixing});
    writeDefaultToken(kMixing.serial);
    static_cast<void>(run([&](MainDialog* d) {
        // With a user name present, the refusal below can only come from the missing token.
        type(d, "userLineEdit", QStringLiteral("jdoe"));
        // An entry whose serial the model does not hold.
        combo(d)->insertItem(0, QStringLiteral("Gone"), QStringLiteral("000399999999"));
        // Inserting above the current row keeps the old entry selected, now one row lower, so the
        // new one has to be selected explicitly.
        combo(d)->setCurrentIndex(0);
        // The entry carries a serial, yet none is reported, because the model holds no such token.
        EXPECT_EQ(d->selectedSerial(), QString());
        EXPECT_EQ(pressOk(d), QStringList{"Choose a token from the token selction box."});
    }));
    EXPECT_EQ(context.entryKind, 0);
}

TEST_F(PasscodeDialog, CancelWritesNothing) {
    store({kMixing});
    writeContextText(context.userName, "before");
    // A byte copy taken before the run. The comparison at the end covers the whole block, so a
    // write to any field, even one this test does not name, makes it fail.
    TvuiContext before;
    std::memcpy(&before, &context, sizeof context);
    const int result = run([&](MainDialog* d) {
        // Both entries are valid, so only the cancel keeps them out of the block.
        type(d, "userLineEdit", QStringLiteral("other"));
        type(d, "pinLineEdit", QStringLiteral("1234"));
        click(d, "cancelButton");
        // A token is still selected in the list, but a cancelled dialog reports no serial.
        EXPECT_EQ(d->selectedSerial(), QString());
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::memcmp(&before, &context, sizeof context), 0);
}

TEST_F(PasscodeDialog, ATokenAddedByAnotherProcessAppearsInTheOpenList) {
    store({kMixing});
    static_cast<void>(run([&](MainDialog* d) {
        EXPECT_EQ(listed(d), (QStringList{"Mixing", "Hardware Token"}));
        // The writer is a real second process, so the new token can reach the dialog only through
        // the store's file and not through shared memory.
        const ProcessResult writer = runProcess({TRANSLATION_STORE_WRITER, "000300000009"});
        ASSERT_EQ(writer.exitCode, 0) << writer.err;
        // The store looks at its file every few seconds; a loaded machine takes longer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return listed(d).size() == 3; }, 60'000));
        // The new serial ends in 9 and the stored one in 1, so the new token goes to the top of
        // the list and not to its end.
        EXPECT_EQ(listed(d), (QStringList{"from another process", "Mixing", "Hardware Token"}));
    }));
}

TEST_F(PasscodeDialog, FormFlagsAndSize) {
    // Not run modally: flags, size and texts must already be right once the constructor is done.
    MainDialog dialog(kInProcessModel, &context);
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    // Unlike the new-PIN and next-tokencode dialogs, which ask for this button, the passcode
    // dialog must not have it.
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog.size(), QSize(470, 290));
    // Equal minimum and maximum sizes keep the user from resizing the dialog.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_EQ(dialog.windowTitle(), "Zel Tavolix");
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("userLineEdit"))->maxLength(), 64);
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("pinLineEdit"))->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("okButton"))->accessibleName(), "OK button");
}

TEST_F(PasscodeDialog, TheHelpLinkOpensTheBrowserHelpTopic) {
    // The page is put in place before the link is used, and its path is what the link must open.
    const QString page = installHelpPage(desktopMachine(), dir / "install", "browserpluginhelp.htm");
    MainDialog dialog(kInProcessModel, &context);
    auto* link = dialog.findChild<QLabel*>(QStringLiteral("helpLink"));
    // The href is a single blank, so the page is chosen by the dialog's code and not by the
    // label's text.
    EXPECT_EQ(link->text(), "<a href=\" \">Need help logging on?</a>");
    EXPECT_EQ(filesOpenedBy(link), QStringList{page});
}

}  // namespace
}  // namespace zel::test

