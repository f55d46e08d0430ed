/*
 * Keeps one calculation's code texts as members and overwrites them on destruction, using a helper
 * that PIN mixing also calls for its scratch text.
 */
#include "engine/codes/Passcode.h"

#include <cstring>

namespace ZEL::Tavolix {

void zeroQString(QString& text) {
    if (text.isEmpty()) return;
    QChar* chars = text.data();  // detaches: only this copy is overwritten
    // Unlike a plain memset before release, explicit_bzero is not optimised away; its size counts
    // bytes, not characters.
    explicit_bzero(chars, static_cast<std::size_t>(text.size()) * sizeof(QChar));
}

Passcode::Passcode(const QString& passcode, const QString& nextPasscode, const QString& tokencode,
                   const QString& nextTokencode, int secondsRemaining)
    : m_passcode(passcode),
      m_nextPasscode(nextPasscode),
      m_tokencode(tokencode),
      m_nextTokencode(nextTokencode),
      m_secondsRemaining(secondsRemaining) {}

Passcode::~Passcode() {
    zeroQString(m_passcode);
    zeroQString(m_nextPasscode);
    zeroQString(m_tokencode);
    zeroQString(m_nextTokencode);
}

}  // namespace ZEL::Tavolix
