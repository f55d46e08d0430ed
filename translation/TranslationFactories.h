#pragma once

// The translation layer's singletons and controllers. Each program that holds the layer has
// its own. Model type 0 is the broker, any other value the in-process model. Getting and
// releasing take one lock, so workers may call them from their own threads; a singleton
// released while a caller still holds it is gone for that caller too.

#include "IController.h"

#include <memory>

namespace ZEL::Tavolix {

class ITranslationLayerAccessor;
class ITranslationLayerMutator;

inline constexpr int kBrokerModel = 0;
inline constexpr int kInProcessModel = 1;

// 0: the broker's ComModelAccessor, made on first use (it throws TranslationLayerException
// (0, "Error starting service") while the broker cannot be reached). Otherwise the
// in-process ModelAccessor, made on first use. A failing construction throws and leaves the
// singleton unmade. The caller does not own the result.
ITranslationLayerAccessor* getTranslationLayerAccessor(int modelType);
// The in-process ModelMutator whatever the model type (there is no broker mutator).
ITranslationLayerMutator* getTranslationLayerMutator(int modelType);
// 0 lets go of the ComModelAccessor, 1 of the ModelAccessor; other values do nothing.
void releaseTranslationLayerAccessor(int modelType);
// 1 lets go of the ModelMutator; other values do nothing.
void releaseTranslationLayerMutator(int modelType);
// A new controller on every call: a ComController for 0, a Controller otherwise.
std::shared_ptr<IController> createController(int modelType);

}  // namespace ZEL::Tavolix
