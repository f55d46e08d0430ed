#pragma once

// The write side that user interfaces hold has the mutator's operations and signal: a
// controller is a mutator that checks the input the token library would take unchecked before
// it forwards each change, and passes the refresh signal on, so a window connects to its own
// controller.

#include "ITranslationLayerMutator.h"

namespace ZEL::Tavolix {

using IController = ITranslationLayerMutator;

}  // namespace ZEL::Tavolix
