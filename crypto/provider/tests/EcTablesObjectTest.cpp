// The stored data of EC keys through the ECDSA objects: a base-point table built onto the key
// when the object is asked to build one, stored base and public-point tables that
// verification reads when tables are switched on (a table whose points were put out of order
// fails a good signature; switched off, the same key verifies it), stored tables with a point
// off the curve, refused as they come in, and arithmetic items that are not this toolkit's
// own, which are ignored.

#include "EcObjectsFixture.h"

#include "ecc/ec_arith.h"
#include "z_lib_ctx.h"

#include <algorithm>
#include <string>

namespace {

using namespace ec_ops_test;

constexpr std::int32_t kBaseTable = 2033, kPublicTable = 2035;
constexpr std::int32_t kArithmetic = 2037, kMultiplier = 2038;
// A curve the provider keeps no table for: secp256k1 given as its whole domain, without its
// name (sizes as P-256's: 32-byte elements, a 256-bit order), so that objects asked to build
// one do.
constexpr const char* kUntabled = "secp256k1";
constexpr bool kWholeDomain = true;

class EcTables : public EcObjects {
protected:
    // A signature of `digest` that python3-cryptography checks: true when it verifies.
    bool oracleAccepts(const OpensslKey& key, const Bytes& digest, const Bytes& der) {
        const std::string verdict =
            runPython(std::string(kPythonHeader) +
                          "from cryptography.exceptions import InvalidSignature\n"
                          "digest, der = args\n"
                          "try:\n"
                          "  key.public_key().verify(der, digest, ec.ECDSA(utils.Prehashed(hashes.SHA256())))\n"
                          "  print('good')\n"
                          "except InvalidSignature:\n"
                          "  print('bad')\n",
                      key.pem + "--split--" + toHex(digest) + "--split--" + toHex(der));
        return trim(verdict) == "good";
    }
    // A DER signature of `digest` made by python3-cryptography with the key.
    Bytes oracleSignature(const OpensslKey& key, const Bytes& digest) {
        return fromHex(trim(runPython(
            std::string(kPythonHeader) + "print(key.sign(args[0], ec.ECDSA(utils.Prehashed(hashes.SHA256()))).hex())\n",
            key.pem + "--split--" + toHex(digest))));
    }
    // A signature made with the table switches given; empty when signing failed.
    Bytes signWith(Z_PKEY* key, const Bytes& digest, std::int32_t build, std::int32_t useTables) {
        Z_CR* signer = make(Z_CR_KIND_SIGNATURE, Z_ALG_ECDSA, kSignRole);
        EXPECT_EQ(Z_CR_set_info(signer, ZI_EC_OP_BUILD_TABLE, &build), 0);
        EXPECT_EQ(Z_CR_set_info(signer, ZI_EC_OP_USE_TABLES, &useTables), 0);
        if (Z_CR_sign_init(signer, key) != 0) return {};
        Bytes signature(80);
        std::uint32_t length = static_cast<std::uint32_t>(signature.size());
        if (Z_CR_sign(signer, digest.data(), static_cast<std::uint32_t>(digest.size()), signature.data(), &length) !=
            0) {
            return {};
        }
        signature.resize(length);
        return signature;
    }
    // The verdict (0 verified, 10001 not) with the table switches given; -1 when it failed.
    std::int32_t verifyWith(Z_PKEY* key, const Bytes& digest, const Bytes& signature, std::int32_t build,
                            std::int32_t useTables) {
        Z_CR* verifier = make(Z_CR_KIND_SIGNATURE, Z_ALG_ECDSA, kVerifyRole);
        std::int32_t result = -1;
        if (Z_CR_set_info(verifier, ZI_EC_OP_BUILD_TABLE, &build) != 0 ||
            Z_CR_set_info(verifier, ZI_EC_OP_USE_TABLES, &useTables) != 0 || Z_CR_verify_init(verifier, key) != 0 ||
            Z_CR_verify(verifier, digest.data(), static_cast<std::uint32_t>(digest.size()), signature.data(),
                        static_cast<std::uint32_t>(signature.size()), &result) != 0) {
            return -1;
        }
        return result;
    }
    static Bytes itemOf(Z_PKEY* key, std::int32_t id) {
        Z_DATA value{};
        if (Z_PKEY_get_info(key, id, &value) != 0) return {};
        return Bytes(value.data, value.data + value.length);
    }
};

TEST_F(EcTables, BuiltOntoTheKeyWhenAsked) {
    const OpensslKey key = opensslKey(kUntabled, kWholeDomain);
    EXPECT_TRUE(itemOf(key.privateKey, kBaseTable).empty());
    const Bytes digest = sha256(bytesOf("tables"));
    const Bytes signature = signWith(key.privateKey, digest, 1, 1);
    ASSERT_FALSE(signature.empty());
    EXPECT_TRUE(oracleAccepts(key, digest, signature));
    // 52 positions of 11 points and one more, 64 bytes each, a kind and a header byte.
    const Bytes table = itemOf(key.privateKey, kBaseTable);
    EXPECT_EQ(table.size(), 573u * 64 + 2);
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table[0], 1) << "a one-table buffer";
    // Verification asked to build makes the public point's two tables on the public key.
    EXPECT_EQ(verifyWith(key.publicKey, digest, signature, 1, 1), 0);
    const Bytes twoTables = itemOf(key.publicKey, kPublicTable);
    // (e B + ceil(256 / 2) + 2) 2L + 3 bytes.
    EXPECT_EQ(twoTables.size(), (11u * 52 + 128 + 2) * 64 + 3);
    ASSERT_FALSE(twoTables.empty());
    EXPECT_EQ(twoTables[0], 2);
}

