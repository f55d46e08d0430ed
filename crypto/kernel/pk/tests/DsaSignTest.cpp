// The DSA nodes: SigGen.txt through a scripted random that makes the node draw the file's k,
// SigVer.rsp, both ways against Python's Prehashed DSA, the DER edge table, and key
// generation from given and drawn values.

#include "DlTestSupport.h"

#include "harness/Process.h"
#include "kernel/digest.h"
#include "kernel/pk/dl_nodes.h"
#include "kernel/pk/dsa_der.h"
#include "kernel/sha/sha_methods.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zel::test {
namespace {

// Runs the DSA sign, verify, DER and key-generation nodes as chains and compares their answers
// with vector files, with Python and with hand-built encodings. Most tests take one path: a
// fixture supplies ledger memory, setDomain loads p, q, g and one key half into a TestChain, a
// SeededRandom is attached where a number must be drawn, and the chain then runs over a digest.
// Raw signatures are r followed by s at equal fixed widths; chains with a DER node at the head
// take and give the encoded form instead. Chains hold a bare pointer to the random, so it is
// declared before them and outlives them.
Bytes digestOf(const Z_DIGEST_METHOD* method, const Bytes& message, Z_MEM* mem) {
    Z_DIGEST_CTX* ctx = nullptr;
    EXPECT_EQ(zi_digest_ctx_new(&ctx, method, mem), ZI_ST_OK);
    Bytes out(method->digestLength);
    EXPECT_EQ(zi_digest_oneshot(ctx, message.data(), static_cast<std::uint32_t>(message.size()), out.data()), ZI_ST_OK);
    EXPECT_EQ(zi_digest_ctx_free(ctx), ZI_ST_OK);
    return out;
}

struct Domain {
    std::string p, q, g;
};

// An empty y or x means the item is not set at all, which is how a test builds a signer without
// the public half or a verifier without the private one. The ASSERT macros need a void function
// and leave only this helper, so the calling test goes on after a failure here.
void setDomain(TestChain& chain, const Domain& d, const std::string& y, const std::string& x) {
    ASSERT_EQ(chain.setHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_P, d.p), ZI_ST_OK);
    ASSERT_EQ(chain.setHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_Q, d.q), ZI_ST_OK);
    ASSERT_EQ(chain.setHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_G, d.g), ZI_ST_OK);
    if (!y.empty()) {
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_Y, y), ZI_ST_OK);
    }
    if (!x.empty()) {
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_X, x), ZI_ST_OK);
    }
}

// Big-endian octets of a hex number, left-padded with zeros to the given length. An odd digit
// count gets a leading 0 first, so "1" with length 20 gives nineteen 00 octets and 01. A number
// wider than the length is not cut and comes back longer.
Bytes numberBytes(const std::string& hex, std::size_t length) {
    Bytes b = fromHex(hex.size() % 2 ? "0" + hex : hex);
    while (b.size() < length) b.insert(b.begin(), 0);
    return b;
}

// k - 1 as ceil(bits(q)/8) bytes: what the node must draw to use k.
Bytes drawFor(const std::string& k, std::size_t n) {
    // Subtracts one from the last octet upwards. The test sees the octet's old value: nonzero ends
    // the loop, while 00 has just wrapped to FF and the borrow moves on. With k = 0100 and n = 2
    // the last octet becomes FF and the first 00, giving 00FF. It needs k of at least 1, since
    // zero would wrap to all FF.
    Bytes b = numberBytes(k, n);
    for (std::size_t i = b.size(); i-- > 0;) {
        if (b[i]-- != 0) break;
    }
    return b;
}

// Octets in q, which is the width of each signature half and of the scripted draw. Digits are
// rounded up to whole octets: 40 digits give 20, and 39 digits give 20 as well.
std::size_t qBytes(const std::string& q) { return (canonicalHex(q).size() + 1) / 2; }

