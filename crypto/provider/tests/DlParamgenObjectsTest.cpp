// How the DSA and DH parameter-generation objects behave: the sizes each one refuses and the
// ones it fills in, the digest and random it picks, a progress callback that stops a
// generation, verification of altered parameters, the self-test setting, and the entry
// points' checks. Checked numbers come from Python's integers, never from the toolkit.

#include "ParamgenFixture.h"

#include "harness/Process.h"
#include "kernel/pk/pk_node.h"
#include "provider/ops/pk/pk_chain.h"
#include "provider/ops/pk/pk_handlers.h"
#include "kernel/mpb/mpb.h"
#include "dispatch/res_item.h"

#include <string>
#include <vector>

namespace {

using namespace ops_test;

constexpr std::int32_t kDsa186_2 = Z_ALG_DSA_PARAMETER_GENERATION;
constexpr std::int32_t kDsa186_3 = Z_ALG_DSA_FIPS186_3_PARAMETER_GENERATION;
constexpr std::int32_t kDh = Z_ALG_DH_PARAMETER_GENERATION;

// "1" when Python finds q prime, q | p - 1, 1 < g < p and g^q = 1 mod p.
std::string subgroupVerdict(const std::string& p, const std::string& q, const std::string& g) {
    return zel::test::runPython("import sympy\np, q, g = 0x" + p + ", 0x" + q + ", 0x" + g +
                                "\nprint(int(sympy.isprime(p) and sympy.isprime(q) and (p - 1) % q == 0 and 1 < g < p "
                                "and pow(g, q, p) == 1), p.bit_length(), q.bit_length())\n");
}

using DlParamgen = ParamgenObjects;

// Sizes FIPS 186-3 knows: L and N fill each other in; others are refused when set; a pair
// it does not know is refused when generating.
TEST_F(DlParamgen, Fips186_3Sizes) {
    Z_CR* object = generator(kDsa186_3);
    EXPECT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_L, 1000), Z_ERR_BAD_VALUE);
    EXPECT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_N, 200), Z_ERR_BAD_VALUE);
    ASSERT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_L, 2048), 0);
    EXPECT_EQ(getInt(object, ZI_DSA_PARAMGEN_OP_N), 224);
    ASSERT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_L, 3072), 0);
    EXPECT_EQ(getInt(object, ZI_DSA_PARAMGEN_OP_N), 256);
    ASSERT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_L, 2048), 0);
    ASSERT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_N, 160), 0);
    EXPECT_EQ(getInt(object, ZI_DSA_PARAMGEN_OP_L), 2048);
    Z_PKEY* key = newKey(Z_PKEY_DSA_PARAMS);
    EXPECT_EQ(zi_paramgen_generate(object, key), Z_ERR_BAD_VALUE);
    EXPECT_EQ(number(key, ZI_DSA_KEY_P), "");

    Z_CR* other = generator(kDsa186_3);
    ASSERT_EQ(setInt(other, ZI_DSA_PARAMGEN_OP_N, 256), 0);
    EXPECT_EQ(getInt(other, ZI_DSA_PARAMGEN_OP_L), 3072);
}

// FIPS 186-2 takes 512 to 4096 bits in steps of 64 with a 160-bit q, and has no N setting.
TEST_F(DlParamgen, Fips186_2Sizes) {
    Z_CR* object = generator(kDsa186_2);
    for (std::int32_t L : {1000, 448, 4160, 0, -64}) EXPECT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_L, L), Z_ERR_BAD_VALUE) << L;
    ASSERT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_L, 1024), 0);
    EXPECT_EQ(getInt(object, ZI_DSA_PARAMGEN_OP_L), 1024);
    EXPECT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_N, 160), Z_ERR_NOT_SUPPORTED);
}

