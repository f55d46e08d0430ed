/*
 * Keeps the character rule apart from the length rule, so both PIN checks share it.
 */
#include "engine/policy/PinRules.h"

namespace ZEL::Tavolix {

bool isValidPinText(const QString& pin, bool lettersAllowed) {
    for (const QChar c : pin) {
        if (c.isDigit()) continue;
        if (lettersAllowed && c.isLetter()) continue;
        return false;
    }
    return true;
}

bool isValidPin(const QString& pin, bool pinNotRequired, bool lettersAllowed) {
    if (pinNotRequired) return true;
    // Empty is let through before the range is tested: sizes 0, 4 and 8 pass, 3 and 9 fail.
    const bool lengthOk = pin.isEmpty() || (pin.size() >= kShortestPin && pin.size() <= kLongestPin);
    return lengthOk && isValidPinText(pin, lettersAllowed);
}

bool isAcceptablePin(const QString& pin, bool fobStyle) { return isValidPin(pin, false, fobStyle); }

}  // namespace ZEL::Tavolix
