// DSA domain parameters against the CAVP files: FIPS 186-3 A.1.1.2 seeds reproduce p, q and
// the counter, A.2.3 seed and index give g, A.1.1.3 and A.2.4 validations agree with the
// files' results; the FIPS 186-2 files likewise; generated parameters pass sympy and
// `openssl pkeyparam -check`; a stored counter of 0 does not excuse p and q.

#include "DlTestSupport.h"

#include "harness/Process.h"
#include "harness/TempDir.h"
#include "ZEL/Scoped.h"
#include "kernel/pk/dl_nodes.h"
#include "kernel/pk/dsa_params.h"
#include "kernel/mpb/word_method.h"
#include "kernel/sha/sha_methods.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

namespace zel::test {
namespace {

// A parameter state over the fixture's memory and a seeded random.
class Params {
public:
    // Checks with EXPECT because the fatal ASSERT macros return from the function, which does not
    // compile in a constructor.
    Params() {
        s->random = random.get();
        EXPECT_EQ(zi_dsa_params_prepare(s.get()), ZI_ST_OK);
    }
    // The state holds a pointer taken from this object's own random, so a copied state would still
    // refer to the original's.
    Params(const Params&) = delete;
    Params& operator=(const Params&) = delete;

    void set(Z_MPB_INT* a, const std::string& hex) { f.set(a, hex); }
    std::string hex(const Z_MPB_INT* a) { return canonicalHex(hexOf(a)); }
    // Stores the bytes together with their length and the flag that a seed was given. A failed
    // ASSERT here leaves only this helper: the state keeps its old seed, and the calling test goes
    // on with a failure recorded.
    void seed(const std::string& hex) {
        const Bytes bytes = fromHex(hex);
        ASSERT_LE(bytes.size(), sizeof s->seed);
        std::memcpy(s->seed, bytes.data(), bytes.size());
        s->seedLength = static_cast<std::uint32_t>(bytes.size());
        s->seedGiven = 1;
    }

