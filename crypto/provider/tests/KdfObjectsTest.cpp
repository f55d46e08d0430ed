// Key-derivation objects made through a crypto context over the built-in list: PBKDF2 against
// RFC 6070 and OpenSSL for SHA-1 to SHA-512, PBKDF1 against a reference written from PKCS #5
// (nettle's MD2 and OpenSSL's MD5 and SHA-1 underneath), X9.63 against the CAVS file, and the
// parameter rules with their error reports.

#include "base/err_list.h"
#include "base/status.h"
#include "z_cr.h"
#include "z_data.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "provider/kdf/kdf_objects.h"

#include "harness/Bytes.h"
#include "harness/Vectors.h"

#include <gtest/gtest.h>
#include <nettle/md2.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace {

using zel::test::Bytes;
using zel::test::randomBytes;
using zel::test::toHex;

// Each test gets its own library and crypto context. Objects made through make() belong to the
// fixture, so a test must not free one itself, or TearDown would free it a second time.
class KdfObjects : public ::testing::Test {
protected:
    // Each step needs the one before it, so ASSERT stops the chain at the first failure.
    // GoogleTest then skips the test body but still runs TearDown.
    void SetUp() override {
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        ASSERT_EQ(Z_LIB_CTX_new(nullptr, 0, &lib), 0);
        ASSERT_EQ(Z_CR_CTX_new(lib, 0, &crypto), 0);
    }
    // Releases in the reverse order of creation: the objects, the crypto context they were made
    // from, the library context under it, and last the global state.
    void TearDown() override {
        for (Z_CR* object : made) Z_CR_free(object);
        Z_CR_CTX_free(crypto);
        Z_LIB_CTX_free(lib);
        Z_GLOBAL_cleanup();
    }
    // Uses EXPECT because a function that returns a value cannot use ASSERT. On failure the result
    // can be null, which is why tests that go on to use the object check it with ASSERT_NE.
    Z_CR* make(std::int32_t algorithm) {
        Z_CR* object = nullptr;
        EXPECT_EQ(Z_CR_new(crypto, Z_CR_KIND_KDF, algorithm, 0, &object), 0) << algorithm;
        if (object != nullptr) made.push_back(object);
        return object;
    }
    // Returns the status unchecked, so a test can expect a refusal as easily as success. The cast
    // is there because Z_DATA holds a non-const pointer. An empty `bytes` gives length 0, which is
    // how the tests offer an empty value.
    [[nodiscard]] static int setBytes(Z_CR* object, std::int32_t id, const Bytes& bytes) {
        Z_DATA data{static_cast<std::uint32_t>(bytes.size()), const_cast<std::uint8_t*>(bytes.data())};
        return Z_CR_set_info(object, id, &data);
    }
    // Passes the address of the parameter, which is valid only during the call.
    [[nodiscard]] static int setNumber(Z_CR* object, std::int32_t id, std::int32_t value) {
        return Z_CR_set_info(object, id, &value);
    }
    // Password, salt and count set; `length` bytes derived.
    static Bytes derive(Z_CR* object, const Bytes& password, const Bytes& salt, std::uint32_t count,
                        std::uint32_t length) {
        // The three settings are written again on every call, so one object can serve many cases,
        // each new value taking the place of the last.
        EXPECT_EQ(setBytes(object, ZI_KDF_SET_PASSWORD, password), 0);
        EXPECT_EQ(setBytes(object, ZI_KDF_SET_SALT, salt), 0);
        EXPECT_EQ(setNumber(object, ZI_KDF_SET_ITERATIONS, static_cast<std::int32_t>(count)), 0);
        Bytes out(length);
        // The length travels with this call, so ZI_KDF_SET_KEY_LENGTH need not have been set;
        // Z_CR_derive_key is the variant that depends on it.
        EXPECT_EQ(Z_CR_derive_key_len(object, length, out.data()), 0);
        return out;
    }
    // The (reason, function) pairs of the object's error reports, newest last.
    static std::vector<std::pair<std::uint32_t, std::uint32_t>> reports(Z_CR* object) {
        Zi_ERR_LIST* list = nullptr;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        // An object that cannot give its list, or has none, counts as having no reports.
        if (Z_CR_get_info(object, Z_CR_INFO_ERRORS, &list) != 0 || list == nullptr) return out;
        for (std::int32_t i = 0; i < list->count; ++i) {
            std::uint32_t code = list->entries[i]->code;
            // The low 12 bits are the reason and the next 12 the function; higher bits are
            // dropped. For example 0x4B24B3 splits into 0x4B3 = 1203 and 0x4B2 = 1202, the pair
            // expected for a zero iteration count.
            out.emplace_back(code & 0xFFF, (code >> 12) & 0xFFF);
        }
        return out;
    }
    // The pair (0, 0) stands for no report at all. It makes a comparison with an expected pair
    // fail normally, where back() on an empty vector would be undefined.
    static std::pair<std::uint32_t, std::uint32_t> lastReport(Z_CR* object) {
        auto all = reports(object);
        return all.empty() ? std::make_pair(0u, 0u) : all.back();
    }

