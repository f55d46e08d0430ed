#pragma once

#include <QString>

namespace ZEL::Tavolix {

// The type clipboard managers read to leave an entry out of their history.
inline constexpr const char* kPasswordManagerHintType = "x-kde-passwordManagerHint";
inline constexpr const char* kPasswordManagerHintSecret = "secret";

// Every road a code takes to the clipboard (the Copy button, the code field's "Copy Code" and
// its copy key, a selection made in the field) goes through here, so every copy is treated
// alike: put on the clipboard and, where the system has one, on the selection, as text marked
// secret so that clipboard managers keep no passcode (it holds the PIN); and remembered, so
// that it is taken off again once the window no longer shows that code.
void copyCodeToClipboard(const QString& code);
// The same for the selection alone (a code selected with the mouse).
void copyCodeToSelection(const QString& code);

// Takes the copied code off the clipboard and the selection when it is no longer the code
// `shown` (empty: nothing is shown), as far as they still hold it: something the user copied
// since is theirs.
void dropStaleCodeCopy(const QString& shown);

// Empties both clipboards.
void clearCodeClipboards();

}  // namespace ZEL::Tavolix
