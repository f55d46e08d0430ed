// The engine's callback object: it forwards the three notification codes and refuses the rest.

#include "plugin/Iterator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks which codes reach a bound member function. The handler records and accepts whatever it
// gets, so a refusal must come from the callback itself.
struct Target {
    std::vector<int> seen;
    bool handle(const int* code) {
        seen.push_back(*code);
        return true;
    }
};

}  // namespace

TEST(TCallback, ForwardsTheKnownCodesAndRefusesOthers) {
    Target target;
    ZEL::TCallback<Target> callback(&target, &Target::handle);
    ZEL::IZelCallback& asInterface = callback;
    struct Case {
        int code;
        bool accepted;
    };
    // 0 and 4 are the neighbours just outside the accepted range 1 to 3.
    const Case cases[] = {{1, true}, {2, true}, {3, true}, {0, false}, {4, false}, {-1, false}};
    std::vector<int> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(asInterface.notify(&c.code), c.accepted) << c.code;
        if (c.accepted) expected.push_back(c.code);
    }
    // The handler would dereference the null pointer, so the refusal must happen before it.
    EXPECT_FALSE(asInterface.notify(nullptr));
    EXPECT_EQ(target.seen, expected);
}

// Code 1 passes when bound, so here the missing target causes the refusal.
TEST(TCallback, UnboundCallbackRefuses) {
    ZEL::TCallback<Target> callback;
    int code = 1;
    EXPECT_FALSE(callback.notify(&code));
}