    // Both contexts start null so that TearDown never reads an uninitialised pointer when SetUp
    // stopped early.
    Z_LIB_CTX* lib = nullptr;
    Z_CR_CTX* crypto = nullptr;
    std::vector<Z_CR*> made;
};

// ---- PBKDF2 --------------------------------------------------------------------------------

// "pass\0word" is written with an escaped zero in the file.
Bytes rfcText(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The ten characters of "pass\0word" become nine bytes. The bound test comes before text[i
        // + 1] is read, so a backslash at the very end is copied as it stands.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '0') {
            out.push_back(0);
            // Steps over the digit; the loop's own increment steps over the backslash.
            ++i;
        } else {
            out.push_back(static_cast<std::uint8_t>(text[i]));
        }
    }
    return out;
}

// This is 2 to the 24th, the count of the one RFC 6070 case too slow for an ordinary run.
constexpr long long kSlowIterations = 16777216;

TEST_F(KdfObjects, Pbkdf2MatchesRfc6070) {
    // Counts the vectors really compared. Without it, a file that loaded empty or lost records
    // would pass with nothing tested. RFC 6070 has six cases and one is skipped, which leaves
    // five.
    int checked = 0;
    for (const auto& v : zel::test::loadVectors("KDF/rfc-6070-PBKDF2-SHA1.txt")) {
        if (v.number("ITERATIONS") == kSlowIterations) continue;  // the slow test runs it
        Z_CR* object = make(60004);
        ASSERT_NE(object, nullptr);
        Bytes key = derive(object, rfcText(v.text("PASSWORD")), rfcText(v.text("SALT")),
                           static_cast<std::uint32_t>(v.number("ITERATIONS")),
                           static_cast<std::uint32_t>(v.number("LENGTH")));
        EXPECT_EQ(toHex(key), v.text("DERIVED_KEY")) << "line " << v.line;
        ++checked;
    }
    EXPECT_EQ(checked, 5);
}

// Pairs an algorithm number with the name under which OpenSSL looks up the same hash.
struct Prf {
    std::int32_t algorithm;
    const char* digest;
};

