// The EC decode wrappers (over a stand-in of the keys module's table decoder) on keys and
// parameters the openssl command made, field by field against pyasn1's reading of the same
// DER, and the encoders giving OpenSSL's bytes back: the explicit domain parameters of
// prime256v1 with OpenSSL's seed equal `openssl ecparam -param_enc explicit`, and without
// it equal them field by field. The record copies and the inner-component lookup.

#include "asn1/der_table.h"
#include "asn1/ec_encoding.h"

#include "TestMem.h"
#include "TmplTestSupport.h"
#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace zel::test;

// An empty value with null data gives an empty vector, since the range from null to null plus zero
// holds no octets.
Bytes bytesOf(const ZI_DER_VALUE& v) { return Bytes(v.data, v.data + v.length); }
// The value borrows the vector's storage, so the vector has to outlive it and must not grow
// meanwhile. A temporary passed here would leave a dangling pointer after the statement.
ZI_DER_VALUE valueOf(const Bytes& b) { return {b.data(), static_cast<std::uint32_t>(b.size())}; }

// The octets are copied before the block goes back to the allocator it came from. It is meant for
// encoder results; the decoded parts are read with bytesOf and nothing is freed for them. The
// const_cast is needed because the value holds a pointer to const.
Bytes take(TestMem& mem, ZI_DER_VALUE v) {
    Bytes out = bytesOf(v);
    if (v.data != nullptr) zi_mem_free(mem.get(), const_cast<std::uint8_t*>(v.data));
    return out;
}

// The output is copied by iterators and not as a C string, so zero octets inside the DER survive.
Bytes opensslDer(const std::vector<std::string>& args) {
    const std::string out = runOpenssl(args);
    return Bytes(out.begin(), out.end());
}

// An INTEGER's content as the wrappers give it: without leading zero octets.
Bytes magnitude(Bytes content) {
    while (content.size() > 1 && content[0] == 0) content.erase(content.begin());
    // One octet is kept even when it is zero: 00 ff 01 becomes ff 01, while a lone 00 stays 00.
    return content;
}

// The suite makes one key and one set of parameters with openssl, and the tests compare against
// those shared octets and pyasn1's views of them. In a view, whole holds an element with its tag
// and length, content only what follows them, and a path such as r.1.0 means the first child of
// the root's second child.
class EcDecoding : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the openssl and pyasn1 processes are not
    // started again for each test.
    static void SetUpTestSuite() {
        TempDir dir;
        const std::string key = (dir / "ec.pem").string();
        // Both key encodings below are exported from this one file, so they describe the same key
        // pair. The key is new on each run, which is why expected values come from the views and
        // not from constants.
        runOpenssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key});
        der().spki = opensslDer({"pkey", "-in", key, "-pubout", "-outform", "DER"});
        der().pkcs8 = opensslDer({"pkcs8", "-topk8", "-nocrypt", "-in", key, "-outform", "DER"});
        der().named = opensslDer({"ecparam", "-name", "prime256v1", "-outform", "DER"});
        der().explicitParams = opensslDer({"ecparam", "-name", "prime256v1", "-param_enc", "explicit", "-outform", "DER"});
        // One call parses all three inputs, and the views are taken in the order of the list.
        // Adding an input in the middle shifts the indexes below.
        const std::vector<Asn1View> views = pyasn1Views({der().spki, der().pkcs8, der().explicitParams});
        der().spkiView = views[0];
        der().pkcs8View = views[1];
        der().paramsView = views[2];
    }
    struct Der {
        Bytes spki, pkcs8, named, explicitParams;
        Asn1View spkiView, pkcs8View, paramsView;
    };
    // GoogleTest builds a new fixture object for each test, so the shared data sits in a
    // function-level static that the static setup can fill and every later test can read.
    static Der& der() {
        static Der d;
        return d;
    }
    TestMem mem;
    // Every encoder result has to be released by the end of a test; one that was not passed to
    // take shows up here.
    void TearDown() override { EXPECT_EQ(mem.liveBlocks(), 0u); }
};

