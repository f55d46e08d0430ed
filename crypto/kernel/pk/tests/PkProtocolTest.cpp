// The node protocol's entry points, MGF1 and DigestInfo: MGF1 against the intermediate values
// published with PKCS #1 (oaep-int.txt, pss-int.txt) and against Python's hashlib for SHA-2;
// DigestInfo against pyasn1's DER encoder with both parameter forms.

#include "kernel/pk/pk_node.h"
#include "kernel/pk/pkcs1_blocks.h"

#include "harness/Process.h"
#include "harness/Vectors.h"
#include "kernel/digest.h"
#include "kernel/mpb/tests/MpbTestSupport.h"
#include "kernel/sha/sha_methods.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zel::test {
namespace {

// The hex lines that follow a "# label" comment of an intermediate-values file.
Bytes labelled(const std::string& file, const std::string& label) {
    std::ifstream in(vectorsRoot() / file);
    std::string line;
    std::string hex;
    bool inside = false;
    while (std::getline(in, line)) {
        // Files with CRLF line ends leave a '\r' on each line. A blank line would then not look
        // empty, and the value would run on past its end.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!inside) {
            // Matches the start of the line only, so a label may be shortened and the rest of its
            // line is ignored. The first matching line wins.
            inside = line.rfind("# " + label, 0) == 0;
            continue;
        }
        // The value ends at the first blank or comment line. It must therefore begin right below
        // its label, because a blank line there leaves it empty.
        if (line.empty() || line[0] == '#') break;
        hex += line;
    }
    // A missing label and an empty value both throw, so a mistyped label cannot end up comparing
    // nothing with nothing.
    if (hex.empty()) throw std::runtime_error("no value labelled " + label + " in " + file);
    return fromHex(hex);
}

class DigestHolder {
public:
    explicit DigestHolder(const Z_DIGEST_METHOD* method) {
        // EXPECT and not ASSERT, because the fatal macros return from a void function and cannot
        // be used in a constructor.
        EXPECT_EQ(zi_digest_ctx_new(m_ctx.out(), method, m_mem.get()), ZI_ST_OK);
    }
    Z_DIGEST_CTX* get() { return m_ctx.get(); }

private:
    TestMem m_mem;
    ZEL::UniquePtr<Z_DIGEST_CTX> m_ctx;  // goes before the memory it was drawn from
};

// zi_mgf1_xor works by XOR onto its target, so running it over zeros gives the bare mask. The work
// buffer has 64 octets, the output of SHA-512, which is the longest digest used here.
Bytes mgf1(const Z_DIGEST_METHOD* method, const Bytes& seed, std::size_t length) {
    DigestHolder digest(method);
    Bytes mask(length, 0);
    Bytes work(64, 0);
    EXPECT_EQ(zi_mgf1_xor(digest.get(), mask.data(), static_cast<std::uint32_t>(length), seed.data(),
                          static_cast<std::uint32_t>(seed.size()), work.data()),
              ZI_ST_OK);
    return mask;
}

// The result has the length of a, and b must be at least as long.
Bytes xorOf(const Bytes& a, const Bytes& b) {
    Bytes r(a);
    for (std::size_t i = 0; i < r.size(); ++i) r[i] ^= b[i];
    return r;
}

TEST(Mgf1, PublishedIntermediateValues) {
    const std::string oaep = "asymmetric/RSA/pkcs-1v2-1d2-vec/oaep-int.txt";
    const Bytes seed = labelled(oaep, "seed:");
    const Bytes db = labelled(oaep, "DB = ");
    const Bytes maskedDb = labelled(oaep, "maskedDB = ");
    // OAEP masks twice: the seed masks DB, then the masked DB masks the seed. The three checks
    // follow that order, and each starts from published values, so an early error does not carry
    // into the later ones.
    EXPECT_EQ(toHex(mgf1(zi_method_sha1_c_small32(), seed, db.size())), toHex(labelled(oaep, "dbMask")));
    EXPECT_EQ(toHex(xorOf(db, mgf1(zi_method_sha1_c_small32(), seed, db.size()))), toHex(maskedDb));
    EXPECT_EQ(toHex(mgf1(zi_method_sha1_c_small32(), maskedDb, seed.size())), toHex(labelled(oaep, "seedMask")));

    const std::string pss = "asymmetric/RSA/pkcs-1v2-1d2-vec/pss-int.txt";
    const Bytes h = labelled(pss, "hash = Hash(inBlock)");
    const Bytes dbMask = labelled(pss, "dbMask");
    EXPECT_EQ(toHex(mgf1(zi_method_sha1_c_small32(), h, dbMask.size())), toHex(dbMask));
}

