// The message dialog driven with QTest under the offscreen platform: what each button set
// shows and which button is the default, what exec() answers for each way out, the icons,
// and how a long message wraps.

#include "ui/tests/MessageBoxProbe.h"

#include <QApplication>
#include <QMessageBox>
#include <QFontMetrics>

#include <gtest/gtest.h>

namespace {

using ZEL::Tavolix::TokenMessageBox;
using namespace zel::test;

// The button a default code selects; None stands for codes that select no button.
enum class Slot { None, Left, Middle, Right };

// The form's object name of the button, as messageButton looks it up. None has no button, so
// callers test for it first.
const char* nameOf(Slot slot) {
    switch (slot) {
    case Slot::Left: return "leftButton";
    case Slot::Middle: return "middleButton";
    case Slot::Right: return "rightButton";
    default: return "";
    }
}

// What one button-set code must produce. The spelling tells where a text came from: "OK" is
// written by the dialog for the set, "Ok" is the form's own text left in place.
struct ButtonSet {
    int set;
    QStringList shown;  // left to right
    QString left, middle, right;  // every button's text, hidden ones too
};

// What the dialog's own form sets, "Yes", "Ok" and "No", stays on the hidden buttons.
const ButtonSet kButtonSets[] = {
    {0, {"OK", "Cancel"}, "OK", "Ok", "Cancel"},
    {1, {"Yes", "No"}, "Yes", "Ok", "No"},
    {2, {"Retry", "Cancel"}, "Retry", "Ok", "Cancel"},
    {3, {"OK"}, "Yes", "OK", "No"},
    {4, {"Close"}, "Yes", "Close", "No"},
    {9, {"Yes", "Ok", "No"}, "Yes", "Ok", "No"},
};

// Covers each code the dialog maps to a button, plus Save as one it does not map, which must leave
// the box without a default.
const struct {
    int code;
    Slot slot;
} kDefaults[] = {
    {QMessageBox::Ok, Slot::Middle},     {QMessageBox::Close, Slot::Middle}, {QMessageBox::Yes, Slot::Left},
    {QMessageBox::Retry, Slot::Left},    {QMessageBox::No, Slot::Right},     {QMessageBox::Cancel, Slot::Right},
    {QMessageBox::Save, Slot::None},
};

const QString kText = QStringLiteral("The token could not be read.");

// Crosses 6 button sets with 7 default codes, 42 boxes in all, since the default is chosen by code
// alone and does not depend on which buttons the set shows.
TEST(TokenMessageBoxForm, EveryButtonSetWithEveryDefault) {
    for (const ButtonSet& b : kButtonSets) {
        for (const auto& d : kDefaults) {
            SCOPED_TRACE(testing::Message() << "set " << b.set << " default 0x" << std::hex << d.code);
            TokenMessageBox box(b.set, d.code, kText, ZEL::Tavolix::kMessageIconNone);
            EXPECT_EQ(shownButtons(&box), b.shown);
            EXPECT_EQ(messageButton(&box, "leftButton")->text(), b.left);
            EXPECT_EQ(messageButton(&box, "middleButton")->text(), b.middle);
            EXPECT_EQ(messageButton(&box, "rightButton")->text(), b.right);
            for (const char* name : {"leftButton", "middleButton", "rightButton"}) {
                const QPushButton* button = messageButton(&box, name);
                EXPECT_EQ(button->accessibleName(), button->text()) << name;
                // A hidden button can be the default too: set 3 with Yes shows only the middle
                // button, yet leftButton is the one marked.
                EXPECT_EQ(button->isDefault(), d.slot != Slot::None && QLatin1String(name) == nameOf(d.slot)) << name;
            }
        }
    }
}

// The title and the accessible names come from the constructor; the sizes, word wrap, focus policy
// and modality come from the form, so an edit to the form can break this test.
TEST(TokenMessageBoxForm, TitleNamesSizesAndFlags) {
    TokenMessageBox box(3, QMessageBox::Ok, kText, ZEL::Tavolix::kMessageIconCritical);
    EXPECT_EQ(box.objectName(), "TokenMessageBox");
    EXPECT_EQ(box.windowTitle(), "Zel Tavolix Software Token");
    EXPECT_EQ(box.accessibleName(), kText);
    EXPECT_EQ(messageText(&box), kText);
    EXPECT_EQ(box.findChild<QLabel*>("messageLabel")->accessibleName(), kText);
    EXPECT_TRUE(box.findChild<QLabel*>("messageLabel")->wordWrap());
    EXPECT_EQ(box.findChild<QLabel*>("messageLabel")->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box.minimumSize(), QSize(490, 155));
    EXPECT_EQ(box.maximumHeight(), 250);
    EXPECT_EQ(box.maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_FALSE(box.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(box.findChild<QLabel*>("IconLabel")->maximumSize(), QSize(248, 57));
}

// Together with the flag check in the test above, this tells clearing from toggling: a toggle
// would remove the flag here but add it to a box that started without it.
TEST(TokenMessageBoxForm, ACallerWithTheHelpFlagStillGetsNoHelpButton) {
    TokenMessageBox box(3, QMessageBox::Ok, kText, 0, nullptr, Qt::Dialog | Qt::WindowContextHelpButtonHint);
    EXPECT_FALSE(box.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
}

// 7 lies outside the known kinds and must behave like 0, leaving the label without a picture.
TEST(TokenMessageBoxForm, IconKinds) {
    for (int kind : {0, 1, 2, 3, 4, 7}) {
        SCOPED_TRACE(kind);
        TokenMessageBox box(3, QMessageBox::Ok, kText, kind);
        EXPECT_EQ(shownIconKind(&box), kind == 7 ? ZEL::Tavolix::kMessageIconNone : kind);
        if (kind >= 1 && kind <= 4) {
            // Asked at 40 by 40; a style whose picture is smaller gives it at its own size.
            const QSize size = box.findChild<QLabel*>("IconLabel")->pixmap().size();
            EXPECT_TRUE(size.width() <= 40 && size.height() <= 40 && !size.isEmpty()) << size.width();
        }
    }
}

TEST(TokenMessageBoxForm, ALongMessageWrapsWithinTheMaximumHeight) {
    QString text;
    // Twelve copies of a 51-character sentence give 612 characters, far more than one line of the
    // box holds.
    for (int i = 0; i < 12; ++i) text += QStringLiteral("This message is long enough to need several lines. ");
    TokenMessageBox box(3, QMessageBox::Ok, text, ZEL::Tavolix::kMessageIconWarning);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    const QLabel* label = box.findChild<QLabel*>("messageLabel");
    const QFontMetrics metrics(label->font());
    EXPECT_LE(box.height(), 250);
    // The label must be taller than two lines of its font, while the box stays within the form's
    // maximum height of 250.
    EXPECT_GT(label->height(), 2 * metrics.height()) << "more than one line";
    EXPECT_LT(label->width(), metrics.horizontalAdvance(text)) << "not on one line";
    EXPECT_LT(box.width(), metrics.horizontalAdvance(text));
    box.close();
}

// Runs the box and answers what exec() gave after `act` ran inside it.
int runBox(int set, int defaultCode, std::function<void(TokenMessageBox*)> act) {
    // The action is registered before exec(), because exec() blocks until something inside its
    // loop ends the box.
    TokenMessageBox box(set, defaultCode, kText, ZEL::Tavolix::kMessageIconQuestion);
    whenModal<TokenMessageBox>(std::move(act));
    return box.exec();
}

// Left and middle answer 1, while right, closing and Escape answer 0. Sets 3 and 4 show no right
// button, so closing and Escape are their only ways to 0.
TEST(TokenMessageBoxExec, EachButtonWindowCloseAndEscape) {
    for (const ButtonSet& b : kButtonSets) {
        SCOPED_TRACE(b.set);
        for (const char* name : {"leftButton", "middleButton", "rightButton"}) {
            // A throwaway box tells which buttons the set hides, as a hidden one cannot be
            // clicked. isHidden() works on a box never shown, where isVisible() would be false for
            // every button.
            TokenMessageBox probe(b.set, 0, kText, 0);
            if (messageButton(&probe, name)->isHidden()) continue;
            const int expected = QLatin1String(name) == "rightButton" ? 0 : 1;
            EXPECT_EQ(runBox(b.set, 0, [name](TokenMessageBox* box) {
                          QTest::mouseClick(messageButton(box, name), Qt::LeftButton);
                      }),
                      expected)
                << name;
        }
        // The defaults here and in the Escape case are accepting buttons, so the 0 shows that
        // leaving the box does not press the default.
        EXPECT_EQ(runBox(b.set, QMessageBox::Ok, [](TokenMessageBox* box) { box->close(); }), 0) << "closed";
        EXPECT_EQ(runBox(b.set, QMessageBox::Yes, [](TokenMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }),
                  0)
            << "Escape";
    }
}

TEST(TokenMessageBoxExec, EnterPressesTheDefaultButton) {
    const auto enter = [](TokenMessageBox* box) { pressEnterOnceSettled(box); };
    // The web dialogs' error box: one OK that Enter presses.
    EXPECT_EQ(runBox(3, QMessageBox::Ok, enter), 1);
    // Delete and trust questions: No, never the first button.
    EXPECT_EQ(runBox(1, QMessageBox::No, enter), 0);
    // The same set as the line before with the other default: the answer moves from 0 to 1, so
    // Enter follows the default and not the button order.
    EXPECT_EQ(runBox(1, QMessageBox::Yes, enter), 1);
    EXPECT_EQ(runBox(2, QMessageBox::Cancel, enter), 0);
    EXPECT_EQ(runBox(0, QMessageBox::Cancel, enter), 0);
    // With all three buttons shown, Enter must still reach the last one.
    EXPECT_EQ(runBox(9, QMessageBox::No, enter), 0);
}

// Checks focus and default together, since Space presses the focused button and Enter the default
// one.
TEST(TokenMessageBoxExec, TheFocusStartsOnTheDefaultButton) {
    for (const auto& d : kDefaults) {
        if (d.slot == Slot::None) continue;
        SCOPED_TRACE(testing::Message() << "default 0x" << std::hex << d.code);
        // Set 9 shows all three buttons; the dialog gives no focus to a default that is hidden.
        TokenMessageBox box(9, d.code, kText, ZEL::Tavolix::kMessageIconQuestion);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
        EXPECT_EQ(QApplication::focusWidget(), messageButton(&box, nameOf(d.slot)));
        // Checked once the box is active, because an auto-default button would take over as the
        // default only on gaining the focus.
        for (const char* name : {"leftButton", "middleButton", "rightButton"})
            EXPECT_EQ(messageButton(&box, name)->isDefault(), QLatin1String(name) == nameOf(d.slot)) << name;
        box.close();
    }
}

// A QLabel left to detect the format would render the tags as an underlined x, so the label has to
// be plain text.
TEST(TokenMessageBoxForm, MarkupInAMessageIsShownAsTyped) {
    const QString text = QStringLiteral("Are you sure you want to delete \"<u>x</u>\"?");
    TokenMessageBox box(1, QMessageBox::No, text, ZEL::Tavolix::kMessageIconQuestion);
    const QLabel* label = box.findChild<QLabel*>("messageLabel");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), text);
}

// The message starts right beside the icon (or at the left margin without one), whatever the
// box's width.
TEST(TokenMessageBoxForm, TheMessageStartsBesideItsIcon) {
    for (const int kind : {ZEL::Tavolix::kMessageIconQuestion, ZEL::Tavolix::kMessageIconNone}) {
        // 490 is the form's minimum width; the wider sizes reveal an icon column that takes a
        // share of the extra space.
        for (const int width : {490, 550, 900}) {
            SCOPED_TRACE(testing::Message() << "icon " << kind << " width " << width);
            TokenMessageBox box(1, QMessageBox::No, QStringLiteral("Last token deleted. Import new token?"), kind);
            box.resize(width, box.height());
            box.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
            const QLabel* icon = box.findChild<QLabel*>("IconLabel");
            const QLabel* label = box.findChild<QLabel*>("messageLabel");
            // Without an icon the gap is measured from the left edge, 0. With one whose right edge
            // is at 49, the text may start at 73 at the latest.
            const int iconRight = kind == 0 ? 0 : icon->geometry().right();
            EXPECT_LE(label->x() - iconRight, 24) << "the text starts at " << label->x();
            if (kind != 0) {
                // Bounds the label itself, since a stretched label would move its right edge along
                // with the text and still pass the gap check.
                EXPECT_LE(icon->width(), 48);
            }
            box.close();
        }
    }
}

}  // namespace
