// The provider's random objects on the built-in list: every random algorithm instantiates and
// draws; RANDOM and FAST RANDOM pick in their documented order; the HMAC generators equal
// OpenSSL's HMAC-DRBG fed the same entropy, nonce, personalisation and additional input; the
// hash-derivation generator equals Hash_df computed over OpenSSL's SHA-1; the FIPS 186-2 key
// rules, the entropy objects and the settings' refusals.

#include "OpsFixture.h"

#include "dispatch/cr_records.h"
#include "provider/entropy/entropy_sources.h"
#include "provider/random/random_objects.h"
#include "harness/OpensslHmacDrbg.h"
#include "harness/TempDir.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/sha.h>

#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>

namespace {

using namespace ops_test;

using zel::test::OpensslHmacDrbg;
using zel::test::randomBytes;

// Takes the left side by value, so the copy is extended and both arguments stay as they were. Here
// it joins entropy and nonce into one feed, and two seeds into one derivation input.
Bytes operator+(Bytes left, const Bytes& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

class RandomObjects : public OnBuiltInList {
protected:
    // A refusal is tested by passing its status as expected; the length written is then not
    // checked and the returned bytes mean nothing. The buffer starts as zeros, so a generator that
    // reports success without writing leaves zeros behind.
    Bytes draw(Z_CR* object, std::uint32_t n, int expected = 0) {
        Bytes out(n);
        std::uint32_t written = 0;
        EXPECT_EQ(Z_CR_random_generate(object, n, out.data(), &written), expected);
        if (expected == 0) {
            EXPECT_EQ(written, n);
        }
        return out;
    }
    // A null name becomes an empty string, because building a std::string from a null pointer is
    // undefined; the caller's comparison then fails in the ordinary way.
    std::string nameOf(Z_CR* object) {
        const char* name = nullptr;
        EXPECT_EQ(Z_CR_get_info(object, ZI_RANDOM_NAME, &name), 0);
        return name != nullptr ? name : "";
    }
    // Initialises first, so that the subtype read is the one the object has settled on by then; 0
    // stands for an object without an implementation.
    std::int32_t boundTo(Z_CR* object) {
        EXPECT_EQ(Z_CR_random_init(object), 0);
        return object->implItem != nullptr ? object->implItem->subtype : 0;
    }
    // Passes the address of a 32-bit copy, so it suits settings that read one integer. Settings
    // that take a record, a path or an object go through Z_CR_set_info directly.
    [[nodiscard]] int set(Z_CR* object, std::int32_t id, std::int32_t value) {
        return Z_CR_set_info(object, id, &value);
    }
};

// ---- every algorithm --------------------------------------------------------------------------

struct Algorithm {
    std::int32_t id;
    // Null skips the name check.
    const char* name;  // the generator at the stack's bottom
    bool seeded;       // output follows only from what is seeded
};

TEST_F(RandomObjects, EachAlgorithmInstantiatesAndDraws) {
    const Algorithm algorithms[] = {
        {100001, "HMAC Random", false},
        {100003, "FIPS 186-2 SHA-1 Random", false},
        {100006, "FIPS 186-2 SHA-1 Random", false},
        {100004, nullptr, false},
        {100012, "Digest Random", true},
        {100014, "Hash Deterministic Function Random", true},
        {100015, "HMAC Random", false},
        {100016, "HMAC Random", false},
        {100017, "HMAC Random", false},
        {100018, "HMAC Random", false},
        {100019, "HMAC Random", false},
    };
    for (const Algorithm& a : algorithms) {
        SCOPED_TRACE(a.id);
        Z_CR* object = make(Z_CR_KIND_RANDOM, a.id);
        ASSERT_NE(object, nullptr);
        if (a.seeded) {
            // The identifier doubles as the seed of the test bytes, so each generator gets its own
            // input and gets the same one on every run.
            const Bytes seed = randomBytes(32, a.id);
            ASSERT_EQ(Z_CR_random_seed(object, seed.data(), static_cast<std::uint32_t>(seed.size())), 0);
        }
        const Bytes first = draw(object, 100);
        // The seeded generators get 8 bytes of their own first output as further seed before the
        // second draw; the others must give different bytes without any help from the test.
        if (a.seeded) {
            ASSERT_EQ(Z_CR_random_seed(object, first.data(), 8), 0);
        }
        const Bytes second = draw(object, 100);
        EXPECT_NE(first, second);
        // Catches a generator that reports success but leaves the zeroed buffer untouched.
        EXPECT_NE(first, Bytes(100, 0));
        if (a.name != nullptr) {
            EXPECT_EQ(nameOf(object), a.name);
        }
    }
}

// The fixed-bytes entropy object hands back what was seeded into it, once, in order; a request
// beyond it is the marker byte (the bits wanted) and zeros.
TEST_F(RandomObjects, FixedEntropyHandsOutTheSeededBytes) {
    Z_CR* fixed = make(Z_CR_KIND_RANDOM, ZI_ALG_FIXED_ENTROPY);
    const Bytes given = randomBytes(24, 5);
    ASSERT_EQ(Z_CR_random_seed(fixed, given.data(), static_cast<std::uint32_t>(given.size())), 0);
    EXPECT_EQ(draw(fixed, 16), Bytes(given.begin(), given.begin() + 16));
    // Of the 24 bytes given, 16 are gone, so a request for 12 gets the last 8, then the marker at
    // index 8 and three zeros.
    Bytes rest = draw(fixed, 12);
    EXPECT_EQ(Bytes(rest.begin(), rest.begin() + 8), Bytes(given.begin() + 16, given.end()));
    EXPECT_EQ(rest[8], 128) << "the marker: 128 bits wanted";
    EXPECT_EQ(Bytes(rest.begin() + 9, rest.end()), Bytes(3, 0));
}

TEST_F(RandomObjects, EntropyModes) {
    Z_CR* entropy = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM_ENTROPY);
    std::uint8_t out[32];
    std::uint32_t written = 0;
    // Modes 0 and 3 lie just outside the accepted 1 and 2. The null and digest objects below use a
    // valid mode, so that only the object can be the reason for the refusal.
    EXPECT_EQ(Z_CR_random_get_entropy(entropy, sizeof out, 0, out, &written), Z_ERR_BAD_VALUE);
    EXPECT_EQ(Z_CR_random_get_entropy(entropy, sizeof out, 3, out, &written), Z_ERR_BAD_VALUE);
    EXPECT_EQ(Z_CR_random_get_entropy(nullptr, sizeof out, 1, out, &written), Z_ERR_NULL_ARG);
    Z_CR* digest = make(Z_CR_KIND_DIGEST, Z_ALG_SHA256);
    EXPECT_EQ(Z_CR_random_get_entropy(digest, sizeof out, 1, out, &written), Z_ERR_BAD_TYPE);
    for (std::int32_t mode : {1, 2}) {
        // Both buffers start equal, so the comparison below also fails if neither call wrote
        // anything.
        Bytes a(32), b(32);
        ASSERT_EQ(Z_CR_random_get_entropy(entropy, 32, mode, a.data(), &written), 0) << mode;
        EXPECT_EQ(written, 32u);
        ASSERT_EQ(Z_CR_random_get_entropy(entropy, 32, mode, b.data(), &written), 0) << mode;
        EXPECT_NE(a, b) << mode;
    }
}

// ---- RANDOM and FAST RANDOM -----------------------------------------------------------------------

TEST_F(RandomObjects, RandomIsTheSha256HmacGeneratorAndFastRandomFips186) {
    Z_CR* random = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM);
    EXPECT_EQ(boundTo(random), Z_ALG_RANDOM_HMAC_SHA256) << "the Dual-EC generator is never the first choice";
    std::int32_t strength = 0;
    EXPECT_EQ(Z_CR_get_info(random, ZI_RANDOM_STRENGTH, &strength), 0);
    EXPECT_EQ(strength, 256);
    draw(random, 64);
    Z_CR* fast = make(Z_CR_KIND_RANDOM, Z_ALG_FAST_RANDOM);
    EXPECT_EQ(boundTo(fast), Z_ALG_RANDOM_FIPS186);
    draw(fast, 64);
    // The crypto context's own random is a RANDOM object.
    Z_CR* shared = nullptr;
    ASSERT_EQ(Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_RANDOM, &shared), 0);
    // Read without an init in this test: the context has to hand out an object that is already
    // bound.
    EXPECT_EQ(shared->implItem->subtype, Z_ALG_RANDOM_HMAC_SHA256);
}

