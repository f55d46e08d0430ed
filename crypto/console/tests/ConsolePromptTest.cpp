// The console prompt read through a pseudo-terminal: a child process opened on it runs the
// prompt while the test types after each prompt text appears (and may then signal the child or
// hang up the terminal), then reports the status, both buffers and whether the terminal echoes
// again back through a pipe.

#include "console/console_items.h"
#include "console/console_prompt.h"
#include "z_err.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kPollMillis = 10000;

// What the child saw: the status, the first buffer up to its zero, and whether each buffer
// is all zero.
struct Outcome {
    int status = -1;
    std::string text;
    bool bufferZero = false;
    bool verificationZero = false;
    bool echoBack = false;  // the terminal echoes again once the prompt ended
    bool exited = false;    // the child ended normally, whatever signal it was sent
    std::string screen;
};

// Ends the exchange by closing the pseudo-terminal's master side: the child's terminal hangs up.
constexpr int kHangUp = -1;

enum class Call { Read, Passphrase };

struct Run {
    Call call;
    std::int32_t size;
    bool verify;
    // The prompt shown before each typed line: "Password:" first, then the verifying text.
    std::vector<std::string> lines;
    // After the lines: 0 nothing, a signal number sent to the child, or kHangUp.
    int endWith = 0;
};

void write_all(int fd, const void* data, std::size_t length) {
    const auto* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd, p, length);
        if (n <= 0) _exit(90);
        p += n;
        length -= static_cast<std::size_t>(n);
    }
}

[[noreturn]] void child(const Run& run, int report) {
    std::vector<char> buffer(static_cast<std::size_t>(run.size) + 1, 'Q');
    std::vector<char> verification(static_cast<std::size_t>(run.size), 'V');
    int status =
        run.call == Call::Read
            ? zi_console_read_passphrase(buffer.data(), verification.data(), run.size, "Password:", run.verify ? 1 : 0)
            : zi_console_passphrase(buffer.data(), run.size, "Password:", run.verify ? 1 : 0);
    const std::size_t usable =
        std::min<std::size_t>(static_cast<std::size_t>(run.size), static_cast<std::size_t>(ZI_CONSOLE_PASSPHRASE_MAX));
    const std::size_t textLength = strnlen(buffer.data(), usable);
    // Checked by the test only after a failure: then nothing of the entry may be left.
    const bool rest = std::all_of(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(usable),
                                  [](char c) { return c == 0; });
    const bool verified = std::all_of(verification.begin(), verification.end(), [](char c) { return c == 0; });
    struct termios after {};
    const bool echoBack = ::tcgetattr(STDIN_FILENO, &after) == 0 && (after.c_lflag & ECHO) != 0;
    const char flags[3] = {static_cast<char>(rest), static_cast<char>(verified), static_cast<char>(echoBack)};
    write_all(report, &status, sizeof status);
    write_all(report, flags, sizeof flags);
    const auto length = static_cast<std::uint32_t>(textLength);
    write_all(report, &length, sizeof length);
    write_all(report, buffer.data(), textLength);
    ::close(report);
    _exit(0);
}

// Reads the terminal's output until it holds `expected` past `from`; false on timeout or end.
bool wait_for(int master, std::string& screen, std::size_t from, const std::string& expected) {
    while (screen.find(expected, from) == std::string::npos) {
        struct pollfd p = {master, POLLIN, 0};
        if (::poll(&p, 1, kPollMillis) <= 0) return false;
        char chunk[256];
        const ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n <= 0) return false;
        screen.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

void read_all(int fd, std::string& into) {
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, kPollMillis) <= 0) return;
        char chunk[256];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return;
        into.append(chunk, static_cast<std::size_t>(n));
    }
}