// Seeds of fewer than 20 or more than 192 octets, an index beyond one octet, a seed shorter
// than N, a digest shorter than N: each refused with its code, and nothing written.
TEST_F(DlParamgen, RefusedSettings) {
    Z_CR* object = generator(kDsa186_3);
    EXPECT_EQ(setBytes(object, ZI_DSA_PARAMGEN_OP_SEED, Bytes(19, 1)), Z_ERR_BAD_LENGTH);
    EXPECT_EQ(setBytes(object, ZI_DSA_PARAMGEN_OP_SEED, Bytes(193, 1)), Z_ERR_BAD_LENGTH);
    EXPECT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_INDEX, 256), Z_ERR_BAD_VALUE);
    EXPECT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_INDEX, -1), Z_ERR_BAD_VALUE);

    ASSERT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_L, 2048), 0);
    ASSERT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_N, 256), 0);
    ASSERT_EQ(setBytes(object, ZI_DSA_PARAMGEN_OP_SEED, Bytes(20, 7)), 0);
    Z_PKEY* key = newKey(Z_PKEY_DSA_PARAMS);
    EXPECT_EQ(zi_paramgen_generate(object, key), Z_ERR_BAD_LENGTH);

    ASSERT_EQ(setBytes(object, ZI_DSA_PARAMGEN_OP_SEED, Bytes(32, 7)), 0);
    ASSERT_EQ(Z_CR_set_info(object, ZI_DSA_PARAMGEN_OP_DIGEST_OBJECT, digestObject(Z_ALG_SHA1)), 0);
    EXPECT_EQ(zi_paramgen_generate(object, key), Z_ERR_BAD_VALUE);
    EXPECT_EQ(number(key, ZI_DSA_KEY_P), "");
}

// Generation writes seed, p, q, g, counter and index into the key, and the numbers form a
// DSA group in Python's eyes; the object's verification accepts them and refuses them once
// p has one bit changed, g is 1, or the counter is another.
TEST_F(DlParamgen, Fips186_3GenerationAndVerification) {
    Z_CR* object = generator(kDsa186_3);
    ASSERT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_L, 1024), 0);
    ASSERT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_INDEX, 7), 0);
    Z_PKEY* key = newKey(Z_PKEY_DSA_PARAMS);
    ASSERT_EQ(zi_paramgen_generate(object, key), 0);
    const std::string p = number(key, ZI_DSA_KEY_P), q = number(key, ZI_DSA_KEY_Q), g = number(key, ZI_DSA_KEY_G);
    EXPECT_EQ(subgroupVerdict(p, q, g), "1 1024 160\n");
    EXPECT_EQ(bytes(key, ZI_DSA_KEY_SEED).size(), 20u);
    EXPECT_EQ(integer(key, ZI_DSA_KEY_INDEX), 7);
    const std::int32_t counter = integer(key, ZI_DSA_KEY_COUNTER);
    EXPECT_GE(counter, 0);
    EXPECT_LT(counter, 4 * 1024);
    // The seed read back is the one in the key.
    Z_DATA seed{};
    ASSERT_EQ(Z_CR_get_info(object, ZI_DSA_PARAMGEN_OP_SEED, &seed), 0);
    EXPECT_EQ(Bytes(seed.data, seed.data + seed.length), bytes(key, ZI_DSA_KEY_SEED));

    std::int32_t result = -1;
    ASSERT_EQ(zi_paramgen_verify(object, key, &result), 0);
    EXPECT_EQ(result, 0);

    struct Change {
        const char* what;
        std::int32_t id;
        std::string value;
    };
    std::string flipped = p;
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == '0' ? '1' : '0';
    for (const Change& change : {Change{"p", ZI_DSA_KEY_P, flipped}, Change{"g", ZI_DSA_KEY_G, "1"}}) {
        Z_PKEY* altered = nullptr;
        ASSERT_EQ(Z_PKEY_dup(key, nullptr, 0, &altered), 0);
        pkeys.push_back(altered);
        setNumber(altered, change.id, change.value);
        ASSERT_EQ(zi_paramgen_verify(object, altered, &result), 0) << change.what;
        EXPECT_EQ(result, Z_ERR_FAILED) << change.what;
    }
    Z_PKEY* recounted = nullptr;
    ASSERT_EQ(Z_PKEY_dup(key, nullptr, 0, &recounted), 0);
    pkeys.push_back(recounted);
    setInteger(recounted, ZI_DSA_KEY_COUNTER, counter == 0 ? 1 : 0);
    ASSERT_EQ(zi_paramgen_verify(object, recounted, &result), 0);
    EXPECT_EQ(result, Z_ERR_FAILED);

    // Verification left nothing behind: the next generation makes new parameters.
    Z_PKEY* next = newKey(Z_PKEY_DSA_PARAMS);
    ASSERT_EQ(zi_paramgen_generate(object, next), 0);
    EXPECT_NE(number(next, ZI_DSA_KEY_Q), q);
}

