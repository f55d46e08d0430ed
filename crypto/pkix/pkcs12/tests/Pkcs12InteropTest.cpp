// PFX files between us and the outside: what `openssl pkcs12 -export` writes opens with the
// keys, certificates, friendly names and local key ids it was given; what we write opens
// with `openssl pkcs12 -info` and with Python's cryptography; damaged or wrongly opened
// files are refused with their code and leave nothing behind.

#include "Pkcs12Fixture.h"

#include <algorithm>

namespace {

using namespace zel::test;

struct ExportCase {
    const char* name;
    std::vector<std::string> options;
};

class P12OpensslExport : public P12Test, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(P12OpensslExport, OpensWithKeysCertificatesAndAttributesKept) {
    const P12Material& m = material();
    const Bytes pfx = m.exported("s3cret", GetParam().options);
    setText(object, "s3cret");
    ASSERT_EQ(decode(object, pfx), 0);
    // The key and the leaf pair up through their localKeyID; the CA stays a certificate.
    ASSERT_EQ(count(object), 2);
    const Z_P12_ENTRY* pair = entry(object, 0);
    const Z_P12_ENTRY* ca = entry(object, 1);
    if (pair->type != ZI_P12_ENTRY_PAIR) std::swap(pair, ca);
    ASSERT_EQ(pair->type, ZI_P12_ENTRY_PAIR);
    ASSERT_EQ(ca->type, ZI_P12_ENTRY_CERT);
    EXPECT_EQ(toHex(keyDer(pair->key)), toHex(m.keyDer));
    EXPECT_EQ(toHex(certDer(pair->cert)), toHex(m.leafDer));
    EXPECT_EQ(toHex(certDer(ca->cert)), toHex(m.caDer));
    EXPECT_EQ(toHex(attribute(pair, ZI_P12_ATTR_FRIENDLY_NAME)), toHex(bmp("leaf name")));
    EXPECT_EQ(toHex(attribute(pair, ZI_P12_ATTR_LOCAL_KEY_ID)), toHex(m.leafSha1));

