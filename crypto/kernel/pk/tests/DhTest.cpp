// The DH node and the DH parameter generator: RFC 5114's groups and the passing rows of the
// CAVP static-key file, shared values equal to Python's exchange, the peer-value table, and
// generated parameters checked by sympy.

#include "DlTestSupport.h"

#include "harness/Process.h"
#include "harness/Vectors.h"
#include "kernel/pk/dl_nodes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zel::test {
namespace {

// The KEY = value lines of a DH file, one record per "Result" line; P, Q and G carry over.
std::vector<std::map<std::string, std::string>> loadDhRecords(const std::string& relativePath) {
    std::ifstream in(vectorsRoot() / relativePath);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // An unreadable file yields no records.
    EXPECT_TRUE(in.good()) << relativePath;
    std::vector<std::map<std::string, std::string>> records;
    std::map<std::string, std::string> current;
    std::string line;
    while (std::getline(in, line)) {
        // Files with CRLF line ends would otherwise leave a carriage return at the end of each
        // value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines do not end a record; only a "Result" line does.
        if (line.empty() || line[0] == '#' || line[0] == '[') continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        auto trim = [](std::string t) {
            while (!t.empty() && t.front() == ' ') t.erase(0, 1);
            while (!t.empty() && t.back() == ' ') t.pop_back();
            return t;
        };
        const std::string key = trim(line.substr(0, eq));
        // current is not cleared between records, which is how the domain values carry over. It
        // also means that another key missing from a record keeps its previous value.
        current[key] = trim(line.substr(eq + 1));
        if (key == "Result") records.push_back(current);
    }
    return records;
}

// A chain holding just the DH node, with hex strings in and out. An ASSERT that fails inside
// domain returns from domain only, not from the calling test.
struct DhChain {
    explicit DhChain(MpbFixture& f) : chain(f.ledger().get(), {zi_pk_dh_method()}) {}
    void domain(const std::string& p, const std::string& g, const std::string& q) {
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_DH, ZI_DH_ITEM_P, p), ZI_ST_OK);
        ASSERT_EQ(chain.setHex(ZI_PK_CLASS_DH, ZI_DH_ITEM_G, g), ZI_ST_OK);
        // An empty q leaves the item unset, which is how the peer-value table tests the node
        // without a subgroup order.
        if (!q.empty()) {
            ASSERT_EQ(chain.setHex(ZI_PK_CLASS_DH, ZI_DH_ITEM_Q, q), ZI_ST_OK);
        }
    }
    ZiStatus derive(const std::string& peerHex, std::string* shared) {
        // Bytes need two hex digits each, so an odd-length string gets a leading zero: "2" becomes
        // "02". An empty string becomes an empty peer value.
        const Bytes peer = peerHex.empty() ? Bytes{} : fromHex(peerHex.size() % 2 ? "0" + peerHex : peerHex);
        // Room for a shared value of up to 4096 bits; length then cuts the buffer to what the node
        // wrote.
        Bytes out(512);
        std::uint32_t length = 0;
        ZI_PK_CRYPT_ARGS args{out.data(), static_cast<std::uint32_t>(out.size()), &length, peer.data(),
                              static_cast<std::uint32_t>(peer.size()), 0};
        const ZiStatus rc = zi_dh_compute(chain.head(), &args, ZI_PK_OP_DH_DERIVE);
        out.resize(length);
        *shared = rc ? "" : canonicalHex(toHex(out));
        return rc;
    }
    ZiStatus generate() { return zi_dh_compute(chain.head(), nullptr, ZI_PK_OP_DH_GENERATE); }
    // The status is dropped, so callers judge the returned string alone.
    std::string get(std::int32_t id) {
        ZiStatus rc;
        return chain.getHex(ZI_PK_CLASS_DH, id, &rc);
    }
    TestChain chain;
};