// Only L = 2048 set: N becomes 224 and the digest SHA-224, so the parameters verify with a
// SHA-224 digest object and not with a SHA-256 one.
TEST_F(DlParamgen, Fips186_3ChoosesTheDigestOfTheSizes) {
    Z_CR* object = generator(kDsa186_3);
    ASSERT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_L, 2048), 0);
    Z_PKEY* key = newKey(Z_PKEY_DSA_PARAMS);
    ASSERT_EQ(zi_paramgen_generate(object, key), 0);
    EXPECT_EQ(bytes(key, ZI_DSA_KEY_SEED).size(), 28u);
    for (auto [digest, expected] : {std::pair<std::int32_t, std::int32_t>{Z_ALG_SHA224, 0},
                                   std::pair<std::int32_t, std::int32_t>{Z_ALG_SHA256, Z_ERR_FAILED}}) {
        Z_CR* checker = generator(kDsa186_3);
        ASSERT_EQ(Z_CR_set_info(checker, ZI_DSA_PARAMGEN_OP_DIGEST_OBJECT, digestObject(digest)), 0);
        std::int32_t result = -1;
        ASSERT_EQ(zi_paramgen_verify(checker, key, &result), 0);
        EXPECT_EQ(result, expected) << digest;
    }
}

// The same seed twice gives the same parameters; FIPS 186-2 at 512 bits keeps h = 2 in
// the key.
TEST_F(DlParamgen, Fips186_2GivenSeedRepeats) {
    Z_CR* object = generator(kDsa186_2);
    ASSERT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_L, 512), 0);
    Z_PKEY* first = newKey(Z_PKEY_DSA);
    ASSERT_EQ(zi_paramgen_generate(object, first), 0);
    EXPECT_EQ(subgroupVerdict(number(first, ZI_DSA_KEY_P), number(first, ZI_DSA_KEY_Q), number(first, ZI_DSA_KEY_G)),
              "1 512 160\n");
    EXPECT_EQ(number(first, ZI_DSA_KEY_H), "2");
    ASSERT_EQ(setBytes(object, ZI_DSA_PARAMGEN_OP_SEED, bytes(first, ZI_DSA_KEY_SEED)), 0);
    for (int round = 0; round < 2; ++round) {
        Z_PKEY* again = newKey(Z_PKEY_DSA);
        ASSERT_EQ(zi_paramgen_generate(object, again), 0);
        EXPECT_EQ(number(again, ZI_DSA_KEY_P), number(first, ZI_DSA_KEY_P)) << round;
        EXPECT_EQ(integer(again, ZI_DSA_KEY_COUNTER), integer(first, ZI_DSA_KEY_COUNTER)) << round;
    }
}

// DH: p of the asked size with q of the private-value length its size calls for (or the one
// asked, not below it); a subgroup size under the minimum or above L - 2 is refused.
TEST_F(DlParamgen, DhSizes) {
    Z_CR* object = generator(kDh);
    ASSERT_EQ(setInt(object, ZI_DH_PARAMGEN_OP_PRIME_BITS, 512), 0);
    Z_PKEY* key = newKey(Z_PKEY_DH);
    ASSERT_EQ(zi_paramgen_generate(object, key), 0);
    EXPECT_EQ(subgroupVerdict(number(key, ZI_DH_KEY_P), number(key, ZI_DH_KEY_Q), number(key, ZI_DH_KEY_G)), "1 512 96\n");
    const std::string relation = zel::test::runPython("p, q, j = 0x" + number(key, ZI_DH_KEY_P) + ", 0x" +
                                                      number(key, ZI_DH_KEY_Q) + ", 0x" + number(key, ZI_DH_KEY_J) +
                                                      "\nprint(int(p == j * q + 1))\n");
    EXPECT_EQ(relation, "1\n");
    Z_DATA prime{};
    ASSERT_EQ(Z_CR_get_info(object, ZI_DH_PARAMGEN_OP_PRIME, &prime), 0);
    EXPECT_EQ(canonical(zel::test::toHex(prime.data, prime.length)), number(key, ZI_DH_KEY_P));

    ASSERT_EQ(setInt(object, ZI_DH_PARAMGEN_OP_SUBPRIME_BITS, 128), 0);
    Z_PKEY* wider = newKey(Z_PKEY_DH);
    ASSERT_EQ(zi_paramgen_generate(object, wider), 0);
    EXPECT_EQ(subgroupVerdict(number(wider, ZI_DH_KEY_P), number(wider, ZI_DH_KEY_Q), number(wider, ZI_DH_KEY_G)),
              "1 512 128\n");

    for (std::int32_t bits : {95, 511}) {
        ASSERT_EQ(setInt(object, ZI_DH_PARAMGEN_OP_SUBPRIME_BITS, bits), 0);
        Z_PKEY* refused = newKey(Z_PKEY_DH);
        EXPECT_EQ(zi_paramgen_generate(object, refused), Z_ERR_BAD_VALUE) << bits;
        EXPECT_EQ(number(refused, ZI_DH_KEY_P), "") << bits;
    }
}

