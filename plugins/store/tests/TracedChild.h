#pragma once

// A child process run under trace, followed system call by system call from the moment it
// stops itself: what the store's kill and race tests use to stop or hold it at a chosen call.

#include <sys/ptrace.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plugin_test {

// Starts args[0] with args under trace, its standard output into `stdoutFd` when that is not
// -1, and lets it run to where it stops itself; -1 when it cannot fork.
pid_t startTracedChild(const std::vector<std::string>& args, int stdoutFd = -1);

// How following ended: the child held at a call's entry, or its last wait status.
struct TraceEnd {
    bool held = false;
    int status = 0;
};

// Follows the traced child: once it stopped itself, atEntry sees each system call as it is
// entered; when atEntry returns true the child is left stopped at that entry.
TraceEnd followSystemCalls(pid_t pid, const std::function<bool(const __ptrace_syscall_info&)>& atEntry);

// The file an open descriptor of the traced process leads to, or "".
std::string fileOfDescriptor(pid_t pid, std::uint64_t fd);

}  // namespace plugin_test
