#pragma once

// Turns one stored token and one time into a Passcode: the current and the next tokencode and
// the seconds left in the current interval. One calculator per code request: load, calculate,
// take the passcode. The key never stays in the engine context after calculate.

#include "otp/OtpEngine.h"

#include "engine/codes/Passcode.h"
#include "engine/tokens/Token.h"

#include <memory>

// Results of load and calculate (the numbers are the calculator's published results).
enum class CalcStatus : int {
    kCalcOk = 0,
    kCalcNotReady = 1,     // load: the token has no attributes
    kCalcOutsideLife = 2,  // the time lies outside the token's life or could not be converted
    kCalcFailed = 25,      // the engine refused a value, or another failure
};
using enum CalcStatus;

class PluginCodeCalculator {
public:
    PluginCodeCalculator();
    ~PluginCodeCalculator();
    PluginCodeCalculator(const PluginCodeCalculator&) = delete;
    PluginCodeCalculator& operator=(const PluginCodeCalculator&) = delete;

    [[nodiscard]] CalcStatus load(std::shared_ptr<ZEL::Tavolix::Token> token);
    // time: seconds since 1970-01-01 00:00:00 UTC. A Passcode is made whatever the result.
    [[nodiscard]] CalcStatus calculate(const unsigned* time);
    std::shared_ptr<ZEL::Tavolix::Passcode> passcode() const { return m_result; }

private:
    [[nodiscard]] CalcStatus computeCodes(const unsigned* time, char* code, char* next);

    bool m_ready = false;
    OtpContext m_context;
    std::shared_ptr<ZEL::Tavolix::Passcode> m_result;
    std::shared_ptr<ZEL::Tavolix::Token> m_token;
};