TEST(DsaSign, SigGenFileThroughScriptedK) {
    MpbFixture f;
    SeededRandom random(f.ledger().get(), 5);
    Domain d;
    int run = 0;
    for (const DsaCase& c : loadDsaCases("asymmetric/DSA/FIPS_186-3/SigGen.txt")) {
        // A record with P carries a new domain for the records that follow it, so d lives outside
        // the loop and the order of the file matters.
        if (c.has("P")) {
            d = {c.at("P"), c.at("Q"), c.at("G")};
            continue;
        }
        if (!c.has("Msg")) continue;
        const Z_DIGEST_METHOD* digest = digestNamed(c.section);
        TestChain chain(f.ledger().get(), {zi_pk_dsa_sign_method()});
        setDomain(chain, d, "", c.at("X"));
        ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, random.get()), ZI_ST_OK);
        ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_DIGEST, ZI_PK_DIGEST_OBJECT, const_cast<Z_DIGEST_METHOD*>(digest)),
                  ZI_ST_OK);
        const std::size_t n = qBytes(d.q);
        // One draw is queued per case, just before the signing that uses it up. This makes the
        // signature repeatable, so it can be compared with the file's R and S.
        random.script(drawFor(c.at("K"), n));
        const Bytes hash = digestOf(digest, fromHex(c.at("Msg")), f.ledger().get());
        Bytes out(2 * n);
        std::uint32_t length = 0;
        ZI_PK_CRYPT_ARGS args{out.data(), static_cast<std::uint32_t>(out.size()), &length, hash.data(),
                              static_cast<std::uint32_t>(hash.size()), 0};
        // The node's operate is called directly here, with the block operation and hand-filled
        // arguments, not through zi_pk_chain_sign as in the later tests.
        ASSERT_EQ(chain.head()->method->operate(chain.head(), &args, ZI_PK_OP_SIGN_BLOCK), ZI_ST_OK) << c.section;
        ASSERT_EQ(length, 2 * n);
        // Both file numbers are padded to n octets, because the node writes each half at full
        // width. Without the padding, an R printed without its leading zeros would not match.
        EXPECT_EQ(toHex(out), toHex(numberBytes(c.at("R"), n)) + toHex(numberBytes(c.at("S"), n))) << c.section;
        ++run;
    }
    // The fixed count keeps the test from passing on an empty or partly skipped file, where the
    // loop would check little or nothing.
    EXPECT_EQ(run, 300);
    // Nothing left over shows that the node took its k from the script in every case.
    EXPECT_EQ(random.scriptedLeft(), 0u);
}

TEST(DsaVerify, SigVerFile) {
    MpbFixture f;
    Domain d;
    int run = 0;
    for (const DsaCase& c : loadDsaCases("asymmetric/DSA/FIPS_186-3/SigVer.rsp")) {
        if (c.has("P")) {
            d = {c.at("P"), c.at("Q"), c.at("G")};
            continue;
        }
        if (!c.has("Result")) continue;
        // A new chain for each case, so no key or domain carries over from the one before. Only y
        // is set, as verifying needs no x.
        TestChain chain(f.ledger().get(), {zi_pk_dsa_verify_method()});
        setDomain(chain, d, c.at("Y"), "");
        const std::size_t n = qBytes(d.q);
        const Bytes hash = digestOf(digestNamed(c.section), fromHex(c.at("Msg")), f.ledger().get());
        Bytes signature = numberBytes(c.at("R"), n);
        const Bytes s = numberBytes(c.at("S"), n);
        signature.insert(signature.end(), s.begin(), s.end());
        // Starts at -1, which is neither valid nor invalid, so a result that was never written
        // matches neither expectation.
        std::int32_t result = -1;
        const ZiStatus rc = zi_pk_chain_verify(chain.head(), &result, signature.data(),
                                               static_cast<std::uint32_t>(signature.size()), hash.data(),
                                               static_cast<std::uint32_t>(hash.size()), 0);
        const bool pass = c.at("Result")[0] == 'P';
        // An r or s outside (0, q) is a status of its own; every other failure is result 0.
        if (rc == ZI_MPB_ST_BAD_VALUE) {
            EXPECT_FALSE(pass) << c.section;
        } else {
            ASSERT_EQ(rc, ZI_ST_OK) << c.section;
            EXPECT_EQ(result, pass ? 1 : 0) << c.section << " " << c.at("Result");
        }
        ++run;
    }
    EXPECT_EQ(run, 300);
}

