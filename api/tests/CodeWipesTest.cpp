// PINs, codes and passcodes are wiped on every way out of the code calls, an exception that
// escapes included. This program replaces malloc and free: every block freed while a call
// runs is searched for a piece of the call's PIN, codes and passcodes (as Latin-1 and as
// UTF-16 text). The code calls run with a provider that throws in the middle of a request;
// AddPINToPRN, which asks no plug-in, runs again and again with one more of its allocations
// made to fail each time, so that an exception leaves from every point where one can. The
// program has its own executable, and runs in the plain build only: the sanitizers replace
// the allocator themselves.

#include "ApiTestFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void __libc_free(void* block);

namespace {

// Pieces this long of a secret count as the secret: 6 characters of Latin-1, 4 of UTF-16.
constexpr std::size_t kLatin1Piece = 6;
constexpr std::size_t kUtf16Piece = 8;

// The byte patterns the freed blocks are searched for; set before a watch, read under it.
std::vector<std::string> g_patterns;
std::atomic<bool> g_watching{false};
std::atomic<int> g_blocksWithASecret{0};

// On the test's thread only: the allocation that fails (1 is the next one; 0 none), and
// whether one did.
thread_local long t_failIn = 0;
thread_local bool t_failed = false;

void inspect(void* block) {
    if (block == nullptr || !g_watching.load(std::memory_order_relaxed)) return;
    const std::size_t size = ::malloc_usable_size(block);
    for (const std::string& pattern : g_patterns) {
        if (::memmem(block, size, pattern.data(), pattern.size()) != nullptr) {
            g_blocksWithASecret.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
}

// Every piece of the text, as Latin-1 bytes and as UTF-16 code units.
void watchFor(const std::string& text) {
    for (std::size_t at = 0; at + kLatin1Piece <= text.size(); ++at) g_patterns.push_back(text.substr(at, kLatin1Piece));
    std::string utf16;
    for (char c : text) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    for (std::size_t at = 0; at + kUtf16Piece <= utf16.size(); at += 2) g_patterns.push_back(utf16.substr(at, kUtf16Piece));
}

// The tokencode with the PIN's digits added into its last digits, each modulo 10.
std::string mixed(const std::string& code, const std::string& pin) {
    std::string out = code;
    for (std::size_t i = 1; i <= pin.size() && i <= code.size(); ++i) {
        const int sum = (code[code.size() - i] - '0' + pin[pin.size() - i] - '0') % 10;
        out[code.size() - i] = static_cast<char>('0' + sum);
    }
    return out;
}

// Watches the blocks freed during its life.
struct Watch {
    Watch() {
        g_blocksWithASecret = 0;
        g_watching = true;
    }
    ~Watch() { g_watching = false; }
    int found() const { return g_blocksWithASecret.load(); }
};

const std::string kPin = "52740613";
const std::string kCode = "73918264";
const std::string kNextCode = "46281937";
// A call this many allocations long is not a code call gone wrong but a loop.
constexpr long kMostAllocations = 20000;

class CodeWipes : public zel::test::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        a->tokens[1].pinRequired = true;  // 1000: the PIN's digits are mixed into the code
        a->currentCode = kCode;
        a->nextCode = kNextCode;
        g_patterns.clear();
        for (const std::string& secret : {kPin, kCode, kNextCode, mixed(kCode, kPin), mixed(kNextCode, kPin)}) {
            watchFor(secret);
        }
    }
    void TearDown() override {
        g_patterns.clear();
        ApiTest::TearDown();
    }

    // Runs the call with its 1st, 2nd, ... allocation failing, then with none failing; no
    // block freed on any of those runs holds a secret. A run that failed answers 0 and leaves
    // the caller's buffers as they were.
    void everyAllocationFailing(const char* what, const std::function<int()>& call,
                                const std::function<bool()>& untouched) {
        for (long failing = 1; failing <= kMostAllocations; ++failing) {
            int result = -1;
            {
                Watch watch;
                t_failed = false;
                t_failIn = failing;
                result = call();
                t_failIn = 0;
                EXPECT_EQ(watch.found(), 0) << what << ": a block freed with allocation " << failing
                                            << " failing held a secret";
            }
            if (!t_failed) {
                EXPECT_EQ(result, 1) << what << " with no allocation failing";
                return;
            }
            if (result == 0) {
                EXPECT_TRUE(untouched()) << what << ": the buffers changed although allocation " << failing
                                         << " failed";
            }
        }
        ADD_FAILURE() << what << " still allocates after " << kMostAllocations << " allocations";
    }
};

// The output buffers, filled with a text that no call writes.
struct Buffers {
    char pass[17], nextPass[17], code[17], nextCode[17];
    void reset() {
        for (char* b : {pass, nextPass, code, nextCode}) std::strcpy(b, "before");
    }
    bool untouched() const {
        for (const char* b : {pass, nextPass, code, nextCode})
            if (std::strcmp(b, "before") != 0) return false;
        return true;
    }
};

// AddPINToPRN with each of its allocations failing in turn, the ones that make the library's
// lock on the first call included (this test runs first in its process): nothing escapes to
// the C caller, and nothing freed holds a secret.
TEST_F(CodeWipes, PinAddedToATokencode) {
    Buffers out;
    everyAllocationFailing(
        "AddPINToPRN",
        [&] {
            out.reset();
            return AddPINToPRN(kCode.c_str(), kPin.c_str(), out.pass);
        },
        [&] { return out.untouched(); });
    EXPECT_EQ(out.pass, mixed(kCode, kPin));
}

// Each code call, answered, and broken off by the provider when it is asked for the current
// and for the next code: nothing freed holds a secret, and a broken-off call fails without
// writing any of the caller's buffers.
TEST_F(CodeWipes, CodeCallsAnsweredOrBrokenOffByAThrowingProvider) {
    const int h = open();
    Buffers out;
    INT seconds = 0;
    struct Call {
        const char* name;
        std::function<int()> run;
    } calls[] = {
        {"GetCurrentCode", [&] { return GetCurrentCode(h, "1000", kPin.c_str(), &seconds, out.pass, out.code); }},
        {"GetNextCode", [&] { return GetNextCode(h, "1000", kPin.c_str(), &seconds, out.pass, out.code); }},
        {"GetPasscode",
         [&] { return GetPasscode(h, kPin.c_str(), out.pass, out.nextPass, out.code, out.nextCode); }},
    };
    for (const Call& call : calls) {
        ASSERT_EQ(SelectToken(h, "1000", 0, 0), 1);
        for (bool* thrower : {&a->throwOnCurrentCode, &a->throwOnNextCode}) {
            *thrower = true;
            out.reset();
            {
                Watch watch;
                EXPECT_EQ(call.run(), 0) << call.name;
                EXPECT_EQ(watch.found(), 0) << call.name << ": a block freed on the way out held a secret";
            }
            EXPECT_TRUE(out.untouched()) << call.name;
            *thrower = false;
        }
        out.reset();
        Watch watch;
        EXPECT_EQ(call.run(), 1) << call.name;
        EXPECT_EQ(watch.found(), 0) << call.name << ": a block freed on the way to success held a secret";
    }
    EXPECT_EQ(out.pass, mixed(kCode, kPin));
    EXPECT_EQ(out.nextPass, mixed(kNextCode, kPin));
    EXPECT_EQ(out.code, kCode);
    EXPECT_EQ(out.nextCode, kNextCode);
}

// The watch itself sees a block freed unwiped, so a pass above means something.
TEST_F(CodeWipes, TheWatchSeesAnUnwipedBlock) {
    Watch watch;
    auto* block = static_cast<char*>(std::malloc(kCode.size()));
    std::memcpy(block, kCode.data(), kCode.size());
    asm volatile("" : : "r"(block) : "memory");  // the copy is made, and the block really freed
    std::free(block);
    EXPECT_EQ(watch.found(), 1);
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
    if (t_failIn > 0 && --t_failIn == 0) {
        t_failed = true;
        return nullptr;
    }
    return __libc_malloc(size);
}

extern "C" void free(void* block) {
    inspect(block);
    __libc_free(block);
}