    // The order of these members matters: the random and the state are both built from the
    // fixture's ledger, so the fixture comes first, and destruction in reverse releases them
    // before it.
    MpbFixture f;
    SeededRandom random{f.ledger().get(), 42};
    ZEL::Scoped<ZI_DSA_PARAMS> s{f.ledger().get()};
};

// The quick program takes the first case of each size and digest up to 2048 bits; the slow
// one (built with ZEL_DL_ALL_CASES) every case.
#ifdef ZEL_DL_ALL_CASES
constexpr bool kAllCases = true;
#else
constexpr bool kAllCases = false;
#endif
// insert().second is true only for a section text not yet in the set, so the first case of "mod =
// L=1024, N=160, SHA-1" is taken and the next one is not. A section with L=3072 fails the size
// test first and never enters the set. The caller must keep one set for the whole loop.
bool wanted(const DsaCase& c, std::set<std::string>& seen) {
    if (kAllCases) return true;
    return sectionValue(c.section, "L") <= 2048 && seen.insert(c.section).second;
}

TEST(DsaParams186_3, SeedsReproducePQAndCounter) {
    int run = 0;
    std::set<std::string> sections;
    for (const DsaCase& c : loadDsaCases("asymmetric/DSA/FIPS_186-3/PQGGen.txt")) {
        // The part is tested before wanted() is called, since that call records the section: a
        // case of another part with the same section text would otherwise use up its one place.
        if (c.part != "A.1.1.2" || !wanted(c, sections)) continue;
        Params p;
        p.s->L = sectionValue(c.section, "L");
        p.s->N = sectionValue(c.section, "N");
        p.s->digest = digestNamed(c.section);
        // With the seed fixed, the generation has one possible outcome, so q, p and the number of
        // tries can all be compared with the file.
        p.seed(c.at("domain_parameter_seed"));
        ASSERT_EQ(zi_dsa_params_generate_186_3(p.s.get()), ZI_ST_OK) << c.section;
        EXPECT_EQ(p.hex(&p.s->q), canonicalHex(c.at("Q"))) << c.section;
        EXPECT_EQ(p.hex(&p.s->p), canonicalHex(c.at("P"))) << c.section;
        // The counter is read as decimal, unlike the index in the generator tests, which is
        // hexadecimal.
        EXPECT_EQ(p.s->counter, std::stoi(c.at("counter"))) << c.section;
        ++run;
    }
    // Fails the test when the path, part name or filter leaves nothing to run, as a loop without
    // cases would otherwise pass.
    EXPECT_GT(run, 0);
}


TEST(DsaParams186_3, CanonicalGeneratorFromSeedAndIndex) {
    int run = 0;
    for (const DsaCase& c : loadDsaCases("asymmetric/DSA/FIPS_186-3/PQGGen.txt")) {
        // Cases without a seed are passed over, because at() throws on a missing field.
        if (c.part != "A.2.3" || !c.has("domain_parameter_seed")) continue;
        Params p;
        p.s->digest = digestNamed(c.section);
        // L and N stay unset here: the generator is derived from the given p and q, the seed, the
        // index and the digest.
        p.set(&p.s->p, c.at("P"));
        p.set(&p.s->q, c.at("Q"));
        p.seed(c.at("domain_parameter_seed"));
        // Base 16, so an index written "10" is 16. Read as decimal it would lead to another
        // generator.
        p.s->index = static_cast<std::int32_t>(std::stoi(c.at("index"), nullptr, 16));
        ASSERT_EQ(zi_dsa_canonical_g(p.s.get(), &p.s->g), ZI_ST_OK);
        EXPECT_EQ(p.hex(&p.s->g), canonicalHex(c.at("G"))) << c.section << " index " << c.at("index");
        ++run;
    }
    EXPECT_GT(run, 10);
}

// The files' probable-prime validations through the node (operation 0x6100).
TEST(DsaParams186_3, ValidationAgreesWithTheFile) {
    MpbFixture f;
    // Declared outside the loop so that it outlives each chain, which is handed a pointer to it.
    SeededRandom random(f.ledger().get(), 7);
    int run = 0;
    for (const DsaCase& c : loadDsaCases("asymmetric/DSA/FIPS_186-3/PQGVer.rsp")) {
        // Every 1024-bit case here: they mix passes and every kind of failure.
        if (c.part != "A.1.1.3" || (!kAllCases && sectionValue(c.section, "L") != 1024)) continue;
        // A new node for each case, so no value or preparation of one case can influence the next
        // verdict.
        TestChain chain(f.ledger().get(), {zi_pk_dsa_paramgen_186_3_method()});
        ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, random.get()), ZI_ST_OK);
        // The digest methods are const tables while the setter takes a plain pointer, hence the
        // cast.
        ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_DSA_PARAMGEN, ZI_DSA_PARAM_DIGEST,
                                   const_cast<Z_DIGEST_METHOD*>(digestNamed(c.section))),
                  ZI_ST_OK);
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_P, c.at("P")), ZI_ST_OK);
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_Q, c.at("Q")), ZI_ST_OK);
        // Set after q, because the node holds the seed's length to the size of a q it already has;
        // SeedLengthBoundsAndWrongOperations shows that rule.
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_SEED, c.at("Seed")), ZI_ST_OK);
        ASSERT_EQ(chain.setInt(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_COUNTER, std::stoi(c.at("c"))), ZI_ST_OK);
        // Starts as neither verdict, so a call that reports success without writing its answer
        // fails the comparison below for passes and failures alike.
        std::int32_t result = -1;
        ZI_PK_PARAM_VALIDATE_ARGS args{&result};
        // A refused parameter set is not an error: the status is ZI_ST_OK either way and the
        // verdict arrives through args.
        ASSERT_EQ(chain.head()->method->operate(chain.head(), &args, ZI_PK_OP_PARAM_VALIDATE), ZI_ST_OK);
        // Only the first letter of the file's text decides: 'P' expects 1 and anything else 0. The
        // full text goes into the message because it can carry the reason for a failure.
        EXPECT_EQ(result, c.at("Result")[0] == 'P' ? 1 : 0) << c.section << " " << c.at("Result");
        ++run;
    }
    EXPECT_GT(run, 10);
}