// A key and domain from Python's cryptography, the digest prehashed.
struct PyKey {
    Domain d;
    std::string x, y;
};
// Makes a fresh key on every run, so tests built on it may not rely on fixed numbers. The values
// are printed as bare hex and read back in the same order: p, q, g, y, x. The %x format drops
// leading zeros, so digit counts can be odd.
PyKey pythonKey(int bits) {
    std::istringstream out(runPython(
        "from cryptography.hazmat.primitives.asymmetric import dsa\n"
        "k = dsa.generate_private_key(" + std::to_string(bits) + ")\n"
        "n = k.private_numbers(); p = n.public_numbers.parameter_numbers\n"
        "print('%x %x %x %x %x' % (p.p, p.q, p.g, n.public_numbers.y, n.x))\n"));
    PyKey k;
    out >> k.d.p >> k.d.q >> k.d.g >> k.y >> k.x;
    return k;
}

// The opening part of a script, which leaves key, pn, utils and hashes defined for the lines a
// caller appends. It ends in a newline, so that appended code starts at the left margin.
std::string pythonKeyScript(const PyKey& k) {
    return "from cryptography.hazmat.primitives.asymmetric import dsa, utils\n"
           "from cryptography.hazmat.primitives import hashes\n"
           "pn = dsa.DSAParameterNumbers(0x" + k.d.p + ", 0x" + k.d.q + ", 0x" + k.d.g + ")\n"
           "pub = dsa.DSAPublicNumbers(0x" + k.y + ", pn)\n"
           "key = dsa.DSAPrivateNumbers(0x" + k.x + ", pub).private_key()\n";
}

TEST(DsaSign, BothWaysWithPythonPrehashed) {
    MpbFixture f;
    SeededRandom random(f.ledger().get(), 11);
    const PyKey k = pythonKey(2048);
    // The DER node stands at the head, so it receives the call first and turns the raw halves of
    // the node behind it into DER, or the reverse for verifying.
    TestChain signer(f.ledger().get(), {zi_pk_dsa_der_sign_method(), zi_pk_dsa_sign_method()});
    TestChain verifier(f.ledger().get(), {zi_pk_dsa_der_verify_method(), zi_pk_dsa_verify_method()});
    setDomain(signer, k.d, "", k.x);
    setDomain(verifier, k.d, k.y, "");
    ASSERT_EQ(signer.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, random.get()), ZI_ST_OK);
    const Z_DIGEST_METHOD* sha256 = zi_method_sha256_c_small();
    ASSERT_EQ(signer.setPointer(ZI_PK_CLASS_DIGEST, ZI_PK_DIGEST_OBJECT, const_cast<Z_DIGEST_METHOD*>(sha256)), ZI_ST_OK);
    std::int32_t length = 0;
    ASSERT_EQ(signer.head()->method->getInfo(signer.head(), ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_LENGTH, &length), ZI_ST_OK);
    // The largest encoding for 32-octet halves: 2 for the sequence header, 2 for each integer
    // header and 1 for each possible 00 in front, so 64 + 2 + 4 + 2 = 72.
    EXPECT_EQ(length, 2 * 32 + 8);

    std::string ours, hashes;
    for (int i = 0; i < 8; ++i) {
        const Bytes hash = digestOf(sha256, randomBytes(40, 100 + i), f.ledger().get());
        Bytes sig(80);
        std::uint32_t produced = 0;
        ASSERT_EQ(zi_pk_chain_sign(signer.head(), hash.data(), &produced, static_cast<std::uint32_t>(hash.size()),
                                   sig.data(), static_cast<std::uint32_t>(sig.size()), 0),
                  ZI_ST_OK);
        // The DER length varies with the top bits and leading zeros of r and s, so the buffer of
        // 80 is cut to what was produced before Python sees it.
        sig.resize(produced);
        ours += "(bytes.fromhex('" + toHex(hash) + "'), bytes.fromhex('" + toHex(sig) + "')),";
        hashes += "bytes.fromhex('" + toHex(hash) + "'),";
    }
    // Python verifies ours and signs the same digests for us to verify.
    std::istringstream theirs(runPython(
        pythonKeyScript(k) +
        "pre = utils.Prehashed(hashes.SHA256())\n"
        "for h, s in [" + ours + "]:\n    key.public_key().verify(s, h, pre)\n"
        "for h in [" + hashes + "]:\n    print(h.hex(), key.sign(h, pre).hex())\n"));
    std::string hashHex, sigHex;
    int verified = 0;
    while (theirs >> hashHex >> sigHex) {
        const Bytes hash = fromHex(hashHex), sig = fromHex(sigHex);
        std::int32_t result = -1;
        ASSERT_EQ(zi_pk_chain_verify(verifier.head(), &result, sig.data(), static_cast<std::uint32_t>(sig.size()),
                                     hash.data(), static_cast<std::uint32_t>(hash.size()), 0),
                  ZI_ST_OK);
        EXPECT_EQ(result, 1);
        ++verified;
    }
    // Python's verify raises on a bad signature, which ends the script before it prints anything.
    // The count of 8 therefore covers our signatures as well as Python's.
    EXPECT_EQ(verified, 8);
}