// A list without some generators: the next one of the order is taken.
class RandomWithout : public RandomObjects {
protected:
    // Builds a filtered copy of the default list. Only pointers are copied, so the items remain
    // those of the default list. Clearing first keeps a second call from doubling the entries, and
    // the closing null is what ends a walk over the list.
    Z_RES_LIST list() override {
        items.clear();
        for (Z_RES_LIST l = Z_RES_LIST_get_default(); *l != nullptr; ++l) {
            // The type is compared too, so an item of another type that happens to carry the same
            // subtype number stays in the list.
            if ((*l)->type == ZI_RES_CR_IMPL && left.count((*l)->subtype)) continue;
            items.push_back(*l);
        }
        items.push_back(nullptr);
        return items.data();
    }
    // The subtypes to leave out, not the ones that remain. Derived fixtures fill it before they
    // call the base SetUp, so the filter is ready whenever list() is asked for.
    std::set<std::int32_t> left;
    // Backs the pointer list() returns, so it must not change or go while that list is in use.
    std::vector<const Z_RES_ITEM*> items;
};

class RandomWithoutSha256 : public RandomWithout {
protected:
    void SetUp() override {
        // Removes the first choice of both orders at once, so one fixture serves RANDOM and FAST
        // RANDOM.
        left = {Z_ALG_RANDOM_HMAC_SHA256, Z_ALG_RANDOM_FIPS186};
        RandomWithout::SetUp();
    }
};