// Takes the inputs of the generator test plus the file's g, and asks for a verdict on that g
// instead of a new value. Bad generators must come back as result 0 with an ZI_ST_OK status.
TEST(DsaParams186_3, CanonicalGeneratorCheckAgreesWithTheFile) {
    int run = 0;
    for (const DsaCase& c : loadDsaCases("asymmetric/DSA/FIPS_186-3/PQGVer.rsp")) {
        if (c.part != "A.2.4") continue;
        Params p;
        p.s->digest = digestNamed(c.section);
        p.set(&p.s->p, c.at("P"));
        p.set(&p.s->q, c.at("Q"));
        p.set(&p.s->g, c.at("G"));
        p.seed(c.at("domain_parameter_seed"));
        p.s->index = static_cast<std::int32_t>(std::stoi(c.at("index"), nullptr, 16));
        std::int32_t result = -1;
        ASSERT_EQ(zi_dsa_check_canonical_g(p.s.get(), &result), ZI_ST_OK);
        EXPECT_EQ(result, c.at("Result")[0] == 'P' ? 1 : 0) << c.section << " " << c.at("Result");
        ++run;
    }
    // A floor on the number of cases, so that a filter which silently drops most of them is
    // noticed.
    EXPECT_GT(run, 40);
}

TEST(DsaParams186_2, SeedsReproduceTheFile) {
    int run = 0;
    for (const DsaCase& c : loadDsaCases("asymmetric/DSA/FIPS_186-2/PQGGen.txt")) {
        if (!c.has("Seed")) continue;
        Params p;
        // The key keeps its trailing space because sectionValue appends "=": it then finds "mod ="
        // in "mod = 1024" and reads 1024.
        p.s->L = sectionValue(c.section, "mod ");
        // sectionValue returns 0 when the section names no size, and the generation then runs with
        // 1024 bits.
        if (p.s->L == 0) p.s->L = 1024;
        p.s->digest = zi_method_sha1_c_small32();
        p.seed(c.at("Seed"));
        ASSERT_EQ(zi_dsa_params_generate_186_2(p.s.get()), ZI_ST_OK);
        EXPECT_EQ(p.hex(&p.s->q), canonicalHex(c.at("Q")));
        EXPECT_EQ(p.hex(&p.s->p), canonicalHex(c.at("P")));
        // This generation also fills in g and the h it came from, so a single call is checked
        // against all five values of the file.
        EXPECT_EQ(p.hex(&p.s->g), canonicalHex(c.at("G")));
        EXPECT_EQ(p.hex(&p.s->h), canonicalHex(c.at("H")));
        EXPECT_EQ(p.s->counter, std::stoi(c.at("c")));
        ++run;
    }
    EXPECT_GT(run, 0);
}

// FIPS 186-2 validation does not look at g: the file's "G modified" case passes it.
TEST(DsaParams186_2, ValidationAgreesWithTheFileOnPAndQ) {
    int run = 0;
    for (const DsaCase& c : loadDsaCases("asymmetric/DSA/FIPS_186-2/PQGVer.rsp")) {
        // Blocks without a verdict have nothing to compare, and at("Result") would throw on them.
        if (!c.has("Result")) continue;
        Params p;
        p.s->digest = zi_method_sha1_c_small32();
        p.set(&p.s->p, c.at("P"));
        p.set(&p.s->q, c.at("Q"));
        p.set(&p.s->g, c.at("G"));
        p.seed(c.at("Seed"));
        p.s->counter = std::stoi(c.at("c"));
        std::int32_t result = -1;
        ASSERT_EQ(zi_dsa_params_validate_186_2(p.s.get(), &result), ZI_ST_OK);
        const std::string& verdict = c.at("Result");
        // A verdict that starts with another letter but mentions "G modified" still expects 1;
        // other failures expect 0.
        const bool pass = verdict[0] == 'P' || verdict.find("G modified") != std::string::npos;
        EXPECT_EQ(result, pass ? 1 : 0) << verdict;
        ++run;
    }
    // An exact count, where the other tests set a floor: one case lost or one added fails here.
    EXPECT_EQ(run, 5);
}

