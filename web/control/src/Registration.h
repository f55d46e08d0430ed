#pragma once

// Self-registration: the control's two classes (the control and its property page) with their
// programmatic names, type names and the absolute path of the library that holds them, in
// the machine's control registry.

#include <QString>

#include <cstdint>

namespace ZEL::Tavolix::Pimblet {

inline constexpr std::int32_t kRegistrationDone = 0;
inline constexpr std::int32_t kClassRegistrationFailed = static_cast<std::int32_t>(0x80040201u);

// The absolute path of the file that holds the control's code.
[[nodiscard]] QString controlLibraryPath();

[[nodiscard]] std::int32_t registerControl(const QString& libraryPath);
[[nodiscard]] std::int32_t unregisterControl();

}  // namespace ZEL::Tavolix::Pimblet