// A 160-bit q with a SHA-256 digest: only its first 20 bytes count, both ways.
TEST(DsaSign, LongDigestIsCutToQ) {
    MpbFixture f;
    SeededRandom random(f.ledger().get(), 12);
    const PyKey k = pythonKey(1024);
    // The slices at 20 and the signature size of 40 below hold only for a q of 20 octets, so this
    // is asserted first.
    ASSERT_EQ(qBytes(k.d.q), 20u);
    TestChain signer(f.ledger().get(), {zi_pk_dsa_sign_method()});
    TestChain verifier(f.ledger().get(), {zi_pk_dsa_verify_method()});
    setDomain(signer, k.d, "", k.x);
    setDomain(verifier, k.d, k.y, "");
    ASSERT_EQ(signer.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, random.get()), ZI_ST_OK);
    ASSERT_EQ(signer.setPointer(ZI_PK_CLASS_DIGEST, ZI_PK_DIGEST_OBJECT,
                                const_cast<Z_DIGEST_METHOD*>(zi_method_sha256_c_small())),
              ZI_ST_OK);
    Bytes hash = randomBytes(32, 3);
    Bytes sig(40);
    std::uint32_t produced = 0;
    ASSERT_EQ(zi_pk_chain_sign(signer.head(), hash.data(), &produced, 32, sig.data(), 40, 0), ZI_ST_OK);
    // Python checks it over the first 20 bytes as the digest of a 160-bit hash.
    runPython(pythonKeyScript(k) +
              "r, s = int('" + toHex(Bytes(sig.begin(), sig.begin() + 20)) + "', 16), int('" +
              toHex(Bytes(sig.begin() + 20, sig.end())) + "', 16)\n"
              "key.public_key().verify(utils.encode_dss_signature(r, s), bytes.fromhex('" +
              toHex(Bytes(hash.begin(), hash.begin() + 20)) + "'), utils.Prehashed(hashes.SHA1()))\n");
    std::int32_t result = -1;
    hash[25] ^= 0xFF;  // beyond the 20 bytes: still valid
    ASSERT_EQ(zi_pk_chain_verify(verifier.head(), &result, sig.data(), 40, hash.data(), 32, 0), ZI_ST_OK);
    EXPECT_EQ(result, 1);
    // Octet 5 is among the 20 that count, so the same signature must now fail, as result 0 with an
    // OK status.
    hash[5] ^= 0xFF;
    ASSERT_EQ(zi_pk_chain_verify(verifier.head(), &result, sig.data(), 40, hash.data(), 32, 0), ZI_ST_OK);
    EXPECT_EQ(result, 0);
}

// One encoding in hex and the status the decoder must give for it. The decoded halves are not
// compared here.
struct DerCase {
    const char* name;
    std::string der;
    ZiStatus status;
};