Outcome drive(const Run& run) {
    int pipes[2];
    EXPECT_EQ(::pipe(pipes), 0);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::close(pipes[0]);
        child(run, pipes[1]);
    }
    ::close(pipes[1]);
    Outcome outcome;
    EXPECT_GT(pid, 0);
    const std::vector<std::string> prompts = {"Password:", "\nVerifying password - Password:"};
    std::size_t from = 0;
    for (std::size_t i = 0; i < run.lines.size(); ++i) {
        const std::string& prompt = prompts[std::min<std::size_t>(i, 1)];
        EXPECT_TRUE(wait_for(master, outcome.screen, from, prompt)) << "no prompt " << i;
        from = outcome.screen.find(prompt, from) + prompt.size();
        write_all(master, run.lines[i].data(), run.lines[i].size());
    }
    if (run.endWith == kHangUp) {
        ::close(master);
        master = -1;
    } else if (run.endWith != 0) {
        ::kill(pid, run.endWith);
    }
    std::string report;
    read_all(pipes[0], report);
    ::close(pipes[0]);
    if (master >= 0) {
        std::string rest;
        read_all(master, rest);
        outcome.screen += rest;
        ::close(master);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    outcome.exited = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
    EXPECT_TRUE(outcome.exited);
    constexpr std::size_t kFlags = 3;
    std::uint32_t length = 0;
    if (report.size() < sizeof(int) + kFlags + sizeof length) {
        ADD_FAILURE() << "short report";
        return outcome;
    }
    std::memcpy(&outcome.status, report.data(), sizeof(int));
    outcome.bufferZero = report[sizeof(int)] != 0;
    outcome.verificationZero = report[sizeof(int) + 1] != 0;
    outcome.echoBack = report[sizeof(int) + 2] != 0;
    std::memcpy(&length, report.data() + sizeof(int) + kFlags, sizeof length);
    outcome.text = report.substr(sizeof(int) + kFlags + sizeof length);
    EXPECT_EQ(outcome.text.size(), length);
    return outcome;
}

struct Case {
    const char* name;
    Run run;
    int status;
    std::string text;
    bool verifyFailure;
};

TEST(ConsolePrompt, EntriesThroughAPseudoTerminal) {
    const std::string longLine(600, 'a');
    const std::vector<Case> cases = {
        {"empty line", {Call::Read, 16, false, {"\r"}}, 0, "", false},
        {"line feed ends the line", {Call::Read, 16, false, {"pass\n"}}, 0, "pass", false},
        {"backspace and delete, also on an empty line", {Call::Read, 16, false, {"\bab\177c\bd\r"}}, 0, "ad", false},
        {"Ctrl-U empties the line", {Call::Read, 16, false, {"xyz\x15pw\r"}}, 0, "pw", false},
        {"Ctrl-C ends the entry", {Call::Read, 16, false, {"ab\x03"}}, 0, "ab", false},
        // The rest of a line that did not fit is thrown away: the second entry compares
        // equal only when the first line's tail did not become it.
        {"overflow keeps size - 1 and drains the line",
         {Call::Read, 5, true, {"abcdefgh\r", "abcd\r"}},
         0,
         "abcd",
         false},
        {"a long entry keeps its first size - 1 characters",
         {Call::Read, 8, false, {"abcdefghijk\n"}},
         0,
         "abcdefg",
         false},
        {"verify match", {Call::Read, 16, true, {"secret\r", "secret\r"}}, 0, "secret", false},
        {"verify mismatch", {Call::Read, 16, true, {"one\r", "two\r"}}, Z_ERR_FAILED, "", true},
        {"the size is capped at 512",
         {Call::Passphrase, 1000, false, {longLine + "\r"}},
         0,
         std::string(511, 'a'),
         false},
        {"the capped prompt verifies", {Call::Passphrase, 64, true, {"same\r", "same\r"}}, 0, "same", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = drive(c.run);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.text, c.text);
        if (c.status != 0) {
            EXPECT_TRUE(outcome.bufferZero);
        }
        if (c.run.call == Call::Read && c.run.verify) {
            EXPECT_TRUE(outcome.verificationZero);
        }
        EXPECT_EQ(outcome.screen.find("\nVerify failure") != std::string::npos, c.verifyFailure) << outcome.screen;
        EXPECT_TRUE(outcome.echoBack) << "the terminal's settings come back";
        // No keystroke is echoed.
        if (!c.run.lines.empty() && c.run.lines[0].size() > 2) {
            EXPECT_EQ(outcome.screen.find(c.run.lines[0].substr(0, 2)), std::string::npos) << outcome.screen;
        }
    }
}