// Replays the passing rows of a file: the key pair from the file's private value must give its
// public value, and deriving with the other side's value must give its Z. Each row has a fresh
// chain, so nothing carries over from the row before.
void agreeWithFile(const std::string& path, int expected) {
    MpbFixture f;
    int run = 0;
    for (const auto& r : loadDhRecords(path)) {
        if (r.at("Result")[0] != 'P') continue;
        DhChain dh(f);
        dh.domain(r.at("P"), r.at("G"), r.at("Q"));
        ASSERT_EQ(dh.chain.setHex(ZI_PK_CLASS_DH, ZI_DH_ITEM_X, r.at("XstatIUT")), ZI_ST_OK);
        // x present, y absent: the key pair computes y alone.
        ASSERT_EQ(dh.generate(), ZI_ST_OK);
        EXPECT_EQ(dh.get(ZI_DH_ITEM_Y), canonicalHex(r.at("YstatIUT")));
        std::string z;
        ASSERT_EQ(dh.derive(r.at("YstatCAVS"), &z), ZI_ST_OK);
        EXPECT_EQ(z, canonicalHex(r.at("Z")));
        ++run;
    }
    // Guards against a test that passes because rows were not read or not recognised as passing.
    EXPECT_EQ(run, expected);
}

TEST(Dh, Rfc5114Groups) { agreeWithFile("asymmetric/DH/RFC5114.txt", 3); }
TEST(Dh, PassingRowsOfTheStaticKeyFile) {
    agreeWithFile("asymmetric/DH/KASValidityTest_FFCStatic_NOKC_ZZOnly_init.fax", 48);
}

// The failing rows each fail for the reason the file gives, every other step of the row
// passing: (1) the CAVS peer value is refused by the node's peer check; (3) the IUT's own
// public value fails the same check; (4) the key pair from the IUT's private value does not
// give its public value; (5) the shared value differs from the file's Z.
TEST(Dh, FailingRowsOfTheStaticKeyFileFailForTheirReason) {
    MpbFixture f;
    std::map<int, int> byReason;
    for (const auto& r : loadDhRecords("asymmetric/DH/KASValidityTest_FFCStatic_NOKC_ZZOnly_init.fax")) {
        const std::string& result = r.at("Result");
        if (result[0] != 'F') continue;
        // stoi reads the digits after the parenthesis and stops at the first other character.
        // Without a parenthesis, npos + 1 wraps to 0 and stoi throws on the leading F, so a
        // malformed row cannot go unnoticed.
        const int reason = std::stoi(result.substr(result.find('(') + 1));
        SCOPED_TRACE(r.at("COUNT") + " " + result);
        DhChain iut(f);
        iut.domain(r.at("P"), r.at("G"), r.at("Q"));
        ASSERT_EQ(iut.chain.setHex(ZI_PK_CLASS_DH, ZI_DH_ITEM_X, r.at("XstatIUT")), ZI_ST_OK);
        ASSERT_EQ(iut.generate(), ZI_ST_OK);
        // Kept as a value instead of being asserted here, since for reason 4 the mismatch is the
        // expected outcome. The two derive statuses below are kept for the same reason.
        const bool pairHolds = iut.get(ZI_DH_ITEM_Y) == canonicalHex(r.at("YstatIUT"));
        std::string z;
        const ZiStatus derived = iut.derive(r.at("YstatCAVS"), &z);
        // The IUT's public value offered to the CAVS side's node, with the same peer check.
        DhChain cavs(f);
        cavs.domain(r.at("P"), r.at("G"), r.at("Q"));
        ASSERT_EQ(cavs.chain.setHex(ZI_PK_CLASS_DH, ZI_DH_ITEM_X, r.at("XstatCAVS")), ZI_ST_OK);
        std::string unused;
        const ZiStatus iutValueChecked = cavs.derive(r.at("YstatIUT"), &unused);
        switch (reason) {
        case 1:
            EXPECT_TRUE(pairHolds);
            EXPECT_EQ(iutValueChecked, ZI_ST_OK);
            EXPECT_EQ(derived, ZI_MPB_ST_BAD_VALUE);
            break;
        // pairHolds is not examined here: the row is about the public value being refused, and a
        // value outside the subgroup cannot equal one computed from g.
        case 3:
            EXPECT_EQ(derived, ZI_ST_OK);
            EXPECT_EQ(iutValueChecked, ZI_MPB_ST_BAD_VALUE);
            break;
        // The public value is acceptable in itself, so both derivations succeed; it just does not
        // belong to this private value.
        case 4:
            EXPECT_EQ(derived, ZI_ST_OK);
            EXPECT_EQ(iutValueChecked, ZI_ST_OK);
            EXPECT_FALSE(pairHolds);
            break;
        case 5:
            EXPECT_TRUE(pairHolds);
            EXPECT_EQ(iutValueChecked, ZI_ST_OK);
            // This has to be an ASSERT: derive leaves z empty on failure, and an empty string
            // would satisfy the inequality below.
            ASSERT_EQ(derived, ZI_ST_OK);
            EXPECT_NE(z, canonicalHex(r.at("Z")));
            break;
        default: ADD_FAILURE() << "a reason this test does not know";
        }
        ++byReason[reason];
    }
    // Six rows for each reason, 24 in all. Comparing the whole map catches a skipped row as well
    // as an unexpected reason.
    const std::map<int, int> expected{{1, 6}, {3, 6}, {4, 6}, {5, 6}};
    EXPECT_EQ(byReason, expected);
}

