#pragma once

// The result of one code calculation: the passcode (the PIN combined with the tokencode),
// the tokencode alone and the seconds until the code changes. Both codes are held so that
// their characters are wiped when the record lets them go.

#include "platform/SecretQtText.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace ZEL::Tavolix {

class TranslationPasscodeInfo {
public:
    TranslationPasscodeInfo(QString passcode, QString tokencode, std::int32_t timeLeft);
    virtual ~TranslationPasscodeInfo() = default;
    TranslationPasscodeInfo(const TranslationPasscodeInfo&) = delete;
    TranslationPasscodeInfo& operator=(const TranslationPasscodeInfo&) = delete;

    // Each answer shares the record's characters: the last holder wipes them.
    [[nodiscard]] QString GetPasscode() const { return m_passcode.text(); }
    [[nodiscard]] QString GetTokencode() const { return m_tokencode.text(); }
    [[nodiscard]] std::int32_t GetTimeLeft() const { return m_timeLeft; }

private:
    ZEL::Platform::SecretQString m_passcode;
    ZEL::Platform::SecretQString m_tokencode;
    std::int32_t m_timeLeft;
};

using TransPasscodePtr = std::shared_ptr<TranslationPasscodeInfo>;

}  // namespace ZEL::Tavolix
