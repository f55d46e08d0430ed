#pragma once

// The calculators that ask a device's client engine for codes and combine them with the
// PIN, and the choice of calculator for a token.
//
// TokenCalculateNormal asks for the current and the next code on every request.
// TokenCalculateNextTokenMode serves devices that give one code per request: a passcode
// request soon after another yields the next code. Its memory (the time of the last request
// and the last code given out) lies in the user's library settings; the codes are kept there
// only in protected form.

#include "engine/plugins/ClientEngine.h"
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
inline constexpr const char* kWindow1Key = "Window1";
inline constexpr const char* kWindow2Key = "Window2";
inline constexpr std::uint32_t kNextTokencodeTriggerSeconds = 60;
inline constexpr std::uint32_t kRepeatRequestSeconds = 5;
inline constexpr std::chrono::milliseconds kRepeatRequestPause{6000};
// What a missing previous request counts as, in seconds since 1970.
inline constexpr std::uint32_t kNoPreviousRequest = 0xFFFFFFFFu;

class TokenCalculator {
public:
    explicit TokenCalculator(std::shared_ptr<IClientEngine> engine) : m_engine(std::move(engine)) {}
    virtual ~TokenCalculator() = default;
    // Throws what the engine throws (ClientEngineException).
    virtual std::shared_ptr<Passcode> calculate(const QString& pin, int kind) = 0;

protected:
    std::shared_ptr<IClientEngine> m_engine;
};

// The current and the next code, each combined with the PIN; the kind has no effect.
std::shared_ptr<Passcode> calculateBothCodes(IClientEngine& engine, const PinCommuter& commuter, const QString& pin);
std::shared_ptr<Passcode> calculateNextTokenMode(IClientEngine& engine, const PinCommuter& commuter,
                                                 const QString& pin, int kind);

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
        return calculateNextTokenMode(*m_engine, m_commuter, pin, kind);
    }

private:
    Commuter m_commuter;
};

// No PIN: the PIN is dropped; fob style: prepended; otherwise mixed in. A device whose flag
// is set gets the normal calculator, any other the next-tokencode one.
std::shared_ptr<TokenCalculator> makeTokenCalculator(std::shared_ptr<IClientEngine> engine, bool deviceFlag,
                                                     bool fobStyle, bool pinRequired);

// The next-tokencode mode's last code, kept protected (empty when absent or unreadable).
QString readProtectedCode(const char* key);
void writeProtectedCode(const char* key, const QString& code);

}  // namespace ZEL::Tavolix::TokenHelpers
