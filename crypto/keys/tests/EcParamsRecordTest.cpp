// The EC parameter and domain records and their ECParameters entry points against the openssl
// command: named curves and specified domains (prime fields, trinomial and pentanomial bases,
// hybrid base points) byte for byte with `openssl ecparam -outform DER` (without the seed,
// which this codec never writes), and the record operations and edge cases of their Part.

#include "keys/ec_params.h"

#include "asn1/ec_encoding.h"
#include "base/mem.h"
#include "harness/Bytes.h"
#include "harness/Process.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using zel::test::Bytes;
using zel::test::fromHex;
using zel::test::runOpenssl;
using zel::test::toHex;

Bytes opensslParams(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"ecparam", "-outform", "DER"};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string out = runOpenssl(args);
    return Bytes(out.begin(), out.end());
}

Bytes bytesOf(const ZI_EC_BYTES& s) { return s.data != nullptr ? Bytes(s.data, s.data + s.length) : Bytes{}; }

class EcParamsRecord : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        ASSERT_EQ(zi_mem_get_default(&mem), 0);
    }

    // Decoded into the fixture's domain, which the fixture cleans up.
    [[nodiscard]] int decode(const Bytes& der, std::uint32_t* used) {
        zi_ec_curve_record_cleanup(&domain);
        domain = Z_EC_DOMAIN{};
        return zi_ec_params_der_decode(mem, &domain, der.data(), static_cast<std::uint32_t>(der.size()), used);
    }
    Bytes encode(const Z_EC_DOMAIN& record, int* rc) {
        std::uint32_t length = 0;
        *rc = zi_ec_params_der_encode(mem, &record, nullptr, 0, &length);
        if (*rc != 0) return {};
        Bytes out(length);
        *rc = zi_ec_params_der_encode(mem, &record, out.data(), length, &length);
        out.resize(length);
        return out;
    }
    void TearDown() override {
        zi_ec_curve_record_cleanup(&domain);
        Z_GLOBAL_cleanup();
    }

    Z_MEM* mem = nullptr;
    Z_EC_DOMAIN domain{};
};

TEST_F(EcParamsRecord, NamedCurveIsItsOidAsOpensslWritesIt) {
    const Bytes theirs = opensslParams({"-name", "prime256v1"});
    Z_EC_DOMAIN named{};
    named.namedCurve = ZI_EC_CURVE_P256;
    int rc = -1;
    EXPECT_EQ(encode(named, &rc), theirs);
    EXPECT_EQ(rc, 0);
    std::uint32_t used = 0;
    ASSERT_EQ(decode(theirs, &used), 0);
    EXPECT_EQ(domain.namedCurve, ZI_EC_CURVE_P256);
    EXPECT_EQ(used, theirs.size());
    EXPECT_EQ(domain.curve.curve.field.length, 0u);
}

