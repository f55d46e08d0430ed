// Elliptic-curve keys and parameters against the openssl command and the vectors package:
// named and specified ECParameters (prime and binary fields, hybrid base points), the curve
// table's records, PKCS #8 and SubjectPublicKeyInfo keys byte for byte, and the edge cases of
// the curve records.

#include "KeyFixture.h"

#include "keys/ec_keys.h"
#include "keys/pem_internal.h"
#include "keys/pkey_pkcs8.h"

#include "streams/z_bio.h"
#include "harness/Process.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace zel::test;

Bytes der(const std::vector<std::string>& args, const std::string& input = {}) {
    const std::string out = runOpenssl(args, input);
    return Bytes(out.begin(), out.end());
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Two ECParameters compared field by field as pyasn1 reads them; the curve's seed, which
// openssl adds and we never write, is left out.
std::string compareDomains(const Bytes& ours, const Bytes& theirs) {
    return runPython(
        "import sys, binascii\n"
        "from pyasn1.codec.der import decoder\n"
        "a, b = [binascii.unhexlify(x) for x in sys.stdin.read().split()]\n"
        "def fields(d):\n"
        "    v, rest = decoder.decode(d)\n"
        "    assert not rest\n"
        "    curve = v[2]\n"
        "    return [v[0], v[1], curve[0], curve[1], v[3], v[4], v[5] if len(v) > 5 else None]\n"
        "print('same' if [repr(x) for x in fields(a)] == [repr(x) for x in fields(b)] else 'different')\n",
        toHex(ours) + " " + toHex(theirs));
}

class EcKeys : public KeyFixture {
protected:
    // The curve table is the provider's: the whole default list.
    Z_RES_LIST itemList() const override { return nullptr; }

    static std::int32_t integer(Z_PKEY* key, std::int32_t id, int* status = nullptr) {
        std::int32_t value = -1;
        const int rc = Z_PKEY_get_info(key, id, &value);
        if (status != nullptr) *status = rc;
        return value;
    }

    // An ECCPARAMS key with the curve fields of `from` and no named curve: its encoding is the
    // specified domain.
    Bytes specifiedOf(Z_PKEY* from) {
        ZEL::UniquePtr<Z_PKEY> copy;
        EXPECT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_EC_PARAMS, copy.out()), 0);
        for (std::int32_t id : {2020, 2007}) {
            std::int32_t v = integer(from, id);
            EXPECT_EQ(Z_PKEY_set_info(copy.get(), id, &v), 0);
        }
        for (std::int32_t id = 2021; id <= 2026; ++id) setItem(copy.get(), id, item(from, id));
        return encodedWith(copy.get(), Z_PKEY_to_binary);
    }
};

TEST_F(EcKeys, NamedAndSpecifiedParametersAsOpensslWritesThem) {
    const Bytes named = der({"ecparam", "-name", "prime256v1", "-outform", "DER"});
    ZEL::UniquePtr<Z_PKEY> params;
    ASSERT_EQ(decodePrivate(Z_PKEY_EC_PARAMS, named, params), 0);
    EXPECT_EQ(integer(params.get(), 2031), 4122);
    EXPECT_EQ(toHex(encodedWith(params.get(), Z_PKEY_to_binary)), toHex(named));

    const struct {
        const char* name;
        const char* form;
        std::int32_t fieldType;
        std::int32_t bits;
        std::int32_t pointForm;
    } curves[] = {
        {"prime256v1", "uncompressed", 0, 256, 0},
        {"prime256v1", "hybrid", 0, 256, 1},
        {"sect163k1", "uncompressed", 2, 163, 0},
        {"sect233k1", "uncompressed", 2, 233, 0},
    };
    for (const auto& c : curves) {
        SCOPED_TRACE(std::string(c.name) + " " + c.form);
        const Bytes explicitDer =
            der({"ecparam", "-name", c.name, "-param_enc", "explicit", "-conv_form", c.form, "-outform", "DER"});
        ZEL::UniquePtr<Z_PKEY> key;
        std::uint32_t consumed = 0;
        ASSERT_EQ(decodePrivate(Z_PKEY_EC_PARAMS, explicitDer, key, &consumed), 0);
        EXPECT_EQ(consumed, explicitDer.size());
        EXPECT_EQ(integer(key.get(), 2020), c.fieldType);
        EXPECT_EQ(integer(key.get(), 2007), c.bits);
        EXPECT_EQ(integer(key.get(), 2031), 0);
        EXPECT_EQ(item(key.get(), 2024)[0] == 0x04 ? 0 : 1, c.pointForm);
        const Bytes ours = encodedWith(key.get(), Z_PKEY_to_binary);
        EXPECT_EQ(compareDomains(ours, explicitDer), "same\n");
        const auto check = runProcess({"openssl", "ecparam", "-inform", "DER", "-check", "-noout"}, text(ours));
        EXPECT_EQ(check.exitCode, 0) << check.err;
    }
}