TEST_F(EcDecoding, PublicKeysDecodeToOpensslsPartsAndEncodeBack) {
    const Bytes& spki = der().spki;
    ZI_DER_VALUE algorithm{}, parameters{}, key{};
    // The algorithm and the parameters come back as complete elements with tag and length, the key
    // as the bare point. The comparisons with whole and content below pin down that difference.
    ASSERT_EQ(zi_ec_pubkey_decode(spki.data(), static_cast<std::uint32_t>(spki.size()), &algorithm, &parameters, &key),
              0);
    EXPECT_EQ(toHex(bytesOf(algorithm)), toHex(der().spkiView.whole.at("r.0.0")));
    EXPECT_EQ(toHex(bytesOf(parameters)), toHex(der().named));
    const Bytes bits = der().spkiView.content.at("r.1");  // unused-bit count, then the point
    // The first content octet of a BIT STRING is its unused-bit count, which the decoder drops, so
    // it is skipped on the expected side too.
    EXPECT_EQ(toHex(bytesOf(key)), toHex(Bytes(bits.begin() + 1, bits.end())));
    ZI_DER_VALUE encoded{};
    ASSERT_EQ(zi_ec_pubkey_encode(mem.get(), &algorithm, &parameters, &key, &encoded), 0);
    EXPECT_EQ(toHex(take(mem, encoded)), toHex(spki));

    struct Bad {
        const char* name;
        Bytes der;
        int code;
    };
    Bytes trailing = spki;
    // The outer length is left as it was, so the extra octet lies outside the SEQUENCE.
    trailing.push_back(0x00);
    Bytes unusedBits = spki;
    // An uncompressed P-256 point takes 1 + 32 + 32 = 65 octets at the end of the structure, so
    // the count just before it is the 66th octet from the end.
    unusedBits[unusedBits.size() - 66] = 0x01;  // the BIT STRING's unused-bit count
    // Cutting the last octet makes the outer length promise more than the buffer holds, which is
    // reported as ZI_EC_REASON_SHORT and not as a format error.
    const Bad bad[] = {
        {"a byte after the structure", trailing, ZI_EC_REASON_FORMAT},
        {"key bits with unused bits", unusedBits, ZI_EC_REASON_FORMAT},
        {"cut short", Bytes(spki.begin(), spki.end() - 1), ZI_EC_REASON_SHORT},
        {"an INTEGER where the algorithm belongs", fromHex("300a3005020101050003020000"), ZI_EC_REASON_FORMAT},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(zi_ec_pubkey_decode(b.der.data(), static_cast<std::uint32_t>(b.der.size()), &algorithm, &parameters,
                                      &key), b.code) << b.name;
    }
}

TEST_F(EcDecoding, PrivateKeysDecodeToOpensslsPartsAndEncodeBack) {
    const Bytes& pkcs8 = der().pkcs8;
    // The start value 99 makes sure that the 0 checked below was written by the decoder.
    std::uint16_t version = 99;
    ZI_DER_VALUE algorithm{}, parameters{}, key{}, extra{};
    ASSERT_EQ(zi_ec_privkey_decode(pkcs8.data(), static_cast<std::uint32_t>(pkcs8.size()), &version, &algorithm,
                                   &parameters, &key, &extra), 0);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(toHex(bytesOf(algorithm)), toHex(der().pkcs8View.whole.at("r.1.0")));
    EXPECT_EQ(toHex(bytesOf(parameters)), toHex(der().named));
    // The key is the content of the OCTET STRING, without its tag and length.
    EXPECT_EQ(toHex(bytesOf(key)), toHex(der().pkcs8View.content.at("r.2")));
    EXPECT_EQ(extra.length, 0u);
    // The version is handed over as two octets, yet the result has to match OpenSSL's, where it is
    // the one-octet INTEGER 02 01 00. The encoder therefore has to drop the superfluous leading
    // zero.
    const std::uint8_t versionBytes[2] = {0, 0};
    const ZI_DER_VALUE v{versionBytes, 2};
    ZI_DER_VALUE encoded{};
    // A null extra part leaves the optional [0] element out altogether, as in OpenSSL's output.
    ASSERT_EQ(zi_ec_privkey_encode(mem.get(), &v, &algorithm, &parameters, &key, nullptr, &encoded), 0);
    const Bytes again = take(mem, encoded);
    EXPECT_EQ(toHex(again), toHex(pkcs8));

    // The explicit [0] part comes back as its content.
    const Bytes attributes = fromHex("3000");
    const ZI_DER_VALUE a = valueOf(attributes);
    // The variable encoded can be reused because take has already freed the block it pointed to.
    ASSERT_EQ(zi_ec_privkey_encode(mem.get(), &v, &algorithm, &parameters, &key, &a, &encoded), 0);
    const Bytes withExtra = take(mem, encoded);
    ASSERT_EQ(zi_ec_privkey_decode(withExtra.data(), static_cast<std::uint32_t>(withExtra.size()), &version, &algorithm,
                                   &parameters, &key, &extra), 0);
    EXPECT_EQ(toHex(bytesOf(extra)), "3000");
    Bytes trailing = pkcs8;
    trailing.push_back(0x05);
    EXPECT_EQ(zi_ec_privkey_decode(trailing.data(), static_cast<std::uint32_t>(trailing.size()), &version, &algorithm,
                                   &parameters, &key, &extra), ZI_EC_REASON_FORMAT);
}

