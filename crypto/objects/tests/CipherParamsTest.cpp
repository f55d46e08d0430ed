// Cipher-parameter DER against the openssl command: the parameters openssl writes into an
// encrypted PKCS #8 key for a cipher and IV are the bytes we write for the same cipher,
// IV and effective key bits, and we read them back. RC5 parameters, which openssl does not
// write, are checked against the RFC 2040 structure in Debian's python3 with pyasn1.

#include "CrFixture.h"

#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/TempDir.h"

#include <filesystem>

namespace {

using testing_cr::CrTest;
using zel::test::Bytes;
using zel::test::fromHex;
using zel::test::toHex;

// Reads an EncryptedPrivateKeyInfo (hex on stdin) and prints the PBES2 encryption scheme's
// parameters as DER, then its IV.
constexpr const char* kSchemeParameters = R"(
import sys
from pyasn1.codec.der import decoder, encoder
from pyasn1.type import univ
epki, _ = decoder.decode(bytes.fromhex(sys.stdin.read().strip()))
params = epki[0][1][1][1]
print(encoder.encode(params).hex())
iv = params if isinstance(params, univ.OctetString) else params[1]
print(bytes(iv).hex())
)";

// `der` keeps the parameters with their own tag and length, a bare OCTET STRING or a SEQUENCE
// depending on the cipher, so it can be compared byte for byte with our output. `iv` is the same
// IV on its own, ready to be fed to our writer.
struct OpensslParams {
    Bytes der;
    Bytes iv;
};

// Encrypts a fresh EC key with `cipher` the way openssl pkcs8 -v2 does, and returns the
// scheme parameters it wrote.
OpensslParams opensslParams(const std::string& cipher, bool legacy) {
    zel::test::TempDir dir;
    std::string key = (dir / "key.pem").string(), out = (dir / "key.der").string();
    zel::test::runOpenssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key});
    std::vector<std::string> args = {"pkcs8", "-topk8", "-in", key, "-v2", cipher, "-v2prf", "hmacWithSHA256",
                                     "-passout", "pass:secret", "-outform", "DER", "-out", out};
    // Single DES and RC2 sit in the legacy provider of OpenSSL 3. Naming one provider stops the
    // default one from being loaded by itself, so it has to be named too, or the EC key and PBES2
    // would have no algorithms.
    if (legacy) args.insert(args.end(), {"-provider", "legacy", "-provider", "default"});
    zel::test::runOpenssl(args);
    std::string der = zel::test::readFile(out);
    std::string printed = zel::test::runPython(
        kSchemeParameters, toHex(reinterpret_cast<const std::uint8_t*>(der.data()), der.size()));
    auto newline = printed.find('\n');
    // The script prints two lines, the DER and then the IV. The second substr runs to the end of
    // the output, so fromHex also gets the newline after the IV and has to accept it.
    return {fromHex(printed.substr(0, newline)), fromHex(printed.substr(newline + 1))};
}

// One openssl cipher can stand beside two of our algorithm codes: rc2-40-cbc is run as 37 with 40
// effective bits and as 98, and both have to give the same encoding. An `effectiveBits` of 0 means
// the setting is neither made nor checked.
struct OpensslCase {
    const char* name;
    const char* cipher;
    bool legacy;
    std::int32_t algorithm;
    std::int32_t effectiveBits;  // RC2 only
};

void PrintTo(const OpensslCase& c, std::ostream* out) { *out << c.name; }

const OpensslCase kOpensslCases[] = {
    {"aes_128_cbc", "aes-128-cbc", false, 142, 0},
    {"aes_256_cbc", "aes-256-cbc", false, 150, 0},
    {"des_ede3_cbc", "des-ede3-cbc", false, 44, 0},
    {"des_cbc", "des-cbc", true, 31, 0},
    {"rc2_40_bits", "rc2-40-cbc", true, 37, 40},
    {"rc2_40_algorithm", "rc2-40-cbc", true, 98, 40},
    {"rc2_64_bits", "rc2-64-cbc", true, 37, 64},
    {"rc2_128_bits", "rc2-cbc", true, 37, 128},
};

class OpensslParamsTest : public CrTest, public ::testing::WithParamInterface<OpensslCase> {};