// Parameters of a seed but with p or q not from it: refused whatever the stored counter, 0
// included; and with no seed at all.
TEST(DsaParams186_3, CounterZeroDoesNotSkipTheChecks) {
    // No seed is given, so the generation finds its own and leaves it in the state with the
    // counter. The validations below start from that complete set.
    Params p;
    p.s->L = 1024;
    p.s->N = 160;
    p.s->digest = zi_method_sha1_c_small32();
    ASSERT_EQ(zi_dsa_params_generate_186_3(p.s.get()), ZI_ST_OK);
    std::int32_t result = -1;
    ASSERT_EQ(zi_dsa_params_validate_186_3(p.s.get(), &result), ZI_ST_OK);
    // The untouched set has to pass first; otherwise the refusals further down would prove nothing
    // about the values changed.
    EXPECT_EQ(result, 1);
    // Kept so that each change can be undone before the next, leaving one wrong value at a time.
    const std::string goodP = p.hex(&p.s->p), goodQ = p.hex(&p.s->q), goodG = p.hex(&p.s->g);
    const int goodCounter = p.s->counter;

    // Another generation's primes under this seed, with counter 0 and a matching g.
    Params other;
    other.s->L = 1024;
    other.s->N = 160;
    other.s->digest = zi_method_sha1_c_small32();
    ASSERT_EQ(zi_dsa_params_generate_186_3(other.s.get()), ZI_ST_OK);
    other.s->counter = 0;
    std::memcpy(other.s->seed, p.s->seed, p.s->seedLength);
    other.s->seedLength = p.s->seedLength;
    ASSERT_EQ(zi_dsa_params_validate_186_3(other.s.get(), &result), ZI_ST_OK);
    EXPECT_EQ(result, 0);

    // The right primes with the wrong counter, 0 among them.
    for (int counter : {0, goodCounter + 1}) {
        // If the generation happened to end with counter 0, then 0 is the right value and must not
        // be expected to fail.
        if (counter == goodCounter) continue;
        p.s->counter = counter;
        ASSERT_EQ(zi_dsa_params_validate_186_3(p.s.get(), &result), ZI_ST_OK);
        EXPECT_EQ(result, 0) << counter;
    }
    // Back to the right counter, so that the next refusal can only come from p.
    p.s->counter = goodCounter;
    // One bit of p changed; then g = 1.
    p.set(&p.s->p, goodP + "");
    ASSERT_EQ(zi_mpb_add_word(&p.s->p, 0, 2, p.f.ctx()), ZI_ST_OK);
    ASSERT_EQ(zi_dsa_params_validate_186_3(p.s.get(), &result), ZI_ST_OK);
    EXPECT_EQ(result, 0);
    // p is restored before g is touched, for the same reason.
    p.set(&p.s->p, goodP);
    // 1 to the power q is 1 modulo any p, so a test of g's order by that power alone would accept
    // this value. The validation has to rule it out separately.
    p.set(&p.s->g, "1");
    ASSERT_EQ(zi_dsa_params_validate_186_3(p.s.get(), &result), ZI_ST_OK);
    EXPECT_EQ(result, 0);
    p.set(&p.s->g, goodG);
    // All values are right again and only the seed is gone. With nothing to derive p and q from,
    // the answer is 0 and not an error status.
    p.s->seedLength = 0;
    ASSERT_EQ(zi_dsa_params_validate_186_3(p.s.get(), &result), ZI_ST_OK);
    EXPECT_EQ(result, 0);
    // The validations must leave the caller's q as it was, even after refusing.
    EXPECT_EQ(p.hex(&p.s->q), goodQ);
}

// SHA-1 yields 160 bits and q needs 256, so generation must stop with its own status. Comparing
// with that exact status keeps an unrelated failure from passing as the refusal.
TEST(DsaParams186_3, DigestShorterThanNIsRefused) {
    Params p;
    p.s->L = 2048;
    p.s->N = 256;
    p.s->digest = zi_method_sha1_c_small32();
    EXPECT_EQ(zi_dsa_params_generate_186_3(p.s.get()), ZI_DSA_ST_DIGEST_TOO_SHORT);
}

TEST(DsaParamsNode, SeedLengthBoundsAndWrongOperations) {
    MpbFixture f;
    TestChain chain(f.ledger().get(), {zi_pk_dsa_paramgen_186_3_method()});
    // Two digits make a byte, so these four lengths are 19, 20, 193 and 192 bytes. Without a q the
    // node takes seeds of 20 to 192 bytes, and both ends are tried from either side.
    EXPECT_EQ(chain.setHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_SEED, std::string(38, 'a')), ZI_MPB_ST_BAD_SIZE);
    EXPECT_EQ(chain.setHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_SEED, std::string(40, 'a')), ZI_ST_OK);
    EXPECT_EQ(chain.setHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_SEED, std::string(386, 'a')), ZI_MPB_ST_BAD_SIZE);
    EXPECT_EQ(chain.setHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_SEED, std::string(384, 'a')), ZI_ST_OK);
    // With a 256-bit q set, the seed must have 32 bytes.
    EXPECT_EQ(chain.setHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_Q, "8" + std::string(63, '1')), ZI_ST_OK);
    // 62 digits are 31 bytes, within the general bounds but one short for this q: its 64 digits
    // begin with 8, whose top bit is set, which makes it exactly 256 bits long.
    EXPECT_EQ(chain.setHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_SEED, std::string(62, 'a')), ZI_MPB_ST_BAD_SIZE);
    std::int32_t result = 0;
    ZI_PK_PARAM_VALIDATE_ARGS args{&result};
    // The arguments are well formed, so the operation code alone is what the node refuses here and
    // in the next call.
    EXPECT_EQ(chain.head()->method->operate(chain.head(), &args, 0x8040), ZI_PK_ST_WRONG_OPERATION);
    EXPECT_EQ(chain.head()->method->operate(chain.head(), &args, 0x8101), ZI_PK_ST_WRONG_OPERATION);
    std::int32_t unknown = 0;
    EXPECT_EQ(chain.head()->method->getInfo(chain.head(), ZI_PK_CLASS_DSA, 99, &unknown), ZI_MPB_ST_UNKNOWN_INFO);
}

