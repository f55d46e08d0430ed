#pragma once

// The next-tokencode mode's memory of the codes it gave out last, in the user's library
// settings: Window2 (the tokencode), Window1 (the next tokencode) and WindowToken (the token
// they were given for). Each is kept only in protected form, bound to the key it lies under.
//
// WindowToken holds the token's serial together with the code Window1 and Window2 were
// written with. An older version writes the two codes alone and leaves WindowToken as it
// was: codes that are not the ones WindowToken names are taken as another token's, as is a
// memory without it.

#include "platform/SecretQtText.h"

#include <QString>

namespace ZEL::Tavolix::TokenHelpers {

inline constexpr const char* kWindow1Key = "Window1";
inline constexpr const char* kWindow2Key = "Window2";
inline constexpr const char* kWindowTokenKey = "WindowToken";

struct StoredCodes {
    ZEL::Platform::SecretQString tokencode, nextTokencode;
};

enum class StoredCodesOf {
    ThisToken,     // the codes were given for the token asked about
    Unreadable,    // given for that token, but a code cannot be read back
    AnotherToken,  // given for another token, written without a token, or no memory at all
};

// Fills `codes` only when the memory is the token's (ThisToken); empties it otherwise.
[[nodiscard]] StoredCodesOf readStoredCodes(const QString& token, StoredCodes* codes);
// Window2, Window1 and WindowToken, then the store written out. A value that cannot be
// protected is removed, never stored in the clear.
void writeStoredCodes(const QString& token, const QString& code);

// One protected code (empty when absent or unreadable).
QString readProtectedCode(const char* key);
void writeProtectedCode(const char* key, const QString& code);

}  // namespace ZEL::Tavolix::TokenHelpers
