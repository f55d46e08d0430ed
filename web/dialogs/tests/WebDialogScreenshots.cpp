// Screenshots of the web dialogs and the progress meter in their main states, taken from the
// X server the program runs under (Xvfb) and kept as test artifacts in the build folder.

#include "TranslationStoreFixture.h"
#include "context/TvuiContext.h"
#include "dialogs/MainDialog.h"
#include "dialogs/NewPIN.h"
#include "dialogs/NextDialog.h"
#include "translation/TranslationFactories.h"
#include "ui/ProgressMeter.h"
#include "ui/tests/WindowShot.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

class WebDialogShots : public TranslationOverStore {
protected:
    TvuiContext context{};
};

TEST_F(WebDialogShots, PasscodeDialogWithTokens) {
    StoredToken work = labelled(QStringLiteral("000600000001"), QStringLiteral("Work"));
    work.pinRequired = true;
    StoredToken bank = labelled(QStringLiteral("000600000002"), QStringLiteral("Bank"));
    bank.pinRequired = true;
    bank.fobStyle = true;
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
        combo->setCurrentIndex(combo->count() - 1);
        shoot(dialog, QStringLiteral("MainDialog-hardware-token"));
    }
}

TEST_F(WebDialogShots, NextTokencodeDialog) {
    context.entryKind = kEntryPasscode;
    NextDialog dialog(kInProcessModel, &context);
    dialog.findChild<QLineEdit*>(QStringLiteral("tokencodeEdit"))->setText(QStringLiteral("123456"));
    shoot(dialog, QStringLiteral("NextDialog"));
}

TEST_F(WebDialogShots, NewPinForEachChoice) {
    for (std::uint8_t choice : {kPinChoiceSystemOnly, kPinChoiceEither, kPinChoiceUserOnly}) {
        context.pinChoice = choice;
        context.pinAlphanumeric = choice == kPinChoiceEither ? 1 : 0;
        NewPIN dialog(&context);
        shoot(dialog, QStringLiteral("NewPIN-choice%1").arg(choice));
    }
}

TEST_F(WebDialogShots, SystemPinAndProgressMeter) {
    SystemPin shown(QStringLiteral("48151623"));
    shoot(shown, QStringLiteral("SystemPin"));
    ProgressMeter meter;
    meter.setLabelText(QStringLiteral("Getting next tokencode..."));
    shoot(meter, QStringLiteral("ProgressMeter"));
}

}  // namespace
}  // namespace zel::test

int main(int argc, char** argv) { return zel::test::runScreenshotTests(argc, argv); }