// A progress callback that answers non-zero stops the generation; the object reports a
// failure and writes nothing. The objects have no setting for a callback, so the test
// hands it to the object's chain.
struct Stopper {
    Z_PROGRESS_CB record{this, call};
    int calls = 0;
    // Stop at the first call, which every generation makes (one per candidate p): how many come
    // after it depends on the random candidates (a DH generation whose first p is prime calls
    // only twice), so a later call may never come and the run would end as a success.
    int stopAt = 1;
    static ZiStatus call(Z_PROGRESS_CB* cb, std::int32_t, std::int32_t, std::int32_t) {
        auto* self = static_cast<Stopper*>(cb->user);
        return ++self->calls >= self->stopAt ? ZiStatus{Z_ERR_DENIED} : ZI_ST_OK;
    }
};

TEST_F(DlParamgen, ProgressCallbackStopsGeneration) {
    for (std::int32_t algorithm : {kDsa186_3, kDsa186_2, kDh}) {
        SCOPED_TRACE(algorithm);
        Z_CR* object = generator(algorithm);
        if (algorithm == kDh) ASSERT_EQ(setInt(object, ZI_DH_PARAMGEN_OP_PRIME_BITS, 512), 0);
        else ASSERT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_L, 1024), 0);
        Stopper stopper;
        auto* state = static_cast<Z_PK_OP_STATE*>(object->implState);
        ASSERT_EQ(zi_pk_chain_set_info(state->chain, ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_PROGRESS, &stopper.record), ZI_ST_OK);
        Z_PKEY* key = newKey(algorithm == kDh ? Z_PKEY_DH : Z_PKEY_DSA_PARAMS);
        EXPECT_NE(zi_paramgen_generate(object, key), 0);
        EXPECT_EQ(stopper.calls, stopper.stopAt);
        EXPECT_EQ(number(key, algorithm == kDh ? ZI_DH_KEY_P : ZI_DSA_KEY_P), "");

        // Answering 0 again lets the next generation finish.
        stopper.stopAt = 1 << 30;
        ASSERT_EQ(zi_paramgen_generate(object, key), 0);
        EXPECT_NE(number(key, algorithm == kDh ? ZI_DH_KEY_P : ZI_DSA_KEY_P), "");
    }
}

// With the self-test on, each generation also makes a key on the new parameters (DSA) or
// agrees a secret on them (DH); both succeed on sound parameters.
TEST_F(DlParamgen, SelfTestSetting) {
    for (std::int32_t algorithm : {kDsa186_3, kDh}) {
        Z_CR* object = generator(algorithm);
        EXPECT_EQ(getInt(object, ZI_PARAMGEN_OP_SELF_TEST), 0);
        ASSERT_EQ(setInt(object, ZI_PARAMGEN_OP_SELF_TEST, 1), 0);
        EXPECT_EQ(getInt(object, ZI_PARAMGEN_OP_SELF_TEST), 1);
        if (algorithm == kDh) ASSERT_EQ(setInt(object, ZI_DH_PARAMGEN_OP_PRIME_BITS, 512), 0);
        else ASSERT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_L, 1024), 0);
        Z_PKEY* key = newKey(algorithm == kDh ? Z_PKEY_DH : Z_PKEY_DSA);
        EXPECT_EQ(zi_paramgen_generate(object, key), 0) << algorithm;
    }
}

