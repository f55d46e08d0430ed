#pragma once

// The calculators that ask a device's client engine for codes and combine them with the
// PIN, and the choice of calculator for a token.
//
// TokenCalculateNormal asks for the current and the next code on every request.
// TokenCalculateNextTokenMode serves devices that give one code per request: a passcode
// request soon after another yields the next code. Its memory (the time of the last request,
// the last code given out and the token it was given for) lies in the user's library
// settings; the codes are kept there only in protected form (CodeMemory.h).

#include "engine/plugins/ClientEngine.h"
#include "engine/codes/CodeMemory.h"
#include "engine/codes/Passcode.h"
#include "engine/codes/PinCommuters.h"

#include <QString>

#include <chrono>
#include <memory>

namespace ZEL::Tavolix::TokenHelpers {

// Request kinds.
inline constexpr int kPasscodeRequest = 0;     // the older exports' passcode request
inline constexpr int kCurrentCodeRequest = 1;
inline constexpr int kNextCodeRequest = 2;

// The next-tokencode mode's settings (library, user store) and timings.
inline constexpr const char* kPreviousTokencodeRequestKey = "PreviousTokencodeRequest";
inline constexpr const char* kNextTokencodeTriggerKey = "NextTokencodeTrigger";
inline constexpr std::uint32_t kNextTokencodeTriggerSeconds = 60;
inline constexpr std::uint32_t kRepeatRequestSeconds = 5;
inline constexpr std::chrono::milliseconds kRepeatRequestPause{6000};
// What a missing previous request counts as, in seconds since 1970.
inline constexpr std::uint32_t kNoPreviousRequest = 0xFFFFFFFFu;

// A calculator works for one token, which the engine has selected: its serial names the token
// whose codes the next-tokencode mode's memory keeps (calculators made without one share the
// empty name).
class TokenCalculator {
public:
    explicit TokenCalculator(std::shared_ptr<IClientEngine> engine, QString serial = {})
        : m_engine(std::move(engine)), m_serial(std::move(serial)) {}
    virtual ~TokenCalculator() = default;
    // Throws what the engine throws (ClientEngineException).
    virtual std::shared_ptr<Passcode> calculate(const QString& pin, int kind) = 0;

protected:
    std::shared_ptr<IClientEngine> m_engine;
    QString m_serial;
};

// The current and the next code, each combined with the PIN; the kind has no effect.
std::shared_ptr<Passcode> calculateBothCodes(IClientEngine& engine, const PinCommuter& commuter, const QString& pin);
std::shared_ptr<Passcode> calculateNextTokenMode(IClientEngine& engine, const PinCommuter& commuter,
                                                 const QString& serial, const QString& pin, int kind);

template <typename Commuter>
class TokenCalculateNormal final : public TokenCalculator {
public:
    using TokenCalculator::TokenCalculator;
    std::shared_ptr<Passcode> calculate(const QString& pin, int) override {
        return calculateBothCodes(*m_engine, m_commuter, pin);
    }

private:
    Commuter m_commuter;
};

template <typename Commuter>
class TokenCalculateNextTokenMode final : public TokenCalculator {
public:
    using TokenCalculator::TokenCalculator;
    std::shared_ptr<Passcode> calculate(const QString& pin, int kind) override {
        return calculateNextTokenMode(*m_engine, m_commuter, m_serial, pin, kind);
    }

private:
    Commuter m_commuter;
};

// No PIN: the PIN is dropped; fob style: prepended; otherwise mixed in. A device whose flag
// is set gets the normal calculator, any other the next-tokencode one. The serial is the
// token's the engine has selected.
std::shared_ptr<TokenCalculator> makeTokenCalculator(std::shared_ptr<IClientEngine> engine, bool deviceFlag,
                                                     bool fobStyle, bool pinRequired, const QString& serial = {});

}  // namespace ZEL::Tavolix::TokenHelpers
