// The certificate queries over certificates the cryptography builders made: which extensions a
// certificate has and which are critical, key-usage bits, validity times, key types against
// signature algorithms, and the CPS pointer of a policy.

#include "cert/tests/CertFixture.h"

#include "cert/cert_queries.h"
#include "z_err.h"
#include "z_time.h"

#include <map>

namespace zel::test {
namespace {

// Checks the certificate queries against fixed answer tables, using DER files that a Python script
// writes. A test that needs certificates calls fixtures() for the bytes by name, decodes the ones
// it wants into owning pointers and then queries those objects. The all_kinds certificate supplies
// most positive answers, while bare shows what a query returns when the extension is absent. The
// key type test works on plain numbers and needs no certificate.
class CertQueriesTest : public CertTest {
protected:
    // Runs the script afresh on each call and reads every file into memory, so the returned map
    // does not depend on the temporary directory, which is local to the call.
    std::map<std::string, Bytes> fixtures() {
        TempDir dir;
        const ProcessResult made =
            runProcess({kSystemPython, std::string(ZEL_CERT_TEST_DIR) + "/query_fixtures.py", dir.path().string()});
        // ASSERT macros need a void function, so a failed script is recorded here and the loop
        // still runs.
        EXPECT_EQ(made.exitCode, 0) << made.err;
        std::map<std::string, Bytes> out;
        // These names must match both the files the script writes and the keys the tests pass to
        // at(), which throws on an unknown key.
        for (const char* name : {"all_kinds", "sign_only", "agreement", "bare", "bad_policies"}) {
            out[name] = fileBytes(dir / (std::string(name) + ".der"));
        }
        return out;
    }
};

// The result only points into the given bytes, so they must outlive it. The const_cast is there
// because Z_DATA holds a mutable pointer.
Z_DATA asData(const Bytes& bytes) {
    return Z_DATA{static_cast<std::uint32_t>(bytes.size()), const_cast<std::uint8_t*>(bytes.data())};
}

TEST_F(CertQueriesTest, ExtensionPresenceAndCriticality) {
    const auto made = fixtures();
    ZEL::UniquePtr<Z_CERT> all;
    ZEL::UniquePtr<Z_CERT> bare;
    ASSERT_EQ(decode(made.at("all_kinds"), all), 0);
    ASSERT_EQ(decode(made.at("bare"), bare), 0);
    struct Case {
        std::int32_t id;
        int has;
        int critical;
    };
    const std::vector<Case> cases = {
        {0x4000, 1, 0},
        {0x4001, 1, 1},
        {0x4003, 1, 0},
        {0x4004, 1, 1},
        {0x4005, 1, 1},
        {0x4010, 1, 0},
        {0x4011, 1, 1},
        {0x4015, 1, 0},
        {32784, 1, 1},
        // Present but not among the ids answered for.
        {0x400D, 0, 0},
        {0x400F, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Z_CERT_has_extension(all.get(), c.id), c.has);
        EXPECT_EQ(Z_CERT_is_extension_critical(all.get(), c.id), c.critical);
        // An absent extension reads as not critical, with no separate error value.
        EXPECT_EQ(Z_CERT_has_extension(bare.get(), c.id), 0);
        EXPECT_EQ(Z_CERT_is_extension_critical(bare.get(), c.id), 0);
    }
    EXPECT_EQ(Z_CERT_has_extension(nullptr, 0x4001), 0);
    EXPECT_EQ(Z_CERT_is_extension_critical(nullptr, 0x4001), 0);
}

TEST_F(CertQueriesTest, KeyUsageBitsAndMasks) {
    const auto made = fixtures();
    struct Case {
        const char* name;
        int read;
        std::int32_t bits;
        std::vector<std::pair<std::int32_t, int>> masks;
    };
    // A mask passes only when every bit in it is set: 0x06 passes against 0x06, but 0x86 fails
    // because 0x80 is missing. Agreement needs more than one byte, 0x8008 being 0x8000 plus 0x08.
    // Without the extension even mask 0 answers 0.
    const std::vector<Case> cases = {
        {"all_kinds", 0, 0x06, {{0x06, 1}, {0x04, 1}, {0x02, 1}, {0x80, 0}, {0x86, 0}}},
        {"sign_only", 0, 0x04, {{0x06, 0}, {0x04, 1}}},
        {"agreement", 0, 0x8008, {{0x8000, 1}, {0x8008, 1}, {0x01, 0}}},
        {"bare", Z_ERR_NOT_FOUND, 0, {{0x06, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZEL::UniquePtr<Z_CERT> cert;
        ASSERT_EQ(decode(made.at(c.name), cert), 0);
        std::int32_t bits = 0;
        ASSERT_EQ(zi_cert_get_key_usage(cert.get(), &bits), c.read);
        if (c.read == 0) {
            EXPECT_EQ(bits, c.bits);
        }
        for (const auto& [mask, answer] : c.masks) EXPECT_EQ(Z_CERT_has_key_usage(cert.get(), mask), answer) << mask;
    }
    std::int32_t bits = 0;
    EXPECT_EQ(zi_cert_get_key_usage(nullptr, &bits), Z_ERR_NULL_ARG);
}

TEST_F(CertQueriesTest, ValidityTimesAsTimeObjects) {
    const auto made = fixtures();
    ZEL::UniquePtr<Z_CERT> cert;
    ASSERT_EQ(decode(made.at("bare"), cert), 0);
    Z_TIME_CTX* times = nullptr;
    ASSERT_EQ(Z_TIME_CTX_new(lib, nullptr, &times), 0);
    Z_TIME* time = nullptr;
    // One time object serves both reads, the second replacing the fields of the first.
    ASSERT_EQ(Z_TIME_new(times, nullptr, 0, &time), 0);
    Z_TIME_FIELDS fields{};
    ASSERT_EQ(Z_CERT_get_not_before(cert.get(), time), 0);
    ASSERT_EQ(Z_TIME_get_fields(time, &fields), 0);
    // Month, day, hours, minutes and seconds all differ, so two swapped fields would fail the
    // comparison.
    EXPECT_EQ(std::vector<int>({fields.year, fields.month, fields.day, fields.hours, fields.minutes, fields.seconds}),
              std::vector<int>({2026, 2, 4, 5, 6, 7}));
    ASSERT_EQ(Z_CERT_get_not_after(cert.get(), time), 0);
    ASSERT_EQ(Z_TIME_get_fields(time, &fields), 0);
    EXPECT_EQ(std::vector<int>({fields.year, fields.month, fields.day, fields.hours, fields.minutes, fields.seconds}),
              std::vector<int>({2031, 1, 3, 4, 5, 6}));
    EXPECT_EQ(Z_CERT_get_not_after(nullptr, time), Z_ERR_NULL_ARG);
    // The time object was made from the context, so it is released first.
    Z_TIME_free(time);
    static_cast<void>(Z_TIME_CTX_free(times));
}

TEST_F(CertQueriesTest, KeyTypesAgainstSignatureAlgorithms) {
    struct Case {
        std::int32_t key;
        std::int32_t algorithm;
        int status;
    };
    // Matching is not plain equality of ids: 178 goes with 10204, while 6 and 116 go with
    // themselves.
    const std::vector<Case> cases = {
        {178, 10204, 0},           {6, 10204, Z_ERR_BAD_VALUE}, {116, 116, 0}, {6, 116, Z_ERR_BAD_VALUE}, {6, 6, 0},
        {178, 6, Z_ERR_BAD_VALUE}, {116, 6, Z_ERR_BAD_VALUE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zi_cert_check_key_type(c.key, c.algorithm), c.status) << c.key << " " << c.algorithm;
}

TEST_F(CertQueriesTest, PolicyCpsPointers) {
    const auto made = fixtures();
    ZEL::UniquePtr<Z_CERT> all;
    ZEL::UniquePtr<Z_CERT> bare;
    ZEL::UniquePtr<Z_CERT> bad;
    ASSERT_EQ(decode(made.at("all_kinds"), all), 0);
    ASSERT_EQ(decode(made.at("bare"), bare), 0);
    ASSERT_EQ(decode(made.at("bad_policies"), bad), 0);
    // 1.2.3.4.n as OID content.
    auto policy = [](std::uint8_t n) { return Bytes{0x2A, 0x03, 0x04, n}; };
    // The first octet, 0x2A, is 42, or 40 * 1 + 2, which encodes 1.2. The arrays are named locals
    // because id only points at them.
    Bytes a = policy(1), b = policy(2), c = policy(3), d = policy(4);
    Z_DATA cps{};
    Z_DATA id = asData(a);
    ASSERT_EQ(zi_cert_find_policy_cps(all.get(), &id, &cps), 0);
    EXPECT_EQ(std::string(cps.data, cps.data + cps.length), "http://cps.example/a");
    id = asData(b);
    ASSERT_EQ(zi_cert_find_policy_cps(all.get(), &id, &cps), 0);
    // A policy can be found with an empty pointer, which differs from Z_ERR_NOT_FOUND. Since cps
    // still held the URL of the first policy, this also shows that the call resets the length.
    EXPECT_EQ(cps.length, 0u);
    id = asData(c);
    EXPECT_EQ(zi_cert_find_policy_cps(all.get(), &id, &cps), Z_ERR_NOT_FOUND);  // a user notice only
    id = asData(d);
    EXPECT_EQ(zi_cert_find_policy_cps(all.get(), &id, &cps), Z_ERR_NOT_FOUND);
    id = asData(a);
    EXPECT_EQ(zi_cert_find_policy_cps(bare.get(), &id, &cps), Z_ERR_NOT_FOUND);
    // This certificate decoded without error above, so its policies are rejected only when they
    // are queried.
    EXPECT_EQ(zi_cert_find_policy_cps(bad.get(), &id, &cps), Z_ERR_BAD_DATA);
    EXPECT_EQ(zi_cert_find_policy_cps(nullptr, &id, &cps), Z_ERR_NULL_ARG);
}

}  // namespace
}  // namespace zel::test
