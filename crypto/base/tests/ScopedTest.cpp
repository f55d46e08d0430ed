// The in-place owner releases its record exactly once on every way out of its scope, a throw
// included, with the arguments its release line names; it sets the record up with the type's
// init line whichever side that takes the record on, starts a type without one zeroed, and is
// never copied or moved, since kernel calls hold the record's address.

#include "ZEL/Scoped.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace scoped_test {

// What a release saw: the record's address, the record as it was, and its flag.
struct Released {
    const void* address;
    int words;
    int flag;
};

struct Ledger {
    std::vector<Released> releases;
};

// A record set up on a ledger as its memory object (init takes the memory object first) and
// released through it with a flag, as the big-number frees take a wipe flag.
struct Number {
    Ledger* ledger;
    int words;
};
void numberInit(Ledger* ledger, Number* n) {
    n->ledger = ledger;
    n->words = 4;
}
constexpr int kWipe = 1;
int numberFree(Number* n, int flag) {
    n->ledger->releases.push_back({n, n->words, flag});
    n->words = 0;
    return 0;
}

// A record whose init takes the record first, then two arguments.
struct Context {
    Ledger* ledger;
    int words;
};
void contextInit(Context* c, Ledger* ledger, int words) {
    c->ledger = ledger;
    c->words = words;
}
void contextFree(Context* c) { c->ledger->releases.push_back({c, c->words, 0}); }

// A record with no init: its zeroed state is the empty one, which its release accepts.
struct Plain {
    std::uint8_t bytes[16];
};
std::vector<std::uint8_t> lastPlain;
void plainFree(Plain* p) { lastPlain.assign(p->bytes, p->bytes + sizeof p->bytes); }

}  // namespace scoped_test

ZEL_VALUE_INIT(scoped_test::Number, scoped_test::numberInit);
ZEL_VALUE_RELEASE(scoped_test::Number, scoped_test::numberFree, scoped_test::kWipe);
ZEL_VALUE_INIT(scoped_test::Context, scoped_test::contextInit);
ZEL_VALUE_RELEASE(scoped_test::Context, scoped_test::contextFree);
ZEL_VALUE_RELEASE(scoped_test::Plain, scoped_test::plainFree);

