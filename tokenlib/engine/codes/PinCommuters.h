#pragma once

// The three ways a token combines the user's PIN with a tokencode.

#include <QString>

namespace ZEL::Tavolix::TokenHelpers {

// The code alone when the PIN is exactly "0000"; otherwise the PIN followed by the code.
QString prependPin(const QString& code, const QString& pin);

// Adds the PIN's digits to the code's, modulo 10, from the right, over as many positions as
// the shorter of the two has. A code of fewer than 6 characters, or a non-digit among the
// characters met, leaves the code unchanged.
QString mixPinIntoCode(const QString& code, const QString& pin);

class PinCommuter {
public:
    virtual ~PinCommuter() = default;
    virtual QString apply(const QString& code, const QString& pin) const = 0;
};

class PinRemover final : public PinCommuter {
public:
    QString apply(const QString& code, const QString&) const override { return code; }
};

class PinPrepender final : public PinCommuter {
public:
    QString apply(const QString& code, const QString& pin) const override { return prependPin(code, pin); }
};

class PinMixer final : public PinCommuter {
public:
    QString apply(const QString& code, const QString& pin) const override { return mixPinIntoCode(code, pin); }
};

}  // namespace ZEL::Tavolix::TokenHelpers
