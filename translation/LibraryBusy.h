#pragma once

// Whether the token library is in the middle of a call on another thread: an import that waits
// on its server holds the library for the whole exchange. A window about to read the library
// asks first, so it can open at once and say that it waits, instead of waiting unseen.

#include <chrono>

namespace ZEL::Tavolix {

// How long the question may take: a short call of another thread ends within it.
inline constexpr std::chrono::milliseconds kLibraryBusyPatience{50};

// True when the library's lock stayed taken for the whole patience. Never blocks longer; never
// takes the lock for long (it is let go at once).
[[nodiscard]] bool tokenLibraryBusy(std::chrono::milliseconds patience = kLibraryBusyPatience);

}  // namespace ZEL::Tavolix
