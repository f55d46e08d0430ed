#pragma once

// The token library failing under the windows ends the run. An exception may not leave a Qt
// slot, so every slot that reaches the library runs its body through guardLibraryCalls: a
// library failure shows "Software token library failed. Contact your administrator." once,
// on top, and ends the event loop with 1, the start-up's own result for a failed library.

#include "translation/TranslationExceptions.h"

namespace ZEL::Tavolix {

inline constexpr int kLibraryFailureExitCode = 1;

// Shows the box (the first time only) and asks every running event loop to end with 1.
void endRunForLibraryFailure();

template <typename Body>
void guardLibraryCalls(Body&& body) {
    try {
        body();
    } catch (const TranslationLayerException&) {
        endRunForLibraryFailure();
    }
}

}  // namespace ZEL::Tavolix