TEST(Mgf1, Sha2AgainstHashlibAroundBlockEdges) {
    struct Case {
        const Z_DIGEST_METHOD* method;
        const char* name;
        std::size_t length;
    };
    // The lengths sit around whole digest blocks: nothing, one octet, exactly 32, and one more at
    // 33. 255 is seven SHA-256 blocks and 31 octets, 49 is one SHA-384 block and 1, 200 is three
    // SHA-512 blocks and 8, and 57 is two SHA-224 blocks and 1.
    const Case cases[] = {{zi_method_sha256_c_small(), "sha256", 0},   {zi_method_sha256_c_small(), "sha256", 1},
                          {zi_method_sha256_c_small(), "sha256", 32},  {zi_method_sha256_c_small(), "sha256", 33},
                          {zi_method_sha256_c_small(), "sha256", 255}, {zi_method_sha384_c_small(), "sha384", 49},
                          {zi_method_sha512_c_small(), "sha512", 200}, {zi_method_sha224_c_small(), "sha224", 57}};
    std::string input;
    for (const Case& c : cases) input += std::string(c.name) + " " + std::to_string(c.length) + "\n";
    const Bytes seed = randomBytes(37, 7);
    const std::string script = R"(
import hashlib, sys
seed = bytes.fromhex(')" + toHex(seed) + R"(')
for line in sys.stdin:
    name, length = line.split()
    out = b''
    i = 0
    while len(out) < int(length):
        out += hashlib.new(name, seed + i.to_bytes(4, 'big')).digest()
        i += 1
    print(out[:int(length)].hex() or '-')
)";
    // One Python run answers all cases. Answers are matched to cases by line order alone, so both
    // loops must walk the table the same way.
    std::istringstream expected(runPython(script, input));
    for (const Case& c : cases) {
        std::string line;
        std::getline(expected, line);
        // The script prints '-' for the mask of length 0, which stands for an empty string here.
        if (line == "-") line.clear();
        EXPECT_EQ(toHex(mgf1(c.method, seed, c.length)), line) << c.name << " over " << c.length << " bytes";
    }
}

TEST(Mgf1, MaskIsXoredOverTheData) {
    const Bytes seed = randomBytes(20, 3);
    const Bytes data = randomBytes(45, 4);
    Bytes masked(data);
    DigestHolder digest(zi_method_sha1_c_small32());
    Bytes work(20, 0);
    ASSERT_EQ(zi_mgf1_xor(digest.get(), masked.data(), 45, seed.data(), 20, work.data()), ZI_ST_OK);
    // 45 octets are two SHA-1 blocks and 5 more, so the XOR over real data is checked in full
    // blocks and in a cut one.
    EXPECT_EQ(toHex(masked), toHex(xorOf(data, mgf1(zi_method_sha1_c_small32(), seed, 45))));
}