TEST_F(EcDecoding, ExplicitParametersEqualOpensslsFieldByFieldAndWithItsSeedByteForByte) {
    const Bytes& params = der().explicitParams;
    const Asn1View& view = der().paramsView;
    ZI_DER_VALUE named{}, seed{};
    ZI_EC_CURVE_FIELDS curve{};
    curve.mem = mem.get();
    ASSERT_EQ(zi_ec_params_decode(params.data(), static_cast<std::uint32_t>(params.size()), &named, &curve, &seed), 0);
    // An empty named value is how the caller tells explicit parameters from a named curve.
    EXPECT_EQ(named.length, 0u);
    // SpecifiedECDomain: version, fieldID {fieldType, prime}, curve {a, b, seed}, base, order, cofactor.
    EXPECT_EQ(toHex(bytesOf(curve.field)), toHex(magnitude(view.content.at("r.1.1"))));
    // The field coefficients are OCTET STRINGs and are compared unchanged. The prime and the order
    // are INTEGERs whose top bit is set for P-256, so DER puts a 00 in front that magnitude
    // removes.
    EXPECT_EQ(toHex(bytesOf(curve.a)), toHex(view.content.at("r.2.0")));
    EXPECT_EQ(toHex(bytesOf(curve.b)), toHex(view.content.at("r.2.1")));
    // Unlike the public key's bits, the seed is compared with the full BIT STRING content, so it
    // still carries the unused-bit octet that the encoder below needs to give the same bytes.
    EXPECT_EQ(toHex(bytesOf(seed)), toHex(view.content.at("r.2.2")));
    EXPECT_EQ(toHex(bytesOf(curve.base)), toHex(view.content.at("r.3")));
    EXPECT_EQ(toHex(bytesOf(curve.order)), toHex(magnitude(view.content.at("r.4"))));
    EXPECT_EQ(toHex(bytesOf(curve.cofactor)), toHex(view.content.at("r.5")));

    ZI_DER_VALUE encoded{};
    ASSERT_EQ(zi_ec_params_encode(mem.get(), &curve, &seed, &encoded), 0);
    EXPECT_EQ(toHex(take(mem, encoded)), toHex(params));

    // Without the seed: every other field as OpenSSL writes it.
    ASSERT_EQ(zi_ec_params_encode(mem.get(), &curve, nullptr, &encoded), 0);
    const Bytes unseeded = take(mem, encoded);
    const Asn1View mine = pyasn1Views({unseeded})[0];
    // The root and r.2 are not in the list because their lengths change when the seed is missing;
    // the children of r.2 that remain are compared instead.
    for (const char* path : {"r.0", "r.1", "r.2.0", "r.2.1", "r.3", "r.4", "r.5"}) {
        EXPECT_EQ(toHex(mine.whole.at(path)), toHex(view.whole.at(path))) << path;
    }
    EXPECT_EQ(mine.whole.count("r.2.2"), 0u);

    // The named form, and refusals.
    ASSERT_EQ(zi_ec_params_decode(der().named.data(), static_cast<std::uint32_t>(der().named.size()), &named, &curve,
                                  &seed), 0);
    EXPECT_EQ(toHex(bytesOf(named)), toHex(der().named));
    // The record still held the explicit prime from the first decode, so the named form has to
    // clear it.
    EXPECT_EQ(curve.field.length, 0u);
    struct Bad {
        const char* name;
        Bytes der;
        int code;
    };
    Bytes wrongVersion = params;
    // The version's value follows the SEQUENCE header and the two octets 02 01. A short length
    // gives a 2-octet header and index 4, 81 a 3-octet header and index 5, 82 a 4-octet header and
    // index 6.
    const std::size_t versionAt = params[1] == 0x81 ? 5 : params[1] == 0x82 ? 6 : 4;
    wrongVersion[versionAt] = 0x02;
    // The field type 1.2.840.10045.1.1 made 1.2.840.10045.1.2 (a binary field).
    Bytes binaryField = params;
    // Tag, length and seven content octets make nine, so offset 8 from the match is the last arc.
    // Searching for the pattern avoids working out its offset.
    const Bytes primeField = fromHex("06072a8648ce3d0101");
    const auto fieldType = std::search(binaryField.begin(), binaryField.end(), primeField.begin(), primeField.end());
    // Without a match the iterator would be the end and the write below would go past the buffer.
    ASSERT_NE(fieldType, binaryField.end());
    *(fieldType + 8) = 0x02;
    Bytes trailing = params;
    trailing.push_back(0);
    const Bad bad[] = {
        {"version 2", wrongVersion, ZI_EC_REASON_FORMAT},
        {"a binary field", binaryField, ZI_EC_REASON_FORMAT},
        {"a byte after it", trailing, ZI_EC_REASON_FORMAT},
        {"cut short", Bytes(params.begin(), params.end() - 3), ZI_EC_REASON_SHORT},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(zi_ec_params_decode(b.der.data(), static_cast<std::uint32_t>(b.der.size()), &named, &curve, &seed),
                  b.code) << b.name;
    }
    ZI_EC_CURVE_FIELDS binary = curve;
    binary.fieldType = 1;
    // Nothing is passed to take here, so TearDown also shows that the refusal left no block
    // behind.
    EXPECT_EQ(zi_ec_params_encode(mem.get(), &binary, nullptr, &encoded), ZI_EC_REASON_ARGUMENT);
}