// Reads the file again on each call; at() throws for an index past the last record.
std::map<std::string, std::string> rfc5114Group(int index) {
    return loadDhRecords("asymmetric/DH/RFC5114.txt").at(static_cast<std::size_t>(index));
}

// Checks the exchange from both ends. The node makes four key pairs, Python makes a partner for
// each and prints its public value and the shared secret, and the node must then reach the same
// secret from its own private value.
TEST(Dh, SharedValuesEqualPythonsExchange) {
    MpbFixture f;
    SeededRandom random(f.ledger().get(), 21);
    const auto g = rfc5114Group(2);
    std::string ours, theirsScript;
    std::vector<std::string> ourX;
    std::vector<std::string> ourY;
    for (int i = 0; i < 4; ++i) {
        DhChain dh(f);
        dh.domain(g.at("P"), g.at("G"), g.at("Q"));
        // No private value is set, so generate has to draw one and needs the random.
        ASSERT_EQ(dh.chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, random.get()), ZI_ST_OK);
        ASSERT_EQ(dh.generate(), ZI_ST_OK);
        ourX.push_back(dh.get(ZI_DH_ITEM_X));
        ourY.push_back(dh.get(ZI_DH_ITEM_Y));
        // Python accepts the comma this leaves after the last list element.
        ours += "0x" + ourY.back() + ",";
    }
    // One process handles all four values and prints one line for each, in the order given. '%x'
    // prints the secret as a plain number without leading zeros, the form it is compared in below.
    std::istringstream out(runPython(
        "from cryptography.hazmat.primitives.asymmetric import dh\n"
        "pn = dh.DHParameterNumbers(0x" + g.at("P") + ", 0x" + g.at("G") + ", 0x" + g.at("Q") + ")\n"
        "params = pn.parameters()\n"
        "for y in [" + ours + "]:\n"
        "    k = params.generate_private_key()\n"
        "    peer = dh.DHPublicNumbers(y, pn).public_key()\n"
        "    print('%x %x' % (k.public_key().public_numbers().y, int.from_bytes(k.exchange(peer), 'big')))\n"));
    for (std::size_t i = 0; i < ourX.size(); ++i) {
        std::string theirY, theirZ;
        // Stops here if the script printed fewer lines than expected, instead of comparing empty
        // strings.
        ASSERT_TRUE(out >> theirY >> theirZ);
        // A new chain with only the domain and x: deriving needs neither a random nor the node's
        // own public value.
        DhChain dh(f);
        dh.domain(g.at("P"), g.at("G"), g.at("Q"));
        ASSERT_EQ(dh.chain.setHex(ZI_PK_CLASS_DH, ZI_DH_ITEM_X, ourX[i]), ZI_ST_OK);
        std::string z;
        ASSERT_EQ(dh.derive(theirY, &z), ZI_ST_OK);
        EXPECT_EQ(z, theirZ);
    }
}

