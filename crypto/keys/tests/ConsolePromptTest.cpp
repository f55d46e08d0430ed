// The console prompt on a pseudo-terminal: a child process whose controlling terminal is the
// pty's slave runs the prompt, the test types on the master side and reads what the terminal
// shows. Echo stays off while typing, the terminal comes back with echo on after success, a
// mismatch, end of input and SIGINT, and long entries keep their first n - 1 characters.

#include "keys/console_prompt.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

struct Outcome {
    int result = -1;
    std::string entry;
    bool echoBack = false;  // echo was on again after the prompt
    std::string shown;      // what the terminal showed
    bool exited = false;
};

// Reads the master side until `text` appeared (true) or the time ran out.
bool readUntil(int master, std::string* shown, const std::string& text, int milliseconds = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (shown->find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) return false;
        shown->append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

void typeText(int master, const std::string& text) { ASSERT_EQ(::write(master, text.data(), text.size()), static_cast<ssize_t>(text.size())); }

// Runs the prompt in a child on a new pty; `drive` types (and signals) from the master side.
template <typename Drive>
Outcome runPrompt(int size, int verify, Drive drive) {
    Outcome outcome;
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty";
        return outcome;
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return outcome;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(master);
        ::close(pipeFds[0]);
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDERR_FILENO);
        char buffer[512] = {};
        char scratch[512] = {};
        const int result = zi_console_read_password(buffer, scratch, size, "Pass: ", verify);
        termios after{};
        ::tcgetattr(slave, &after);
        const char echo = (after.c_lflag & ECHO) ? '1' : '0';
        std::string report = std::to_string(result) + echo + buffer;
        ssize_t ignored = ::write(pipeFds[1], report.data(), report.size());
        static_cast<void>(ignored);
        ::_exit(0);
    }
    ::close(slave);
    ::close(pipeFds[1]);
    drive(master, child, &outcome.shown);
    std::string report;
    char buffer[600];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(child, &status, 0);
    outcome.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Whatever the terminal still shows after the prompt ended.
    readUntil(master, &outcome.shown, "\x01never", 100);
    ::close(master);
    ::close(pipeFds[0]);
    if (report.size() >= 2) {
        outcome.result = report[0] - '0';
        outcome.echoBack = report[1] == '1';
        outcome.entry = report.substr(2);
    }
    return outcome;
}

TEST(ConsolePrompt, KeepsTheFirstCharactersWithoutEcho) {
    const Outcome o = runPrompt(8, 0, [](int master, pid_t, std::string* shown) {
        ASSERT_TRUE(readUntil(master, shown, "Pass: "));
        typeText(master, "abcdefghijk\n");
    });
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.entry, "abcdefg");
    EXPECT_TRUE(o.echoBack);
    EXPECT_EQ(o.shown.find("abc"), std::string::npos) << o.shown;
}

TEST(ConsolePrompt, VerificationMatchesOrFails) {
    for (const bool same : {true, false}) {
        SCOPED_TRACE(same ? "same" : "different");
        const Outcome o = runPrompt(64, 1, [same](int master, pid_t, std::string* shown) {
            ASSERT_TRUE(readUntil(master, shown, "Pass: "));
            typeText(master, "secret\n");
            ASSERT_TRUE(readUntil(master, shown, "Verifying password - Pass: "));
            typeText(master, same ? "secret\n" : "other\n");
        });
        EXPECT_EQ(o.result, same ? 0 : 1);
        EXPECT_EQ(o.entry, same ? "secret" : "");
        EXPECT_EQ(o.shown.find("Verify failure") != std::string::npos, !same) << o.shown;
        EXPECT_TRUE(o.echoBack);
        EXPECT_EQ(o.shown.find("secret"), std::string::npos) << o.shown;
    }
}

TEST(ConsolePrompt, EndOfInputAndSigintFailAndRestoreTheTerminal) {
    const Outcome eof = runPrompt(64, 0, [](int master, pid_t, std::string* shown) {
        ASSERT_TRUE(readUntil(master, shown, "Pass: "));
        typeText(master, "\x04");
    });
    EXPECT_TRUE(eof.exited);
    EXPECT_EQ(eof.result, 1);
    EXPECT_TRUE(eof.echoBack);

    const Outcome interrupted = runPrompt(64, 0, [](int master, pid_t child, std::string* shown) {
        ASSERT_TRUE(readUntil(master, shown, "Pass: "));
        typeText(master, "half");
        ::usleep(50 * 1000);
        ::kill(child, SIGINT);
    });
    EXPECT_TRUE(interrupted.exited) << "SIGINT is caught while the prompt runs";
    EXPECT_EQ(interrupted.result, 1);
    EXPECT_EQ(interrupted.entry, "");
    EXPECT_TRUE(interrupted.echoBack);
}

}  // namespace
