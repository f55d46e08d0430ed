// Screenshots of the web dialogs and the progress meter in their main states, taken from the
// X server the program runs under (Xvfb) and kept as test artifacts in the build folder.

#include "TranslationStoreFixture.h"
#include "context/TvuiContext.h"
#include "dialogs/MainDialog.h"
#include "dialogs/NewPIN.h"
#include "dialogs/NextDialog.h"
#include "translation/TranslationFactories.h"
#include "ui/ProgressMeter.h"
#include "ui/TokenMessageBox.h"
#include "WindowShot.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

class WebDialogShots : public TranslationOverStore {
protected:
    // Value-initialised, and GoogleTest builds a new fixture for each test, so a choice or entry
    // kind set in one test does not reach another. Within a test, the dialogs share this one
    // block.
    TvuiContext context{};
};

// The dialog as the user meets it: active, the keyboard where it opened, a few characters
// typed there.
void shootActive(QDialog& dialog, const QString& typed, const QString& name) {
    dialog.show();
    dialog.activateWindow();
    // Keys are sent only after this wait, since the focus is settled once the window is active. A
    // timeout is recorded as a failure, but the shot is still taken.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // An empty text leaves the dialog as it opened, and a dialog with no focus widget is shot
    // without typing.
    if (QWidget* keyboard = dialog.focusWidget(); keyboard != nullptr && !typed.isEmpty())
        QTest::keyClicks(keyboard, typed);
    shoot(dialog, name);
}

// The critical message a web dialog shows over itself.
void shootMessage(QWidget* parent, const QString& text, const QString& name) {
    // Built with the same button, icon and window flag as the boxes in OrwellaSteps.cpp, so a
    // change there has to be repeated here for the picture to stay true. It is handed to shoot
    // without an exec here, so no OK has to be pressed.
    TokenMessageBox box(kMessageButtonsOk, QMessageBox::Ok, text, kMessageIconCritical, parent,
                        Qt::WindowStaysOnTopHint);
    shoot(box, name);
}

TEST_F(WebDialogShots, PasscodeDialogWithTokens) {
    StoredToken work = labelled(QStringLiteral("000600000001"), QStringLiteral("Work"));
    work.pinRequired = true;
    StoredToken bank = labelled(QStringLiteral("000600000002"), QStringLiteral("Bank"));
    bank.pinRequired = true;
    bank.fobStyle = true;
    // The tokens and the user name are in place before either dialog is constructed over them.
    store({work, bank});
    writeContextText(context.userName, "jdoe");
    {
        MainDialog dialog(kInProcessModel, &context);
        dialog.findChild<QLineEdit*>(QStringLiteral("pinLineEdit"))->setText(QStringLiteral("1234"));
        shoot(dialog, QStringLiteral("MainDialog-software-token"));
    }
    {
        MainDialog dialog(kInProcessModel, &context);
        auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("comboBox"));
        // The entry is chosen by its place at the end of the list: with three entries this selects
        // index 2. The shot therefore depends on the order in which the dialog fills the box.
        combo->setCurrentIndex(combo->count() - 1);
        shoot(dialog, QStringLiteral("MainDialog-hardware-token"));
    }
}

TEST_F(WebDialogShots, NextTokencodeDialog) {
    context.entryKind = kEntryPasscode;
    {
        // The inner scope destroys this dialog before the second one opens, so the message is shot
        // over a fresh form without the typed digits.
        NextDialog dialog(kInProcessModel, &context);
        shootActive(dialog, QStringLiteral("123456"), QStringLiteral("NextDialog"));
    }
    NextDialog dialog(kInProcessModel, &context);
    dialog.show();
    shootMessage(&dialog, QStringLiteral("Enter the next tokencode displayed on your token."),
                 QStringLiteral("NextDialog-empty-field-message"));
}

TEST_F(WebDialogShots, NewPinForEachChoice) {
    for (std::uint8_t choice : {kPinChoiceSystemOnly, kPinChoiceEither, kPinChoiceUserOnly}) {
        context.pinChoice = choice;
        // Letters are switched on for one of the three rounds, the one where either side may
        // choose the PIN. Both fields are set before the dialog is constructed from the context.
        context.pinAlphanumeric = choice == kPinChoiceEither ? 1 : 0;
        NewPIN dialog(&context);
        // The system-only round types nothing; the other two type four digits into the focused
        // field.
        shootActive(dialog, choice == kPinChoiceSystemOnly ? QString() : QStringLiteral("2468"),
                    QStringLiteral("NewPIN-choice%1").arg(choice));
    }
    context.pinChoice = kPinChoiceUserOnly;
    NewPIN dialog(&context);
    dialog.show();
    shootMessage(&dialog, QStringLiteral("The PINs entered do not match."), QStringLiteral("NewPIN-mismatch-message"));
}

// The exports' error boxes, with the texts the page's user reads.
TEST_F(WebDialogShots, ErrorBoxes) {
    // These texts are copies: this one and the next belong to showWebError, the third to
    // checkSiteOfContextToken. A wording changed there does not change these pictures.
    shootMessage(nullptr, QStringLiteral("Unable to retrieve passcode. Contact your administrator."),
                 QStringLiteral("Error-passcode"));
    shootMessage(nullptr, QStringLiteral("Software token library failed. Contact your administrator."),
                 QStringLiteral("Error-library"));
    shootMessage(nullptr, QStringLiteral("You are not authorized to access this URL."), QStringLiteral("Error-site"));
}

TEST_F(WebDialogShots, SystemPinAndProgressMeter) {
    // A fixed PIN keeps the picture the same from run to run.
    SystemPin shown(QStringLiteral("48151623"));
    shoot(shown, QStringLiteral("SystemPin"));
    ProgressMeter meter;
    meter.setLabelText(QStringLiteral("Getting next tokencode..."));
    shoot(meter, QStringLiteral("ProgressMeter"));
}

}  // namespace
}  // namespace zel::test

int main(int argc, char** argv) { return zel::test::runScreenshotTests(argc, argv); }