TEST_F(RandomWithoutSha256, TheNextOfTheOrderIsTaken) {
    // The SHA-384 and SHA-512 generators are still in the list, so this checks the order and not
    // merely that something was found.
    EXPECT_EQ(boundTo(make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM)), Z_ALG_RANDOM_HMAC_SHA224);
    // FAST RANDOM's order after FIPS 186: FIPS 186 with modulus.
    EXPECT_EQ(boundTo(make(Z_CR_KIND_RANDOM, Z_ALG_FAST_RANDOM)), Z_ALG_RANDOM_FIPS186_MODQ);
}

class RandomWithoutGenerators : public RandomWithout {
protected:
    void SetUp() override {
        // Every generator of both lists, the Dual-EC one (last in both) included.
        left = {100006, 100007, 100010, 100015, 100016, 100017, 100018, 100019};
        RandomWithout::SetUp();
    }
};

TEST_F(RandomWithoutGenerators, NothingToPickIsRefused) {
    Z_CR* random = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM);
    // The exact status is required of init; the generate that follows only has to fail, with
    // whatever status.
    EXPECT_EQ(Z_CR_random_init(random), Z_ERR_NOT_SUPPORTED);
    std::uint8_t out[4];
    std::uint32_t written = 0;
    EXPECT_NE(Z_CR_random_generate(random, sizeof out, out, &written), 0);
}

// ---- HMAC generators against OpenSSL ---------------------------------------------------------------

struct DrbgCase {
    std::int32_t id;
    // OpenSSL's name of the digest, used as the test's name suffix as well; GoogleTest accepts
    // only letters, digits and underscores there, so a spelling such as SHA2-256 would not do.
    const char* digest;
    // In bits; the entropy and nonce lengths are derived from it.
    std::uint32_t strength;
};

