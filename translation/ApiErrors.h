#pragma once

// Turning the public API's failures into the translation layer's exceptions.

#include "TranslationExceptions.h"

#include <cstdint>

namespace ZEL::Tavolix::Translation {

// Reads the handle's last error: PasswordException for the password-related codes (21, 22,
// 42, 216), TranslationLayerException with the API's code and texts for the others, and
// code 0 with empty texts when the error itself cannot be read.
[[noreturn]] void throwApiError(std::int32_t handle);

[[nodiscard]] bool isPasswordError(std::int32_t code);

// Runs one operation: its own exceptions pass unchanged, anything else becomes code 0 with
// the operation's catch-all text.
template <typename Work>
auto withCatchAll(const char* catchAllText, Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const TranslationLayerException&) {
        throw;
    } catch (...) {
        throw TranslationLayerException(0, QString::fromLatin1(catchAllText), QString());
    }
}

}  // namespace ZEL::Tavolix::Translation
