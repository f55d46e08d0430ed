/*
 * Turns a handle's pending API error into a C++ exception whose type depends on a lookup of the
 * code in a short table.
 */
#include "ApiErrors.h"

#include "ApiRecordText.h"

#include "kelbin32/Kelbin32.h"

namespace ZEL::Tavolix::Translation {
namespace {

// The token service's codes for a wrong or missing password.
constexpr std::int32_t kPasswordErrors[] = {21, 22, 42, 216};

}  // namespace

bool isPasswordError(std::int32_t code) {
    for (std::int32_t c : kPasswordErrors) {
        if (c == code) return true;
    }
    return false;
}

void throwApiError(std::int32_t handle) {
    tagTOKENERRORINFO error = {};
    if (GetTokenError(handle, &error) != 1) throw TranslationLayerException(0, QString(), QString());
    const QString message = latin1Field(error.source);
    const QString detail = latin1Field(error.text);
    // This test has to come first, since the throw below takes every remaining code: 42 leaves as
    // PasswordException, 43 as TranslationLayerException.
    if (isPasswordError(error.code)) throw PasswordException(error.code, message, detail);
    throw TranslationLayerException(error.code, message, detail);
}

}  // namespace ZEL::Tavolix::Translation
