#include "engine/codes/Passcode.h"

namespace ZEL::Tavolix {

Passcode::Passcode(const QString& passcode, const QString& nextPasscode, const QString& tokencode,
                   const QString& nextTokencode, int secondsRemaining)
    : m_passcode(passcode),
      m_nextPasscode(nextPasscode),
      m_tokencode(tokencode),
      m_nextTokencode(nextTokencode),
      m_secondsRemaining(secondsRemaining) {}

Passcode::~Passcode() = default;

}  // namespace ZEL::Tavolix
