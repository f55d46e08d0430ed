// A stand-in for libfennick.so that the launcher's tests load: it records what the launcher
// handed it (PATH and the arguments) and then returns, throws or lacks its entry as the
// test asks.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

[[maybe_unused]] void record(int argc, char** argv) {
    const char* path = std::getenv("ZEL_FAKE_DESKTOP_RECORD");
    if (!path) return;
    FILE* file = std::fopen(path, "w");
    if (!file) return;
    const char* searchPath = std::getenv("PATH");
    std::fprintf(file, "%s\n", searchPath ? searchPath : "");
    for (int i = 0; i < argc; ++i) std::fprintf(file, "%s\n", argv[i]);
    std::fclose(file);
}

}  // namespace

#ifndef FAKE_DESKTOP_WITHOUT_ENTRY
extern "C" __attribute__((visibility("default"))) int StartTavolix(int argc, char** argv) {
    record(argc, argv);
    const char* mode = std::getenv("ZEL_FAKE_DESKTOP_MODE");
    if (mode && std::strcmp(mode, "throw") == 0) throw std::runtime_error("desktop failed");
    return mode ? std::atoi(mode) : 0;
}
#else
extern "C" __attribute__((visibility("default"))) int SomethingElse() { return 0; }
#endif