TEST_F(KdfObjects, Pbkdf2MatchesOpensslForEveryPrf) {
    const Prf prfs[] = {{60004, "SHA1"}, {60005, "SHA224"}, {60006, "SHA256"}, {60007, "SHA384"}, {60008, "SHA512"}};
    // A fixed seed repeats the same cases from run to run, so a failure can be reproduced.
    std::mt19937 rng(0x2898);
    for (const Prf& prf : prfs) {
        Z_CR* object = make(prf.algorithm);
        ASSERT_NE(object, nullptr);
        // Lengths around the block boundaries, then random ones.
        std::vector<std::uint32_t> lengths = {1, 20, 32, 33, 48, 64, 65, 129};
        for (int i = 0; i < 6; ++i) lengths.push_back(1 + rng() % 300);
        for (std::uint32_t length : lengths) {
            // The password may be empty and may reach 99 bytes. Above 64 bytes, HMAC with SHA-1,
            // SHA-224 or SHA-256 hashes the key first, so both key paths are reached.
            const Bytes password = randomBytes(rng() % 100, rng());
            // At least one byte, because the object refuses an empty salt (see SaltRules).
            const Bytes salt = randomBytes(1 + rng() % 64, rng());
            const std::uint32_t count = 1 + rng() % 1500;
            // The same object serves every length of this hash, so anything left over from an
            // earlier derivation would show up as a mismatch here.
            Bytes ours = derive(object, password, salt, count, length);
            Bytes theirs(length);
            ASSERT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                                        salt.data(), static_cast<int>(salt.size()), static_cast<int>(count),
                                        EVP_get_digestbyname(prf.digest), static_cast<int>(length), theirs.data()),
                      1);
            EXPECT_EQ(toHex(ours), toHex(theirs)) << prf.digest << " c=" << count << " dkLen=" << length;
        }
    }
}

// ---- PBKDF1 --------------------------------------------------------------------------------

// PKCS #5 v1.5 section 5.1: T_1 = H(P || S), T_i = H(T_{i-1}), the key is the first dkLen
// bytes of T_c.
Bytes pbkdf1Reference(const char* digest, const Bytes& password, const Bytes& salt, std::uint32_t count,
                      std::uint32_t length) {
    // Hashes `in` once with the named digest. MD2 goes to nettle; other names are looked up in
    // OpenSSL, and the buffer is cut from the largest digest size to the size really written.
    auto hash = [digest](const Bytes& in) {
        if (std::string(digest) == "MD2") {
            md2_ctx ctx;
            md2_init(&ctx);
            md2_update(&ctx, in.size(), in.data());
            Bytes out(MD2_DIGEST_SIZE);
            md2_digest(&ctx, out.size(), out.data());
            return out;
        }
        Bytes out(EVP_MAX_MD_SIZE);
        unsigned int n = 0;
        EVP_Digest(in.data(), in.size(), out.data(), &n, EVP_get_digestbyname(digest), nullptr);
        out.resize(n);
        return out;
    };
    Bytes t = password;
    t.insert(t.end(), salt.begin(), salt.end());
    t = hash(t);
    // The first hash is done above, so the loop starts at 2: a count of 1 hashes once and a count
    // of 3 hashes three times.
    for (std::uint32_t i = 2; i <= count; ++i) t = hash(t);
    // The length must not exceed the digest size. Beyond it, resize would add zero bytes instead
    // of cutting.
    t.resize(length);
    return t;
}

TEST_F(KdfObjects, Pbkdf1MatchesTheStandard) {
    struct Case {
        std::int32_t algorithm;
        const char* digest;
        // The longest key PBKDF1 can give is one whole digest: 16 bytes for MD2 and MD5, 20 for
        // SHA-1.
        std::uint32_t maximum;
    };
    std::mt19937 rng(0x1);
    for (const Case& c : {Case{60001, "MD2", 16}, Case{60002, "MD5", 16}, Case{60003, "SHA1", 20}}) {
        Z_CR* object = make(c.algorithm);
        ASSERT_NE(object, nullptr);
        for (int i = 0; i < 8; ++i) {
            // The salt has eight bytes in every case because PBKDF1 takes no other size; SaltRules
            // shows sixteen being refused.
            const Bytes password = randomBytes(1 + rng() % 40, rng()), salt = randomBytes(8, rng());
            const std::uint32_t count = 1 + rng() % 200;
            // The first round asks for the full digest, so every output byte is compared at least
            // once per hash. Later rounds take from 1 byte up to the maximum.
            const std::uint32_t length = i == 0 ? c.maximum : 1 + rng() % c.maximum;
            EXPECT_EQ(toHex(derive(object, password, salt, count, length)),
                      toHex(pbkdf1Reference(c.digest, password, salt, count, length)))
                << c.digest << " c=" << count << " dkLen=" << length;
        }
    }
}

