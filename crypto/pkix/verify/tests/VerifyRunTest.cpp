// The run: which entries and modules it reaches, how states 17 and 22 are treated under their
// flags, walking on with 0x40, the entry callback, and a status that must not leave a
// valid-looking outcome.

#include "VerifyFixture.h"

namespace zel::test {
namespace {

constexpr std::uint32_t kSetterBits = 0x800000;     // option word 2: read by no module of ours
constexpr std::uint32_t kRecorderBits = 0x80000000;  // option word 4

struct Setter {
    std::int32_t depth = -1;
    std::int32_t state = 0;
    int status = 0;
};
struct Recorder {
    std::vector<std::int32_t> depths;
    std::int32_t walked = -1;
    Z_CHAIN_ENTRY* lastWalked = nullptr;
};

int setState(void* data, Z_VERIFY_CTX*, Z_CHAIN_ENTRY* entry, Z_CHAIN_ENTRY*, std::int32_t depth) {
    auto* setter = static_cast<Setter*>(data);
    if (depth != setter->depth) return 0;
    const int rc = zi_chain_entry_set_state(entry, setter->state);
    return rc != 0 ? rc : setter->status;
}
[[nodiscard]] int recordEntry(void* data, Z_VERIFY_CTX*, Z_CHAIN_ENTRY*, Z_CHAIN_ENTRY*, std::int32_t depth) {
    static_cast<Recorder*>(data)->depths.push_back(depth);
    return 0;
}
[[nodiscard]] int recordChain(void* data, Z_VERIFY_CTX*, Z_STACK* walked) {
    auto* recorder = static_cast<Recorder*>(data);
    recorder->walked = walked->count;
    recorder->lastWalked = static_cast<Z_CHAIN_ENTRY*>(walked->data[walked->count - 1]);
    return 0;
}

class VerifyRunTest : public VerifyTest {
protected:
    static void SetUpTestSuite() {
        maker = new CertMaker;
        maker->root("root", "/CN=Run Root");
        maker->issue("ca", "/CN=Run CA", "root");
        maker->issue("leaf", "/CN=Run Leaf", "ca", CertMaker::kLeaf);
    }
    static void TearDownTestSuite() {
        delete maker;
        maker = nullptr;
    }
    void SetUp() override {
        VerifyTest::SetUp();
        ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_MODULE, &setterModule), 0);
        ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_MODULE, &recorderModule), 0);
        root = readCert(maker->dir / "root.pem");
        storeCert(root, 1);
    }
    // Builds [leaf, ca] (the root comes from the store) under the flags and runs.
    int buildAndRun(std::uint32_t extraFlags, std::int32_t* valid, std::uint32_t clear = 0) {
        setFlags((0x332A418Fu | kSetterBits | kRecorderBits) & ~clear);
        EXPECT_EQ(build({readCert(maker->dir / "leaf.pem"), readCert(maker->dir / "ca.pem")}), 0);
        EXPECT_EQ(reason(), 0);
        EXPECT_EQ(entryCount(), 3);
        setFlags((0x332A418Fu | kSetterBits | kRecorderBits | extraFlags) & ~clear);
        return run(valid);
    }

    static CertMaker* maker;
    Setter setter;
    Recorder recorder;
    Zi_VERIFY_MODULE setterModule{1, kSetterBits, nullptr, &setter, setState, nullptr};
    Zi_VERIFY_MODULE recorderModule{1, kRecorderBits, nullptr, &recorder, recordEntry, recordChain};
    Z_CERT* root = nullptr;
};
CertMaker* VerifyRunTest::maker = nullptr;

TEST_F(VerifyRunTest, NoFlagsMeansValidWithoutLookingAtTheEntries) {
    std::int32_t valid = 0;
    ASSERT_EQ(buildAndRun(0, &valid), 0);
    ASSERT_EQ(zi_chain_entry_set_state(entry(0), 4), 0);
    setFlags(0);
    valid = 0;
    ASSERT_EQ(run(&valid), 0);
    EXPECT_EQ(valid, 1);
}

struct RunCase {
    const char* name;
    std::int32_t failDepth;
    std::int32_t failState;
    std::uint32_t extraFlags;
    std::int32_t valid;
    std::int32_t reason;
    std::int32_t position;
    std::vector<std::int32_t> recorded;  // depths the later module reached
    std::int32_t walked;                 // entries the per-chain pass got (-1: it did not run)
};

TEST_F(VerifyRunTest, RunCases) {
    const std::vector<RunCase> cases = {
        {"anchor at index 2 is walked but not processed", -1, 0, 0, 1, 0, 0, {0, 1}, 3},
        {"state 17 without strict algorithms", 0, 17, 0, 0, 17, 0, {0, 1}, 3},
        {"state 17 with strict algorithms", 0, 17, 0x10000, 0, 17, 0, {}, -1},
        {"state 22 forgiven", 0, 22, 0x8000000, 1, 0, 0, {0, 1}, 3},
        {"state 22 not forgiven", 0, 22, 0, 0, 22, 0, {}, -1},
        {"a failure without 0x40 skips the chain pass", 1, 4, 0, 0, 4, 1, {0}, -1},
        {"0x40 walks on and through the anchor", 0, 4, 0x40, 0, 4, 0, {1, 2}, 3},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        setter = Setter{c.failDepth, c.failState, 0};
        recorder = Recorder{};
        std::int32_t valid = -1;
        ASSERT_EQ(buildAndRun(c.extraFlags, &valid), 0);
        EXPECT_EQ(valid, c.valid);
        EXPECT_EQ(reason(), c.reason);
        EXPECT_EQ(position(), c.position);
        EXPECT_EQ(recorder.depths, c.recorded);
        EXPECT_EQ(recorder.walked, c.walked);
        if (c.walked == 3) {
            EXPECT_EQ(recorder.lastWalked, entry(2));
        }
        if (c.failDepth >= 0) {
            EXPECT_EQ(stateOf(c.failDepth), c.failState);
        }
    }
}