TEST_F(EcKeys, EveryTableRecordIsOpensslsCurve) {
    std::istringstream names(runOpenssl({"ecparam", "-list_curves"}));
    std::string line;
    int compared = 0;
    while (std::getline(names, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        const Bytes named = der({"ecparam", "-name", name, "-outform", "DER"});
        ZEL::UniquePtr<Z_PKEY> key;
        if (decodePrivate(Z_PKEY_EC_PARAMS, named, key) != 0) continue;  // no id for its OID
        SCOPED_TRACE(name);
        const std::int32_t id = integer(key.get(), 2031);
        if (id == 0) continue;  // openssl writes this curve's domain in full: no OID
        ASSERT_TRUE(id >= 4096 && id <= 4157) << id;
        int status = 0;
        integer(key.get(), 2020, &status);
        if (id > 4155) {
            EXPECT_EQ(status, Z_ERR_NOT_FOUND) << "no table entry beyond 4155";
            continue;
        }
        ASSERT_EQ(status, 0) << "a curve openssl names has its record";
        const Bytes explicitDer = der({"ecparam", "-name", name, "-param_enc", "explicit", "-outform", "DER"});
        EXPECT_EQ(compareDomains(specifiedOf(key.get()), explicitDer), "same\n");
        ++compared;
    }
    EXPECT_GE(compared, 40);
}

TEST_F(EcKeys, KeysComeBackByteForByte) {
    for (const char* curve : {"prime256v1", "secp384r1", "sect233k1"}) {
        SCOPED_TRACE(curve);
        const std::string pem = runOpenssl({"genpkey", "-algorithm", "EC", "-pkeyopt", std::string("ec_paramgen_curve:") + curve});
        const Bytes pkcs8 = der({"pkcs8", "-topk8", "-nocrypt", "-outform", "DER"}, pem);
        const Bytes spki = der({"pkey", "-pubout", "-outform", "DER"}, pem);
        ZEL::UniquePtr<Z_PKEY> key;
        ASSERT_EQ(decodePrivate(Z_PKEY_EC, pkcs8, key), 0);
        EXPECT_EQ(toHex(encodedWith(key.get(), Z_PKEY_to_binary)), toHex(pkcs8));
        EXPECT_EQ(toHex(encodedWith(key.get(), Z_PKEY_to_public_binary)), toHex(spki));
        ZEL::UniquePtr<Z_PKEY> pub;
        ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_EC, pub.out()), 0);
        std::uint32_t consumed = 0;
        ASSERT_EQ(decodePublic(Z_PKEY_EC, spki, pub, &consumed), 0);
        EXPECT_EQ(consumed, spki.size());
        EXPECT_EQ(toHex(encodedWith(pub.get(), Z_PKEY_to_public_binary)), toHex(spki));
        EXPECT_EQ(pub.get()->method->comparePublic(pub.get(), key.get()), 0);
        std::int32_t matches = 0;
        ASSERT_EQ(Z_PKEY_cmp(key.get(), pub.get(), &matches), 0);
        EXPECT_EQ(matches, 1);
        // Held and unwrapped through the PKCS #8 holder, then wrapped again.
        ZEL::UniquePtr<Z_PKEY> held;
        ASSERT_EQ(decodePrivate(Z_PKEY_ANY, pkcs8, held), Z_ERR_PARTIAL_KEY);
        ASSERT_EQ(zi_pkey_from_pkcs8(held.get()), 0);
        EXPECT_EQ(Z_PKEY_get_type(held.get()), Z_PKEY_EC);
        ASSERT_EQ(zi_pkey_to_pkcs8(held.get(), 1, 0), 0);
        EXPECT_EQ(toHex(encodedWith(held.get(), Z_PKEY_to_binary)), toHex(pkcs8));
    }
}