// Runs our generator and OpenSSL's side by side. The entropy object hands out exactly the bytes
// the test feeds, so both start from the same state and any difference in later output comes from
// the generator itself.
class HmacRandomObject : public RandomObjects, public ::testing::WithParamInterface<DrbgCase> {
protected:
    // The object over a fixed-bytes entropy object that the test feeds.
    void open(std::uint32_t mode, const Bytes& entropy, const Bytes& nonce, const Bytes& pers) {
        object = make(Z_CR_KIND_RANDOM, GetParam().id);
        fixed = make(Z_CR_KIND_RANDOM, ZI_ALG_FIXED_ENTROPY);
        // A fatal assertion ends only the function it stands in and needs a void return type, so
        // open() and feed() return nothing and hand their objects over through the members.
        ASSERT_NE(object, nullptr);
        ASSERT_NE(fixed, nullptr);
        // One run of bytes serves both requests, since the fixed object hands them out in order:
        // for SHA-256, 32 bytes of entropy and then 16 of nonce. Swapping them would give another
        // starting state than OpenSSL's.
        feed(entropy + nonce);
        // Must come before the parameters, whose entropy choice refers to the object set here.
        ASSERT_EQ(Z_CR_set_info(object, ZI_RANDOM_ENTROPY_OBJECT, fixed), 0);
        // Entropy choice 2 keeps the entropy object just given.
        ZI_RANDOM_HMAC_PARAMS params{mode, 0, static_cast<std::uint32_t>(pers.size()), pers.data(), 2};
        ASSERT_EQ(Z_CR_set_info(object, ZI_RANDOM_PARAMETERS, &params), 0);
    }
    void feed(const Bytes& bytes) {
        ASSERT_EQ(Z_CR_random_seed(fixed, bytes.data(), static_cast<std::uint32_t>(bytes.size())), 0);
    }
    // With empty additional input the setting is not touched at all, so such a request also shows
    // whether input from an earlier request is still in force.
    Bytes generate(std::uint32_t n, const Bytes& additional) {
        if (!additional.empty()) {
            Z_DATA data = dataOf(additional);
            EXPECT_EQ(Z_CR_set_info(object, ZI_RANDOM_ADDITIONAL, &data), 0);
        }
        return draw(object, n);
    }
    // Bits to bytes: strength 256 gives 32.
    std::size_t entropyLength() const { return GetParam().strength / 8; }
    // Half the entropy length: strength 256 gives 16 bytes, strength 128 gives 8.
    std::size_t nonceLength() const { return GetParam().strength / 16; }
    Z_CR* object = nullptr;
    Z_CR* fixed = nullptr;
};

TEST_P(HmacRandomObject, EqualsOpensslOverRandomRuns) {
    // A fixed seed per algorithm, and std::mt19937 gives the same sequence on every platform, so a
    // failing run and step can be repeated. Adding or moving an rng() call changes all the choices
    // after it.
    std::mt19937 rng(0x4D52 + GetParam().id);
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::uint64_t seed = static_cast<std::uint64_t>(GetParam().id) * 100 + run * 10;
        const Bytes entropy = randomBytes(entropyLength(), seed++);
        const Bytes nonce = randomBytes(nonceLength(), seed++);
        // Odd runs have no personalisation, even runs have 1 to 40 bytes.
        const Bytes pers = randomBytes(run % 2 ? 0 : 1 + rng() % 40, seed++);
        open(ZI_RANDOM_MODE_PLAIN, entropy, nonce, pers);
        OpensslHmacDrbg theirs(GetParam().digest, GetParam().strength);
        theirs.instantiate(entropy, nonce, pers);
        for (int step = 0; step < 6; ++step) {
            const Bytes additional = randomBytes(rng() % 2 ? 0 : 1 + rng() % 40, seed++);
            // From 1 to 150 bytes, so requests fall below, on and beyond the digests' block
            // lengths of 20 to 64 bytes. It is drawn even for a reseed step, which does not use
            // it.
            const std::uint32_t n = 1 + rng() % 150;
            if (rng() % 3 == 0) {
                const Bytes fresh = randomBytes(entropyLength(), seed++);
                // The fresh entropy has to be waiting in the fixed object before the seed call,
                // which draws it from there. The bytes passed to that call play the part of
                // OpenSSL's additional input to the reseed.
                feed(fresh);
                static const std::uint8_t kNothing = 0;  // seeding wants a buffer even for no bytes
                const std::uint8_t* bytes = additional.empty() ? &kNothing : additional.data();
                ASSERT_EQ(Z_CR_random_seed(object, bytes, static_cast<std::uint32_t>(additional.size())), 0);
                theirs.reseed(fresh, additional);
            } else {
                // The state carries over between steps, so a wrong update in one step, a reseed
                // included, shows in the output of the next request.
                EXPECT_EQ(generate(n, additional), theirs.generate(n, additional, false, {})) << "step " << step;
            }
        }
    }
}

