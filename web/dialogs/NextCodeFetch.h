#pragma once

// The next code of the context's software token (tokenSerial, pin), computed on a worker
// thread while this thread keeps serving its events: the remembered window is disabled and
// the progress meter shows "Getting next tokencode..." until the worker is done. The worker
// is looked at once per tick of the process state (a second), the first time after one
// tick. Empty when no code came, or when the shutdown export ended the fetch while it waited.
// Call it on the thread that runs the dialogs.

#include "context/TvuiContext.h"
#include "translation/TranslationPasscodeInfo.h"

namespace ZEL::Tavolix {

[[nodiscard]] TransPasscodePtr fetchNextCode(TvuiContext* context);

}  // namespace ZEL::Tavolix