// The IV is openssl's random choice on each run, so the expected bytes cannot be constants:
// openssl goes first and our writer is given its IV.
TEST_P(OpensslParamsTest, WrittenAsOpensslWritesThemAndReadBack) {
    const OpensslCase& c = GetParam();
    OpensslParams theirs = opensslParams(c.cipher, c.legacy);

    Z_CR* cipher = make(2, c.algorithm);
    ASSERT_NE(cipher, nullptr);
    std::int32_t bits = c.effectiveBits;
    if (bits != 0) {
        ASSERT_EQ(Z_CR_set_info(cipher, 41001, &bits), 0);
    }
    // Our writer gets a copy through a non-const pointer, so `theirs.iv` stays as the reference
    // for the read-back check below.
    Bytes iv = theirs.iv;
    Z_DATA ivRecord{static_cast<std::uint32_t>(iv.size()), iv.data()};
    Z_DATA ours{};
    ASSERT_EQ(zi_cr_cipher_params_to_der(cipher, &counting.mem, &ivRecord, &ours), 0);
    // The output buffer comes from `counting.mem` and belongs to the caller, so it is copied out
    // and then freed through the same allocator.
    Bytes written(ours.data, ours.data + ours.length);
    zi_mem_free(&counting.mem, ours.data);
    EXPECT_EQ(toHex(written), toHex(theirs.der));
    // openssl's own parser takes what we wrote.
    std::string parsed = zel::test::runOpenssl({"asn1parse", "-inform", "DER"},
                                               std::string(written.begin(), written.end()));
    EXPECT_NE(parsed.find("OCTET STRING"), std::string::npos) << parsed;

    // Reading openssl's parameters gives its IV and effective key bits.
    Z_CR* reader = make(2, c.algorithm);
    // Sixteen bytes hold the longest IV in the table, that of AES. The record goes in with length
    // 0 and comes back with the real length, so for DES and RC2 just the first 8 bytes are
    // compared.
    Bytes readIv(16, 0);
    Z_DATA readRecord{0, readIv.data()};
    Z_DATA params{static_cast<std::uint32_t>(theirs.der.size()), theirs.der.data()};
    ASSERT_EQ(zi_cr_cipher_params_from_der(reader, &params, &readRecord), 0);
    EXPECT_EQ(toHex(Bytes(readIv.begin(), readIv.begin() + readRecord.length)), toHex(theirs.iv));
    if (c.effectiveBits != 0) {
        // Cleared so that a value left over from the writer half cannot satisfy the check.
        bits = 0;
        ASSERT_EQ(Z_CR_get_info(reader, 41001, &bits), 0);
        EXPECT_EQ(bits, c.effectiveBits);
    }
    Z_CR_free(cipher);
    Z_CR_free(reader);
}

