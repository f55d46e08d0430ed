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

bool isAcceptablePin(const QString& pin, bool fobStyle) {
    const bool lengthOk = pin.isEmpty() || (pin.size() >= kShortestPin && pin.size() <= kLongestPin);
    return lengthOk && isValidPinText(pin, fobStyle);
}

}  // namespace ZEL::Tavolix