// Generated parameters through the node: sympy finds p and q prime, q | p - 1, g of order q;
// openssl's parameter check accepts them; the same seed and index give them again.
TEST(DsaParamsNode, GeneratedParametersPassTheOracles) {
    MpbFixture f;
    SeededRandom random(f.ledger().get(), 99);
    TestChain chain(f.ledger().get(), {zi_pk_dsa_paramgen_186_3_method()});
    ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, random.get()), ZI_ST_OK);
    ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_DSA_PARAMGEN, ZI_DSA_PARAM_DIGEST,
                               const_cast<Z_DIGEST_METHOD*>(zi_method_sha256_c_small())),
              ZI_ST_OK);
    ASSERT_EQ(chain.setInt(ZI_PK_CLASS_DSA_PARAMGEN, ZI_DSA_PARAM_L, 2048), ZI_ST_OK);
    ASSERT_EQ(chain.setInt(ZI_PK_CLASS_DSA_PARAMGEN, ZI_DSA_PARAM_N, 256), ZI_ST_OK);
    // The index makes g follow from p, q and the seed instead of from a random choice, which is
    // what lets the second node below arrive at the same g.
    ASSERT_EQ(chain.setInt(ZI_PK_CLASS_DSA_PARAMGEN, ZI_DSA_PARAM_INDEX, 1), ZI_ST_OK);
    ASSERT_EQ(chain.head()->method->operate(chain.head(), nullptr, ZI_PK_OP_PARAM_GENERATE), ZI_ST_OK);
    ZiStatus rc;
    const std::string p = chain.getHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_P, &rc);
    const std::string q = chain.getHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_Q, &rc);
    const std::string g = chain.getHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_G, &rc);
    std::int32_t counter = -1;
    ASSERT_EQ(chain.head()->method->getInfo(chain.head(), ZI_PK_CLASS_DSA, ZI_DSA_ITEM_COUNTER, &counter), ZI_ST_OK);
    std::uint8_t seed[ZI_DSA_SEED_MAX];
    // The length goes in as the room in the buffer and comes back as the seed's real length: 32
    // bytes, matching the 256 bits of q.
    Z_DATA seedData{sizeof seed, seed};
    ASSERT_EQ(chain.head()->method->getInfo(chain.head(), ZI_PK_CLASS_DSA, ZI_DSA_ITEM_SEED, &seedData), ZI_ST_OK);
    EXPECT_EQ(seedData.length, 32u);

    // Six answers on one line. A remainder of 0 means q divides p - 1; a power of 1 means g's
    // order divides the prime q, so it is q for any g but 1. The bit lengths show that L and N
    // were met exactly.
    const std::string checks = runPython("import sympy\np, q, g = " + std::string("0x") + p + ", 0x" + q + ", 0x" + g +
                                         "\nprint(sympy.isprime(p), sympy.isprime(q), (p - 1) % q, pow(g, q, p), "
                                         "p.bit_length(), q.bit_length())\n");
    EXPECT_EQ(checks, "True True 0 1 2048 256\n");

    // openssl reads the parameters as PEM (pyasn1 writes the Dss-Parms SEQUENCE).
    TempDir dir;
    // The fields are declared as p, q, g because a DER SEQUENCE is read by position. Doubled
    // backslashes leave the line breaks to Python, and encodebytes ends its text with a newline,
    // so the END line starts on its own line.
    const std::string pem = runPython(
        "import sys, base64\nfrom pyasn1.type import univ, namedtype\nfrom pyasn1.codec.der import encoder\n"
        "class P(univ.Sequence):\n  componentType = namedtype.NamedTypes(namedtype.NamedType('p', univ.Integer()),"
        " namedtype.NamedType('q', univ.Integer()), namedtype.NamedType('g', univ.Integer()))\n"
        "v = P()\nv['p'] = int('" + p + "', 16)\nv['q'] = int('" + q + "', 16)\nv['g'] = int('" + g +
        "', 16)\nb = base64.encodebytes(encoder.encode(v)).decode()\n"
        "sys.stdout.write('-----BEGIN DSA PARAMETERS-----\\n' + b + '-----END DSA PARAMETERS-----\\n')\n");
    writeFile(dir / "params.pem", pem);
    const std::string out = runOpenssl({"pkeyparam", "-in", (dir / "params.pem").string(), "-check", "-noout"});
    EXPECT_NE(out.find("valid"), std::string::npos) << out;

    // The same seed reproduces everything.
    TestChain again(f.ledger().get(), {zi_pk_dsa_paramgen_186_3_method()});
    ASSERT_EQ(again.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, random.get()), ZI_ST_OK);
    ASSERT_EQ(again.setPointer(ZI_PK_CLASS_DSA_PARAMGEN, ZI_DSA_PARAM_DIGEST,
                               const_cast<Z_DIGEST_METHOD*>(zi_method_sha256_c_small())),
              ZI_ST_OK);
    ASSERT_EQ(again.setInt(ZI_PK_CLASS_DSA_PARAMGEN, ZI_DSA_PARAM_L, 2048), ZI_ST_OK);
    ASSERT_EQ(again.setInt(ZI_PK_CLASS_DSA_PARAMGEN, ZI_DSA_PARAM_N, 256), ZI_ST_OK);
    ASSERT_EQ(again.setInt(ZI_PK_CLASS_DSA_PARAMGEN, ZI_DSA_PARAM_INDEX, 1), ZI_ST_OK);
    // Uses the length returned by the first node, since the buffer itself is larger than the seed
    // and its remaining bytes were not filled.
    Z_DATA given{seedData.length, seed};
    ASSERT_EQ(again.head()->method->setInfo(again.head(), ZI_PK_CLASS_DSA, ZI_DSA_ITEM_SEED, &given), ZI_ST_OK);
    // The seed must be in place before this call; digest, L, N and index equal the first node's,
    // so p and g have to come out identical.
    ASSERT_EQ(again.head()->method->operate(again.head(), nullptr, ZI_PK_OP_PARAM_GENERATE), ZI_ST_OK);
    EXPECT_EQ(again.getHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_P, &rc), p);
    EXPECT_EQ(again.getHex(ZI_PK_CLASS_DSA, ZI_DSA_ITEM_G, &rc), g);
    std::int32_t result = 0;
    ZI_PK_PARAM_VALIDATE_ARGS args{&result};
    // Validates on the node that has just generated, using the seed and counter the generation
    // left there.
    ASSERT_EQ(again.head()->method->operate(again.head(), &args, ZI_PK_OP_PARAM_VALIDATE), ZI_ST_OK);
    EXPECT_EQ(result, 1);
}

