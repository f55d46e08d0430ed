// RANDOM_EC and RANDOM_EC_MODQ objects: each is chosen by its own identifier, instantiates from
// the system entropy and draws; its strength chooses the curve (the state s is as long as the
// curve's seed); a strength beyond 256 is refused; RANDOM takes it only when nothing else is
// left.

#include "OpsFixture.h"

#include "provider/random/random_objects.h"
#include "z_data.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace ops_test;

// Drives both elliptic-curve generators through the public Z_CR calls. The helpers assert success
// themselves, so tests use them for checking as well as fetching. The derived fixture swaps in a
// filtered resource list to test which generator RANDOM picks.
class EcRandomObjects : public OnBuiltInList {
protected:
    // A failed EXPECT does not stop the test: the buffer starts zeroed, so a call that writes
    // nothing returns n zero bytes.
    Bytes draw(Z_CR* object, std::uint32_t n) {
        Bytes out(n);
        std::uint32_t written = 0;
        EXPECT_EQ(Z_CR_random_generate(object, n, out.data(), &written), 0);
        EXPECT_EQ(written, n);
        return out;
    }
    std::uint32_t stateLength(Z_CR* object) {
        Z_DATA s{0, nullptr};
        EXPECT_EQ(Z_CR_get_info(object, 36107, &s), 0);
        return s.length;
    }
};

TEST_F(EcRandomObjects, ChosenByIdentifierAndDraw) {
    for (std::int32_t id : {Z_ALG_RANDOM_EC, Z_ALG_RANDOM_EC_MODQ}) {
        SCOPED_TRACE(id);
        Z_CR* object = make(Z_CR_KIND_RANDOM, id);
        ASSERT_NE(object, nullptr);
        const Bytes first = draw(object, 100);
        const Bytes second = draw(object, 100);
        // Equal draws would mean the state did not advance between calls.
        EXPECT_NE(first, second);
        EXPECT_NE(first, Bytes(100, 0));
        const char* name = nullptr;
        ASSERT_EQ(Z_CR_get_info(object, ZI_RANDOM_NAME, &name), 0);
        EXPECT_STREQ(name, id == Z_ALG_RANDOM_EC ? "Elliptic Curve Random" : "Elliptic Curve Random With Modulus");
        EXPECT_EQ(stateLength(object), 32u);
        std::int32_t flags = 0;
        EXPECT_EQ(Z_CR_set_info(object, ZI_RANDOM_SELF_TEST, &flags), 0);
        // Drawing again shows the object still works after the self-test request.
        draw(object, 10);
    }
}

TEST_F(EcRandomObjects, StrengthChoosesTheCurve) {
    Z_CR* object = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM_EC);
    // Filled by the get call first, so the later sets change only the strength and hand back the
    // digest as read.
    ZI_RANDOM_EC_PARAMS params{};
    ASSERT_EQ(Z_CR_get_info(object, ZI_RANDOM_PARAMETERS, &params), 0);
    EXPECT_EQ(params.strength, 128u);
    EXPECT_EQ(params.digest, Z_ALG_SHA256);
    params.strength = 300;
    EXPECT_EQ(Z_CR_set_info(object, ZI_RANDOM_PARAMETERS, &params), Z_ERR_BAD_VALUE);
    // Lengths are field sizes in bytes: 384 / 8 = 48, and 521 bits round up to 66. Ending on 112
    // also moves the same object back down to a 32-byte state.
    for (auto [strength, length] : {std::pair{192u, 48u}, std::pair{256u, 66u}, std::pair{112u, 32u}}) {
        params.strength = strength;
        ASSERT_EQ(Z_CR_set_info(object, ZI_RANDOM_PARAMETERS, &params), 0) << strength;
        EXPECT_EQ(stateLength(object), length) << strength;
        draw(object, 70);
    }
}

// With every other generator gone from the list, RANDOM falls back to the Dual-EC generator.
class OnlyEcLeft : public EcRandomObjects {
protected:
    // RANDOM_EC_MODQ is not filtered out, so the fallback test also shows which of the two is
    // preferred.
    Z_RES_LIST list() override {
        const std::set<std::int32_t> others = {Z_ALG_RANDOM_HMAC_SHA1,   Z_ALG_RANDOM_HMAC_SHA224,
                                               Z_ALG_RANDOM_HMAC_SHA256, Z_ALG_RANDOM_HMAC_SHA384,
                                               Z_ALG_RANDOM_HMAC_SHA512, Z_ALG_RANDOM_FIPS186,
                                               Z_ALG_RANDOM_FIPS186_MODQ};
        items.clear();
        for (Z_RES_LIST l = Z_RES_LIST_get_default(); *l != nullptr; ++l) {
            // Both type and subtype must match, so items of other types stay whatever their
            // subtype.
            if ((*l)->type == ZI_RES_CR_IMPL && others.count((*l)->subtype)) continue;
            items.push_back(*l);
        }
        items.push_back(nullptr);
        return items.data();
    }
    // A member because list() returns a pointer into its storage, which must outlive that call.
    std::vector<const Z_RES_ITEM*> items;
};

TEST_F(OnlyEcLeft, RandomFallsBackToIt) {
    Z_CR* random = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM);
    ASSERT_EQ(Z_CR_random_init(random), 0);
    ASSERT_NE(random->implItem, nullptr);
    EXPECT_EQ(random->implItem->subtype, Z_ALG_RANDOM_EC);
    draw(random, 40);
}

}  // namespace