    // Unpaired, each bag keeps its own attributes.
    Z_P12_OBJ* separate = newObject();
    setText(separate, "s3cret");
    ASSERT_EQ(decode(separate, pfx, ZI_P12_OPT_NO_MERGE), 0);
    ASSERT_EQ(count(separate), 3);
    int keys = 0;
    for (std::int32_t i = 0; i < 3; ++i) {
        const Z_P12_ENTRY* e = entry(separate, i);
        if (e->type == ZI_P12_ENTRY_KEY) {
            ++keys;
            EXPECT_EQ(toHex(attribute(e, ZI_P12_ATTR_LOCAL_KEY_ID)), toHex(m.leafSha1));
            EXPECT_EQ(toHex(attribute(e, ZI_P12_ATTR_FRIENDLY_NAME)), toHex(bmp("leaf name")));
        }
    }
    EXPECT_EQ(keys, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, P12OpensslExport,
    ::testing::Values(ExportCase{"Legacy", {"-legacy"}},
                      ExportCase{"TripleDesSha1Mac",
                                 {"-keypbe", "PBE-SHA1-3DES", "-certpbe", "PBE-SHA1-3DES", "-macalg", "sha1"}},
                      ExportCase{"Rc4AndTwoKeyDes",
                                 {"-legacy", "-keypbe", "PBE-SHA1-2DES", "-certpbe", "PBE-SHA1-RC4-128"}},
                      ExportCase{"Rc2AndRc4Forty",
                                 {"-legacy", "-keypbe", "PBE-SHA1-RC2-128", "-certpbe", "PBE-SHA1-RC4-40"}},
                      ExportCase{"Sha256Mac",
                                 {"-keypbe", "PBE-SHA1-3DES", "-certpbe", "PBE-SHA1-3DES", "-macalg", "sha256"}},
                      ExportCase{"CertificatesInClear", {"-legacy", "-certpbe", "NONE"}}),
    [](const ::testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

// The derivation keeps a 64-byte block for every digest, where RFC 7292 has 128 for SHA-384
// and SHA-512: a SHA-512 MAC written elsewhere does not match, and the file opens only with
// the MAC check off.
TEST_F(P12Test, Sha512MacOfOthersDiffersBecauseTheBlockStays64) {
    const Bytes pfx = material().exported("s3cret", {"-legacy", "-macalg", "sha512"});
    setText(object, "s3cret");
    EXPECT_EQ(decode(object, pfx), ZI_P12_ERR_MAC_MISMATCH);
    EXPECT_EQ(count(object), 0);
    ASSERT_EQ(decode(object, pfx, ZI_P12_OPT_NO_MAC), 0);
    EXPECT_EQ(count(object), 2);
}

// The PKCS #5 rows derive from the password bytes as they are (as openssl writes them) only
// under option 0x40; by default they take the BMPString form, which fails the decryption.
// (The key's own scheme is the key layer's, which takes 8-bit text as it is for these rows.)
TEST_F(P12Test, PkcsFiveSchemesReadWithThePlainPasswordOption) {
    for (const auto& schemes : std::vector<std::pair<std::string, std::string>>{
             {"PBE-SHA1-RC2-64", "PBE-MD5-DES"}, {"PBE-SHA1-DES", "PBE-MD5-RC2-64"}}) {
        SCOPED_TRACE(schemes.first + " " + schemes.second);
        // The password as text (password 100), so that each row can take its own form of it.
        ZI_P12_PASSWORD text{ZI_P12_PASSWORD_TEXT, 6, reinterpret_cast<const std::uint8_t*>("s3cret")};
        Bytes pfx;
        EXPECT_EQ(wrongPasswordResult([&] {
                      pfx = material().exported("s3cret", {"-legacy", "-certpbe", schemes.first, "-keypbe",
                                                           schemes.second, "-macalg", "sha1"});
                      Z_P12_OBJ* plain = newObject();
                      EXPECT_EQ(zi_p12_obj_set_info(plain, ZI_P12_INFO_PASSWORD, &text), 0);
                      const int rc = decode(plain, pfx);
                      EXPECT_EQ(count(plain), 0);
                      return rc;
                  }),
                  ZI_P12_ERR_DECRYPT);
        Z_P12_OBJ* raw = newObject();
        ASSERT_EQ(zi_p12_obj_set_info(raw, ZI_P12_INFO_PASSWORD, &text), 0);
        ASSERT_EQ(decode(raw, pfx, ZI_P12_OPT_PKCS5_RAW_READ), 0);
        ASSERT_EQ(count(raw), 2);
        const Z_P12_ENTRY* pair = entry(raw, 0);
        ASSERT_EQ(pair->type, ZI_P12_ENTRY_PAIR);
        EXPECT_EQ(toHex(keyDer(pair->key)), toHex(material().keyDer));
    }
}

class P12OursOutside : public P12Test {
protected:
    // Key, leaf (paired) and CA with a friendly name on the pair, general password "s3cret".
    Bytes written(const char* scheme = nullptr) {
        const P12Material& m = material();
        ZEL::UniquePtr<Z_PKEY> key;
        ZEL::UniquePtr<Z_CERT> leaf;
        ZEL::UniquePtr<Z_CERT> ca;
        loadKey(m.keyDer, key);
        loadCert(m.leafDer, leaf);
        loadCert(m.caDer, ca);
        Bytes name = bmp("our leaf");
        Z_P12_ATTR attr{ZI_P12_ATTR_FRIENDLY_NAME, static_cast<std::uint32_t>(name.size()), name.data()};
        Z_P12_ATTR_LIST list{1, &attr};
        Z_P12_ENTRY pair{ZI_P12_ENTRY_PAIR, key.get(), leaf.get(), {}, {}, &list};
        Z_P12_ENTRY cert{ZI_P12_ENTRY_CERT, nullptr, ca.get(), {}, {}, nullptr};
        EXPECT_EQ(zi_p12_entry_add(object, &pair), 0);
        EXPECT_EQ(zi_p12_entry_add(object, &cert), 0);
        setText(object, "s3cret");
        if (scheme != nullptr) {
            const Bytes oid = fromHex(scheme);
            Z_DATA item{static_cast<std::uint32_t>(oid.size()), const_cast<std::uint8_t*>(oid.data())};
            EXPECT_EQ(zi_p12_obj_set_info(object, ZI_P12_INFO_SCHEME, &item), 0);
        }
        return encode(object);
    }
};

TEST_F(P12OursOutside, OpensWithOpensslInfo) {
    const P12Material& m = material();
    TempDir dir;
    writeFile(dir / "ours.p12", asString(written()));
    const ProcessResult info = runProcess({"openssl", "pkcs12", "-info", "-nodes", "-legacy", "-in",
                                           (dir / "ours.p12").string(), "-passin", "pass:s3cret"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const std::string all = info.out + info.err;
    EXPECT_NE(all.find("MAC: sha1, Iteration 2000"), std::string::npos) << all;
    EXPECT_NE(all.find("PKCS7 Encrypted data: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2000"), std::string::npos)
        << all;
    EXPECT_NE(all.find("Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC"), std::string::npos) << all;
    EXPECT_NE(all.find("friendlyName: our leaf"), std::string::npos) << all;
    EXPECT_NE(all.find("localKeyID: 01 00 00 00"), std::string::npos) << all;
    // The key and certificates it prints are the originals.
    writeFile(dir / "listing.pem", info.out);
    EXPECT_EQ(toHex(asBytes(runOpenssl({"rsa", "-in", (dir / "listing.pem").string(), "-traditional", "-outform",
                                        "DER"}))),
              toHex(m.keyDer));
    const std::string leafDer =
        runOpenssl({"pkcs12", "-in", (dir / "ours.p12").string(), "-passin", "pass:s3cret", "-nokeys", "-clcerts"});
    writeFile(dir / "leaf.pem", leafDer);
    EXPECT_EQ(toHex(asBytes(runOpenssl({"x509", "-in", (dir / "leaf.pem").string(), "-outform", "DER"}))),
              toHex(m.leafDer));
}

TEST_F(P12OursOutside, OpensWithPythonCryptography) {
    const P12Material& m = material();
    TempDir dir;
    writeFile(dir / "ours.p12", asString(written()));
    const std::string out = runPython(
        "import sys\n"
        "from cryptography.hazmat.primitives.serialization import pkcs12, Encoding, PrivateFormat, NoEncryption\n"
        "data = open(sys.argv[1] if len(sys.argv) > 1 else '" + (dir / "ours.p12").string() + "', 'rb').read()\n"
        "key, cert, extra = pkcs12.load_key_and_certificates(data, b's3cret')\n"
        "print(key.private_bytes(Encoding.DER, PrivateFormat.TraditionalOpenSSL, NoEncryption()).hex())\n"
        "print(cert.public_bytes(Encoding.DER).hex())\n"
        "print(','.join(c.public_bytes(Encoding.DER).hex() for c in extra))\n"
        "full = pkcs12.load_pkcs12(data, b's3cret')\n"
        "print(full.cert.friendly_name.decode())\n");
    std::istringstream lines(out);
    std::string keyHex, certHex, extraHex, name;
    std::getline(lines, keyHex);
    std::getline(lines, certHex);
    std::getline(lines, extraHex);
    std::getline(lines, name);
    EXPECT_EQ(keyHex, toHex(m.keyDer));
    EXPECT_EQ(certHex, toHex(m.leafDer));
    EXPECT_EQ(extraHex, toHex(m.caDer));
    EXPECT_EQ(name, "our leaf");
}

TEST_F(P12OursOutside, EverySchemeOpensInOpenssl) {
    // The PKCS #12 rows (12.1.1 to 12.1.6); openssl reads them with its legacy provider.
    for (const char* scheme : {"2a864886f70d010c0101", "2a864886f70d010c0102", "2a864886f70d010c0103",
                               "2a864886f70d010c0104", "2a864886f70d010c0105", "2a864886f70d010c0106"}) {
        SCOPED_TRACE(scheme);
        for (Z_P12_OBJ* o : objects) static_cast<void>(table->freeObject(o));
        objects.clear();
        object = newObject();
        TempDir dir;
        writeFile(dir / "ours.p12", asString(written(scheme)));
        const ProcessResult r = runProcess({"openssl", "pkcs12", "-legacy", "-in", (dir / "ours.p12").string(),
                                            "-passin", "pass:s3cret", "-nodes"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        writeFile(dir / "out.pem", r.out);
        EXPECT_EQ(toHex(asBytes(runOpenssl({"rsa", "-in", (dir / "out.pem").string(), "-traditional", "-outform",
                                            "DER"}))),
                  toHex(material().keyDer));
    }
}

// ---- refusals -------------------------------------------------------------------------------

struct Damage {
    const char* name;
    std::string password;
    int (*change)(Bytes& pfx);  // returns nothing useful; edits the file
    int expected;
    std::uint32_t options;
};

// The offset of the last OCTET STRING of 20 bytes (the SHA-1 MAC value).
std::size_t macOffset(const Bytes& pfx) {
    for (std::size_t i = pfx.size() - 22; i > 0; --i) {
        if (pfx[i] == 0x04 && pfx[i + 1] == 0x14) return i + 2;
    }
    return 0;
}

class P12Refusal : public P12Test, public ::testing::WithParamInterface<Damage> {};

TEST_P(P12Refusal, RefusedWithItsCodeAndNothingReturned) {
    const auto attempt = [this] {
        Bytes pfx = material().exported("s3cret", {"-legacy"});
        GetParam().change(pfx);
        Z_P12_OBJ* o = newObject();
        setText(o, GetParam().password.c_str());
        const int rc = decode(o, pfx, GetParam().options);
        EXPECT_EQ(count(o), 0);
        return rc;
    };
    const int rc = GetParam().expected == ZI_P12_ERR_DECRYPT ? wrongPasswordResult(attempt) : attempt();
    EXPECT_EQ(rc, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, P12Refusal,
    ::testing::Values(
        Damage{"WrongPassword", "wrong", [](Bytes&) { return 0; }, ZI_P12_ERR_MAC_MISMATCH, 0},
        Damage{"FlippedMacByte", "s3cret",
               [](Bytes& p) {
                   p[macOffset(p) + 3] ^= 0x01;
                   return 0;
               },
               ZI_P12_ERR_MAC_MISMATCH, 0},
        // A byte in the middle of the encrypted bags: the MAC no longer matches.
        Damage{"FlippedBagByte", "s3cret",
               [](Bytes& p) {
                   p[p.size() / 2] ^= 0x01;
                   return 0;
               },
               ZI_P12_ERR_MAC_MISMATCH, 0},
        Damage{"Truncated", "s3cret",
               [](Bytes& p) {
                   p.resize(p.size() - 10);
                   return 0;
               },
               Z_ERR_BAD_FORMAT, 0},
        // Without the MAC check, the wrong password fails the decryption itself.
        Damage{"WrongPasswordWithoutMac", "wrong", [](Bytes&) { return 0; }, ZI_P12_ERR_DECRYPT, ZI_P12_OPT_NO_MAC}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// A MAC iteration count past 10,000,000 is refused before any derivation runs.
TEST_F(P12Test, AbsurdIterationCountIsRefusedBeforeWork) {
    Bytes pfx = material().exported("s3cret", {"-legacy"});
    const Bytes digestInfo = fromHex("3021300906052b0e03021a0500");
    const auto at = std::search(pfx.begin(), pfx.end(), digestInfo.begin(), digestInfo.end());
    ASSERT_NE(at, pfx.end());
    const std::size_t macData = static_cast<std::size_t>(at - pfx.begin()) - 2;
    // The count 2048 (02 02 08 00) ends the file; 10,000,001 takes two more octets.
    ASSERT_EQ(toHex(Bytes(pfx.end() - 4, pfx.end())), "02020800");
    pfx.resize(pfx.size() - 4);
    for (std::uint8_t b : fromHex("020400989681")) pfx.push_back(b);
    pfx[macData + 1] += 2;
    ASSERT_EQ(pfx[1], 0x82);
    const std::uint32_t outer = ((pfx[2] << 8) | pfx[3]) + 2;
    pfx[2] = static_cast<std::uint8_t>(outer >> 8);
    pfx[3] = static_cast<std::uint8_t>(outer);
    setText(object, "s3cret");
    EXPECT_EQ(decode(object, pfx), Z_ERR_BAD_FORMAT);
    EXPECT_EQ(count(object), 0);
}

TEST_F(P12Test, MissingPasswordNamesTheIntegrityStep) {
    const Bytes pfx = material().exported("s3cret", {"-legacy"});
    EXPECT_EQ(decode(object, pfx), ZI_P12_ERR_NO_PASSWORD);
    std::int32_t status = 0;
    ASSERT_EQ(zi_p12_obj_get_info(object, ZI_P12_INFO_STATUS, &status), 0);
    EXPECT_EQ(status, 101);
    EXPECT_EQ(count(object), 0);
}

}  // namespace