// States set at two depths: the state of depth 0 and of depth 1.
struct TwoSetters {
    Setter first;
    Setter second;
};
int setTwoStates(void* data, Z_VERIFY_CTX* ctx, Z_CHAIN_ENTRY* entry, Z_CHAIN_ENTRY* next, std::int32_t depth) {
    auto* both = static_cast<TwoSetters*>(data);
    const int rc = setState(&both->first, ctx, entry, next, depth);
    return rc != 0 ? rc : setState(&both->second, ctx, entry, next, depth);
}

// With 0x40 and state 22 forgiven, a forgiven state clears only itself: a failure an entry met
// before it (a revoked leaf) stays the outcome, whichever entry comes first.
TEST_F(VerifyRunTest, AForgivenStateLeavesTheFailureOfAnotherEntry) {
    struct Case {
        const char* name;
        TwoSetters states;
        std::int32_t valid;
        std::int32_t reason;
        std::int32_t position;
    };
    const std::vector<Case> cases = {
        {"revoked leaf, forgiven CA", {{0, 8, 0}, {1, 22, 0}}, 0, 8, 0},
        {"forgiven leaf, revoked CA", {{0, 22, 0}, {1, 8, 0}}, 0, 8, 1},
        {"both forgiven", {{0, 22, 0}, {1, 22, 0}}, 1, 0, 1},  // the position of the last one stays
    };
    TwoSetters states;
    // Takes the place of the one-depth setter (a module of the same bits replaces it).
    Zi_VERIFY_MODULE statesModule{1, kSetterBits, nullptr, &states, setTwoStates, nullptr};
    ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_MODULE, &statesModule), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        states = c.states;
        std::int32_t valid = -1;
        ASSERT_EQ(buildAndRun(0x40 | 0x8000000, &valid), 0);
        EXPECT_EQ(valid, c.valid);
        EXPECT_EQ(reason(), c.reason);
        EXPECT_EQ(position(), c.position);
        EXPECT_EQ(stateOf(0), c.states.first.state);
        EXPECT_EQ(stateOf(1), c.states.second.state);
    }
}

[[nodiscard]] int keepState(Z_CHAIN_ENTRY*, std::int32_t, void* calls) {
    ++*static_cast<int*>(calls);
    return 0;
}
[[nodiscard]] int failDepthOne(Z_CHAIN_ENTRY* entry, std::int32_t depth, void*) {
    return depth == 1 ? zi_chain_entry_set_state(entry, 3) : 0;
}

TEST_F(VerifyRunTest, AForgivenStateKeptThroughAnEntryCallbackEndsTheWalk) {
    int calls = 0;
    Z_VERIFY_ENTRY_CALLBACK callback{keepState, &calls};
    ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_ENTRY_CALLBACK, &callback), 0);
    setter = Setter{0, 22, 0};
    std::int32_t valid = -1;
    ASSERT_EQ(buildAndRun(0x8000000, &valid), 0);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(reason(), 22);
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(recorder.walked, -1);
    EXPECT_GT(calls, 0);
}

TEST_F(VerifyRunTest, AnEntryCallbackThatSetsAStateMakesTheEntryFail) {
    Z_VERIFY_ENTRY_CALLBACK callback{failDepthOne, nullptr};
    ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_ENTRY_CALLBACK, &callback), 0);
    std::int32_t valid = -1;
    ASSERT_EQ(buildAndRun(0, &valid), 0);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(reason(), 3);
    EXPECT_EQ(position(), 1);
}

TEST_F(VerifyRunTest, AModuleStatusAfterMarkingTheEntryNeverReadsAsValid) {
    setter = Setter{0, 2, 10001};
    std::int32_t valid = -1;
    EXPECT_EQ(buildAndRun(0, &valid), 10001);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(reason(), 2);
}

// A run that ends with a status answers invalid, whether or not anything recorded a reason: a
// module that stops the run without marking an entry (as the signature module does when a key
// cannot be taken), and a validation callback that fails.
TEST_F(VerifyRunTest, ARunThatEndsWithAStatusIsNeverValid) {
    setter = Setter{0, 0, 10022};
    std::int32_t valid = -1;
    EXPECT_EQ(buildAndRun(0, &valid), 10022);
    EXPECT_EQ(reason(), 0);
    EXPECT_EQ(valid, 0);

    Z_VERIFY_CALLBACK callback{[](Z_VERIFY_CTX*, void*) { return 10005; }, nullptr};
    ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_CALLBACK, &callback), 0);
    valid = -1;
    EXPECT_EQ(buildAndRun(0, &valid), 10005);
    EXPECT_EQ(reason(), 0);
    EXPECT_EQ(valid, 0);
}

TEST_F(VerifyRunTest, AValidationCallbackReplacesTheWalk) {
    struct Seen {
        int calls = 0;
    } seen;
    Z_VERIFY_CALLBACK callback{[](Z_VERIFY_CTX* ctx, void* argument) {
                                   ++static_cast<Seen*>(argument)->calls;
                                   return zi_verify_ctx_set_error(ctx, 21, 1);
                               },
                               &seen};
    ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_CALLBACK, &callback), 0);
    std::int32_t valid = -1;
    ASSERT_EQ(buildAndRun(0, &valid), 0);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(reason(), 21);
    EXPECT_TRUE(recorder.depths.empty());
}

}  // namespace
}  // namespace zel::test