TEST(DsaDer, EdgeTable) {
    // The "fine" row reads as 30 06, a sequence of 6 octets, then 02 01 01 for r = 1 and 02 01 02
    // for s = 2. "short" has only 5 octets and also a wrong outer length, so its BAD_SIZE shows
    // that the size is judged before the content. 30 81 06 states a length of 6 in two octets
    // where one is enough, and is refused.
    const DerCase cases[] = {
        {"short", "3004020101", ZI_MPB_ST_BAD_SIZE},
        {"two-byte length form", "30810602010102010" "1", ZI_MPB_ST_BAD_ENCODING},
        {"outer length one short", "3005020101020101", ZI_MPB_ST_BAD_ENCODING},
        {"outer length one long", "3007020101020101", ZI_MPB_ST_BAD_ENCODING},
        {"not a sequence", "3106020101020101", ZI_MPB_ST_BAD_ENCODING},
        {"not an integer", "3006030101020101", ZI_MPB_ST_BAD_ENCODING},
        {"element past the end", "3006020101020201", ZI_MPB_ST_BAD_ENCODING},
        {"element of 66 bytes", "3046020142" + std::string(132, '1') + "", ZI_MPB_ST_BAD_ENCODING},
        {"bytes after s inside the sequence", "3008020101020102" "0500", ZI_MPB_ST_BAD_ENCODING},
        {"fine", "3006020101020102", ZI_ST_OK},
    };
    for (const DerCase& c : cases) {
        const Bytes der = fromHex(c.der);
        // The decoder is given no capacity for its output, so the caller must supply the full
        // ZI_DSA_DER_RAW_MAX octets.
        std::uint8_t raw[ZI_DSA_DER_RAW_MAX];
        std::uint32_t rawLength = 0;
        EXPECT_EQ(zi_dsa_der_decode(raw, &rawLength, der.data(), static_cast<std::uint32_t>(der.size())), c.status)
            << c.name;
    }
}

// r with its top bit set gains a 0x00 in front and decodes back to the same halves; s with
// leading zeros loses them.
TEST(DsaDer, TopBitAndLeadingZerosRoundTrip) {
    // Two halves of 20 octets: r is f1 and nineteen 22, s is two 00 and eighteen 33.
    const Bytes raw = fromHex("f1" + std::string(38, '2') + "0000" + std::string(36, '3'));
    Bytes der(raw.size() + 6);
    std::uint32_t length = 0;
    ASSERT_EQ(zi_dsa_der_encode(der.data(), static_cast<std::uint32_t>(der.size()), &length, raw.data(), 40), ZI_ST_OK);
    der.resize(length);
    // r grows to 21 octets (0x15) and s shrinks to 18 (0x12), so the sequence holds 2 + 21 + 2 +
    // 18 = 43 octets (0x2b) and the whole encoding is 45.
    EXPECT_EQ(toHex(der), "302b021500f1" + std::string(38, '2') + "0212" + std::string(36, '3'));
    std::uint8_t back[ZI_DSA_DER_RAW_MAX];
    std::uint32_t backLength = 0;
    ASSERT_EQ(zi_dsa_der_decode(back, &backLength, der.data(), length), ZI_ST_OK);
    // Halves of the longer element's length (21 bytes), r and s right-aligned.
    EXPECT_EQ(toHex(back, backLength), "00f1" + std::string(38, '2') + "000000" + std::string(36, '3'));
    Bytes small(45);
    // 45 is exactly the length just produced, yet it is refused, while 46, the raw length plus 6,
    // was accepted. The room the encoder asks for is thus not always the size it writes.
    EXPECT_EQ(zi_dsa_der_encode(small.data(), 45, &length, raw.data(), 40), ZI_MPB_ST_BUFFER_TOO_SMALL);
    // Both top bits set: 48 bytes, two more than the raw length plus 6; a buffer of 46 is short.
    const Bytes both = fromHex("f1" + std::string(38, '2') + "f1" + std::string(38, '3'));
    EXPECT_EQ(zi_dsa_der_encode(small.data(), 46, &length, both.data(), 40), ZI_MPB_ST_BUFFER_TOO_SMALL);
    // Each half takes a 00 in front, so the total is 2 + 2 * (2 + 21) = 48, and a buffer of
    // exactly that size is enough.
    Bytes enough(48);
    ASSERT_EQ(zi_dsa_der_encode(enough.data(), 48, &length, both.data(), 40), ZI_ST_OK);
    EXPECT_EQ(length, 48u);
    EXPECT_EQ(zi_dsa_der_encode(der.data(), 200, &length, raw.data(), 39), ZI_MPB_ST_BAD_SIZE);
}