TEST(DigestInfo, MatchesPyasn1InBothForms) {
    struct Case {
        const Z_DIGEST_METHOD* method;
        const char* oid;
        std::size_t length;
    };
    // The OID text goes only to Python, while our encoder gets the digest method, so the
    // comparison also checks the OID that belongs to each method.
    const Case cases[] = {{zi_method_sha1_c_small32(), "1.3.14.3.2.26", 20},
                          {zi_method_sha224_c_small(), "2.16.840.1.101.3.4.2.4", 28},
                          {zi_method_sha256_c_small(), "2.16.840.1.101.3.4.2.1", 32},
                          {zi_method_sha384_c_small(), "2.16.840.1.101.3.4.2.2", 48},
                          {zi_method_sha512_c_small(), "2.16.840.1.101.3.4.2.3", 64},
                          // A digest of 200 bytes makes the outer length take the long form.
                          {zi_method_sha512_c_small(), "2.16.840.1.101.3.4.2.3", 200}};
    std::string input;
    std::vector<Bytes> hashes;
    for (const Case& c : cases) {
        hashes.push_back(randomBytes(c.length, c.length));
        input += std::string(c.oid) + " " + toHex(hashes.back()) + "\n";
    }
    const std::string script = R"(
import sys
from pyasn1.type import univ, namedtype
from pyasn1.codec.der import encoder
for line in sys.stdin:
    oid, digest = line.split()
    for with_null in (True, False):
        alg = univ.Sequence()
        alg.setComponentByPosition(0, univ.ObjectIdentifier(oid))
        if with_null:
            alg.setComponentByPosition(1, univ.Null(''))
        info = univ.Sequence()
        info.setComponentByPosition(0, alg)
        info.setComponentByPosition(1, univ.OctetString(bytes.fromhex(digest)))
        print(encoder.encode(info).hex())
)";
    std::istringstream expected(runPython(script, input));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The order must match the script's (True, False) loop, with the NULL form first, because
        // the expected lines are read in sequence.
        for (std::int32_t mode : {ZI_DIGEST_INFO_WITH_NULL, ZI_DIGEST_INFO_WITHOUT_NULL}) {
            std::string line;
            std::getline(expected, line);
            std::uint32_t length = 0;
            // With no buffer and a capacity of 0 the call only reports the length needed. The
            // second call then gets a buffer of exactly that size.
            ASSERT_EQ(zi_pkcs1_digest_info_encode(&length, nullptr, 0, cases[i].method, hashes[i].data(),
                                                  static_cast<std::uint32_t>(hashes[i].size()), mode),
                      ZI_ST_OK);
            // Filled with 0xEE so that an octet the encoder skips shows up in the comparison.
            Bytes out(length, 0xEE);
            ASSERT_EQ(zi_pkcs1_digest_info_encode(&length, out.data(), length, cases[i].method, hashes[i].data(),
                                                  static_cast<std::uint32_t>(hashes[i].size()), mode),
                      ZI_ST_OK);
            EXPECT_EQ(toHex(out), line) << cases[i].oid << " mode " << mode;
        }
    }
}

TEST(DigestInfo, Sha1LengthsAndShortBuffer) {
    const Bytes hash = randomBytes(20, 1);
    std::uint32_t length = 0;
    Bytes out(64, 0);
    ASSERT_EQ(zi_pkcs1_digest_info_encode(&length, out.data(), 64, zi_method_sha1_c_small32(), hash.data(), 20,
                                          ZI_DIGEST_INFO_WITH_NULL),
              ZI_ST_OK);
    // The algorithm part takes 2 + 7 for the OID + 2 for the NULL = 11, and the digest 2 + 20 =
    // 22. That makes 33 (0x21) inside the sequence and 35 with its header; without the NULL it is
    // 33 in all.
    EXPECT_EQ(length, 35u);
    EXPECT_EQ(out[0], 0x30);
    EXPECT_EQ(out[1], 0x21);
    ASSERT_EQ(zi_pkcs1_digest_info_encode(&length, out.data(), 64, zi_method_sha1_c_small32(), hash.data(), 20,
                                          ZI_DIGEST_INFO_WITHOUT_NULL),
              ZI_ST_OK);
    EXPECT_EQ(length, 33u);

    // One octet less than the 35 needed, filled with a pattern that shows any partial write.
    Bytes shortBuffer(34, 0xAB);
    EXPECT_EQ(zi_pkcs1_digest_info_encode(&length, shortBuffer.data(), 34, zi_method_sha1_c_small32(), hash.data(),
                                          20, ZI_DIGEST_INFO_WITH_NULL),
              ZI_ST_BUFFER_TOO_SMALL);
    EXPECT_EQ(shortBuffer, Bytes(34, 0xAB)) << "nothing is written into a short buffer";
}

// ---- the chain entry points over a scripted node ------------------------------------------------

struct Scripted {
    ZiStatus answer;
    std::uint32_t seen = 0;
    std::int32_t verdict = 1;
};
// The node's operate is a plain function pointer, so the script reaches it through this global. A
// test must point it at its own Scripted before the first call on the node.
Scripted* g_script = nullptr;