// Signing keeps its secret multiple off the tables; verification reads the stored table.
TEST_F(EcTables, StoredTableIsReadWhenTablesAreOn) {
    const OpensslKey maker = opensslKey(kUntabled, kWholeDomain);
    ASSERT_FALSE(signWith(maker.privateKey, Bytes(32, 1), 1, 1).empty());
    const Bytes table = itemOf(maker.privateKey, kBaseTable);
    ASSERT_EQ(table.size(), 573u * 64 + 2);
    // The same points, last first: every one still on the curve, none where it belongs.
    Bytes shuffled = table;
    const std::size_t points = (table.size() - 2) / 64;
    for (std::size_t i = 0; i < points; ++i) {
        std::copy(table.begin() + 2 + static_cast<std::ptrdiff_t>((points - 1 - i) * 64),
                  table.begin() + 2 + static_cast<std::ptrdiff_t>((points - i) * 64),
                  shuffled.begin() + 2 + static_cast<std::ptrdiff_t>(i * 64));
    }
    const OpensslKey key = opensslKey(kUntabled, kWholeDomain);
    const Bytes digest = sha256(bytesOf("which table"));
    const Bytes signature = signWith(key.privateKey, digest, 0, 0);
    ASSERT_TRUE(oracleAccepts(key, digest, signature));
    struct Case {
        const Bytes* table;
        std::int32_t useTables;
        std::int32_t result;  // 0 verified, 10001 not
    };
    for (const Case& c : {Case{&table, 1, 0}, Case{&shuffled, 1, Z_ERR_FAILED}, Case{&shuffled, 0, 0}}) {
        SCOPED_TRACE(std::string(c.table == &table ? "own table" : "shuffled table") + ", tables " +
                     std::to_string(c.useTables));
        Z_DATA stored = dataOf(*c.table);
        ASSERT_EQ(Z_PKEY_set_info(key.publicKey, kBaseTable, &stored), 0);
        EXPECT_EQ(verifyWith(key.publicKey, digest, signature, 0, c.useTables), c.result);
    }
}

TEST_F(EcTables, ForeignArithmeticItemsAreIgnored) {
    const OpensslKey key = opensslKey(kUntabled, kWholeDomain);
    int notATable = 0;
    ASSERT_EQ(Z_PKEY_set_info(key.privateKey, kArithmetic, &notATable), 0);
    ASSERT_EQ(Z_PKEY_set_info(key.privateKey, kMultiplier, &notATable), 0);
    const Bytes digest = sha256(bytesOf("arithmetic"));
    const Bytes signature = signWith(key.privateKey, digest, 0, 0);
    ASSERT_FALSE(signature.empty());
    EXPECT_TRUE(oracleAccepts(key, digest, signature));
}