TEST(DsaVerify, ROfQIsRefusedAndZOfOneIsNotSigned) {
    MpbFixture f;
    SeededRandom random(f.ledger().get(), 13);
    const PyKey k = pythonKey(1024);
    TestChain verifier(f.ledger().get(), {zi_pk_dsa_verify_method()});
    setDomain(verifier, k.d, k.y, "");
    // r is q itself, the first value past the allowed range, and s is 1, so only r can be the
    // cause of the refusal.
    Bytes sig = numberBytes(k.d.q, 20);
    const Bytes one = numberBytes("1", 20);
    sig.insert(sig.end(), one.begin(), one.end());
    const Bytes hash = randomBytes(20, 9);
    std::int32_t result = -1;
    EXPECT_EQ(zi_pk_chain_verify(verifier.head(), &result, sig.data(), 40, hash.data(), 20, 0), ZI_MPB_ST_BAD_VALUE);
    // A signature of 39 octets cannot be two equal halves. For the verifier this is an invalid
    // signature, with an OK status and result 0, not an error of its own.
    EXPECT_EQ(zi_pk_chain_verify(verifier.head(), &result, sig.data(), 39, hash.data(), 20, 0), ZI_ST_OK);
    EXPECT_EQ(result, 0);

    TestChain signer(f.ledger().get(), {zi_pk_dsa_sign_method()});
    setDomain(signer, k.d, "", k.x);
    ASSERT_EQ(signer.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, random.get()), ZI_ST_OK);
    Bytes out(40);
    std::uint32_t produced = 0;
    // Three refusals with the key in place: a digest whose value is 1, a digest of 19 octets where
    // q has 20, and an output of 39 octets where r and s need 40. A digest longer than q is cut
    // instead, as LongDigestIsCutToQ shows.
    EXPECT_EQ(zi_pk_chain_sign(signer.head(), one.data(), &produced, 20, out.data(), 40, 0), ZI_MPB_ST_BAD_VALUE);
    EXPECT_EQ(zi_pk_chain_sign(signer.head(), hash.data(), &produced, 19, out.data(), 40, 0), ZI_MPB_ST_BAD_SIZE);
    EXPECT_EQ(zi_pk_chain_sign(signer.head(), hash.data(), &produced, 20, out.data(), 39, 0), ZI_MPB_ST_BAD_SIZE);
    // Without x there is no signing.
    TestChain publicOnly(f.ledger().get(), {zi_pk_dsa_sign_method()});
    setDomain(publicOnly, k.d, k.y, "");
    EXPECT_EQ(zi_pk_chain_sign(publicOnly.head(), hash.data(), &produced, 20, out.data(), 40, 0),
              ZI_MPB_ST_NO_METHOD_FOR_SIZE);
}

