// Every crypto-object dispatcher against the objects that trip its checks: a null object,
// each null argument, an unbound object, objects of another kind (bound and unbound) and a
// bound object whose implementation lacks the slot. The expected codes are the contract;
// the order of the checks shows where an unbound object of the wrong kind lands.

#include "CrFixture.h"

#include <functional>

namespace {

using testing_cr::CrTest;

// The test compares emptySlot with this and skips its last check on a match. The rows that carry
// it are the init calls, so they claim nothing about an implementation without the slot.
constexpr int NA = -1;  // the object cannot reach that state for this dispatcher

std::uint8_t gData[64];
// Serves as output and, in the verify calls, as the 4 signature bytes. Args::length starts at its
// size, so the capacity a call is told matches the real buffer.
std::uint8_t gOut[64];

// The state of one call. Its members are passed to the dispatchers by address, so each run needs a
// fresh one, or a length written by one call would be the capacity of the next.
struct Args {
    CrTest* test;
    int nulled;  // index of the argument passed as null, or -1
    std::uint32_t length = sizeof gOut;
    std::int32_t result = -1;
    Z_SKEY* unwrapped = nullptr;

    // Index counts the checked arguments of a row, not the positions in the dispatcher's
    // signature. With nulled at 1, maybe(0, gData) yields gData and maybe(1, gOut) yields null;
    // with nulled at -1 no index matches and every pointer goes through.
    template <typename T>
    T* maybe(int index, T* pointer) const {
        return nulled == index ? nullptr : pointer;
    }
};

// One dispatcher and the code it must give in each state. An unbound code of 0 means the call does
// not need an earlier init.
struct Case {
    const char* name;
    std::int32_t kind;
    // The call must use maybe() with each index from 0 to nullable - 1. An index it does not use
    // would leave nothing nulled, and the call would give 0 where the test expects Z_ERR_NULL_ARG.
    int nullable;  // arguments checked for null, besides the object
    std::function<int(Z_CR*, Args&)> call;
    int unbound;
    int wrongKindBound;
    // Tells which check comes first: the unbound code where binding is checked before the kind,
    // 10021 where the kind is. The wrap row has unbound 10013 but 10021 here, so it looks at the
    // kind first; digest_update has 10013 in both.
    int wrongKindUnbound;
    int emptySlot;
};

// Fetched at call time because the table is built before any fixture has run SetUp. The key stays
// the fixture's, which frees it in TearDown.
Z_SKEY* keyOf(Args& a) { return a.test ? a.test->secretKey() : nullptr; }

// The four numbers that end a row are, in order, unbound, wrongKindBound, wrongKindUnbound and
// emptySlot. They are positional, so a swapped pair still compiles. Arguments that a call passes
// as a plain nullptr, such as the output of sign_final, are optional: the same call must still
// give 0 on a bound object.
const Case kCases[] = {
    {"digest_init", 3, 0, [](Z_CR* o, Args&) { return Z_CR_digest_init(o); }, 0, 10021, 10021, NA},
    {"digest_update", 3, 1, [](Z_CR* o, Args& a) { return Z_CR_digest_update(o, a.maybe(0, gData), 8); }, 10013, 10021,
     10013, 10009},
    {"digest_final", 3, 1, [](Z_CR* o, Args& a) { return Z_CR_digest_final(o, gOut, a.maybe(0, &a.length)); }, 10013,
     10021, 10013, 10009},
    {"digest", 3, 2, [](Z_CR* o, Args& a) { return Z_CR_digest(o, a.maybe(0, gData), 8, gOut, a.maybe(1, &a.length)); },
     0, 10021, 10021, 10009},
    {"cipher_encrypt_init", 2, 0, [](Z_CR* o, Args& a) { return Z_CR_cipher_encrypt_init(o, keyOf(a), nullptr); }, 0,
     10021, 10021, NA},
    {"cipher_decrypt_init", 2, 0, [](Z_CR* o, Args& a) { return Z_CR_cipher_decrypt_init(o, keyOf(a), nullptr); }, 0,
     10021, 10021, NA},
    {"cipher_update", 2, 3,
     [](Z_CR* o, Args& a) {
         // Indices 0, 1 and 2 null the input, the output and the length in turn.
         return Z_CR_cipher_update(o, a.maybe(0, gData), 8, a.maybe(1, gOut), a.maybe(2, &a.length));
     },
     10013, 10021, 10013, 10009},
    {"cipher_process", 2, 3,
     [](Z_CR* o, Args& a) {
         return Z_CR_cipher_process(o, a.maybe(0, gData), 8, a.maybe(1, gOut), a.maybe(2, &a.length));
     },
     10013, 10021, 10013, 10009},
    {"cipher_final", 2, 1, [](Z_CR* o, Args& a) { return Z_CR_cipher_final(o, gOut, a.maybe(0, &a.length)); }, 10013,
     10021, 10013, 10009},
    {"asym_encrypt_init", 1, 1,
     [](Z_CR* o, Args& a) { return Z_CR_asym_encrypt_init(o, a.maybe(0, fake::publicKey())); }, 0, 10021, 10021, NA},
    {"asym_decrypt_init", 1, 1,
     [](Z_CR* o, Args& a) { return Z_CR_asym_decrypt_init(o, a.maybe(0, fake::publicKey())); }, 0, 10021, 10021, NA},
    {"asym_encrypt", 1, 2,
     [](Z_CR* o, Args& a) { return Z_CR_asym_encrypt(o, a.maybe(0, gData), 8, gOut, a.maybe(1, &a.length)); }, 10013,
     10021, 10013, 10009},
    {"asym_decrypt", 1, 2,
     [](Z_CR* o, Args& a) { return Z_CR_asym_decrypt(o, a.maybe(0, gData), 8, gOut, a.maybe(1, &a.length)); }, 10013,
     10021, 10013, 10009},
    {"sign_init", 6, 1, [](Z_CR* o, Args& a) { return Z_CR_sign_init(o, a.maybe(0, fake::publicKey())); }, 0, 10021,
     10021, NA},
    {"verify_init", 6, 1, [](Z_CR* o, Args& a) { return Z_CR_verify_init(o, a.maybe(0, fake::publicKey())); }, 0, 10021,
     10021, NA},
    {"sign", 6, 2, [](Z_CR* o, Args& a) { return Z_CR_sign(o, a.maybe(0, gData), 8, gOut, a.maybe(1, &a.length)); },
     10013, 10021, 10013, 10009},
    {"sign_update", 6, 1, [](Z_CR* o, Args& a) { return Z_CR_sign_update(o, a.maybe(0, gData), 8); }, 10013, 10021,
     10013, 10009},
    {"verify_update", 6, 1, [](Z_CR* o, Args& a) { return Z_CR_verify_update(o, a.maybe(0, gData), 8); }, 10013, 10021,
     10013, 10009},
    {"sign_final", 6, 1, [](Z_CR* o, Args& a) { return Z_CR_sign_final(o, nullptr, a.maybe(0, &a.length)); }, 10013,
     10021, 10013, 10009},
    {"verify", 6, 3,
     [](Z_CR* o, Args& a) { return Z_CR_verify(o, a.maybe(0, gData), 8, a.maybe(1, gOut), 4, a.maybe(2, &a.result)); },
     10013, 10021, 10013, 10009},
    {"verify_final", 6, 2,
     [](Z_CR* o, Args& a) { return Z_CR_verify_final(o, a.maybe(0, gOut), 4, a.maybe(1, &a.result)); }, 10013, 10021,
     10013, 10009},
    {"mac_init", 7, 0, [](Z_CR* o, Args& a) { return Z_CR_mac_init(o, keyOf(a)); }, 0, 10021, 10021, NA},
    {"mac_verify_init", 7, 0, [](Z_CR* o, Args& a) { return Z_CR_mac_verify_init(o, keyOf(a)); }, 0, 10021, 10021, NA},
    {"mac_update", 7, 1, [](Z_CR* o, Args& a) { return Z_CR_mac_update(o, a.maybe(0, gData), 8); }, 10013, 10021, 10013,
     10014},
    {"mac_verify_update", 7, 1, [](Z_CR* o, Args& a) { return Z_CR_mac_verify_update(o, a.maybe(0, gData), 8); }, 10013,
     10021, 10013, 10014},
    {"mac_final", 7, 1, [](Z_CR* o, Args& a) { return Z_CR_mac_final(o, nullptr, a.maybe(0, &a.length)); }, 10013,
     10021, 10013, 10014},
    {"mac_verify_final", 7, 2,
     [](Z_CR* o, Args& a) { return Z_CR_mac_verify_final(o, a.maybe(0, gOut), 4, a.maybe(1, &a.result)); }, 10013,
     10021, 10013, 10014},
    {"random_init", 4, 0, [](Z_CR* o, Args&) { return Z_CR_random_init(o); }, 0, 10021, 10021, NA},
    {"random_seed", 4, 1, [](Z_CR* o, Args& a) { return Z_CR_random_seed(o, a.maybe(0, gData), 8); }, 0, 10021, 10021,
     10009},
    {"random_generate", 4, 2,
     [](Z_CR* o, Args& a) { return Z_CR_random_generate(o, 16, a.maybe(0, gOut), a.maybe(1, &a.length)); }, 0, 10021,
     10021, 10009},
    {"wrap_init", 11, 1, [](Z_CR* o, Args& a) { return Z_CR_wrap_init(o, a.maybe(0, keyOf(a)), 7); }, 0, 10021, 10021,
     NA},
    {"unwrap_init", 11, 1, [](Z_CR* o, Args& a) { return Z_CR_unwrap_init(o, a.maybe(0, gData), 16); }, 0, 10021, 10021,
     NA},
    {"wrap", 11, 1, [](Z_CR* o, Args& a) { return Z_CR_wrap(o, a.maybe(0, keyOf(a)), gOut, &a.length); }, 10013, 10021,
     10021, 10009},
    {"unwrap", 11, 1, [](Z_CR* o, Args& a) { return Z_CR_unwrap(o, gData, 16, a.maybe(0, &a.unwrapped)); }, 10013,
     10021, 10021, 10009},
    {"keygen_init", 8, 0, [](Z_CR* o, Args&) { return Z_CR_keygen_init(o); }, 0, 10021, 10021, NA},
    {"keygen", 8, 1, [](Z_CR* o, Args& a) { return Z_CR_keygen(o, a.maybe(0, fake::publicKey())); }, 10013, 10021,
     10013, 10009},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class DispatchTest : public CrTest, public ::testing::WithParamInterface<Case> {
protected:
    // A fresh object of `kind`: the full or hollow implementation, bound or not.
    Z_CR* object(std::int32_t kind, bool hollow, bool bound) {
        // Both algorithms belong to the same kind, so the hollow object passes the kind and
        // binding checks and fails only at the slot.
        std::int32_t algorithm = hollow ? fake::hollowAlgorithm(kind) : fake::fullAlgorithm(kind);
        Z_CR* o = make(kind, algorithm, flagsFor(kind));
        // make() has already recorded the failure when it returns null; bind() would dereference
        // that null.
        if (o != nullptr && bound) {
            EXPECT_EQ(bind(o), 0) << "binding kind " << kind;
        }
        // A null entry does no harm, since Z_CR_free accepts null.
        made.push_back(o);
        return o;
    }

    // An object of another kind than the case's.
    Z_CR* other(bool bound) { return object(GetParam().kind == 3 ? 2 : 3, false, bound); }

    // With the default -1 the call gets all its arguments, so only the state of the object can
    // make it fail.
    int run(Z_CR* o, int nulled = -1) {
        Args args{this, nulled};
        return GetParam().call(o, args);
    }

    // The objects must go before the base tear-down: each holds the crypto context, whose memory
    // has to show no live blocks once the fixture has freed its own reference.
    void TearDown() override {
        for (Z_CR* o : made) Z_CR_free(o);
        CrTest::TearDown();
    }

    std::vector<Z_CR*> made;
};

// Every check makes its own object, because a call can change the state under test: digest_init,
// for one, binds the unbound object it is given.
TEST_P(DispatchTest, GivesItsCodeForEachKindOfMistake) {
    const Case& c = GetParam();
    EXPECT_EQ(run(nullptr), Z_ERR_NULL_ARG) << "null object";
    for (int i = 0; i < c.nullable; ++i) {
        // The object is bound and of the right kind, so no other check can answer before the null
        // one.
        EXPECT_EQ(run(object(c.kind, false, true), i), Z_ERR_NULL_ARG) << "null argument " << i;
    }
    EXPECT_EQ(run(object(c.kind, false, true)), 0) << "bound object of the right kind";
    EXPECT_EQ(run(object(c.kind, false, false)), c.unbound) << "unbound object";
    EXPECT_EQ(run(other(true)), c.wrongKindBound) << "bound object of another kind";
    EXPECT_EQ(run(other(false)), c.wrongKindUnbound) << "unbound object of another kind";
    if (c.emptySlot != NA) {
        EXPECT_EQ(run(object(c.kind, true, true)), c.emptySlot) << "implementation without the slot";
    }
}

// The row name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllDispatchers, DispatchTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The generic shapes: null objects and outputs.
TEST_F(CrTest, GenericEntryPointsRefuseNullObjects) {
    std::int32_t value = 0;
    Z_CR* out = nullptr;
    EXPECT_EQ(Z_CR_free(nullptr), 0);
    EXPECT_EQ(Z_CR_set_info(nullptr, 30020, &value), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_CR_get_info(nullptr, 30007, &value), Z_ERR_NULL_ARG);
    // A real object, so that the null output pointer is the only mistake in the next call.
    Z_CR* digest = make(Z_CR_KIND_DIGEST, Z_ALG_SHA256);
    EXPECT_EQ(Z_CR_get_info(digest, 30007, nullptr), Z_ERR_NULL_ARG);
    Z_CR_free(digest);
    EXPECT_EQ(Z_CR_new(nullptr, Z_CR_KIND_DIGEST, Z_ALG_SHA256, 0, &out), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_CR_new(ctx, Z_CR_KIND_DIGEST, Z_ALG_SHA256, 0, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_CR_CTX_free(nullptr), 0);
    EXPECT_EQ(Z_CR_CTX_get_info(nullptr, 5, &out), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_CR_CTX_get_info(ctx, 5, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_CR_CTX_lookup(nullptr, Z_CR_KIND_DIGEST, Z_ALG_SHA256, 0, &value), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_CR_CTX_lookup(ctx, Z_CR_KIND_DIGEST, Z_ALG_SHA256, 0, nullptr), Z_ERR_NULL_ARG);
    Z_CR_CTX* made = nullptr;
    EXPECT_EQ(Z_CR_CTX_new(nullptr, 0, &made), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_CR_CTX_new(lib, 0, nullptr), Z_ERR_NULL_ARG);
}

// Algorithm 0 is the null algorithm of ciphers and digests only.
TEST_F(CrTest, AlgorithmZeroNamesTheNullCipherAndDigest) {
    struct Row {
        std::int32_t kind;
        int code;
        std::int32_t algorithm;
    };
    // For kinds 2 and 3 the 0 is replaced by a real id, which the object then reports: 41001 for
    // the cipher and 50001 for the digest. The other rows must fail with 10018.
    for (Row row : {Row{2, 0, 41001}, Row{3, 0, 50001}, Row{1, 10018, 0}, Row{4, 10018, 0}, Row{6, 10018, 0},
                    Row{11, 10018, 0}}) {
        Z_CR* o = nullptr;
        EXPECT_EQ(Z_CR_new(ctx, row.kind, 0, 0, &o), row.code) << "kind " << row.kind;
        // A refused row leaves no object to ask.
        if (o == nullptr) continue;
        std::int32_t algorithm = 0;
        EXPECT_EQ(Z_CR_get_info(o, Z_CR_INFO_ALGORITHM, &algorithm), 0);
        EXPECT_EQ(algorithm, row.algorithm);
        Z_CR_free(o);
    }
}

}  // namespace