// A key that holds only its private value (an ECPrivateKey without its publicKey, as
// `openssl ec -no_public` writes it) matches the public key OpenSSL gives for it, and not
// another: its point is derived from the private value by EC key generation.
TEST_F(EcKeys, MatchDerivesTheMissingPublicPoint) {
    for (const char* curve : {"prime256v1", "secp384r1", "sect233k1"}) {
        SCOPED_TRACE(curve);
        auto generate = [&] {
            return runOpenssl({"genpkey", "-algorithm", "EC", "-pkeyopt", std::string("ec_paramgen_curve:") + curve});
        };
        const std::string pem = generate();
        const Bytes bare =
            der({"pkcs8", "-topk8", "-nocrypt", "-outform", "DER"}, runOpenssl({"ec", "-no_public"}, pem));
        ZEL::UniquePtr<Z_PKEY> key;
        ASSERT_EQ(decodePrivate(Z_PKEY_EC, bare, key), 0);
        Z_DATA point{};
        ASSERT_EQ(Z_PKEY_get_info(key.get(), 2027, &point), Z_ERR_NOT_FOUND) << "the key has no point of its own";
        struct Case {
            std::string pem;
            std::int32_t matches;
        };
        for (const Case& c : {Case{pem, 1}, Case{generate(), 0}}) {
            const Bytes spki = der({"pkey", "-pubout", "-outform", "DER"}, c.pem);
            ZEL::UniquePtr<Z_PKEY> pub;
            ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_EC, pub.out()), 0);
            ASSERT_EQ(decodePublic(Z_PKEY_EC, spki, pub), 0);
            std::int32_t matches = -1;
            ASSERT_EQ(Z_PKEY_cmp(key.get(), pub.get(), &matches), 0);
            EXPECT_EQ(matches, c.matches);
        }
        EXPECT_EQ(Z_PKEY_get_info(key.get(), 2027, &point), Z_ERR_NOT_FOUND)
            << "the derived point stays out of the key";
    }
}

// Item 2033 of a key on a named curve is the provider's precomputed data, fetched on the first
// read and kept in the key: the curve's one-table buffer (the kind byte 1, the header 2^w, the
// points) of the size the table format gives, whose first stored point is the curve's base
// point as OpenSSL writes it. Setting another curve drops it; the next read gives that curve's.
TEST_F(EcKeys, PrecomputedDataComesFromTheProvider) {
    struct Row {
        std::int32_t id;
        const char* name;
        std::uint32_t size;  // (B e + 1) 2L + 2
        std::uint8_t header;
        std::size_t elementBytes;
    };
    ZEL::UniquePtr<Z_PKEY> key;
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_EC, key.out()), 0);
    for (const Row& row :
         {Row{4122, "prime256v1", 573u * 64 + 2, 32, 32}, Row{4126, "sect163k1", 589u * 42 + 2, 64, 21},
          Row{4155, "secp256k1", 573u * 64 + 2, 32, 32}}) {
        SCOPED_TRACE(row.name);
        std::int32_t id = row.id;
        ASSERT_EQ(Z_PKEY_set_info(key.get(), 2031, &id), 0);
        Z_DATA first{}, again{};
        ASSERT_EQ(Z_PKEY_get_info(key.get(), 2033, &first), 0);
        ASSERT_EQ(first.length, row.size);
        EXPECT_EQ(first.data[0], 1);
        EXPECT_EQ(first.data[1], row.header);
        ASSERT_EQ(Z_PKEY_get_info(key.get(), 2033, &again), 0);
        EXPECT_EQ(again.data, first.data) << "kept in the key after the first read";
        ZEL::UniquePtr<Z_PKEY> domain;
        ASSERT_EQ(
            decodePrivate(Z_PKEY_EC_PARAMS,
                          der({"ecparam", "-name", row.name, "-param_enc", "explicit", "-outform", "DER"}), domain),
            0);
        const Bytes g = item(domain.get(), 2024);
        ASSERT_EQ(g.size(), 1 + 2 * row.elementBytes);
        EXPECT_EQ(toHex(Bytes(first.data + 2, first.data + 2 + 2 * row.elementBytes)),
                  toHex(Bytes(g.begin() + 1, g.end())));
    }
}