// Additional input serves one request: the request after it runs without.
TEST_P(HmacRandomObject, AdditionalInputServesOneRequest) {
    const Bytes entropy = randomBytes(entropyLength(), 1), nonce = randomBytes(nonceLength(), 2);
    open(ZI_RANDOM_MODE_PLAIN, entropy, nonce, {});
    OpensslHmacDrbg theirs(GetParam().digest, GetParam().strength);
    theirs.instantiate(entropy, nonce, {});
    Bytes additional = randomBytes(20, 3);
    EXPECT_EQ(generate(40, additional), theirs.generate(40, additional, false, {}));
    std::fill(additional.begin(), additional.end(), 0xEE);  // the caller's buffer may change or go
    EXPECT_EQ(generate(40, {}), theirs.generate(40, {}, false, {}));
}

// Mode 1: every request reseeds from the entropy object first.
TEST_P(HmacRandomObject, PredictionResistanceReseedsEveryRequest) {
    const Bytes entropy = randomBytes(entropyLength(), 11), nonce = randomBytes(nonceLength(), 12);
    open(ZI_RANDOM_MODE_PREDICTION, entropy, nonce, randomBytes(16, 13));
    OpensslHmacDrbg theirs(GetParam().digest, GetParam().strength);
    // Relies on randomBytes giving the same bytes for the same length and seed: this is the
    // personalisation that open() received above.
    theirs.instantiate(entropy, nonce, randomBytes(16, 13));
    for (int step = 0; step < 3; ++step) {
        const Bytes fresh = randomBytes(entropyLength(), 20 + step);
        // The middle step goes without additional input, so reseeding is checked both with and
        // without it.
        const Bytes additional = randomBytes(step == 1 ? 0 : 24, 30 + step);
        // Entropy only, with no nonce: a nonce belongs to instantiation. Without this feed the
        // reseed would find the fixed object used up.
        feed(fresh);
        EXPECT_EQ(generate(70, additional), theirs.generate(70, additional, true, fresh)) << step;
    }
}

INSTANTIATE_TEST_SUITE_P(Digests, HmacRandomObject,
                         ::testing::Values(DrbgCase{100015, "SHA1", 128}, DrbgCase{100016, "SHA224", 192},
                                           DrbgCase{100017, "SHA256", 256}, DrbgCase{100018, "SHA384", 256},
                                           DrbgCase{100019, "SHA512", 256}),
                         [](const ::testing::TestParamInfo<DrbgCase>& info) { return std::string(info.param.digest); });