namespace scoped_test {
namespace {

using ZEL::Scoped;

// Neither copied nor moved, in construction or assignment: the record stays where kernel
// calls were told it is. Built only from what its init line takes.
static_assert(!std::is_copy_constructible_v<Scoped<Number>>);
static_assert(!std::is_move_constructible_v<Scoped<Number>>);
static_assert(!std::is_copy_assignable_v<Scoped<Number>>);
static_assert(!std::is_move_assignable_v<Scoped<Number>>);
static_assert(!std::is_constructible_v<Scoped<Number>, Scoped<Number>&>);
static_assert(std::is_constructible_v<Scoped<Number>, Ledger*>);
static_assert(!std::is_constructible_v<Scoped<Number>, int>);
static_assert(!std::is_default_constructible_v<Scoped<Number>>);
static_assert(std::is_constructible_v<Scoped<Context>, Ledger*, int>);
static_assert(!std::is_constructible_v<Scoped<Context>, Ledger*>);
// A type without an init line takes no arguments.
static_assert(std::is_default_constructible_v<Scoped<Plain>>);
static_assert(!std::is_constructible_v<Scoped<Plain>, Ledger*>);
// It is handed to kernel calls as the record's address; a const owner only as a const one.
static_assert(std::is_convertible_v<Scoped<Number>&, Number*>);
static_assert(std::is_convertible_v<const Scoped<Number>&, const Number*>);
static_assert(!std::is_convertible_v<const Scoped<Number>&, Number*>);

// The ways out of a scope that holds a record.
enum class WayOut { FallOff, EarlyReturn, Throw, LoopBreak, NestedThrowCaught };

struct WayOutCase {
    const char* name;
    WayOut way;
};

// Holds a record for the scope and leaves it by `way`; the record's address is noted first.
int holdAndLeave(Ledger& ledger, WayOut way, const void** held) {
    if (way == WayOut::LoopBreak) {
        for (int round = 0; round < 3; ++round) {
            Scoped<Number> n(&ledger);
            *held = n.get();
            if (round == 0) break;
        }
        return 0;
    }
    Scoped<Number> n(&ledger);
    *held = n.get();
    n->words = 9;
    switch (way) {
        case WayOut::EarlyReturn:
            return 1;
        case WayOut::Throw:
            throw std::runtime_error("way out");
        case WayOut::NestedThrowCaught:
            try {
                Scoped<Number> inner(&ledger);
                throw std::runtime_error("inner");
            } catch (const std::runtime_error&) {
                // The inner record is gone already; the outer one is still held.
                if (ledger.releases.size() != 1) return -1;
            }
            return 2;
        default:
            break;
    }
    return 0;
}

class ScopedWayOut : public ::testing::TestWithParam<WayOutCase> {};

TEST_P(ScopedWayOut, ReleasesTheHeldRecordOnceWithItsFlag) {
    Ledger ledger;
    const void* held = nullptr;
    try {
        EXPECT_NE(holdAndLeave(ledger, GetParam().way, &held), -1);
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(GetParam().way, WayOut::Throw) << e.what();
    }
    const std::size_t expected = GetParam().way == WayOut::NestedThrowCaught ? 2 : 1;
    ASSERT_EQ(ledger.releases.size(), expected);
    const Released& last = ledger.releases.back();
    EXPECT_EQ(last.address, held);
    EXPECT_EQ(last.flag, kWipe);
    // The record released is the one the scope worked on, not a copy of its first state.
    EXPECT_EQ(last.words, GetParam().way == WayOut::LoopBreak ? 4 : 9);
}

INSTANTIATE_TEST_SUITE_P(Scoped, ScopedWayOut,
                         ::testing::Values(WayOutCase{"FallOff", WayOut::FallOff},
                                           WayOutCase{"EarlyReturn", WayOut::EarlyReturn},
                                           WayOutCase{"Throw", WayOut::Throw},
                                           WayOutCase{"LoopBreak", WayOut::LoopBreak},
                                           WayOutCase{"NestedThrowCaught", WayOut::NestedThrowCaught}),
                         [](const ::testing::TestParamInfo<WayOutCase>& info) { return info.param.name; });

TEST(Scoped, InitLineTakesTheRecordOnEitherSide) {
    Ledger ledger;
    {
        const Scoped<Number> first(&ledger);  // numberInit(ledger, record)
        EXPECT_EQ(first->ledger, &ledger);
        EXPECT_EQ(first->words, 4);
        Scoped<Context> last(&ledger, 7);  // contextInit(record, ledger, 7)
        EXPECT_EQ(last->ledger, &ledger);
        EXPECT_EQ((*last).words, 7);
        EXPECT_EQ(static_cast<Context*>(last), last.get());
    }
    // Released in reverse order of creation, each with its own release line.
    ASSERT_EQ(ledger.releases.size(), 2u);
    EXPECT_EQ(ledger.releases[0].words, 7);
    EXPECT_EQ(ledger.releases[0].flag, 0);
    EXPECT_EQ(ledger.releases[1].words, 4);
    EXPECT_EQ(ledger.releases[1].flag, kWipe);
}

TEST(Scoped, WithoutInitLineStartsZeroedAndIsReleasedAsWritten) {
    lastPlain.assign(1, 0xAA);
    {
        Scoped<Plain> plain;
        for (std::uint8_t byte : plain->bytes) EXPECT_EQ(byte, 0);
        plain->bytes[3] = 0x5C;
    }
    ASSERT_EQ(lastPlain.size(), sizeof(Plain::bytes));
    EXPECT_EQ(lastPlain[3], 0x5C);
}

// A member of a class that throws from its constructor after the member was made is released
// too: the language destroys the members built so far.
struct TwoRecords {
    TwoRecords(Ledger* ledger, bool fail) : a(ledger), b(ledger, 3) {
        if (fail) throw std::runtime_error("constructor");
    }
    Scoped<Number> a;
    Scoped<Context> b;
};

TEST(Scoped, MembersReleasedWhenTheOwnerThrowsFromItsConstructor) {
    Ledger ledger;
    EXPECT_THROW(TwoRecords(&ledger, true), std::runtime_error);
    ASSERT_EQ(ledger.releases.size(), 2u);
    EXPECT_EQ(ledger.releases[0].words, 3);
    EXPECT_EQ(ledger.releases[1].words, 4);
}

}  // namespace
}  // namespace scoped_test
