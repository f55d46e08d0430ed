// Fresh random bytes: the loop asks again after an interruption and for what a short read
// left, and gives up on a failing or silent generator; the public call fills every byte.

#include "base/fresh_random.h"
#include "z_err.h"
#include "z_fresh_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace {

constexpr std::uint8_t kFill = 0xA5;

// One scripted answer of the stand-in generator: bytes written, or -1 with this errno.
struct Answer {
    ssize_t result;
    int error = 0;
};

std::vector<Answer> g_script;
std::size_t g_calls = 0;

// Writes kFill over what it claims to have written, as the kernel would write random bytes.
ssize_t scripted(void* buffer, std::size_t length, unsigned int) {
    const Answer answer = g_calls < g_script.size() ? g_script[g_calls] : Answer{static_cast<ssize_t>(length)};
    ++g_calls;
    if (answer.result < 0) {
        errno = answer.error;
        return -1;
    }
    const std::size_t written = std::min(length, static_cast<std::size_t>(answer.result));
    std::memset(buffer, kFill, written);
    return static_cast<ssize_t>(written);
}

TEST(FreshRandom, TheLoopFillsEveryByteOrGivesUp) {
    constexpr std::size_t kLength = 20;
    const struct {
        const char* name;
        std::vector<Answer> script;
        bool filled;
        std::size_t calls;
    } cases[] = {
        {"one read", {}, true, 1},
        {"short reads", {{7}, {7}, {7}}, true, 3},
        {"interrupted, then whole", {{-1, EINTR}, {-1, EINTR}, {20}}, true, 3},
        {"a short read, then interrupted", {{5}, {-1, EINTR}, {15}}, true, 3},
        {"failing", {{5}, {-1, EIO}}, false, 2},
        {"not built in", {{-1, ENOSYS}}, false, 1},
        {"silent", {{0}}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = c.script;
        g_calls = 0;
        std::vector<std::uint8_t> out(kLength, 0);
        EXPECT_EQ(zi_fresh_random_fill(scripted, out.data(), out.size()), c.filled);
        EXPECT_EQ(g_calls, c.calls);
        if (c.filled) {
            EXPECT_EQ(out, std::vector<std::uint8_t>(kLength, kFill));
        }
    }
}

TEST(FreshRandom, ThePublicCallFillsTheWholeBufferWithFreshBytes) {
    // That two of eight 64-byte draws agree, or that a byte keeps its old value through all
    // eight, has odds below one in 2^50 for a working generator.
    constexpr std::size_t kLength = 64;
    std::set<std::vector<std::uint8_t>> draws;
    std::vector<bool> changed(kLength, false);
    for (int draw = 0; draw < 8; ++draw) {
        std::vector<std::uint8_t> out(kLength, kFill);
        ASSERT_EQ(Z_RAND_fresh_bytes(out.data(), out.size()), Z_OK);
        for (std::size_t i = 0; i < kLength; ++i) changed[i] = changed[i] || out[i] != kFill;
        draws.insert(out);
    }
    EXPECT_EQ(draws.size(), 8u);
    EXPECT_EQ(std::count(changed.begin(), changed.end(), false), 0);
    EXPECT_EQ(Z_RAND_fresh_bytes(nullptr, 0), Z_OK);
    EXPECT_EQ(Z_RAND_fresh_bytes(nullptr, 1), Z_ERR_NULL_ARG);
}

}  // namespace
