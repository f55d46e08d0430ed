/*
 * Turns C calls into registry changes, all by way of run, which takes the kind of plug-in and the
 * direction. Import and Remove turn away a zero flag before run is entered. A null path, an
 * exception and a refused request give the same 0, so a caller cannot tell them apart.
 */
#include "cottrel/Cottrel.h"

#include "PluginRegistry.h"

#include <QString>

namespace {

using ZEL::Registrar::PluginRegistry;
using ZEL::Registrar::Registrar;

constexpr unsigned char kSuccess = 1;
constexpr unsigned char kFailure = 0;

enum class Action { Register, Remove };

// One export call: a registrar owns the call's registry of that kind. No exception leaves.
unsigned char run(const char* path, int kind, Action action) {
    try {
        if (path == nullptr) return kFailure;
        Registrar registrar;
        auto* registry = new PluginRegistry(&registrar, kind);
        // Reads up to the terminating null, so path must have one. An empty path is not refused
        // here; the registry decides on it.
        const QString file = QString::fromUtf8(path);
        const bool done = action == Action::Register ? registry->registerFile(file) : registry->removeFile(file);
        return done ? kSuccess : kFailure;
    } catch (...) {
        return kFailure;
    }
}

}  // namespace

extern "C" {

unsigned char Import(const char* path, unsigned char flag) {
    if (flag == 0) return kFailure;
    return run(path, ZEL::Registrar::kTokenProviderPlugins, Action::Register);
}

unsigned char Remove(const char* path, unsigned char flag) {
    if (flag == 0) return kFailure;
    return run(path, ZEL::Registrar::kTokenProviderPlugins, Action::Remove);
}

unsigned char RegisterTimePlugin(const char* path) {
    return run(path, ZEL::Registrar::kTimeProviders, Action::Register);
}

unsigned char UnregisterTimePlugin(const char* path) {
    return run(path, ZEL::Registrar::kTimeProviders, Action::Remove);
}

}  // extern "C"