// The entry points: null arguments, an unbound object, an object of another kind, a key of
// the wrong type, and DH, which offers no verification.
TEST_F(DlParamgen, EntryPointChecks) {
    Z_PKEY* dsaKey = newKey(Z_PKEY_DSA_PARAMS);
    Z_PKEY* dhKey = newKey(Z_PKEY_DH);
    std::int32_t result = -1;
    EXPECT_EQ(zi_paramgen_init(nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_paramgen_generate(nullptr, dsaKey), Z_ERR_NULL_ARG);

    Z_CR* unbound = make(Z_CR_KIND_PARAMGEN, kDsa186_3);
    EXPECT_EQ(zi_paramgen_generate(unbound, dsaKey), Z_ERR_INIT_NOT_CALLED);
    EXPECT_EQ(zi_paramgen_verify(unbound, dsaKey, &result), Z_ERR_INIT_NOT_CALLED);
    Z_CR* digest = digestObject(Z_ALG_SHA256);
    EXPECT_EQ(zi_paramgen_init(digest), Z_ERR_BAD_TYPE);

    Z_CR* dsa = generator(kDsa186_3);
    EXPECT_EQ(zi_paramgen_generate(dsa, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_paramgen_verify(dsa, dsaKey, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_paramgen_generate(dsa, dhKey), Z_ERR_BAD_TYPE);
    Z_CR* dh = generator(kDh);
    EXPECT_EQ(zi_paramgen_generate(dh, dsaKey), Z_ERR_BAD_TYPE);
    EXPECT_EQ(zi_paramgen_verify(dh, dhKey, &result), Z_ERR_NOT_AVAILABLE);
    // A key without seed and counter cannot be checked.
    setNumber(dsaKey, ZI_DSA_KEY_P, "17");
    setNumber(dsaKey, ZI_DSA_KEY_Q, "b");
    EXPECT_EQ(zi_paramgen_verify(dsa, dsaKey, &result), Z_ERR_NOT_FOUND);
}

// The items answer as their families do: the DSA generators give their record (request 1)
// and their variant (request 2) and leave other requests unanswered with success; the DH
// generator gives its record and refuses everything else.
TEST(ParamgenItems, AnswerAsTheirFamilies) {
    const Z_RES_ITEM* dsaItems[] = {zi_prov_dsa_paramgen_item(0), zi_prov_dsa_paramgen_item(1)};
    EXPECT_EQ(zi_prov_dsa_paramgen_item(2), nullptr);
    for (const Z_RES_ITEM* item : dsaItems) {
        ASSERT_NE(item, nullptr);
        const void* answer = nullptr;
        ASSERT_EQ(item->getData(item, ZI_RES_REQ_DATA, &answer), 0);
        EXPECT_EQ(answer, &zi_dsa_paramgen_impl);
        answer = nullptr;
        ASSERT_EQ(item->getData(item, ZI_RES_REQ_EXTRA, &answer), 0);
        EXPECT_NE(answer, nullptr);
        const void* untouched = &answer;
        answer = untouched;
        EXPECT_EQ(item->getData(item, 7, &answer), 0);
        EXPECT_EQ(answer, untouched);
        EXPECT_EQ(item->flags & 0x80000000u, 0x80000000u);
    }
    EXPECT_NE(zi_prov_dsa_paramgen_item(0)->subtype, zi_prov_dsa_paramgen_item(1)->subtype);
    const Z_RES_ITEM* dh = zi_prov_dh_paramgen_item();
    const void* answer = nullptr;
    ASSERT_EQ(dh->getData(dh, ZI_RES_REQ_DATA, &answer), 0);
    EXPECT_EQ(answer, &zi_dh_paramgen_impl);
    EXPECT_EQ(dh->getData(dh, ZI_RES_REQ_EXTRA, &answer), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(dh->flags, 0u);
}

// Without the HMAC generators in the resource list, FIPS 186-3 generation finds no random
// for its sizes.
class WithoutHmacGenerators : public DlParamgen {
protected:
    Z_RES_LIST list() override {
        for (Z_RES_LIST item = Z_RES_LIST_get_default(); *item != nullptr; ++item) {
            const std::int32_t id = (*item)->subtype;
            if ((*item)->type == 601 && id >= Z_ALG_RANDOM_HMAC_SHA1 && id <= Z_ALG_RANDOM_HMAC_SHA512) continue;
            kept.push_back(*item);
        }
        kept.push_back(nullptr);
        return kept.data();
    }
    std::vector<const Z_RES_ITEM*> kept;
};

TEST_F(WithoutHmacGenerators, Fips186_3FindsNoRandom) {
    Z_CR* object = generator(kDsa186_3);
    ASSERT_EQ(setInt(object, ZI_DSA_PARAMGEN_OP_L, 1024), 0);
    Z_PKEY* key = newKey(Z_PKEY_DSA_PARAMS);
    EXPECT_EQ(zi_paramgen_generate(object, key), Z_ERR_NOT_FOUND);
    EXPECT_EQ(number(key, ZI_DSA_KEY_P), "");
}

}  // namespace