// The terminal ends before the entry does: a hang-up, or a signal that would otherwise end the
// process with the terminal left silent. The prompt fails (10002), keeps nothing of what was
// typed, and puts the terminal's settings and the signal handlers back; the child lives on.
TEST(ConsolePrompt, HangUpAndSignalsEndThePromptWithAFailure) {
    for (const int ending : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, kHangUp}) {
        SCOPED_TRACE(ending);
        for (const bool verify : {false, true}) {
            SCOPED_TRACE(verify ? "while verifying" : "first entry");
            struct Run run {
                Call::Passphrase, 16, verify, {"half"}, ending
            };
            if (verify) run.lines = {"whole\r", "ha"};
            const Outcome outcome = drive(run);
            EXPECT_TRUE(outcome.exited);
            EXPECT_EQ(outcome.status, Z_ERR_IO);
            EXPECT_EQ(outcome.text, "");
            EXPECT_TRUE(outcome.bufferZero);
            // A hung-up terminal has no settings left to read.
            if (ending != kHangUp) {
                EXPECT_TRUE(outcome.echoBack);
            }
        }
    }
}

TEST(ConsolePrompt, RefusesMissingBuffers) {
    char buffer[8] = {};
    char verification[8] = {};
    EXPECT_EQ(zi_console_read_passphrase(nullptr, verification, 8, "p", 0), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_console_read_passphrase(buffer, verification, 0, "p", 0), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_console_read_passphrase(buffer, nullptr, 8, "p", 1), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_console_passphrase(buffer, -1, "p", 0), Z_ERR_NULL_ARG);
}

// A process without a controlling terminal cannot type: the prompt fails instead of
// handing back an empty passphrase, and the buffer holds nothing.
TEST(ConsolePrompt, FailsWithoutATerminal) {
    int pipes[2];
    ASSERT_EQ(::pipe(pipes), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipes[0]);
        if (::setsid() < 0) _exit(91);
        char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
        const int status = zi_console_passphrase(buffer, sizeof buffer, "p", 0);
        const bool zero = std::all_of(std::begin(buffer), std::end(buffer), [](char c) { return c == 0; });
        write_all(pipes[1], &status, sizeof status);
        write_all(pipes[1], &zero, sizeof zero);
        _exit(0);
    }
    ::close(pipes[1]);
    ASSERT_GT(pid, 0);
    std::string report;
    read_all(pipes[0], report);
    ::close(pipes[0]);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    ASSERT_EQ(report.size(), sizeof(int) + sizeof(bool));
    int status = 0;
    std::memcpy(&status, report.data(), sizeof status);
    EXPECT_EQ(status, Z_ERR_IO);
    EXPECT_TRUE(report[sizeof(int)] != 0);
}

// The resource item (2800, 10) hands out the prompt itself as its data.
TEST(ConsolePrompt, IsTheResourceItemsData) {
    Z_RES_LIST items = zi_console_items();
    ASSERT_NE(items[0], nullptr);
    EXPECT_EQ(items[0]->type, 2800);
    EXPECT_EQ(items[0]->subtype, 10);
    const void* data = nullptr;
    ASSERT_EQ(items[0]->getData(items[0], 1, &data), 0);
    EXPECT_EQ(reinterpret_cast<ZI_PASSPHRASE_FN>(const_cast<void*>(data)), &zi_console_passphrase);
    EXPECT_EQ(items[1], nullptr);
}

}  // namespace