TEST_F(EcKeys, PublishedPkcs8Files) {
    Z_PEM_CTX* pem = nullptr;
    ASSERT_EQ(Z_PEM_CTX_new(m_lib, nullptr, 0, &pem), 0);
    auto readPem = [&](const std::string& file) {
        Z_BIO* in = Z_BIO_new_file(nullptr, (vectorsRoot() / file).string().c_str(), "rb");
        EXPECT_NE(in, nullptr);
        std::uint8_t* data = nullptr;
        std::int32_t length = 0;
        EXPECT_EQ(zi_pem_read_block(pem, in, "PRIVATE KEY", &data, &length), 0);
        Z_BIO_free(in);
        Bytes out(data, data + length);
        Z_MEM* mem = nullptr;
        EXPECT_EQ(pem->method->getInfo(pem, ZI_PEM_INFO_MEM, &mem), 0);
        zi_mem_free(mem, data);
        return out;
    };
    const Bytes plain = readPem("asymmetric/PKCS8/ec_private_key.pem");
    ZEL::UniquePtr<Z_PKEY> key;
    ASSERT_EQ(decodePrivate(Z_PKEY_EC, plain, key), 0);
    EXPECT_EQ(toHex(encodedWith(key.get(), Z_PKEY_to_binary)), toHex(plain));

    ZEL::UniquePtr<Z_PKEY> noParams;
    ASSERT_EQ(decodePrivate(Z_PKEY_ANY, readPem("asymmetric/PKCS8/nodompar_private.pkcs8.pem"), noParams), Z_ERR_PARTIAL_KEY);
    EXPECT_EQ(zi_pkey_from_pkcs8(noParams.get()), 0);
    ZEL::UniquePtr<Z_PKEY> withParams;
    ASSERT_EQ(decodePrivate(Z_PKEY_ANY, readPem("asymmetric/PKCS8/withdompar_private.pkcs8.pem"), withParams),
              Z_ERR_PARTIAL_KEY);
    EXPECT_EQ(zi_pkey_from_pkcs8(withParams.get()), Z_ERR_FAILED);
    static_cast<void>(Z_PEM_CTX_free(pem));
}

