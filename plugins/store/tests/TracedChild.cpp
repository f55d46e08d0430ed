/*
 * Forks a program under ptrace, lets it run freely until it raises SIGSTOP, then moves it from one
 * system call stop to the next and asks a callback about each entry. The pid from the start feeds
 * the follower, and the descriptor lookup reads /proc while that process still exists. ptrace ties
 * a child to the thread that forked it, so starting and following belong on one thread.
 */
#include "TracedChild.h"

#include <linux/limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plugin_test {
namespace {

constexpr int kNoTraceExit = 126;
constexpr int kNoExecExit = 127;
// Bit 0x80 sets these stops apart from a plain SIGTRAP: 5 | 128 is 133.
constexpr int kSystemCallStop = SIGTRAP | 0x80;  // with PTRACE_O_TRACESYSGOOD

}  // namespace

pid_t startTracedChild(const std::vector<std::string>& args, int stdoutFd) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (stdoutFd != -1) ::dup2(stdoutFd, STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Untraced, the child would stop itself for good.
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(kNoTraceExit);
        ::execv(argv[0], argv.data());
        ::_exit(kNoExecExit);
    }
    if (pid < 0) return pid;
    int status = 0;
    ::waitpid(pid, &status, 0);  // stopped at its exec
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD);
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    return pid;
}

TraceEnd followSystemCalls(pid_t pid, const std::function<bool(const __ptrace_syscall_info&)>& atEntry) {
    TraceEnd end;
    bool following = false;
    while (::waitpid(pid, &end.status, 0) == pid && WIFSTOPPED(end.status)) {
        const int signal = WSTOPSIG(end.status);
        if (signal == kSystemCallStop) {
            __ptrace_syscall_info call{};
            const long got = ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call);
            // A call's exit stops with the same signal, so op picks out the entries.
            if (got > 0 && call.op == PTRACE_SYSCALL_INFO_ENTRY && atEntry(call)) {
                end.held = true;
                return end;  // left in the call's entry stop
            }
            ::ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
        } else if (signal == SIGSTOP && !following) {
            // This SIGSTOP is not passed on, or the child would stop again; later ones are
            // delivered below.
            following = true;  // the child stopped itself: from here each call is seen
            ::ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
        } else {
            ::ptrace(following ? PTRACE_SYSCALL : PTRACE_CONT, pid, nullptr, signal);
        }
    }
    // Reached once the child exited, was killed or could not be waited for; held is still false.
    return end;
}

std::string fileOfDescriptor(pid_t pid, std::uint64_t fd) {
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    // readlink writes no terminating null, so the length bounds the text.
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace plugin_test
