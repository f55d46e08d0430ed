// Each web dialog and the progress meter, in each of the texts it can show, leaves room for
// all of them at its fixed size, in the font the platform falls back to.

#include "TextFit.h"

#include "TranslationStoreFixture.h"
#include "context/TvuiContext.h"
#include "dialogs/MainDialog.h"
#include "dialogs/NewPIN.h"
#include "dialogs/NextDialog.h"
#include "translation/TranslationFactories.h"
#include "ui/ProgressMeter.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

class FormsFit : public TranslationOverStore {
protected:
    TvuiContext context{};
};

TEST_F(FormsFit, PasscodeDialogInBothEntryKinds) {
    StoredToken token = labelled(QStringLiteral("000500000001"), QStringLiteral("Token"));
    token.pinRequired = true;
    store({token});
    MainDialog dialog(kInProcessModel, &context);
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("comboBox"));
    for (int index = 0; index < combo->count(); ++index) {
        SCOPED_TRACE(combo->itemText(index).toStdString());
        combo->setCurrentIndex(index);
        expectNoClippedText(&dialog);
    }
}

TEST_F(FormsFit, NextTokencodeDialog) {
    NextDialog dialog(kInProcessModel, &context);
    expectNoClippedText(&dialog);
}

TEST_F(FormsFit, NewPinDialogWithEachRule) {
    for (std::uint8_t letters : {0, 1}) {
        context.pinAlphanumeric = letters;
        NewPIN dialog(&context);
        expectNoClippedText(&dialog);
    }
    SystemPin shown(QStringLiteral("WWWWWWWWWWWWWWWWW"));  // the widest 17 characters
    expectNoClippedText(&shown);
}

TEST_F(FormsFit, ProgressMeterWithEachText) {
    ProgressMeter meter;
    expectNoClippedText(&meter);
    meter.setLabelText(QStringLiteral("Getting next tokencode..."));
    expectNoClippedText(&meter);
}

}  // namespace
}  // namespace zel::test