// Specified domains read from openssl and written again byte for byte; the seed openssl adds
// by default is passed over on reading.
TEST_F(EcParamsRecord, SpecifiedDomainsByteForByte) {
    struct Case {
        const char* name;
        std::int32_t fieldType;
        std::int32_t bits;
        const char* form;
    };
    const Case cases[] = {
        {"prime256v1", 0, 256, "uncompressed"}, {"secp384r1", 0, 384, "uncompressed"},
        {"sect163k1", 2, 163, "uncompressed"},  {"sect233k1", 2, 233, "uncompressed"},
        {"prime256v1", 0, 256, "hybrid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.form);
        const Bytes plain =
            opensslParams({"-name", c.name, "-param_enc", "explicit", "-conv_form", c.form, "-no_seed"});
        std::uint32_t used = 0;
        ASSERT_EQ(decode(plain, &used), 0);
        EXPECT_EQ(used, plain.size());
        EXPECT_EQ(domain.namedCurve, 0);
        EXPECT_EQ(domain.curve.curve.domainForm, 1);
        EXPECT_EQ(domain.curve.curve.fieldType, c.fieldType);
        EXPECT_EQ(domain.curve.curve.bits, c.bits);
        EXPECT_EQ(domain.curve.curve.pointForm, std::string(c.form) == "hybrid" ? 1 : 0);
        int rc = -1;
        EXPECT_EQ(encode(domain, &rc), plain);
        EXPECT_EQ(rc, 0);

        const Bytes field = bytesOf(domain.curve.curve.field), base = bytesOf(domain.curve.curve.base);
        const Bytes seeded = opensslParams({"-name", c.name, "-param_enc", "explicit", "-conv_form", c.form});
        ASSERT_EQ(decode(seeded, &used), 0);
        EXPECT_EQ(used, seeded.size());
        EXPECT_EQ(bytesOf(domain.curve.curve.field), field);
        EXPECT_EQ(bytesOf(domain.curve.curve.base), base);
    }
}

// The provider's curve table records, copied into a domain record without their named curve,
// are written as the specified domains openssl writes for the same curves.
TEST_F(EcParamsRecord, CurveTableRecordsWrittenAsSpecifiedDomains) {
    Z_LIB_CTX* lib = nullptr;
    ASSERT_EQ(Z_LIB_CTX_new(nullptr, 0, &lib), 0);
    const std::pair<const char*, std::int32_t> curves[] = {{"prime256v1", 4122}, {"secp384r1", 4124}, {"sect163k1", 4126}};
    for (const auto& [name, id] : curves) {
        SCOPED_TRACE(name);
        const Z_RES_ITEM* item = nullptr;
        ASSERT_EQ(Z_LIB_CTX_get_resource(lib, ZI_RES_EC_CURVES, id, ZI_EC_CURVE_RECORD_FLAG, nullptr, &item), 0);
        const Z_EC_CURVE_RECORD* record = nullptr;
        ASSERT_EQ(Z_RES_ITEM_get_data(item, &record), 0);
        Z_EC_DOMAIN copy{};
        ASSERT_EQ(zi_ec_params_copy(mem, &record->curve, &copy.curve.curve), 0);
        int rc = -1;
        EXPECT_EQ(encode(copy, &rc), opensslParams({"-name", name, "-param_enc", "explicit", "-no_seed"}));
        EXPECT_EQ(rc, 0);
        copy.namedCurve = id;
        EXPECT_EQ(encode(copy, &rc), opensslParams({"-name", name}));
        zi_ec_curve_record_cleanup(&copy);
    }
    Z_LIB_CTX_free(lib);
}

// The trinomial x^233 + x^74 + 1 of sect233k1 and the pentanomial x^163 + x^7 + x^6 + x^3 + 1
// of sect163k1, as their bases name them.
TEST_F(EcParamsRecord, PolynomialBases) {
    std::uint32_t used = 0;
    ASSERT_EQ(decode(opensslParams({"-name", "sect233k1", "-param_enc", "explicit", "-no_seed"}), &used), 0);
    Bytes trinomial(30, 0);
    for (int bit : {233, 74, 0}) trinomial[29 - bit / 8] |= static_cast<std::uint8_t>(1 << (bit % 8));
    EXPECT_EQ(bytesOf(domain.curve.curve.field), trinomial);
    ASSERT_EQ(decode(opensslParams({"-name", "sect163k1", "-param_enc", "explicit", "-no_seed"}), &used), 0);
    Bytes pentanomial(21, 0);
    for (int bit : {163, 7, 6, 3, 0}) pentanomial[20 - bit / 8] |= static_cast<std::uint8_t>(1 << (bit % 8));
    EXPECT_EQ(bytesOf(domain.curve.curve.field), pentanomial);

    // Four terms have no basis to be written in.
    Bytes four = pentanomial;
    four[20] &= static_cast<std::uint8_t>(~0x08);
    Z_EC_DOMAIN odd = domain;
    odd.curve.curve.field = {four.data(), static_cast<std::uint32_t>(four.size())};
    int rc = -1;
    encode(odd, &rc);
    EXPECT_EQ(rc, ZI_EC_ST_BAD_PARAMETERS);
}

// A curve id without an OID (4127) is written as its specified domain; the buffer must hold
// the whole encoding (10 otherwise); a base point of form 02 is refused and a domain without
// cofactor reads as cofactor 00.
TEST_F(EcParamsRecord, EdgeCases) {
    const Bytes plain = opensslParams({"-name", "prime256v1", "-param_enc", "explicit", "-no_seed"});
    std::uint32_t used = 0;
    ASSERT_EQ(decode(plain, &used), 0);
    Z_EC_DOMAIN noOid = domain;
    noOid.namedCurve = 4127;
    int rc = -1;
    EXPECT_EQ(encode(noOid, &rc), plain);
    std::uint8_t small[16];
    std::uint32_t length = 0;
    EXPECT_EQ(zi_ec_params_der_encode(mem, &domain, small, sizeof small, &length), ZI_EC_ST_TOO_SMALL);
    EXPECT_EQ(zi_ec_params_der_encode(mem, nullptr, nullptr, 0, &length), ZI_EC_ST_NULL);

    std::string hex = toHex(plain);
    const std::string base = toHex(bytesOf(domain.curve.curve.base));
    std::string compressed = hex;
    compressed.replace(compressed.find(base), 2, "02");
    EXPECT_EQ(decode(fromHex(compressed), &used), ZI_EC_ST_BAD_PARAMETERS);

    // The cofactor INTEGER 1 closes the encoding; without it the outer length is three less.
    Bytes noCofactor = plain;
    ASSERT_EQ(toHex(Bytes(noCofactor.end() - 3, noCofactor.end())), "020101");
    ASSERT_EQ(noCofactor[1], 0x81);
    noCofactor.resize(noCofactor.size() - 3);
    noCofactor[2] = static_cast<std::uint8_t>(noCofactor[2] - 3);
    ASSERT_EQ(decode(noCofactor, &used), 0);
    EXPECT_EQ(bytesOf(domain.curve.curve.cofactor), Bytes{0x00});

    const Bytes unknownCurve = fromHex("06052b81040005");
    EXPECT_EQ(decode(unknownCurve, &used), ZI_EC_ST_BAD_PARAMETERS);
}

// Copy, clear and release of the parameter record: the copy has its own strings, equal to the
// source's; null records answer 15 or are passed over.
TEST_F(EcParamsRecord, RecordOperations) {
    std::uint32_t used = 0;
    ASSERT_EQ(decode(opensslParams({"-name", "secp384r1", "-param_enc", "explicit", "-no_seed"}), &used), 0);
    Z_EC_PARAMS record;
    ASSERT_EQ(zi_ec_params_init(mem, &record), 0);
    ASSERT_NE(record.nested, nullptr);
    EXPECT_EQ(record.curve.mem, mem);
    ASSERT_EQ(zi_ec_params_copy(mem, &domain.curve.curve, &record.curve), 0);
    EXPECT_EQ(record.curve.bits, 384);
    EXPECT_EQ(record.curve.domainForm, 1);
    EXPECT_NE(record.curve.order.data, domain.curve.curve.order.data);
    EXPECT_EQ(bytesOf(record.curve.order), bytesOf(domain.curve.curve.order));
    EXPECT_EQ(bytesOf(record.curve.cofactor), bytesOf(domain.curve.curve.cofactor));
    ASSERT_EQ(zi_ec_params_copy(mem, &domain.curve.curve, &record.nested->curve), 0);
    const std::uint8_t value[] = {1, 2, 3};
    const ZI_EC_BYTES key{value, sizeof value};
    ASSERT_EQ(zi_mem_item_dup(mem, &key, &record.key), 0);
    ZI_EC_BYTES empty{nullptr, 0}, copied{value, 1};
    ASSERT_EQ(zi_mem_item_dup(mem, &empty, &copied), 0);
    EXPECT_EQ(copied.data, nullptr);
    EXPECT_EQ(copied.length, 0u);
    zi_ec_params_release(&record);
    EXPECT_EQ(record.nested, nullptr);
    EXPECT_EQ(record.curve.field.data, nullptr);
    EXPECT_EQ(record.key.data, nullptr);

    EXPECT_EQ(zi_ec_params_init(mem, nullptr), ZI_EC_ST_NULL);
    EXPECT_EQ(zi_ec_params_clear(mem, nullptr), ZI_EC_ST_NULL);
    EXPECT_EQ(zi_ec_params_copy(mem, nullptr, &record.curve), ZI_EC_ST_NULL);
    zi_ec_params_cleanup(nullptr);
    zi_ec_curve_record_cleanup(nullptr);
}

// The domain record bound to a codec object comes out only for the object's own EC codec
// identity.
TEST_F(EcParamsRecord, InnerRecordOfACodecObject) {
    const ZI_KEY_INNER_HOLDER holder{&zi_ec_codec_params_decode, &domain};
    Z_EC_DOMAIN* out = nullptr;
    ASSERT_EQ(zi_key_obj_get_inner(&holder, &zi_ec_codec_params_decode, &out), 0);
    EXPECT_EQ(out, &domain);
    EXPECT_EQ(zi_key_obj_get_inner(&holder, &zi_ec_codec_params_encode, &out), ZI_EC_ST_NULL);
    static const char kOther = 0;
    const ZI_KEY_INNER_HOLDER foreign{&kOther, &domain};
    EXPECT_EQ(zi_key_obj_get_inner(&foreign, &kOther, &out), ZI_EC_ST_NULL);
}

}  // namespace
