// A released passcode record leaves no character of its codes in the blocks it frees, also
// when a reader's copy of a code went first. Every block the program frees is searched as it
// is released.

#include "harness/ReleaseWatch.h"
#include "translation/TranslationPasscodeInfo.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using ZEL::Tavolix::TranslationPasscodeInfo;
using zel::test::expectNoReleaseHoldsSecret;

const QString kPasscode = QStringLiteral("90817263");
const QString kTokencode = QStringLiteral("4455667788");

std::string_view asStored(const QString& text) {
    return {reinterpret_cast<const char*>(text.constData()), static_cast<std::size_t>(text.size()) * sizeof(QChar)};
}

TEST(PasscodeRelease, TheRecordWipesBothCodes) {
    const QString passcode(kPasscode.constData(), kPasscode.size());
    const QString tokencode(kTokencode.constData(), kTokencode.size());
    for (const QString* secret : {&passcode, &tokencode}) {
        expectNoReleaseHoldsSecret(
            {
                {"destroyed",
                 [] {
                     TranslationPasscodeInfo info(QString(kPasscode.constData(), kPasscode.size()),
                                                  QString(kTokencode.constData(), kTokencode.size()), 7);
                 }},
                {"a reader's copy let go first",
                 [] {
                     TranslationPasscodeInfo info(QString(kPasscode.constData(), kPasscode.size()),
                                                  QString(kTokencode.constData(), kTokencode.size()), 7);
                     {
                         const QString passcodeRead = info.GetPasscode();
                         const QString tokencodeRead = info.GetTokencode();
                     }
                 }},
            },
            asStored(*secret));
    }
}

}  // namespace