// ---- parameter rules -------------------------------------------------------------------------

TEST_F(KdfObjects, SaltRules) {
    Z_CR* pbkdf1 = make(60002);
    Z_CR* pbkdf2 = make(60006);
    const Bytes sixteen = randomBytes(16, 1);
    // The same sixteen bytes are refused by the PBKDF1 object and accepted by the PBKDF2 one
    // below, so the fixed salt size is a rule of PBKDF1 alone.
    EXPECT_EQ(setBytes(pbkdf1, ZI_KDF_SET_SALT, sixteen), Z_ERR_BAD_VALUE);
    EXPECT_EQ(lastReport(pbkdf1), std::make_pair(1201u, 1201u));
    EXPECT_EQ(setBytes(pbkdf1, ZI_KDF_SET_SALT, randomBytes(8, 2)), 0);
    EXPECT_EQ(setBytes(pbkdf2, ZI_KDF_SET_SALT, sixteen), 0);
    EXPECT_EQ(setBytes(pbkdf2, ZI_KDF_SET_SALT, {}), Z_ERR_BAD_VALUE);
    // The function number matches the PBKDF1 refusal above and only the reason differs: 1201 for a
    // wrong size, 1202 for an empty salt.
    EXPECT_EQ(lastReport(pbkdf2), std::make_pair(1202u, 1201u));
    // A null pointer is a different error from a Z_DATA of length 0: the first gives
    // Z_ERR_NULL_ARG, the second Z_ERR_BAD_VALUE.
    EXPECT_EQ(Z_CR_set_info(pbkdf2, ZI_KDF_SET_SALT, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_CR_set_info(pbkdf2, ZI_KDF_SET_PASSWORD, nullptr), Z_ERR_NULL_ARG);
}

TEST_F(KdfObjects, CountAndLengthRules) {
    Z_CR* md5 = make(60002);
    EXPECT_EQ(setNumber(md5, ZI_KDF_SET_ITERATIONS, 0), Z_ERR_BAD_VALUE);
    // Reports pile up on the object, so each check reads only the newest. That lets one object go
    // through several refusals in a row.
    EXPECT_EQ(lastReport(md5), std::make_pair(1203u, 1202u));
    EXPECT_EQ(setNumber(md5, ZI_KDF_SET_KEY_LENGTH, 0), Z_ERR_BAD_VALUE);
    EXPECT_EQ(lastReport(md5), std::make_pair(1204u, 1203u));
    // One byte more than an MD5 digest. Too long has its own reason, 1205, apart from 1204 for
    // zero, and the limit of 16 itself is accepted below.
    EXPECT_EQ(setNumber(md5, ZI_KDF_SET_KEY_LENGTH, 17), Z_ERR_BAD_VALUE);
    EXPECT_EQ(lastReport(md5), std::make_pair(1205u, 1203u));
    EXPECT_EQ(setNumber(md5, ZI_KDF_SET_KEY_LENGTH, 16), 0);
    Z_CR* sha256 = make(60006);
    // Only stores the length of 1048576 bytes; nothing is derived, so the test stays fast.
    EXPECT_EQ(setNumber(sha256, ZI_KDF_SET_KEY_LENGTH, 1 << 20), 0) << "PBKDF2 takes any length";
}

TEST_F(KdfObjects, DeriveNeedsEveryParameter) {
    struct Case {
        std::int32_t algorithm;
        bool password, salt, count, length;
        int rc;
        std::pair<std::uint32_t, std::uint32_t> report;
    };
    // Each row leaves out exactly one parameter. A missing password or salt gives Z_ERR_NULL_ARG,
    // a missing count or length Z_ERR_BAD_VALUE. The reason names the parameter (1206 password,
    // 1207 count, 1208 salt, 1209 length), and the function tells PBKDF2 (1205) from PBKDF1
    // (1204).
    const Case cases[] = {
        {60006, false, true, true, true, Z_ERR_NULL_ARG, {1206, 1205}},
        {60006, true, false, true, true, Z_ERR_NULL_ARG, {1208, 1205}},
        {60006, true, true, false, true, Z_ERR_BAD_VALUE, {1207, 1205}},
        {60006, true, true, true, false, Z_ERR_BAD_VALUE, {1209, 1205}},
        {60003, false, true, true, true, Z_ERR_NULL_ARG, {1206, 1204}},
        {60003, true, true, true, false, Z_ERR_BAD_VALUE, {1209, 1204}},
    };
    for (const Case& c : cases) {
        Z_CR* object = make(c.algorithm);
        // For a parameter the row leaves out, the conditional yields 0 without calling the object,
        // so the check passes and the setting stays untouched.
        EXPECT_EQ(c.password ? setBytes(object, ZI_KDF_SET_PASSWORD, {'p', 'w'}) : 0, 0);
        EXPECT_EQ(c.salt ? setBytes(object, ZI_KDF_SET_SALT, randomBytes(8, 3)) : 0, 0);
        EXPECT_EQ(c.count ? setNumber(object, ZI_KDF_SET_ITERATIONS, 2) : 0, 0);
        EXPECT_EQ(c.length ? setNumber(object, ZI_KDF_SET_KEY_LENGTH, 10) : 0, 0);
        Bytes out(10);
        // Uses the call without a length, because only that one depends on the stored key length
        // and can notice that it is missing.
        EXPECT_EQ(Z_CR_derive_key(object, out.data()), c.rc) << c.algorithm;
        EXPECT_EQ(lastReport(object), c.report) << c.algorithm;
    }
    Z_CR* object = make(60006);
    EXPECT_EQ(Z_CR_derive_key(object, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_CR_derive_key(nullptr, nullptr), Z_ERR_NULL_ARG);
}

TEST_F(KdfObjects, AllParametersAtOnce) {
    Z_CR* object = make(60004);
    Bytes password = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'}, salt = {'s', 'a', 'l', 't'};
    // In order: password length and pointer, salt length and pointer, iterations, key length. The
    // 8 and 4 must match the sizes of the two vectors above.
    ZI_PBKDF_PARAMS params = {8, password.data(), 4, salt.data(), 2, 20};
    ASSERT_EQ(Z_CR_set_info(object, ZI_KDF_SET_PARAMS, &params), 0);
    Bytes key(20);
    // Writes as many bytes as the key length in the parameters, so the buffer must hold 20.
    ASSERT_EQ(Z_CR_derive_key(object, key.data()), 0);
    EXPECT_EQ(toHex(key), "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957") << "RFC 6070, c = 2";
    ZI_PBKDF_PARAMS read{};
    ASSERT_EQ(Z_CR_get_info(object, ZI_KDF_SET_PARAMS, &read), 0);
    EXPECT_EQ(Bytes(read.password, read.password + read.passwordLength), password);
    EXPECT_NE(read.password, password.data()) << "the object keeps its own copy";
    EXPECT_EQ(Bytes(read.salt, read.salt + read.saltLength), salt);
    EXPECT_EQ(read.iterations, 2u);
    EXPECT_EQ(read.keyLength, 20u);
    // A failing part stops the rest: the count stays as it was.
    ZI_PBKDF_PARAMS bad = {8, password.data(), 0, salt.data(), 9, 20};
    EXPECT_EQ(Z_CR_set_info(object, ZI_KDF_SET_PARAMS, &bad), Z_ERR_BAD_VALUE);
    std::int32_t count = 0;
    ASSERT_EQ(Z_CR_get_info(object, ZI_KDF_SET_ITERATIONS, &count), 0);
    EXPECT_EQ(count, 2);
}

// ---- X9.63 ----------------------------------------------------------------------------------

TEST_F(KdfObjects, X963MatchesTheCavsFile) {
    // Digest size against algorithm number. The numbers do not follow the sizes: 28 bytes belongs
    // to 60013, after 60012 for 64 bytes.
    const std::pair<std::size_t, std::int32_t> byLength[] = {
        {20, 60009}, {28, 60013}, {32, 60010}, {48, 60011}, {64, 60012}};
    int checked = 0;
    for (const auto& v : zel::test::loadVectors("KDF/ansx963_2001.txt")) {
        // Records without both a secret and an expected key hold nothing to derive, and they are
        // left out of the count.
        if (!v.has("Z") || !v.has("key_data")) continue;
        std::int32_t algorithm = 0;
        for (const auto& [length, id] : byLength) {
            // K1 is one hash output, so its length tells which hash the vector uses: 48 bytes
            // selects 60011. With no match the number stays 0.
            if (v.bytes("K1").size() == length) algorithm = id;
        }
        Z_CR* object = make(algorithm);
        ASSERT_NE(object, nullptr);
        const Bytes expected = v.bytes("key_data");
        ASSERT_EQ(setBytes(object, ZI_KDF_SET_SECRET, v.bytes("Z")), 0);
        // Vectors without shared information derive without setting any.
        if (v.has("SharedInfo") && !v.bytes("SharedInfo").empty()) {
            ASSERT_EQ(setBytes(object, ZI_KDF_SET_SALT, v.bytes("SharedInfo")), 0);
        }
        // An empty value is refused and leaves what was set (or nothing) in place.
        ASSERT_EQ(setBytes(object, ZI_KDF_SET_SALT, {}), Z_ERR_BAD_DATA);
        Bytes out(expected.size());
        ASSERT_EQ(Z_CR_derive_key_len(object, static_cast<std::uint32_t>(out.size()), out.data()), 0);
        EXPECT_EQ(toHex(out), toHex(expected)) << "line " << v.line;
        ++checked;
    }
    // Fails if the file loads with fewer usable records than expected, which the loop alone would
    // not notice.
    EXPECT_EQ(checked, 100);
}

TEST_F(KdfObjects, X963Settings) {
    Z_CR* object = make(60010);
    EXPECT_EQ(setBytes(object, ZI_KDF_SET_SECRET, {}), Z_ERR_BAD_DATA);
    // Here a null pointer gives the same Z_ERR_BAD_DATA as an empty value, unlike the PBKDF
    // objects, which answer Z_ERR_NULL_ARG.
    EXPECT_EQ(Z_CR_set_info(object, ZI_KDF_SET_SECRET, nullptr), Z_ERR_BAD_DATA);
    // Shared information is refused empty, as the secret is; a refused value leaves the one
    // set before in place.
    EXPECT_EQ(setBytes(object, ZI_KDF_SET_SALT, {}), Z_ERR_BAD_DATA);
    EXPECT_EQ(Z_CR_set_info(object, ZI_KDF_SET_SALT, nullptr), Z_ERR_BAD_DATA);
    // Claims four bytes but points nowhere, so a check of the length alone would let it through.
    Z_DATA lying{4, nullptr};
    EXPECT_EQ(Z_CR_set_info(object, ZI_KDF_SET_SALT, &lying), Z_ERR_BAD_DATA);
    // X9.63 has no iteration count, so the setting is refused as unsupported and not as a bad
    // value.
    EXPECT_EQ(setNumber(object, ZI_KDF_SET_ITERATIONS, 3), Z_ERR_NOT_SUPPORTED);
    ASSERT_EQ(setNumber(object, ZI_KDF_SET_KEY_LENGTH, 42), 0);
    std::int32_t length = 0;
    ASSERT_EQ(Z_CR_get_info(object, ZI_KDF_SET_KEY_LENGTH, &length), 0);
    EXPECT_EQ(length, 42);
    // The length of 7 is a marker. The query returns success, so only the unchanged marker shows
    // that nothing was written.
    Z_DATA untouched{7, nullptr};
    EXPECT_EQ(Z_CR_get_info(object, ZI_KDF_SET_SECRET, &untouched), 0);
    EXPECT_EQ(untouched.length, 7u) << "the secret is not handed out";
}

}  // namespace