// A 1024/160 generation node over SHA-1 and the seeded random.
struct SmallParamsChain {
    explicit SmallParamsChain(MpbFixture& f) : random(f.ledger().get(), 7), chain(f.ledger().get(), {zi_pk_dsa_paramgen_186_3_method()}) {
        EXPECT_EQ(chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, random.get()), ZI_ST_OK);
        EXPECT_EQ(chain.setPointer(ZI_PK_CLASS_DSA_PARAMGEN, ZI_DSA_PARAM_DIGEST,
                                   const_cast<Z_DIGEST_METHOD*>(zi_method_sha1_c_small32())),
                  ZI_ST_OK);
        EXPECT_EQ(chain.setInt(ZI_PK_CLASS_DSA_PARAMGEN, ZI_DSA_PARAM_L, 1024), ZI_ST_OK);
        EXPECT_EQ(chain.setInt(ZI_PK_CLASS_DSA_PARAMGEN, ZI_DSA_PARAM_N, 160), ZI_ST_OK);
    }
    // Hands back the raw status instead of checking it, so that a test can compare it with a
    // callback's answer. It may be called again on the same node.
    ZiStatus generate() { return chain.head()->method->operate(chain.head(), nullptr, ZI_PK_OP_PARAM_GENERATE); }
    std::string methodName(std::int32_t index) {
        // The index goes in and the name comes out; the name starts as null in case the node
        // leaves it alone.
        ZI_PK_METHOD_NAME_QUERY query{index, nullptr};
        EXPECT_EQ(chain.head()->method->getInfo(chain.head(), ZI_PK_CLASS_QUERY, ZI_PK_QUERY_METHOD_NAME, &query), ZI_ST_OK);
        // Building a std::string from a null pointer is undefined, so null becomes a visible text.
        return query.name != nullptr ? query.name : "(null)";
    }
    // Declared before the chain, which receives a pointer to it: members are built in this order
    // and destroyed in reverse.
    SeededRandom random;
    TestChain chain;
};