TEST_F(RandomObjects, HmacSettings) {
    Z_CR* object = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM_HMAC_SHA256);
    EXPECT_EQ(set(object, ZI_RANDOM_ENTROPY_SEED, 3), Z_ERR_BAD_VALUE);
    EXPECT_EQ(set(object, ZI_RANDOM_ENTROPY_SEED, 0), Z_ERR_BAD_VALUE);
    EXPECT_EQ(set(object, ZI_RANDOM_ENTROPY_SEED, 2), 0);
    EXPECT_EQ(set(object, ZI_RANDOM_MODE, 2), Z_ERR_BAD_VALUE);
    // No entropy object has been given to this generator yet, unlike in open(), where choice 2
    // follows one.
    EXPECT_EQ(set(object, ZI_RANDOM_ENTROPY_CHOICE, 2), Z_ERR_BAD_VALUE);
    // Only the mode, 7, is out of range here.
    ZI_RANDOM_HMAC_PARAMS params{7, 0, 0, nullptr, 0};
    EXPECT_EQ(Z_CR_set_info(object, ZI_RANDOM_PARAMETERS, &params), Z_ERR_BAD_VALUE);
    // Ends on mode 0, so the steps after the loop run in that mode.
    for (std::int32_t mode : {16, 1, 0}) {
        ASSERT_EQ(set(object, ZI_RANDOM_MODE, mode), 0);
        // Starts at a value that is no mode, so a call that succeeds without writing is noticed.
        std::int32_t read = -1;
        EXPECT_EQ(Z_CR_get_info(object, ZI_RANDOM_MODE, &read), 0);
        EXPECT_EQ(read, mode);
        // 33 is one byte more than a SHA-256 block, so the last request needs a second block.
        for (std::uint32_t n : {1u, 5u, 33u}) draw(object, n);
    }
    EXPECT_EQ(set(object, ZI_RANDOM_SELF_TEST, 0), 0);
    EXPECT_EQ(set(object, ZI_RANDOM_ENTROPY_CHOICE, 0), 0) << "instantiates afresh";
    draw(object, 16);
    // Seeding from a file: its status record and contents; a missing file is refused.
    zel::test::TempDir dir;
    const std::string path = (dir.path() / "seed").string();
    // The temporary stream is closed at the end of this statement, so the contents are on file
    // before the generator opens it.
    std::ofstream(path) << "some bytes to seed with";
    EXPECT_EQ(Z_CR_set_info(object, ZI_RANDOM_SEED_FILE, const_cast<char*>(path.c_str())), 0);
    const std::string missing = (dir.path() / "missing").string();
    EXPECT_EQ(Z_CR_set_info(object, ZI_RANDOM_SEED_FILE, const_cast<char*>(missing.c_str())), Z_ERR_FAILED);
    // A generator cannot be its own entropy object.
    EXPECT_EQ(Z_CR_set_info(object, ZI_RANDOM_ENTROPY_OBJECT, object), Z_ERR_BAD_VALUE);
}

// ---- FIPS 186-2 --------------------------------------------------------------------------------

TEST_F(RandomObjects, Fips186NeedsItsWholeKey) {
    Z_CR* object = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM_FIPS186);
    // Without this the generator could fetch entropy by itself, and the short key below would not
    // be refused.
    ASSERT_EQ(set(object, ZI_RANDOM_AUTO_ENTROPY, 0), 0);
    const Bytes key = randomBytes(40, 77);
    ASSERT_EQ(Z_CR_random_seed(object, key.data(), 30), 0);
    draw(object, 20, Z_ERR_FAILED);
    // The seeds add up: 30 bytes were too few, and 10 more complete the 40. The refused draw in
    // between must not have used up or changed the key.
    ASSERT_EQ(Z_CR_random_seed(object, key.data() + 30, 10), 0);
    const Bytes out = draw(object, 60);
    // The same key in a second object gives the same bytes: only the key made them.
    Z_CR* twin = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM_FIPS186);
    ASSERT_EQ(set(twin, ZI_RANDOM_AUTO_ENTROPY, 0), 0);
    // Given in one piece here and in two above; equal output shows that only the joined bytes
    // count.
    ASSERT_EQ(Z_CR_random_seed(twin, key.data(), 40), 0);
    EXPECT_EQ(draw(twin, 60), out);
    // A new seed length empties the key.
    EXPECT_EQ(set(twin, ZI_RANDOM_SEED_LENGTH, 19), Z_ERR_BAD_VALUE);
    // With 19 and 65 refused and 20 accepted, the lower limit is pinned exactly; the upper one is
    // only shown to be below 65.
    EXPECT_EQ(set(twin, ZI_RANDOM_SEED_LENGTH, 65), Z_ERR_BAD_VALUE);
    ASSERT_EQ(set(twin, ZI_RANDOM_SEED_LENGTH, 20), 0);
    // The twin drew successfully a moment ago, so this refusal shows that the 40-byte key is gone.
    // After it, 20 bytes are a whole key.
    draw(twin, 20, Z_ERR_FAILED);
    ASSERT_EQ(Z_CR_random_seed(twin, key.data(), 20), 0);
    draw(twin, 20);
    EXPECT_EQ(set(twin, ZI_RANDOM_KEY_CHECK, 3), Z_ERR_BAD_VALUE);
    EXPECT_EQ(set(twin, ZI_RANDOM_CONTINUOUS_TEST, 3), Z_ERR_BAD_VALUE);
    EXPECT_EQ(set(twin, ZI_RANDOM_ENTROPY_SEED, 3), Z_ERR_BAD_VALUE);
    // Writing this setting empties the key too, hence the refused draw that follows.
    ASSERT_EQ(set(twin, ZI_RANDOM_RESTART_KEY, 0), 0);
    draw(twin, 20, Z_ERR_FAILED);
}