// A key generated on a curve whose table the generator holds carries the table and the
// arithmetic it was made with.
TEST_F(EcTables, GeneratedKeysInheritTheTable) {
    const OpensslKey curve = opensslKey(kUntabled, kWholeDomain);
    ASSERT_FALSE(signWith(curve.privateKey, Bytes(32, 1), 1, 1).empty());
    const Bytes table = itemOf(curve.privateKey, kBaseTable);
    ASSERT_FALSE(table.empty());
    for (std::int32_t useTables : {1, 0}) {
        SCOPED_TRACE(useTables);
        Z_CR* generator = make(Z_CR_KIND_KEYGEN, Z_ALG_EC_KEY_GENERATION);
        ASSERT_EQ(Z_CR_keygen_init(generator), 0);
        ASSERT_EQ(Z_CR_set_info(generator, ZI_EC_OP_USE_TABLES, &useTables), 0);
        ASSERT_EQ(Z_CR_set_info(generator, ZI_EC_OP_PARAMETERS_KEY, curve.privateKey), 0);
        Z_PKEY* made = nullptr;
        ASSERT_EQ(Z_PKEY_new(keyCtx, Z_PKEY_EC, &made), 0);
        pkeys.push_back(made);
        ASSERT_EQ(Z_CR_keygen(generator, made), 0);
        void* arithmetic = nullptr;
        void* multiplier = nullptr;
        if (useTables == 1) {
            EXPECT_EQ(toHex(itemOf(made, kBaseTable)), toHex(table));
            ASSERT_EQ(Z_PKEY_get_info(made, kArithmetic, &arithmetic), 0);
            ASSERT_EQ(Z_PKEY_get_info(made, kMultiplier, &multiplier), 0);
            EXPECT_EQ(arithmetic, zi_ec_prime_arith());
            EXPECT_EQ(multiplier, zi_ec_prime_multiplier());
        } else {
            EXPECT_TRUE(itemOf(made, kBaseTable).empty());
            EXPECT_NE(Z_PKEY_get_info(made, kArithmetic, &arithmetic), 0);
        }
    }
}

// The provider's precomputed data of a named curve is its base-point table: the one an
// object builds for a key on that curve, of the size the curve's width gives.
TEST_F(EcTables, NamedCurvesHaveTheirTables) {
    struct Row {
        const char* curve;
        std::int32_t id;
        std::size_t size;  // (B e + 1) 2L + 2
    };
    for (const Row& row : {Row{"prime256v1", 4122, 573u * 64 + 2}, Row{"sect163k1", 4126, 589u * 42 + 2}}) {
        SCOPED_TRACE(row.curve);
        const Z_RES_ITEM* item = nullptr;
        ASSERT_EQ(Z_LIB_CTX_get_resource(lib, 603, row.id, 2, nullptr, &item), 0);
        const ZI_EC_BYTES* provided = nullptr;
        ASSERT_EQ(Z_RES_ITEM_get_extra(item, &provided), 0);
        ASSERT_NE(provided, nullptr);
        const Bytes table(provided->data, provided->data + provided->length);
        EXPECT_EQ(table.size(), row.size);
        // Verification with tables on, asked to build none, reads the curve's table.
        const OpensslKey key = opensslKey(row.curve);
        const Bytes digest = sha256(bytesOf(row.curve));
        const Bytes signature = signWith(key.privateKey, digest, 0, 1);
        ASSERT_TRUE(oracleAccepts(key, digest, signature));
        EXPECT_EQ(verifyWith(key.publicKey, digest, signature, 1, 1), 0);
        EXPECT_EQ(itemOf(key.publicKey, kBaseTable), table) << "nothing built: the key read the curve's table";
    }
}

// The public point's table in a key's two-table buffer: 2L (e B + 1) + 1 bytes of the base
// table after the kind byte, then the header 4 and ceil(bits(n) / 2) + 1 points of 2L bytes,
// the first of them Q. Here for P-256 and its relatives: L = 32, e = 11, B = 52.
constexpr std::size_t kPointBytes = 64;
constexpr std::size_t kPublicStart = 2 + (11u * 52 + 1) * kPointBytes + 1;  // past its header byte
constexpr std::size_t kPublicPoints = 128 + 1;