INSTANTIATE_TEST_SUITE_P(Openssl, OpensslParamsTest, ::testing::ValuesIn(kOpensslCases),
                         [](const ::testing::TestParamInfo<OpensslCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- RC5 (RFC 2040) against pyasn1 ----

constexpr const char* kRc5Structure = R"(
import sys
from pyasn1.codec.der import decoder, encoder
from pyasn1.type import univ, namedtype
class RC5Parameters(univ.Sequence):
    componentType = namedtype.NamedTypes(
        namedtype.NamedType('version', univ.Integer()),
        namedtype.NamedType('rounds', univ.Integer()),
        namedtype.NamedType('blockSizeInBits', univ.Integer()),
        namedtype.OptionalNamedType('iv', univ.OctetString()))
)";

TEST_F(CrTest, Rc5ParametersFollowRfc2040) {
    Z_CR* cipher = make(2, fake::kRc5);
    std::int32_t rounds = 12;
    ASSERT_EQ(Z_CR_set_info(cipher, 41007, &rounds), 0);
    Bytes iv = fromHex("0001020304050607");
    Z_DATA ivRecord{8, iv.data()};
    Z_DATA ours{};
    ASSERT_EQ(zi_cr_cipher_params_to_der(cipher, &counting.mem, &ivRecord, &ours), 0);
    std::string hex = toHex(ours.data, ours.length);
    zi_mem_free(&counting.mem, ours.data);
    std::string fields = zel::test::runPython(std::string(kRc5Structure) + R"(
p, rest = decoder.decode(bytes.fromhex(sys.stdin.read().strip()), asn1Spec=RC5Parameters())
assert not rest
print(int(p['version']), int(p['rounds']), int(p['blockSizeInBits']), bytes(p['iv']).hex())
)", hex);
    EXPECT_EQ(fields, "16 12 64 0001020304050607\n");

    // Unset rounds are written as 16 and kept.
    Z_CR* fresh = make(2, fake::kRc5);
    ASSERT_EQ(zi_cr_cipher_params_to_der(fresh, &counting.mem, &ivRecord, &ours), 0);
    hex = toHex(ours.data, ours.length);
    zi_mem_free(&counting.mem, ours.data);
    fields = zel::test::runPython(std::string(kRc5Structure) + R"(
p, rest = decoder.decode(bytes.fromhex(sys.stdin.read().strip()), asn1Spec=RC5Parameters())
print(int(p['rounds']))
)", hex);
    EXPECT_EQ(fields, "16\n");
    // `rounds` still holds 12 from the first object, so reading 16 shows that the writer stored
    // its default in this one.
    ASSERT_EQ(Z_CR_get_info(fresh, 41007, &rounds), 0);
    EXPECT_EQ(rounds, 16);
    Z_CR_free(cipher);
    Z_CR_free(fresh);
}

TEST_F(CrTest, Rc5ParametersAreRead) {
    std::string encoded = zel::test::runPython(std::string(kRc5Structure) + R"(
for rounds, bits, iv in ((20, 64, b'\x11' * 8), (8, 64, None), (12, 128, b'\x22' * 8)):
    p = RC5Parameters()
    p['version'] = 16
    p['rounds'] = rounds
    p['blockSizeInBits'] = bits
    if iv is not None:
        p['iv'] = iv
    print(encoder.encode(p).hex())
)");
    std::vector<Bytes> params;
    // `end` is set in the loop condition, before the body and the step use it. A last piece
    // without a newline would be dropped, but Python's print ends each line with one.
    for (std::size_t start = 0, end; (end = encoded.find('\n', start)) != std::string::npos; start = end + 1) {
        params.push_back(fromHex(encoded.substr(start, end - start)));
    }
    ASSERT_EQ(params.size(), 3u);
    struct Expect {
        int code;
        std::int32_t rounds;
        const char* iv;
    };
    // A missing IV reads as eight zero bytes. For the 128-bit block the read fails with 10011, yet
    // the object already has its 12 rounds, so a caller cannot take a failed read to have left the
    // object unchanged. A null `iv` skips the IV check.
    const Expect expected[] = {{0, 20, "1111111111111111"}, {0, 8, "0000000000000000"}, {10011, 12, nullptr}};
    for (std::size_t i = 0; i < params.size(); ++i) {
        Z_CR* cipher = make(2, fake::kRc5);
        // Filled with 0xEE so that the zeros expected for a missing IV must have been written by
        // the reader.
        Bytes iv(8, 0xEE);
        Z_DATA ivRecord{0, iv.data()};
        Z_DATA der{static_cast<std::uint32_t>(params[i].size()), params[i].data()};
        EXPECT_EQ(zi_cr_cipher_params_from_der(cipher, &der, &ivRecord), expected[i].code) << i;
        std::int32_t rounds = 0;
        ASSERT_EQ(Z_CR_get_info(cipher, 41007, &rounds), 0);
        EXPECT_EQ(rounds, expected[i].rounds) << "rounds are set before the block size is checked";
        if (expected[i].iv != nullptr) {
            EXPECT_EQ(toHex(iv), expected[i].iv) << i;
        }
        Z_CR_free(cipher);
    }
}

// ---- our own rules ----

struct Rejection {
    const char* name;
    std::int32_t algorithm;
    const char* der;
    int code;
};

void PrintTo(const Rejection& r, std::ostream* out) { *out << r.name; }

// The codes separate kinds of failure. 10021 is a wrong outer tag, such as 31 (SET) where 30 is
// due. 10023 concerns the IV: 04 0f declares 15 bytes, and 04 81 10 is refused although it also
// means 16. 10022 covers malformed encodings, including a five-byte INTEGER whose value is merely
// 16. 10008 is a missing RC5 field. 10011 is a value that reads but does not suit, such as version
// ff (-1) or the block size 0080 (128 bits), and also an algorithm that has no parameters.
const Rejection kRejections[] = {
    {"iv_other_tag", 142, "03100000000000000000000000000000000000", 10021},
    {"iv_too_short", 142, "040f000000000000000000000000000000", 10023},
    {"iv_long_form_length", 142, "0481100000000000000000000000000000000000", 10023},
    {"iv_cut_off", 142, "04100000", 10023},
    {"iv_trailing_bytes", 142, "0410000000000000000000000000000000000000", 10022},
    {"iv_empty", 142, "", 10023},
    {"rc2_set_tag", 37, "310d02013a04080000000000000000", 10021},
    {"rc2_negative_version", 37, "300d0201ff04080000000000000000", 10011},
    {"rc2_wrong_iv_length", 37, "300c02013a040700000000000000", 10023},
    {"rc2_indefinite_sequence", 37, "308002013a040800000000000000000000", 10022},
    {"rc2_empty_version", 37, "300c020004080000000000000000", 10022},
    {"rc5_missing_rounds", 120, "3003020110", 10008},
    {"rc5_rounds_over_four_bytes", 120, "300d02011002050000000010020140", 10022},
    {"rc5_missing_block_size", 120, "3006020110020110", 10008},
    {"rc5_block_size_mismatch", 120, "300a02011002010c02020080", 10011},
    {"algorithm_without_parameters_table", 9002, "0410000000000000000000000000000000", 10011},
};

class RejectionTest : public CrTest, public ::testing::WithParamInterface<Rejection> {};

TEST_P(RejectionTest, IsRefusedWithItsCode) {
    const Rejection& r = GetParam();
    Z_CR* cipher = make(2, r.algorithm);
    // For `iv_empty` this gives an empty vector, whose data() may be null. The length is 0 and
    // `params` itself is still passed, so the case is expected to fail as a bad IV, not as a null
    // argument.
    Bytes der = fromHex(r.der);
    Bytes iv(16, 0);
    Z_DATA record{0, iv.data()};
    Z_DATA params{static_cast<std::uint32_t>(der.size()), der.data()};
    EXPECT_EQ(zi_cr_cipher_params_from_der(cipher, &params, &record), r.code);
    Z_CR_free(cipher);
}

INSTANTIATE_TEST_SUITE_P(Parameters, RejectionTest, ::testing::ValuesIn(kRejections),
                         [](const ::testing::TestParamInfo<Rejection>& info) { return std::string(info.param.name); });

TEST_F(CrTest, Rc2SpecialVersions) {
    // A bare OCTET STRING stands for 32 effective bits, and 32 bits are written that way.
    Z_CR* cipher = make(2, fake::kRc2);
    Bytes bare = fromHex("04080102030405060708");
    Bytes iv(8, 0);
    Z_DATA record{0, iv.data()};
    Z_DATA params{static_cast<std::uint32_t>(bare.size()), bare.data()};
    ASSERT_EQ(zi_cr_cipher_params_from_der(cipher, &params, &record), 0);
    std::int32_t bits = 0;
    ASSERT_EQ(Z_CR_get_info(cipher, 41001, &bits), 0);
    EXPECT_EQ(bits, 32);
    Z_DATA ours{};
    // `record` now holds the IV and the length filled in by the read above, so the writer has to
    // reproduce the input exactly.
    ASSERT_EQ(zi_cr_cipher_params_to_der(cipher, &counting.mem, &record, &ours), 0);
    EXPECT_EQ(toHex(ours.data, ours.length), "04080102030405060708");
    zi_mem_free(&counting.mem, ours.data);

    // Unset effective bits are written as version 512 and kept; 256 and more are the version.
    Z_CR* unset = make(2, fake::kRc2);
    ASSERT_EQ(zi_cr_cipher_params_to_der(unset, &counting.mem, &record, &ours), 0);
    std::string fields = zel::test::runPython(R"(
import sys
from pyasn1.codec.der import decoder
p, _ = decoder.decode(bytes.fromhex(sys.stdin.read().strip()))
print(int(p[0]), bytes(p[1]).hex())
)", toHex(ours.data, ours.length));
    zi_mem_free(&counting.mem, ours.data);
    EXPECT_EQ(fields, "512 0102030405060708\n");
    // `bits` is still 32 here, so 512 has to come from the object, where the writer stored it.
    ASSERT_EQ(Z_CR_get_info(unset, 41001, &bits), 0);
    EXPECT_EQ(bits, 512);
    Z_CR_free(cipher);
    Z_CR_free(unset);
}

// An RC2-40 object whose effective bits were never set writes what openssl writes for RC2-40
// (version 0xa0, 40 bits) and keeps 40, so the cipher it keys runs the same strength.
TEST_F(CrTest, Rc2FortyWritesFortyEffectiveBitsByDefault) {
    OpensslParams theirs = opensslParams("rc2-40-cbc", true);
    // No effective bits are set on this object. The default of 40 goes with the algorithm, whereas
    // the plain RC2 object in the test above falls back to 512.
    Z_CR* cipher = make(2, fake::kRc2_40);
    ASSERT_NE(cipher, nullptr);
    Z_DATA record{static_cast<std::uint32_t>(theirs.iv.size()), theirs.iv.data()};
    Z_DATA ours{};
    ASSERT_EQ(zi_cr_cipher_params_to_der(cipher, &counting.mem, &record, &ours), 0);
    const std::string written = toHex(ours.data, ours.length);
    zi_mem_free(&counting.mem, ours.data);
    EXPECT_EQ(written, toHex(theirs.der));
    std::int32_t bits = 0;
    ASSERT_EQ(Z_CR_get_info(cipher, 41001, &bits), 0);
    EXPECT_EQ(bits, 40);
    Z_CR_free(cipher);
}

// Every effective key length comes back from what is written for it: the version table
// maps lengths below 256 one to one.
TEST_F(CrTest, Rc2EffectiveBitsRoundTrip) {
    Bytes iv(8, 0x5A);
    // The range covers the three encodings: 32 goes out as a bare OCTET STRING, other lengths
    // below 256 as a version from the table, and 256 to 1024 as the version itself. Two table
    // entries sharing a version would make one of the lengths come back wrong.
    for (std::int32_t bits = 1; bits <= 1024; ++bits) {
        Z_CR* writer = make(2, fake::kRc2);
        ASSERT_EQ(Z_CR_set_info(writer, 41001, &bits), 0);
        Z_DATA record{8, iv.data()};
        Z_DATA ours{};
        ASSERT_EQ(zi_cr_cipher_params_to_der(writer, &counting.mem, &record, &ours), 0);
        Z_CR* reader = make(2, fake::kRc2);
        Bytes readIv(8, 0);
        Z_DATA readRecord{0, readIv.data()};
        ASSERT_EQ(zi_cr_cipher_params_from_der(reader, &ours, &readRecord), 0) << bits;
        std::int32_t read = 0;
        ASSERT_EQ(Z_CR_get_info(reader, 41001, &read), 0);
        EXPECT_EQ(read, bits);
        EXPECT_EQ(readIv, iv);
        zi_mem_free(&counting.mem, ours.data);
        Z_CR_free(writer);
        Z_CR_free(reader);
    }
}

TEST_F(CrTest, AMissingIvIsMadeFromTheDefaultRandomObject) {
    Z_CR* cipher = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_CBC);
    // Length 0 with a null pointer asks the writer to make the IV. It allocates the bytes from the
    // given allocator and returns them in this record, so the caller has two buffers to free, the
    // DER and the IV.
    Z_DATA record{0, nullptr};
    Z_DATA ours{};
    ASSERT_EQ(zi_cr_cipher_params_to_der(cipher, &counting.mem, &record, &ours), 0);
    ASSERT_EQ(record.length, 16u);
    // The fake random object writes A0, A1, ...
    EXPECT_EQ(toHex(record.data, record.length), "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    // Tag 04, length 0x10 for 16 bytes, then the very IV returned in `record`, so the caller can
    // start the cipher with the IV that was written.
    EXPECT_EQ(toHex(ours.data, ours.length), "0410a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    zi_mem_free(&counting.mem, ours.data);
    zi_mem_free(&counting.mem, record.data);  // the caller's
    EXPECT_EQ(zi_cr_cipher_params_to_der(nullptr, &counting.mem, &record, &ours), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_cr_cipher_params_to_der(cipher, nullptr, &record, &ours), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_cr_cipher_params_from_der(cipher, nullptr, &record), Z_ERR_NULL_ARG);
    Z_CR_free(cipher);
}

}  // namespace