// A signature Python made verifies; with either half moved out of (0, q) it is refused, s + q
// included (the same residue, so only the range check can catch it). The halves are one
// octet wider than q so that s + q fits.
TEST(DsaVerify, HalvesOutsideTheOpenRangeAreRefused) {
    MpbFixture f;
    const PyKey k = pythonKey(1024);
    const Bytes hash = randomBytes(20, 31);
    std::istringstream out(runPython(pythonKeyScript(k) +
                                     "from cryptography.hazmat.primitives.asymmetric.utils import Prehashed, "
                                     "decode_dss_signature\n"
                                     "r, s = decode_dss_signature(key.sign(bytes.fromhex('" +
                                     toHex(hash) +
                                     "'), Prehashed(hashes.SHA1())))\n"
                                     "print('%x %x %x' % (r, s, s + pn.q))\n"));
    std::string r, s, sPlusQ;
    ASSERT_TRUE(out >> r >> s >> sPlusQ);
    TestChain verifier(f.ledger().get(), {zi_pk_dsa_verify_method()});
    setDomain(verifier, k.d, k.y, "");
    // q has 160 bits and s is below q, so s + q is below 2^161 and fits in 21 octets.
    constexpr std::size_t kHalf = 21;
    auto verify = [&](const std::string& rHex, const std::string& sHex, std::int32_t* result) {
        Bytes sig = numberBytes(rHex, kHalf);
        const Bytes second = numberBytes(sHex, kHalf);
        sig.insert(sig.end(), second.begin(), second.end());
        *result = -1;
        return zi_pk_chain_verify(verifier.head(), result, sig.data(), static_cast<std::uint32_t>(sig.size()),
                                  hash.data(), static_cast<std::uint32_t>(hash.size()), 0);
    };
    std::int32_t result = -1;
    // The untouched signature must pass at this width first. Otherwise the refusals below could
    // come from the 21-octet halves and not from the values in them.
    ASSERT_EQ(verify(r, s, &result), ZI_ST_OK);
    ASSERT_EQ(result, 1);
    struct Row {
        const char* name;
        std::string r, s;
    };
    // Each row changes one half and keeps the other as Python made it, so a refusal can be traced
    // to that half.
    const Row rows[] = {
        {"s + q", r, sPlusQ}, {"r = 0", "0", s}, {"s = 0", r, "0"}, {"r = q", k.d.q, s}, {"s = q", r, k.d.q}};
    for (const Row& row : rows) {
        const ZiStatus rc = verify(row.r, row.s, &result);
        // Either form of refusal is accepted, a BAD_VALUE status or an OK status with result 0.
        // What must not happen is result 1.
        EXPECT_TRUE(rc == ZI_MPB_ST_BAD_VALUE || (rc == ZI_ST_OK && result == 0)) << row.name << " " << rc.number();
        EXPECT_NE(result, 1) << row.name;
    }
}

TEST(DlKeygen, DrawnGivenAndBothGiven) {
    MpbFixture f;
    SeededRandom random(f.ledger().get(), 14);
    const PyKey k = pythonKey(1024);
    // Inputs go in under the key-generation class but with the DSA item numbers, while the blocks
    // below read the finished key back under the DSA class.
    auto setDomain41 = [&](TestChain& chain) {
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_DL_KEYGEN, ZI_DSA_ITEM_P, k.d.p), ZI_ST_OK);
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_DL_KEYGEN, ZI_DSA_ITEM_Q, k.d.q), ZI_ST_OK);
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_DL_KEYGEN, ZI_DSA_ITEM_G, k.d.g), ZI_ST_OK);
        ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, random.get()), ZI_ST_OK);
    };
    ZiStatus rc;
    {  // x drawn: the scripted draw is x - 1.
        TestChain chain(f.ledger().get(), {zi_pk_dl_keygen_method()});
        setDomain41(chain);
        // Scripting x - 1 makes the node arrive at Python's x, so both x and the computed y can be
        // checked against Python's key. The draw is 20 octets, the width of q for a 1024-bit key.
        random.script(drawFor(k.x, 20));
        ASSERT_EQ(zi_pk_chain_generate_key(chain.head()), ZI_ST_OK);
        EXPECT_EQ(chain.getHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_X, &rc), canonicalHex(k.x));
        EXPECT_EQ(chain.getHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_Y, &rc), canonicalHex(k.y));
    }
    {  // x given: y computed.
        TestChain chain(f.ledger().get(), {zi_pk_dl_keygen_method()});
        setDomain41(chain);
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_DL_KEYGEN, ZI_DSA_ITEM_X, k.x), ZI_ST_OK);
        ASSERT_EQ(zi_pk_chain_generate_key(chain.head()), ZI_ST_OK);
        EXPECT_EQ(chain.getHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_Y, &rc), canonicalHex(k.y));
    }
    {  // both given: nothing computed, even a y that does not belong to x.
        TestChain chain(f.ledger().get(), {zi_pk_dl_keygen_method()});
        setDomain41(chain);
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_DL_KEYGEN, ZI_DSA_ITEM_X, k.x), ZI_ST_OK);
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_DL_KEYGEN, ZI_DSA_ITEM_Y, "1234"), ZI_ST_OK);
        ASSERT_EQ(zi_pk_chain_generate_key(chain.head()), ZI_ST_OK);
        EXPECT_EQ(chain.getHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_Y, &rc), "1234");
    }
    // Only the first block scripts a draw, and this confirms that it was used.
    EXPECT_EQ(random.scriptedLeft(), 0u);
}

}  // namespace
}  // namespace zel::test
