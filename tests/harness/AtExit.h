#pragma once

// For a benchmark that keeps one token-service session for the whole process: the session is
// closed and its temporary folder removed at exit, after the benchmarks and before the
// library's own process-wide objects go.

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace zel::test {

// Registers the close of `handle` through `close` (the service's close call) and the removal
// of `folder`; one session a process.
template <auto close, class Handle>
void closeAndRemoveAtExit(Handle handle, std::filesystem::path folder) {
    static Handle s_handle{};
    static std::filesystem::path s_folder;
    s_handle = handle;
    s_folder = std::move(folder);
    std::atexit([] {
        // At exit nothing is left to report a failed close to.
        if (s_handle > 0) static_cast<void>(close(s_handle));
        std::error_code ignored;
        std::filesystem::remove_all(s_folder, ignored);
    });
}

}  // namespace zel::test
