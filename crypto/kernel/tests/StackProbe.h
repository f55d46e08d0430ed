#pragma once

// What a call leaves on the stack after it returns: the stack below the caller is painted with
// a pattern, the call runs, and the same area is read back. A word that lost the paint was
// written by the call; one that is not zero now was left there. For the tests, here and in the
// layers above, that a function working on secrets burns the stack it used.
//
// The AddressSanitizer builds cannot run such a test: there, locals live on a fake stack of
// their own, so the call's frames are not where the scan reads (ZEL_TEST_FAKE_STACK says so).
// Nor can an unoptimised build: the burns and the call glue allowed here are sized for the
// optimised frames, and unoptimised code keeps a frame for every call and spills every value.

#include "base/status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define ZEL_TEST_FAKE_STACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_TEST_FAKE_STACK 1
#endif
#endif

namespace zel::test {

// Why this build cannot check what a call leaves on the stack, or null where it can.
inline const char* stackCheckUnavailable() {
#if defined(ZEL_TEST_FAKE_STACK)
    return "AddressSanitizer keeps locals on a fake stack, out of the scan's reach";
#elif !defined(__OPTIMIZE__)
    return "an unoptimised build's frames and call glue outgrow the burns and the check, sized for optimised code";
#else
    return nullptr;
#endif
}

// The area painted and read below the caller: far deeper than the calls under test go (the
// read checks that its lowest words kept the paint).
inline constexpr std::size_t kStackAreaWords = 8192;
inline constexpr std::size_t kStackUntouchedWords = 64;
inline constexpr std::uint64_t kStackPaint = 0x5a3c'c35a'a5c3'3ca5;
// Return addresses, frame links and the callers' saved registers that a call into the function
// and out of it leaves near the top of the area; none of them is the function's data.
inline constexpr std::size_t kStackGlueWords = 16;
inline constexpr int kMaxStackNeedles = 32;

enum class StackProbe { Paint, Read };

struct StackScan {
    std::uintptr_t area = 0;
    std::size_t written = 0;  // words that lost the paint
    std::size_t residue = 0;  // of them, words not zero
    std::size_t depth = 0;    // bytes from the area's top to its lowest written word
    std::size_t lowest = kStackAreaWords;
    int needlesFound = 0;
};

// Paints, or reads back, the area below the caller's frame. Both calls come from the same frame
// with arguments of the same shape, so the array lies at the same address each time (the caller
// checks it). The read makes no call until it is done.
[[gnu::noinline]] inline void probeStack(StackProbe mode, const std::uint64_t* needles, int needleCount,
                                         StackScan* out) {
    std::uint64_t area[kStackAreaWords];
    // The array may hold anything: the compiler must read what is there.
    __asm__ __volatile__("" : : "r"(area) : "memory");
    out->area = reinterpret_cast<std::uintptr_t>(area);
    if (mode == StackProbe::Paint) {
        for (std::uint64_t& word : area) word = kStackPaint;
        __asm__ __volatile__("" : : "r"(area) : "memory");
        return;
    }
    for (std::size_t i = 0; i < kStackAreaWords; ++i) {
        const std::uint64_t word = area[i];
        if (word == kStackPaint) continue;
        ++out->written;
        out->lowest = std::min(out->lowest, i);
        if (word != 0) ++out->residue;
        for (int n = 0; n < needleCount; ++n) out->needlesFound += word == needles[n] ? 1 : 0;
    }
    out->depth = (kStackAreaWords - out->lowest) * sizeof(std::uint64_t);
}

// The words worth looking for: those of 33 bits or more, which no small counter or length left
// on the stack can equal by chance. Returns the new count of needles.
inline int addStackNeedles(const std::uint64_t* words, int count, std::uint64_t* needles, int found) {
    constexpr std::uint64_t kSmall = std::uint64_t{1} << 32;
    for (int i = 0; i < count && found < kMaxStackNeedles; ++i)
        if (words[i] >= kSmall) needles[found++] = words[i];
    return found;
}

struct StackOutcome {
    ZiStatus status = ZI_ST_OK;
    bool sameArea = false;
    StackScan scan;
};

// Paint, `call` (which returns a status), read, with nothing between them that uses the stack
// below this frame, so every word of the area that lost the paint was written by the call.
// `needles(words)` fills the words to look for (after the call, so it may take them from the
// call's results, but without a call of its own) and returns their count.
template <class Call, class Needles>
[[gnu::noinline]] StackOutcome onPaintedStack(Call call, Needles needles) {
    StackOutcome out;
    StackScan painted;
    std::uint64_t words[kMaxStackNeedles] = {};
    // Called through a pointer the compiler cannot see through: with the mode known at a call
    // site, an optimising build may call a copy made for that mode, whose frame differs, and
    // the read would not find the paint where it went.
    static void (*volatile const probe)(StackProbe, const std::uint64_t*, int, StackScan*) = probeStack;
    probe(StackProbe::Paint, nullptr, 0, &painted);
    out.status = call();
    const int count = needles(words);
    probe(StackProbe::Read, words, count, &out.scan);
    out.sameArea = painted.area == out.scan.area;
    return out;
}

// What each of these tests asks of the call: that it wrote into the area, stayed inside it, and
// left neither a needle nor more than the call glue behind.
inline void expectNothingLeftOnStack(const StackOutcome& out) {
    ASSERT_EQ(out.status, ZI_ST_OK);
    ASSERT_TRUE(out.sameArea) << "the scan did not read where the paint went";
    EXPECT_GT(out.scan.written, kStackGlueWords) << "the call wrote nothing to the area";
    EXPECT_GE(out.scan.lowest, kStackUntouchedWords) << "the call went below the area";
    EXPECT_EQ(out.scan.needlesFound, 0) << "secret words are left on the stack";
    EXPECT_LE(out.scan.residue, kStackGlueWords) << out.scan.residue << " words of " << out.scan.written << " written ("
                                                 << out.scan.depth << " bytes deep) are left on the stack";
}

}  // namespace zel::test