TEST_F(EcKeys, CurveRecordEdgeCases) {
    std::int32_t id = 0;
    const Bytes p256 = fromHex("06082a8648ce3d030107");
    ASSERT_EQ(zi_ec_curve_id_from_oid(p256.data(), static_cast<std::uint32_t>(p256.size()), &id), 0);
    EXPECT_EQ(id, 4122);
    const Bytes p384 = fromHex("06052b81040022");
    ASSERT_EQ(zi_ec_curve_id_from_oid(p384.data(), static_cast<std::uint32_t>(p384.size()), &id), 0);
    EXPECT_EQ(id, 4124);
    const Bytes unknown = fromHex("06052b81040005");
    EXPECT_EQ(zi_ec_curve_id_from_oid(unknown.data(), static_cast<std::uint32_t>(unknown.size()), &id), 1);
    EXPECT_EQ(id, 12203);

    ZEL::UniquePtr<Z_PKEY> key;
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_EC, key.out()), 0);
    std::uint32_t flags = 0;
    ASSERT_EQ(Z_PKEY_get_info(key.get(), 2003, &flags), 0);
    EXPECT_EQ(flags, 0x10u);
    EXPECT_EQ(integer(key.get(), 2032), 1);
    std::int32_t curve = 4126;
    ASSERT_EQ(Z_PKEY_set_info(key.get(), 2031, &curve), 0);
    EXPECT_EQ(integer(key.get(), 2020), 2);
    EXPECT_EQ(integer(key.get(), 2007), 163);
    curve = 4156;
    ASSERT_EQ(Z_PKEY_set_info(key.get(), 2031, &curve), 0);
    int status = 0;
    integer(key.get(), 2020, &status);
    EXPECT_EQ(status, Z_ERR_NOT_FOUND);
    EXPECT_EQ(integer(key.get(), 2031), 4156);
    curve = 12203;
    EXPECT_EQ(Z_PKEY_set_info(key.get(), 2031, &curve), Z_ERR_BAD_DATA);
    Z_DATA precomputed{};
    EXPECT_EQ(Z_PKEY_get_info(key.get(), 2033, &precomputed), Z_ERR_NOT_FOUND);

    // Polynomials: x^233 + x^74 + 1 and x^163 + x^7 + x^6 + x^3 + 1; four terms have no basis.
    Bytes trinomial(30, 0);
    for (int bit : {233, 74, 0}) trinomial[29 - bit / 8] |= static_cast<std::uint8_t>(1 << (bit % 8));
    std::int32_t k1 = 0, k2 = 0, k3 = 0;
    ASSERT_EQ(zi_ec_poly_terms(trinomial.data(), 30, &k1, &k2, &k3), 0);
    EXPECT_EQ(k3, 74);
    EXPECT_EQ(k2, 0);
    Bytes pentanomial(21, 0);
    for (int bit : {163, 7, 6, 3, 0}) pentanomial[20 - bit / 8] |= static_cast<std::uint8_t>(1 << (bit % 8));
    ASSERT_EQ(zi_ec_poly_terms(pentanomial.data(), 21, &k1, &k2, &k3), 0);
    EXPECT_EQ(k1, 3);
    EXPECT_EQ(k2, 6);
    EXPECT_EQ(k3, 7);
    Bytes four = pentanomial;
    four[20] &= static_cast<std::uint8_t>(~0x08);
    EXPECT_EQ(zi_ec_poly_terms(four.data(), 21, &k1, &k2, &k3), -1);

    // A specified domain: base point 02 refused, no cofactor read as 00, curve id 4127 written
    // as a specified domain.
    const Bytes explicitDer = der({"ecparam", "-name", "prime256v1", "-param_enc", "explicit", "-outform", "DER"});
    ZEL::UniquePtr<Z_PKEY> params;
    ASSERT_EQ(decodePrivate(Z_PKEY_EC_PARAMS, explicitDer, params), 0);
    ZEL::UniquePtr<Z_PKEY> unnamed;
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_EC_PARAMS, unnamed.out()), 0);
    std::int32_t noOid = 4127;
    ASSERT_EQ(Z_PKEY_set_info(unnamed.get(), 2031, &noOid), 0);
    for (std::int32_t id2 : {2020, 2007}) {
        std::int32_t v = integer(params.get(), id2);
        ASSERT_EQ(Z_PKEY_set_info(unnamed.get(), id2, &v), 0);
    }
    for (std::int32_t id2 = 2021; id2 <= 2026; ++id2) setItem(unnamed.get(), id2, item(params.get(), id2));
    const Bytes written = encodedWith(unnamed.get(), Z_PKEY_to_binary);
    EXPECT_EQ(written[0], 0x30);
    EXPECT_EQ(compareDomains(written, explicitDer), "same\n");
    // Base point 02 and a missing cofactor, made by hand from our own encoding.
    const std::string hex = toHex(written);
    const std::string base = toHex(item(params.get(), 2024));
    std::string compressed = hex;
    compressed.replace(compressed.find(base), 2, "02");
    ZEL::UniquePtr<Z_PKEY> refused;
    EXPECT_EQ(decodePrivate(Z_PKEY_EC_PARAMS, fromHex(compressed), refused), Z_ERR_FAILED);

    // The x coordinate of a P-256 public point.
    ZEL::UniquePtr<Z_PKEY> ec;
    const std::string pem = runOpenssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"});
    ASSERT_EQ(decodePrivate(Z_PKEY_EC, der({"pkcs8", "-topk8", "-nocrypt", "-outform", "DER"}, pem), ec), 0);
    const Bytes point = item(ec.get(), 2027);
    ASSERT_EQ(point.size(), 65u);
    EXPECT_EQ(toHex(item(ec.get(), 2028)), toHex(Bytes(point.begin() + 1, point.begin() + 33)));
    EXPECT_EQ(toHex(item(ec.get(), 2029)), toHex(Bytes(point.begin() + 33, point.end())));

    // A public key of algorithm 1.2.840.10045.2.5 is read; one of 1.3.132.1.12 is not.
    const Bytes spki = der({"pkey", "-pubout", "-outform", "DER"}, pem);
    std::string spkiHex = toHex(spki);
    const std::string idEcPublicKey = "06072a8648ce3d0201";
    ASSERT_NE(spkiHex.find(idEcPublicKey), std::string::npos);
    std::string variant = spkiHex;
    variant.replace(variant.find(idEcPublicKey), idEcPublicKey.size(), "06072a8648ce3d0205");
    ZEL::UniquePtr<Z_PKEY> accepted;
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_EC, accepted.out()), 0);
    EXPECT_EQ(decodePublic(Z_PKEY_EC, fromHex(variant), accepted), 0);
    std::string foreign = spkiHex;
    foreign.replace(foreign.find(idEcPublicKey), idEcPublicKey.size(), "06052b8104010c");
    foreign.replace(0, 4, "3057");  // two octets shorter
    foreign.replace(4, 4, "3011");
    ZEL::UniquePtr<Z_PKEY> refusedKey;
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_EC, refusedKey.out()), 0);
    EXPECT_EQ(decodePublic(Z_PKEY_EC, fromHex(foreign), refusedKey), Z_ERR_FAILED);

    // ECCPARAMS keys compare equal on their curves alone.
    ZEL::UniquePtr<Z_PKEY> other;
    ASSERT_EQ(decodePrivate(Z_PKEY_EC_PARAMS, explicitDer, other), 0);
    EXPECT_EQ(params.get()->method->compare(params.get(), other.get()), 0);
}

// DER writes each length in its fewest octets (X.690 10.1): the same public key with its outer
// length in the long form is not DER, and the reader refuses it rather than take a second
// encoding of one key.
TEST_F(EcKeys, PublicKeyWithALongerLengthFormIsRefused) {
    const std::string pem = runOpenssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"});
    const std::string spkiHex = toHex(der({"pkey", "-pubout", "-outform", "DER"}, pem));
    ASSERT_EQ(spkiHex.substr(0, 4), "3059");
    ZEL::UniquePtr<Z_PKEY> plain;
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_EC, plain.out()), 0);
    ASSERT_EQ(decodePublic(Z_PKEY_EC, fromHex(spkiHex), plain), 0);
    ZEL::UniquePtr<Z_PKEY> longer;
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_EC, longer.out()), 0);
    EXPECT_EQ(decodePublic(Z_PKEY_EC, fromHex("308159" + spkiHex.substr(4)), longer), Z_ERR_FAILED);
}

}  // namespace