// A callback that counts its calls by phase and answers `stopWith` from the first call on.
struct CountingProgress {
    // The record carries the address of this object for call() to find its way back, so the object
    // must stay where it is while the record is in use.
    Z_PROGRESS_CB record{this, &CountingProgress::call};
    std::map<std::int32_t, int> calls;
    ZiStatus stopWith = ZI_ST_OK;
    // Static, because the record stores a plain function pointer; the object is reached through
    // the user field.
    static ZiStatus call(Z_PROGRESS_CB* self, std::int32_t phase, std::int32_t, std::int32_t) {
        auto* me = static_cast<CountingProgress*>(self->user);
        // A phase not seen before starts at 0 in the map, so no phase needs registering.
        ++me->calls[phase];
        return me->stopWith;
    }
};

// A callback given after the node was prepared by a first generation hears every candidate p
// of the next one (phase 0), and its answer stops that generation.
TEST(DsaParamsNode, ProgressCallbackGivenLaterIsHeardAndStops) {
    MpbFixture f;
    SmallParamsChain node(f);
    // Runs without a callback on purpose: the node is now prepared, and a callback remembered only
    // at preparation would be missed by the next generation.
    ASSERT_EQ(node.generate(), ZI_ST_OK);
    CountingProgress progress;
    ASSERT_EQ(node.chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_PROGRESS, &progress.record), ZI_ST_OK);
    ASSERT_EQ(node.generate(), ZI_ST_OK);
    EXPECT_GT(progress.calls[ZI_PROGRESS_CANDIDATES], 0);
    // A value unlike ZI_ST_OK, so finding it as the result shows that the callback's own answer
    // came back unchanged.
    constexpr ZiStatus kStop{77};
    progress.stopWith = kStop;
    EXPECT_EQ(node.generate(), kStop);
}

// The word method's name for index 1 is the selector's choice for the size of p; "undef"
// before there is a selector or a p; "NA" for any other index.
ZiStatus chooseTheGenericMethod(Z_WORD_SELECTOR*, const Z_WORD_METHOD** method, std::uint32_t, std::uint32_t) {
    *method = zi_word_method_generic();
    return ZI_ST_OK;
}

TEST(DsaParamsNode, MethodNameIsTheSelectorsChoiceForP) {
    MpbFixture f;
    SmallParamsChain node(f);
    // Neither a selector nor a p exists yet. Index 1 is still a known index, so it gives "undef"
    // and not "NA".
    EXPECT_EQ(node.methodName(1), "undef");
    EXPECT_EQ(node.methodName(0), "NA");
    EXPECT_EQ(node.methodName(2), "NA");
    Z_WORD_SELECTOR* selector = nullptr;
    ASSERT_EQ(zi_word_selector_new(&selector, f.ledger().get()), ZI_ST_OK);
    ASSERT_EQ(zi_word_selector_set(selector, chooseTheGenericMethod), ZI_ST_OK);
    ASSERT_EQ(node.chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_SELECTOR, selector), ZI_ST_OK);
    EXPECT_EQ(node.methodName(1), "undef");  // no p yet
    // The generation gives the node a p, the last thing the selector needs to be asked.
    ASSERT_EQ(node.generate(), ZI_ST_OK);
    // The selector function above ignores the sizes and picks the generic method, so the expected
    // name is fixed whatever p was found.
    EXPECT_EQ(node.methodName(1), "Word");
    EXPECT_EQ(node.methodName(2), "NA");
    // The test made the selector and frees it itself, after the last query that could consult it.
    zi_word_selector_free(selector);
}

}  // namespace
}  // namespace zel::test
