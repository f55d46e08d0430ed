/*
 * Joins a PIN to a tokencode by prefixing or by digit-wise addition without carry; neither
 * function keeps state, and the mixing one wipes its scratch digits before returning.
 */
#include "engine/codes/PinCommuters.h"

#include "engine/codes/Passcode.h"

#include <algorithm>

namespace ZEL::Tavolix::TokenHelpers {
namespace {

constexpr const char* kNoPin = "0000";
constexpr qsizetype kShortestMixableCode = 6;
constexpr int kDecimalBase = 10;

bool isDecimalDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

}  // namespace

QString prependPin(const QString& code, const QString& pin) {
    if (pin == QLatin1String(kNoPin)) return code;
    return pin + code;
}

QString mixPinIntoCode(const QString& code, const QString& pin) {
    if (code.size() < kShortestMixableCode) return code;
    const qsizetype positions = std::min(code.size(), pin.size());
    QString mixed(positions, QLatin1Char('0'));
    bool allDigits = true;
    // Here i counts from the right end of both texts: code 123456 with PIN 7890 gives 0246, since
    // 3+7, 4+8 and 5+9 drop their carries.
    for (qsizetype i = 1; i <= positions; ++i) {
        const QChar c = code.at(code.size() - i);
        const QChar p = pin.at(pin.size() - i);
        if (!isDecimalDigit(c) || !isDecimalDigit(p)) {
            allDigits = false;
            break;
        }
        const int sum = (c.unicode() - u'0' + p.unicode() - u'0') % kDecimalBase;
        mixed[positions - i] = QChar(static_cast<char16_t>(u'0' + sum));
    }
    // The untouched left part goes back in front, 12 and 0246 making 120246; an empty PIN leaves
    // the code whole.
    QString result = allDigits ? code.left(code.size() - positions) + mixed : code;
    zeroQString(mixed);
    return result;
}

}  // namespace ZEL::Tavolix::TokenHelpers