// RANDOM_FIPS186_MODQ is the FIPS 186-2 generator with the modulus layer above it: chosen by its
// own identifier, it draws like RANDOM_FIPS186 until a modulus is set, and then every value it
// hands out, right-aligned in the bytes asked for, is a number below the modulus.
TEST_F(RandomObjects, Fips186WithModulusDrawsNumbersBelowIt) {
    Z_CR* object = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM_FIPS186_MODQ);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(nameOf(object), "FIPS 186-2 SHA-1 Random With Modulus");
    EXPECT_NE(draw(object, 40), Bytes(40, 0));
    // A 161-bit modulus just above 2^160: about half the 21-byte values are at or above it,
    // so a layer that passed the bytes through would soon be seen.
    const Bytes modulus = zel::test::fromHex("01000000000000000000000000000000000000002d");
    Z_DATA value{static_cast<std::uint32_t>(modulus.size()), const_cast<std::uint8_t*>(modulus.data())};
    ASSERT_EQ(Z_CR_set_info(object, 49012, &value), 0);
    std::set<Bytes> seen;
    for (int i = 0; i < 64; ++i) {
        const Bytes out = draw(object, 21);
        // Vectors compare byte by byte from the front, which is numeric order here because both
        // sides are big-endian and 21 bytes long.
        EXPECT_LT(out, modulus) << zel::test::toHex(out);
        seen.insert(out);
    }
    // The set drops repeats, so 64 entries mean that no two draws were equal; a layer that
    // returned one constant below the modulus would pass the comparison above but fail here.
    EXPECT_EQ(seen.size(), 64u);
    // The generator without the layer takes no modulus.
    Z_CR* plain = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM_FIPS186);
    EXPECT_EQ(Z_CR_set_info(plain, 49012, &value), Z_ERR_NOT_SUPPORTED);
}

