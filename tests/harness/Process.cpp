/*
 * Starts child programs and collects their output, so that tests can compare results with outside
 * tools. runProcess does the work with three pipes, a spawn and one poll loop; the Python, openssl
 * and valgrind helpers build an argument list, call it and turn a bad exit code into a gtest
 * failure. pythonForRows sits on top of runPython and sends a whole table through a single
 * interpreter run. threadsNamed stands apart and reads this process's own threads from /proc.
 */
#include "harness/Process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace zel::test {

namespace {

void closePipe(int fds[2]) {
    for (int i = 0; i < 2; ++i) {
        if (fds[i] >= 0) close(fds[i]);
        // Marking the ends as closed makes a second call harmless.
        fds[i] = -1;
    }
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input) {
    // A child that exits without reading its input must not kill the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    // The -1 values let closePipe run on pipes that were never opened when an earlier pipe call
    // fails.
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        closePipe(in), closePipe(out), closePipe(err);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The child drops the original descriptors once they are copied to 0, 1 and 2. If it kept
    // in[1], it would hold the write end of its own input open and never see the end of it.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    std::vector<char*> args;
    // These pointers lead into the strings of `argv`, which must hold at least the program's name.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // The error comes back as the return value, not in errno, hence strerror(rc) below.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must let go of the child's ends: with out[1] still open here, reading out[0]
    // would never report the end and the loop below would not finish.
    close(in[0]), close(out[1]), close(err[1]);
    if (rc != 0) {
        close(in[1]), close(out[0]), close(err[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }

    // Feed stdin and drain both outputs together so neither side can block the other.
    ProcessResult result;
    std::size_t written = 0;
    int inFd = in[1];
    if (input.empty()) {
        close(inFd), inFd = -1;
    } else {
        // Non-blocking, so a child that writes a lot before reading all its input cannot
        // leave both sides waiting on each other.
        fcntl(inFd, F_SETFL, fcntl(inFd, F_GETFL) | O_NONBLOCK);
    }
    int outFd = out[0], errFd = err[0];
    char buffer[65536];
    while (outFd >= 0 || errFd >= 0 || inFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        // No timeout: the wait lasts until the child reads, writes or closes something.
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            // Any flag counts, not just the one asked for, because a closed pipe may be reported
            // as POLLHUP alone.
            if (!fds[i].revents) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = write(inFd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                // A full pipe or an interrupted call is tried again on the next round. Other
                // errors, such as EPIPE from a child that has stopped reading, end the feeding
                // without failing the run.
                bool retry = w < 0 && (errno == EAGAIN || errno == EINTR);
                // Closing after the last byte is what gives the child its end of input.
                if ((w < 0 && !retry) || written == input.size()) close(inFd), inFd = -1;
            } else {
                ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
                std::string& sink = fds[i].fd == outFd ? result.out : result.err;
                if (r > 0) {
                    sink.append(buffer, static_cast<std::size_t>(r));
                } else {
                    close(fds[i].fd);
                    (fds[i].fd == outFd ? outFd : errFd) = -1;
                }
            }
        }
    }
    // Reaped only after the outputs are drained; waiting earlier could hang on a child blocked by
    // a full pipe.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal answers as in a shell: SIGABRT, number 6, gives 134.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string runPython(const std::string& script, const std::string& input) {
    if (access(kSystemPython, X_OK) != 0) {
        ADD_FAILURE() << kSystemPython << " is missing: run scripts/setup";
        return {};
    }
    ProcessResult r = runProcess({kSystemPython, "-c", script}, input);
    // Not fatal, so the caller still gets whatever the script printed.
    EXPECT_EQ(r.exitCode, 0) << "python3 failed:\n" << r.err;
    return r.out;
}

std::vector<std::string> pythonForRows(const std::string& prelude, const std::string& expression,
                                       const std::vector<std::vector<std::string>>& rows) {
    std::string input;
    for (const auto& row : rows) {
        // The row {"1f", "2"} becomes the line "1f 2".
        for (std::size_t i = 0; i < row.size(); ++i) input += (i != 0 ? " " : "") + row[i];
        input += "\n";
    }
    // The expression becomes the body of f, and each line's numbers are its arguments in order.
    // With the expression "a + b", the row {"a", "3"} calls f(10, 3) and prints h(13). The sixth
    // parameter is g because f is the function itself.
    const std::string script = "import sys\n" + prelude + R"(
def f(a=0, b=0, c=0, d=0, e=0, g=0):
    return )" + expression + R"(
out = []
for line in sys.stdin:
    v = [int(t, 16) for t in line.split()]
    r = f(*v)
    out.append(' '.join(h(x) for x in r) if isinstance(r, tuple) else h(r))
print('\n'.join(out))
)";
    std::istringstream text(runPython(script, input));
    std::vector<std::string> results;
    std::string line;
    while (std::getline(text, line)) results.push_back(line);
    EXPECT_EQ(results.size(), rows.size()) << "the oracle answered a different number of rows";
    // Lets callers index the results by row even after a count mismatch; missing answers are empty
    // strings.
    results.resize(rows.size());
    return results;
}

std::string runOpenssl(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult r = runProcess(argv, input);
    EXPECT_EQ(r.exitCode, 0) << "openssl failed:\n" << r.err;
    return r.out;
}

std::uint64_t countInstructions(const std::vector<std::string>& probe, const std::string& collect,
                                const std::string& outFile) {
    std::vector<std::string> argv = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + outFile,
                                     "--toggle-collect=" + collect};
    argv.insert(argv.end(), probe.begin(), probe.end());
    const ProcessResult run = runProcess(argv);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::ifstream in(outFile);
    std::string line;
    // The first matching line decides. stoull skips the blank after the colon and stops at the
    // next non-digit, so "totals: 1234" gives 1234.
    while (std::getline(in, line))
        if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0)
            return std::stoull(line.substr(line.find(':') + 1));
    ADD_FAILURE() << "no totals in " << outFile;
    return 0;
}

std::size_t threadsNamed(const std::string& name) {
    std::size_t count = 0;
    // Each thread has a directory here. The kernel keeps only 15 characters of a thread's name, so
    // a longer `name` matches nothing.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");  // gone when the thread ended meanwhile
        std::string taskName;
        if (std::getline(comm, taskName) && taskName == name) ++count;
    }
    return count;
}

}  // namespace zel::test
