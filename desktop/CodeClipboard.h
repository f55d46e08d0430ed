#pragma once

#include <QString>

namespace ZEL::Tavolix {

// The type clipboard managers read to leave an entry out of their history.
inline constexpr const char* kPasswordManagerHintType = "x-kde-passwordManagerHint";
inline constexpr const char* kPasswordManagerHintSecret = "secret";

// Puts a code on the clipboard and, where the system has one, on the selection: as text, and
// marked secret so that clipboard managers keep no passcode (it holds the PIN).
void copyCodeToClipboard(const QString& code);

}  // namespace ZEL::Tavolix