// 0, 1, p - 1, p and p + 1 never; 2 and p - 2 only without q, since they lie outside the
// order-q subgroup of these groups, as does the element found below.
TEST(Dh, PeerValueTable) {
    MpbFixture f;
    const auto g = rfc5114Group(0);
    // Here a is p and b is q. The last two results tell whether 2 and p - 2 lie outside the
    // subgroup, since an element x is inside exactly when x^q mod p is 1.
    const auto values = python("(a - 2, a - 1, a + 1, pow(2, b, a) != 1, pow(a - 2, b, a) != 1)",
                               {{g.at("P"), g.at("Q")}});
    std::istringstream split(values[0]);
    std::string pm2, pm1, pp1, twoOutside, pm2Outside;
    split >> pm2 >> pm1 >> pp1 >> twoOutside >> pm2Outside;
    // The rows for 2 and p - 2 depend on this. In a group with p = 23 and q = 11, 2^11 = 2048 = 89
    // * 23 + 1, so 2 would be inside the subgroup and its refusal the wrong expectation.
    ASSERT_EQ(twoOutside, "1");
    ASSERT_EQ(pm2Outside, "1");
    // An element outside the subgroup that is no edge value: g x 2 (g has order q, 2 does not).
    const auto outside = python("(c * 2) % a", {{g.at("P"), g.at("Q"), g.at("G")}})[0];
    // One peer value with the status expected when the node knows q and when it does not.
    struct Row {
        std::string peer;
        ZiStatus withQ, withoutQ;
    };
    const Row rows[] = {
        {"0", ZI_MPB_ST_BAD_VALUE, ZI_MPB_ST_BAD_VALUE},   {"1", ZI_MPB_ST_BAD_VALUE, ZI_MPB_ST_BAD_VALUE},
        {"2", ZI_MPB_ST_BAD_VALUE, ZI_ST_OK},               {pm2, ZI_MPB_ST_BAD_VALUE, ZI_ST_OK},
        {pm1, ZI_MPB_ST_BAD_VALUE, ZI_MPB_ST_BAD_VALUE},    {g.at("P"), ZI_MPB_ST_BAD_VALUE, ZI_MPB_ST_BAD_VALUE},
        {pp1, ZI_MPB_ST_BAD_VALUE, ZI_MPB_ST_BAD_VALUE},    {outside, ZI_MPB_ST_BAD_VALUE, ZI_ST_OK},
        {g.at("YstatCAVS"), ZI_ST_OK, ZI_ST_OK},
    };
    for (bool withQ : {true, false}) {
        DhChain dh(f);
        dh.domain(g.at("P"), g.at("G"), withQ ? g.at("Q") : "");
        ASSERT_EQ(dh.chain.setHex(ZI_PK_CLASS_DH, ZI_DH_ITEM_X, g.at("XstatIUT")), ZI_ST_OK);
        // All rows share one chain, and the accepted value comes last, so this also shows that
        // refusals leave the node usable.
        for (const Row& row : rows) {
            std::string z;
            EXPECT_EQ(dh.derive(row.peer, &z), withQ ? row.withQ : row.withoutQ) << row.peer << " q " << withQ;
        }
    }
}

