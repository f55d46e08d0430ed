/*
 * Stores one calculation's results, moving both codes on towards their wiping holders.
 */
#include "TranslationPasscodeInfo.h"

namespace ZEL::Tavolix {

TranslationPasscodeInfo::TranslationPasscodeInfo(QString passcode, QString tokencode, std::int32_t timeLeft)
    : m_passcode(std::move(passcode)), m_tokencode(std::move(tokencode)), m_timeLeft(timeLeft) {}

}  // namespace ZEL::Tavolix