ZiStatus scriptedOperate(Z_PK_CHAIN*, void* argument, std::uint32_t operation) {
    g_script->seen = operation;
    // Outputs are written whatever the answer is, so the tests can see what the entry points do
    // with them when the node fails.
    if (operation == ZI_PK_OP_VERIFY) *static_cast<ZI_PK_VERIFY_ARGS*>(argument)->result = g_script->verdict;
    if (operation == ZI_PK_OP_SIGN) *static_cast<ZI_PK_CRYPT_ARGS*>(argument)->outLength = 77;
    return g_script->answer;
}
const Z_PK_METHOD kScripted = {scriptedOperate, nullptr, nullptr, nullptr, nullptr, nullptr, 0};
const Z_PK_METHOD kNoDispatch = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0};

TEST(ChainEntryPoints, VerifyTurnsDecodingFailuresIntoAnInvalidResult) {
    Z_PK_CHAIN node{&kScripted, nullptr, nullptr, 0, nullptr};
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    struct Row {
        ZiStatus answer;
        ZiStatus status;
        std::int32_t result;
    };
    // The script's verdict stays 1, so the 0 expected for 10009 and 10013 must come from the entry
    // point and not from the node. 10006 passes through as a status, and the result is then not
    // compared.
    for (const Row& row : {Row{ZI_ST_OK, ZI_ST_OK, 1}, Row{ZiStatus{10009}, ZI_ST_OK, 0},
                           Row{ZiStatus{10013}, ZI_ST_OK, 0}, Row{ZiStatus{10006}, ZiStatus{10006}, -5}}) {
        Scripted script{row.answer};
        g_script = &script;
        std::int32_t result = -5;
        EXPECT_EQ(zi_pk_chain_verify(&node, &result, bytes, 4, bytes, 4, 0), row.status);
        // The code is written as a number, so a change to the constant's value fails here.
        EXPECT_EQ(script.seen, 0x6020u);
        if (row.status == ZI_ST_OK) {
            EXPECT_EQ(result, row.result) << "answer " << row.answer.number();
        }
    }
}

TEST(ChainEntryPoints, SignAndGenerateSendTheirCodes) {
    Z_PK_CHAIN node{&kScripted, nullptr, nullptr, 0, nullptr};
    Scripted script{ZI_ST_OK};
    g_script = &script;
    std::uint8_t out[8] = {};
    std::uint32_t length = 0;
    EXPECT_EQ(zi_pk_chain_sign(&node, out, &length, 8, out, 8, 0), ZI_ST_OK);
    EXPECT_EQ(script.seen, 0x4011u);
    EXPECT_EQ(length, 77u);
    script.answer = ZiStatus{10011};
    length = 5;
    EXPECT_EQ(zi_pk_chain_sign(&node, out, &length, 8, out, 8, 0), ZiStatus{10011});
    // The node did write 77 before it failed, so the entry point must keep that value from the
    // caller.
    EXPECT_EQ(length, 5u) << "no length on failure";
    script.answer = ZI_ST_OK;
    EXPECT_EQ(zi_pk_chain_generate_key(&node), ZI_ST_OK);
    EXPECT_EQ(script.seen, 0x7040u);

    std::int32_t result = 0;
    EXPECT_EQ(zi_pk_chain_generate_key(nullptr), ZiStatus{10012});
    EXPECT_EQ(zi_pk_chain_verify(nullptr, &result, out, 1, out, 1, 0), ZiStatus{10012});
    // A method without operate and a dispatch past the last node both give 10019, while a null
    // node gives 10012. Setting an item past the end is not an error.
    Z_PK_CHAIN dead{&kNoDispatch, nullptr, nullptr, 0, nullptr};
    EXPECT_EQ(zi_pk_chain_sign(&dead, out, &length, 8, out, 8, 0), ZiStatus{10019});
    EXPECT_EQ(zi_pk_node_dispatch_next(&node, nullptr, ZI_PK_OP_RAW_PUBLIC), ZiStatus{10019}) << "no next node";
    EXPECT_EQ(zi_pk_node_set_info_next(&node, 1, 2, nullptr), ZI_ST_OK) << "no next node answers 0";
}

}  // namespace
}  // namespace zel::test
