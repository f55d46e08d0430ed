/*
 * Hands out model objects made on demand and owned through raw pointers until a release call
 * deletes them. One mutex covers the whole of each making and deleting, so two threads asking
 * first at the same moment get the same object. Controllers stand apart: they take no lock and
 * belong to whoever holds the shared pointer.
 */
#include "TranslationFactories.h"

#include "ComModelAccessor.h"
#include "Controller.h"
#include "ModelAccessor.h"
#include "ModelMutator.h"

#include <mutex>
#include <utility>

namespace ZEL::Tavolix {
namespace {

// The singletons are never destroyed at exit: the token service they close may be gone by
// then. Callers release them.
struct Singletons {
    std::mutex mutex;
    ModelAccessor* accessor = nullptr;
    ComModelAccessor* brokerAccessor = nullptr;
    ModelMutator* mutator = nullptr;
};

Singletons& singletons() {
    // The language runs this initialiser once even when threads race to it, and as the object is
    // never deleted, its mutex stays usable during static destruction.
    static auto* made = new Singletons;
    return *made;
}

}  // namespace

ITranslationLayerAccessor* getTranslationLayerAccessor(int modelType) {
    Singletons& s = singletons();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (modelType == kBrokerModel) {
        if (s.brokerAccessor == nullptr) s.brokerAccessor = new ComModelAccessor;
        return s.brokerAccessor;
    }
    if (s.accessor == nullptr) s.accessor = new ModelAccessor;
    return s.accessor;
}

ITranslationLayerMutator* getTranslationLayerMutator(int) {
    Singletons& s = singletons();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.mutator == nullptr) s.mutator = new ModelMutator;
    return s.mutator;
}

void releaseTranslationLayerAccessor(int modelType) {
    Singletons& s = singletons();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The slot is emptied as the pointer is taken, so a second release deletes null, which does
    // nothing, and the next get makes a new object.
    if (modelType == kBrokerModel) delete std::exchange(s.brokerAccessor, nullptr);
    if (modelType == kInProcessModel) delete std::exchange(s.accessor, nullptr);
}

void releaseTranslationLayerMutator(int modelType) {
    // The getter ignores its argument but this does not: a mutator obtained with 0 is still
    // released with 1.
    if (modelType != kInProcessModel) return;
    Singletons& s = singletons();
    std::lock_guard<std::mutex> lock(s.mutex);
    delete std::exchange(s.mutator, nullptr);
}

std::shared_ptr<IController> createController(int modelType) {
    if (modelType == kBrokerModel) return std::make_shared<ComController>();
    return std::make_shared<Controller>();
}

}  // namespace ZEL::Tavolix