TEST_F(EcDecoding, RecordCopiesOwnTheirStringsAndFreeThemWhenACopyFails) {
    const Bytes& params = der().explicitParams;
    ZI_DER_VALUE named{}, seed{};
    ZI_EC_CURVE_FIELDS curve{};
    ASSERT_EQ(zi_ec_params_decode(params.data(), static_cast<std::uint32_t>(params.size()), &named, &curve, &seed), 0);
    // The seventh string is the seed, which the six-field record has no room for.
    ZI_EC_CURVE_FIELDS7 source{curve, seed};

    ZI_EC_CURVE_FIELDS7 copy{};
    ASSERT_EQ(zi_ec_params_dup_six(mem.get(), &copy, &source), 0);
    // One block for each string: six from the curve fields and one for the seed.
    EXPECT_EQ(mem.liveBlocks(), 7u);
    const ZI_DER_VALUE* const made[] = {&copy.six.field, &copy.six.a, &copy.six.b, &copy.six.base,
                                        &copy.six.order, &copy.six.cofactor, &copy.seventh};
    const ZI_DER_VALUE* const from[] = {&curve.field, &curve.a, &curve.b, &curve.base, &curve.order, &curve.cofactor,
                                        &seed};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(toHex(bytesOf(*made[i])), toHex(bytesOf(*from[i]))) << i;
        // Equal octets at a different address mean a deep copy, so the copy does not depend on the
        // lifetime of params.
        EXPECT_NE(made[i]->data, from[i]->data) << i;
    }
    // The source record was never given an allocator here, so the copy's one comes from the
    // argument.
    EXPECT_EQ(copy.six.mem, mem.get());
    zi_ec_params_free_six(&copy);
    EXPECT_EQ(mem.liveBlocks(), 0u);

    // Each of the seven allocations fails in turn. With failing at 3, three copies succeed and the
    // fourth fails, and those three have to be released again before 16 is returned.
    for (int failing = 0; failing < 7; ++failing) {
        mem.failFrom(failing);
        ZI_EC_CURVE_FIELDS7 partial{};
        EXPECT_EQ(zi_ec_params_dup_six(mem.get(), &partial, &source), 16) << failing;
        EXPECT_EQ(mem.liveBlocks(), 0u) << failing;
        // The pointer is cleared as well as freed, so a later free of the record finds nothing to
        // release twice.
        EXPECT_EQ(partial.six.field.data, nullptr);
        mem.neverFail();
    }
    ZI_EC_CURVE_FIELDS six{};
    // The same rollback for the record without a seventh string: three of six copies are made and
    // then undone.
    mem.failFrom(3);
    EXPECT_EQ(zi_ec_params_dup_six(mem.get(), &six, &curve), 16);
    mem.neverFail();
    EXPECT_EQ(mem.liveBlocks(), 0u);
}

TEST(EcKeyObjects, TheInnerComponentAnswersOnlyItsOwnIdentity) {
    // Both identities hold the value 0, so only their addresses differ. A lookup that compared the
    // values would wrongly accept kOther.
    static const int kIdentity = 0;
    static const int kOther = 0;
    int inner = 7;
    const ZI_KEY_INNER_HOLDER holder{&kIdentity, &inner};
    void* out = nullptr;
    EXPECT_EQ(zi_key_obj_get_inner1(&holder, &out, &kIdentity), 0);
    EXPECT_EQ(out, &inner);
    // Cleared so that the last check shows that none of the three refusals stored the inner
    // pointer.
    out = nullptr;
    EXPECT_EQ(zi_key_obj_get_inner1(&holder, &out, &kOther), 15);
    EXPECT_EQ(zi_key_obj_get_inner1(&holder, &out, nullptr), 15);
    EXPECT_EQ(zi_key_obj_get_inner1(nullptr, &out, &kIdentity), 15);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