// An application callback becomes the entropy of a generator that had none yet.
TEST_F(RandomObjects, CallbackEntropyFeedsTheKey) {
    struct Feed {
        // Static, because the record holds a plain function pointer; the test's counter travels
        // through the user field instead.
        static int collect(ZI_ENTROPY_CALLBACK* record, std::int32_t, std::int32_t, ZI_ENTROPY_REQUEST* request) {
            auto* calls = static_cast<int*>(record->user);
            ++*calls;
            // A fixed pattern (1, 8, 15, and wrapping at 256, so byte 37 is 4), the same for both
            // objects, which is what makes their outputs comparable.
            for (std::uint32_t i = 0; i < request->size; ++i) request->buffer[i] = static_cast<std::uint8_t>(i * 7 + 1);
            // Claims full entropy, eight bits for each byte delivered.
            request->bits = request->size * 8;
            return 0;
        }
    };
    Bytes outputs[2];
    for (Bytes& output : outputs) {
        Z_CR* object = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM_FIPS186);
        // A non-null start value, so the null expected below must have been written by the call.
        // It is never dereferenced.
        Z_CR* entropy = reinterpret_cast<Z_CR*>(1);
        ASSERT_EQ(Z_CR_get_info(object, ZI_RANDOM_ENTROPY_OBJECT, &entropy), 0);
        EXPECT_EQ(entropy, nullptr);
        int calls = 0;
        // The record and the counter live until the end of the iteration, so they are still there
        // when the draw calls back.
        ZI_ENTROPY_CALLBACK callback{&calls, Feed::collect, {0, 0}};
        ASSERT_EQ(Z_CR_set_info(object, ZI_RANDOM_CALLBACK, &callback), 0);
        ASSERT_EQ(Z_CR_get_info(object, ZI_RANDOM_ENTROPY_OBJECT, &entropy), 0);
        EXPECT_NE(entropy, nullptr) << "made when the callback came";
        output = draw(object, 48);
        EXPECT_GT(calls, 0);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

// ---- seeded generators ---------------------------------------------------------------------------

// Hash_df of SP 800-90A over SHA-1: blocks SHA1(counter || bits || input), counter from 1.
Bytes hashDfSha1(const Bytes& input, std::uint32_t bytes) {
    Bytes out;
    // The requested length is hashed into every block, so a shorter output is not a prefix of a
    // longer one. For 57 bytes it is 456 bits, written as 00 00 01 C8.
    const std::uint32_t bits = bytes * 8;
    // One byte of counter is enough for 255 blocks, 5100 bytes; the longest request here, 57
    // bytes, takes three.
    for (std::uint8_t counter = 1; out.size() < bytes; ++counter) {
        Bytes message = {counter, static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
                         static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
        message.insert(message.end(), input.begin(), input.end());
        std::uint8_t block[SHA_DIGEST_LENGTH];
        SHA1(message.data(), message.size(), block);
        out.insert(out.end(), block, block + sizeof block);
    }
    // Cuts the last block: three blocks make 60 bytes, of which 57 stay.
    out.resize(bytes);
    return out;
}

TEST_F(RandomObjects, HashDfEqualsTheStandardsDerivation) {
    Z_CR* object = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM_HASH_DF);
    // Part of a block, exactly one block, one byte more, and part of a third block.
    for (std::uint32_t n : {1u, 20u, 21u, 57u}) {
        const Bytes first = randomBytes(13, n), second = randomBytes(40, n + 100);
        ASSERT_EQ(Z_CR_random_seed(object, first.data(), static_cast<std::uint32_t>(first.size())), 0);
        ASSERT_EQ(Z_CR_random_seed(object, second.data(), static_cast<std::uint32_t>(second.size())), 0);
        // The same object serves all four rounds while the expected input holds only this round's
        // two seeds, so a draw has to use up what was seeded before it.
        EXPECT_EQ(draw(object, n), hashDfSha1(first + second, n)) << n;
    }
    for (std::int32_t id : {ZI_RANDOM_SEED_LENGTH, ZI_RANDOM_AUTO_ENTROPY, ZI_RANDOM_CALLBACK}) {
        EXPECT_EQ(set(object, id, 1), Z_ERR_NOT_SUPPORTED) << id;
        // Reading is refused like writing: these settings belong to generators that gather
        // entropy, and this one works from its seed alone.
        std::int32_t value = 0;
        EXPECT_EQ(Z_CR_get_info(object, id, &value), Z_ERR_NOT_SUPPORTED) << id;
    }
}

TEST_F(RandomObjects, Md5RandomFollowsItsSeed) {
    const Bytes seed = randomBytes(32, 9);
    Bytes outputs[2];
    for (Bytes& output : outputs) {
        // A new object each time, so equal outputs can come only from the equal seeds and not from
        // state kept in one object.
        Z_CR* object = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM_MD5);
        ASSERT_EQ(Z_CR_random_seed(object, seed.data(), static_cast<std::uint32_t>(seed.size())), 0);
        output = draw(object, 50);
        EXPECT_EQ(set(object, ZI_RANDOM_AUTO_ENTROPY, 1), Z_ERR_NOT_SUPPORTED);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

}  // namespace