// Verification reads the key's public-point table (2035): with it, OpenSSL's signatures get
// the verdicts python3-cryptography gives them; its points moved round (each still on the
// curve, the first still Q) spoil a good signature, and with tables off the key verifies it.
TEST_F(EcTables, VerificationReadsThePublicTable) {
    const OpensslKey key = opensslKey("prime256v1");
    const Bytes first = sha256(bytesOf("public table"));
    ASSERT_EQ(verifyWith(key.publicKey, first, oracleSignature(key, first), 1, 1), 0);
    const Bytes tables = itemOf(key.publicKey, kPublicTable);
    ASSERT_EQ(tables.size(), kPublicStart + kPublicPoints * kPointBytes);
    for (const char* message : {"one", "two", "three"}) {
        SCOPED_TRACE(message);
        const Bytes digest = sha256(bytesOf(message));
        const Bytes signature = oracleSignature(key, digest);
        Bytes other = digest;
        other[5] ^= 0x20;
        ASSERT_TRUE(oracleAccepts(key, digest, signature));
        ASSERT_FALSE(oracleAccepts(key, other, signature));
        EXPECT_EQ(verifyWith(key.publicKey, digest, signature, 0, 1), 0);
        EXPECT_EQ(verifyWith(key.publicKey, other, signature, 0, 1), Z_ERR_FAILED);
    }
    Bytes moved = tables;
    for (std::size_t i = 1; i < kPublicPoints; ++i) {
        const std::size_t from = kPublicStart + (kPublicPoints - i) * kPointBytes;
        std::copy(tables.begin() + static_cast<std::ptrdiff_t>(from),
                  tables.begin() + static_cast<std::ptrdiff_t>(from + kPointBytes),
                  moved.begin() + static_cast<std::ptrdiff_t>(kPublicStart + i * kPointBytes));
    }
    Z_DATA stored = dataOf(moved);
    ASSERT_EQ(Z_PKEY_set_info(key.publicKey, kPublicTable, &stored), 0);
    const Bytes digest = sha256(bytesOf("moved"));
    const Bytes signature = oracleSignature(key, digest);
    EXPECT_EQ(verifyWith(key.publicKey, digest, signature, 0, 1), Z_ERR_FAILED);
    EXPECT_EQ(verifyWith(key.publicKey, digest, signature, 0, 0), 0);
}

// A stored table a key brings is checked whole, once, as verification takes it in: a point off
// the curve anywhere in it, one no multiplication of this signature reads included, makes the
// init fail; with tables off the same key verifies.
TEST_F(EcTables, StoredTablesOffTheCurveAreRefusedAtInit) {
    const OpensslKey key = opensslKey(kUntabled, kWholeDomain);
    const Bytes digest = sha256(bytesOf("checked once"));
    const Bytes signature = signWith(key.privateKey, digest, 1, 1);
    ASSERT_TRUE(oracleAccepts(key, digest, signature));
    const Bytes base = itemOf(key.privateKey, kBaseTable);
    ASSERT_EQ(base.size(), 573u * kPointBytes + 2);
    ASSERT_EQ(verifyWith(key.publicKey, digest, signature, 1, 1), 0);
    const Bytes tables = itemOf(key.publicKey, kPublicTable);
    ASSERT_EQ(tables.size(), kPublicStart + kPublicPoints * kPointBytes);
    struct Case {
        const char* what;
        std::int32_t id;
        const Bytes* table;
        std::size_t y;  // the last byte of the damaged point's y
    };
    for (const Case& c : {Case{"base table, first point", kBaseTable, &base, 2 + kPointBytes - 1},
                          Case{"base table, last point", kBaseTable, &base, base.size() - 1},
                          Case{"public table, last point", kPublicTable, &tables, tables.size() - 1}}) {
        SCOPED_TRACE(c.what);
        Bytes damaged = *c.table;
        damaged[c.y] ^= 1;
        Z_DATA stored = dataOf(damaged);
        ASSERT_EQ(Z_PKEY_set_info(key.publicKey, c.id, &stored), 0);
        EXPECT_EQ(verifyWith(key.publicKey, digest, signature, 0, 1), -1) << "refused at init";
        EXPECT_EQ(verifyWith(key.publicKey, digest, signature, 0, 0), 0);
        Z_DATA good = dataOf(*c.table);
        ASSERT_EQ(Z_PKEY_set_info(key.publicKey, c.id, &good), 0);
        EXPECT_EQ(verifyWith(key.publicKey, digest, signature, 0, 1), 0);
    }
}

}  // namespace