// Takes one chain through its states in order: no key, a generated key, a repeated generate, an
// operation the node does not know, and an output buffer that is too small. The first derive must
// stay ahead of generate, because it relies on x being absent.
TEST(Dh, NodeEdges) {
    MpbFixture f;
    SeededRandom random(f.ledger().get(), 22);
    const auto g = rfc5114Group(0);
    DhChain dh(f);
    dh.domain(g.at("P"), g.at("G"), g.at("Q"));
    std::string z;
    EXPECT_EQ(dh.derive(g.at("YstatCAVS"), &z), ZI_MPB_ST_OVERFLOW);  // no x yet
    ASSERT_EQ(dh.chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, random.get()), ZI_ST_OK);
    ASSERT_EQ(dh.generate(), ZI_ST_OK);
    const std::string x = dh.get(ZI_DH_ITEM_X), y = dh.get(ZI_DH_ITEM_Y);
    // With x and y both present, a second generate succeeds and leaves the pair unchanged.
    ASSERT_EQ(dh.generate(), ZI_ST_OK);
    EXPECT_EQ(dh.get(ZI_DH_ITEM_X), x);
    EXPECT_EQ(dh.get(ZI_DH_ITEM_Y), y);
    EXPECT_EQ(zi_dh_compute(dh.chain.head(), nullptr, 0x8041), ZI_PK_ST_WRONG_OPERATION);
    // A short output buffer.
    const Bytes peer = fromHex(g.at("YstatCAVS"));
    // Ten bytes cannot hold the 128-byte result that the length query below reports.
    Bytes out(10);
    std::uint32_t length = 0;
    ZI_PK_CRYPT_ARGS args{out.data(), 10, &length, peer.data(), static_cast<std::uint32_t>(peer.size()), 0};
    EXPECT_EQ(zi_dh_compute(dh.chain.head(), &args, ZI_PK_OP_DH_DERIVE), ZI_MPB_ST_BUFFER_TOO_SMALL);
    std::int32_t bytes = 0;
    ASSERT_EQ(dh.chain.head()->method->getInfo(dh.chain.head(), ZI_PK_CLASS_QUERY, ZI_PK_QUERY_LENGTH, &bytes), ZI_ST_OK);
    // 128 bytes are the 1024 bits of this group's p.
    EXPECT_EQ(bytes, 128);
}

TEST(DhParams, GeneratedParametersPassSympy) {
    MpbFixture f;
    SeededRandom random(f.ledger().get(), 23);
    TestChain chain(f.ledger().get(), {zi_pk_dh_paramgen_method()});
    ASSERT_EQ(chain.setPointer(ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, random.get()), ZI_ST_OK);
    ASSERT_EQ(chain.setInt(ZI_PK_CLASS_DH_PARAMGEN, ZI_DH_PARAM_L, 1024), ZI_ST_OK);
    ASSERT_EQ(chain.setInt(ZI_PK_CLASS_DH_PARAMGEN, ZI_DH_PARAM_SUBPRIME_BITS, 1023), ZI_ST_OK);
    // A subprime of 1023 bits for a 1024-bit p is refused. The same chain then succeeds with 160
    // bits, so the refusal does not stick.
    EXPECT_EQ(chain.head()->method->operate(chain.head(), nullptr, ZI_PK_OP_PARAM_GENERATE), ZI_MPB_ST_BAD_VALUE);
    ASSERT_EQ(chain.setInt(ZI_PK_CLASS_DH_PARAMGEN, ZI_DH_PARAM_SUBPRIME_BITS, 160), ZI_ST_OK);
    ASSERT_EQ(chain.head()->method->operate(chain.head(), nullptr, ZI_PK_OP_PARAM_GENERATE), ZI_ST_OK);
    // Each getHex overwrites rc and it is not checked; a missing number would show up as broken
    // input to the script below.
    ZiStatus rc;
    const std::string p = chain.getHex(ZI_PK_CLASS_DH, ZI_DH_ITEM_P, &rc);
    const std::string g = chain.getHex(ZI_PK_CLASS_DH, ZI_DH_ITEM_G, &rc);
    const std::string q = chain.getHex(ZI_PK_CLASS_DH, ZI_DH_ITEM_Q, &rc);
    const std::string j = chain.getHex(ZI_PK_CLASS_DH, ZI_DH_ITEM_COFACTOR, &rc);
    // g^q mod p = 1 alone would also hold for g = 1, so g > 1 is checked too. As q is prime, the
    // two together prove that g has order exactly q. The cofactor j must equal (p - 1) / q, with
    // remainder 0.
    const std::string checks = runPython("import sympy\np, q, g, j = 0x" + p + ", 0x" + q + ", 0x" + g + ", 0x" + j +
                                         "\nprint(sympy.isprime(p), sympy.isprime(q), (p - 1) % q, (p - 1) // q == j, "
                                         "pow(g, q, p), g > 1, p.bit_length(), q.bit_length())\n");
    EXPECT_EQ(checks, "True True 0 True 1 True 1024 160\n");
}

}  // namespace
}  // namespace zel::test
