// PFX files between us and the outside: what `openssl pkcs12 -export` writes opens with the
// keys, certificates, friendly names and local key ids it was given; what we write opens
// with `openssl pkcs12 -info` and with Python's cryptography; damaged or wrongly opened
// files are refused with their code and leave nothing behind.

#include "Pkcs12Fixture.h"

#include "keys/pkey_envelope.h"
#include "keys/pkey_pkcs8.h"
#include "z_alg.h"

#include <algorithm>
#include <functional>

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
// The shrouded key takes the password in the same form as the certificates.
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

// ---- password forms ------------------------------------------------------------------------

// One password in the form openssl is given it (its argument's bytes: UTF-8 text becomes the
// BMPString of RFC 7292 B.1, bytes that are no UTF-8 are taken one to a character) and in
// the form this codec is given it.
struct PasswordForm {
    const char* name;
    std::string outside;
    std::int32_t type;
    Bytes bytes;
};

// UTF-16 with its byte-order mark, big- or little-endian.
Bytes utf16(const std::u16string& text, bool little) {
    Bytes out = little ? Bytes{0xFF, 0xFE} : Bytes{0xFE, 0xFF};
    for (char16_t unit : text) {
        const auto high = static_cast<std::uint8_t>(unit >> 8);
        const auto low = static_cast<std::uint8_t>(unit & 0xFF);
        out.push_back(little ? low : high);
        out.push_back(little ? high : low);
    }
    return out;
}

const std::string kOutsideLatin1 = "p\xC3\xA4ssw\xC3\xB6rd-\xE2\x82\xAC";  // "pässwörd-€" in UTF-8
const std::string kLatin1 = "p\xE4ssw\xF6rd";                              // "pässwörd" in Latin-1

class P12PasswordForms : public P12Test, public ::testing::WithParamInterface<PasswordForm> {
protected:
    ZI_P12_PASSWORD form() const {
        const PasswordForm& p = GetParam();
        return {p.type, static_cast<std::uint32_t>(p.bytes.size()), p.bytes.data()};
    }
};

// Every bag takes the password in the same form: the MAC, the encrypted certificates and the
// shrouded key of openssl's file all open, and openssl opens every bag of ours.
TEST_P(P12PasswordForms, OpenEveryBagBothWays) {
    const P12Material& m = material();
    const ZI_P12_PASSWORD password = form();
    const Bytes pfx = m.exported(GetParam().outside, {"-legacy"});
    ASSERT_EQ(zi_p12_obj_set_info(object, ZI_P12_INFO_PASSWORD, const_cast<ZI_P12_PASSWORD*>(&password)), 0);
    ASSERT_EQ(decode(object, pfx), 0);
    ASSERT_EQ(count(object), 2);
    const Z_P12_ENTRY* pair = entry(object, 0);
    if (pair->type != ZI_P12_ENTRY_PAIR) pair = entry(object, 1);
    ASSERT_EQ(pair->type, ZI_P12_ENTRY_PAIR);
    EXPECT_EQ(toHex(keyDer(pair->key)), toHex(m.keyDer));

    ZEL::UniquePtr<Z_PKEY> key;
    ZEL::UniquePtr<Z_CERT> leaf;
    loadKey(m.keyDer, key);
    loadCert(m.leafDer, leaf);
    Z_P12_OBJ* ours = newObject();
    Z_P12_ENTRY mine{ZI_P12_ENTRY_PAIR, key.get(), leaf.get(), {}, {}, nullptr};
    ASSERT_EQ(zi_p12_entry_add(ours, &mine), 0);
    ASSERT_EQ(zi_p12_obj_set_info(ours, ZI_P12_INFO_PASSWORD, const_cast<ZI_P12_PASSWORD*>(&password)), 0);
    TempDir dir;
    writeFile(dir / "ours.p12", asString(encode(ours)));
    const ProcessResult r = runProcess({"openssl", "pkcs12", "-legacy", "-nodes", "-in", (dir / "ours.p12").string(),
                                        "-passin", "pass:" + GetParam().outside});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    writeFile(dir / "out.pem", r.out);
    EXPECT_EQ(toHex(asBytes(runOpenssl({"rsa", "-in", (dir / "out.pem").string(), "-traditional", "-outform", "DER"}))),
              toHex(m.keyDer));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, P12PasswordForms,
    ::testing::Values(PasswordForm{"Utf16BigEndian", kOutsideLatin1, ZI_P12_PASSWORD_BMP,
                                   utf16(u"p\u00E4ssw\u00F6rd-\u20AC", false)},
                      PasswordForm{"Utf16LittleEndian", kOutsideLatin1, ZI_P12_PASSWORD_BMP,
                                   utf16(u"p\u00E4ssw\u00F6rd-\u20AC", true)},
                      PasswordForm{"Latin1Text", kLatin1, ZI_P12_PASSWORD_TEXT, asBytes(kLatin1)},
                      PasswordForm{"Latin1AsUtf16", kLatin1, ZI_P12_PASSWORD_BMP, utf16(u"p\u00E4ssw\u00F6rd", false)}),
    [](const ::testing::TestParamInfo<PasswordForm>& info) { return std::string(info.param.name); });

// A UTF-16 password of an odd length ends in half a code unit. Cut off, FE FF 00 41 42 and
// FE FF 00 41 43 would both be "A" and open a file made with "A"; both are refused as bad data
// wherever the password is taken in its PKCS #12 form: for the MAC, the encrypted
// certificates and the shrouded key, reading and writing. Of even length, both byte orders
// open the file.
TEST_F(P12Test, Utf16PasswordOfOddLengthIsRefusedOnEveryRoad) {
    const P12Material& m = material();
    const Bytes pfx = m.exported("A", {"-legacy"});
    const Bytes odd[] = {fromHex("feff004142"), fromHex("feff004143"), fromHex("fffe410042")};
    struct Road {
        const char* name;
        std::int32_t slot;
    };
    const Road roads[] = {{"every step", ZI_P12_INFO_PASSWORD},
                          {"the MAC", ZI_P12_INFO_INTEGRITY},
                          {"the encrypted certificates", ZI_P12_INFO_PRIVACY},
                          {"the shrouded key", ZI_P12_INFO_KEY_PASSWORD}};
    ZEL::UniquePtr<Z_PKEY> key;
    ZEL::UniquePtr<Z_CERT> leaf;
    loadKey(m.keyDer, key);
    loadCert(m.leafDer, leaf);
    for (const Bytes& bytes : odd) {
        const ZI_P12_PASSWORD password{ZI_P12_PASSWORD_BMP, static_cast<std::uint32_t>(bytes.size()), bytes.data()};
        for (const Road& road : roads) {
            SCOPED_TRACE(toHex(bytes) + " for " + road.name);
            // The other steps take the right password, so only this one can fail.
            Z_P12_OBJ* reader = newObject();
            setText(reader, "A");
            ASSERT_EQ(zi_p12_obj_set_info(reader, road.slot, const_cast<ZI_P12_PASSWORD*>(&password)), 0);
            EXPECT_EQ(decode(reader, pfx), Z_ERR_BAD_DATA);
            EXPECT_EQ(count(reader), 0);

            Z_P12_OBJ* writer = newObject();
            Z_P12_ENTRY pair{ZI_P12_ENTRY_PAIR, key.get(), leaf.get(), {}, {}, nullptr};
            ASSERT_EQ(zi_p12_entry_add(writer, &pair), 0);
            setText(writer, "A");
            ASSERT_EQ(zi_p12_obj_set_info(writer, road.slot, const_cast<ZI_P12_PASSWORD*>(&password)), 0);
            int status = 0;
            EXPECT_TRUE(encode(writer, &status).empty());
            EXPECT_EQ(status, Z_ERR_BAD_DATA);
        }
    }
    for (const Bytes& bytes : {fromHex("feff0041"), fromHex("fffe4100")}) {
        SCOPED_TRACE(toHex(bytes));
        const ZI_P12_PASSWORD password{ZI_P12_PASSWORD_BMP, static_cast<std::uint32_t>(bytes.size()), bytes.data()};
        Z_P12_OBJ* reader = newObject();
        ASSERT_EQ(zi_p12_obj_set_info(reader, ZI_P12_INFO_PASSWORD, const_cast<ZI_P12_PASSWORD*>(&password)), 0);
        ASSERT_EQ(decode(reader, pfx), 0);
        EXPECT_EQ(count(reader), 2);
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

// The SHA-1 MAC value cut to its first `keep` octets, the lengths around it following: the
// DigestInfo and the MacData (one length octet each) and the PFX (two).
void cutMac(Bytes& pfx, std::size_t keep) {
    const std::size_t at = macOffset(pfx);
    const auto cut = static_cast<std::uint8_t>(20 - keep);
    const std::size_t digestInfo = at - 15;
    pfx.erase(pfx.begin() + static_cast<std::ptrdiff_t>(at + keep), pfx.begin() + static_cast<std::ptrdiff_t>(at + 20));
    pfx[at - 1] = static_cast<std::uint8_t>(keep);
    pfx[digestInfo + 1] -= cut;
    pfx[digestInfo - 1] -= cut;
    const std::uint32_t outer = ((pfx[2] << 8) | pfx[3]) - cut;
    pfx[2] = static_cast<std::uint8_t>(outer >> 8);
    pfx[3] = static_cast<std::uint8_t>(outer);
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
    ::testing::Values(Damage{"WrongPassword", "wrong", [](Bytes&) { return 0; }, ZI_P12_ERR_MAC_MISMATCH, 0},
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
                      // A stored MAC shorter than the digest is a different MAC, the empty one included
                      // (openssl pkcs12 -info refuses both).
                      Damage{"MacCutToNothing", "s3cret",
                             [](Bytes& p) {
                                 cutMac(p, 0);
                                 return 0;
                             },
                             ZI_P12_ERR_MAC_MISMATCH, 0},
                      Damage{"MacCutToFourOctets", "s3cret",
                             [](Bytes& p) {
                                 cutMac(p, 4);
                                 return 0;
                             },
                             ZI_P12_ERR_MAC_MISMATCH, 0},
                      // Without the MAC check, the wrong password fails the decryption itself.
                      Damage{"WrongPasswordWithoutMac", "wrong", [](Bytes&) { return 0; }, ZI_P12_ERR_DECRYPT,
                             ZI_P12_OPT_NO_MAC}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// The count 2048 (02 02 08 00) that ends a file of openssl's with a SHA-1 MAC, replaced by
// `count` of four content octets (two more, the lengths around it following).
void setMacCount(Bytes& pfx, std::uint32_t count) {
    const Bytes digestInfo = fromHex("3021300906052b0e03021a0500");
    const auto at = std::search(pfx.begin(), pfx.end(), digestInfo.begin(), digestInfo.end());
    ASSERT_NE(at, pfx.end());
    const std::size_t macData = static_cast<std::size_t>(at - pfx.begin()) - 2;
    ASSERT_EQ(toHex(Bytes(pfx.end() - 4, pfx.end())), "02020800");
    ASSERT_GE(count, 0x800000u);
    pfx.resize(pfx.size() - 4);
    for (std::uint8_t b : {0x02, 0x04}) pfx.push_back(b);
    for (int shift = 24; shift >= 0; shift -= 8) pfx.push_back(static_cast<std::uint8_t>(count >> shift));
    pfx[macData + 1] += 2;
    ASSERT_EQ(pfx[1], 0x82);
    const std::uint32_t outer = ((pfx[2] << 8) | pfx[3]) + 2;
    pfx[2] = static_cast<std::uint8_t>(outer >> 8);
    pfx[3] = static_cast<std::uint8_t>(outer);
}

// A MAC iteration count past 10,000,000 is refused before any derivation runs.
TEST_F(P12Test, AbsurdIterationCountIsRefusedBeforeWork) {
    Bytes pfx = material().exported("s3cret", {"-legacy"});
    setMacCount(pfx, 10000001);
    setText(object, "s3cret");
    EXPECT_EQ(decode(object, pfx), Z_ERR_BAD_FORMAT);
    EXPECT_EQ(count(object), 0);
}

// The parameters of pbeWithSHAAnd3-KeyTripleDES-CBC stating `count`: eight octets of salt and
// the count as a four-octet INTEGER.
std::string tripleDesWithCount(std::uint32_t count) {
    const char* const kDigits = "0123456789abcdef";
    std::string countHex;
    for (int shift = 28; shift >= 0; shift -= 4) countHex += kDigits[(count >> shift) & 0xF];
    return "301e"
           "060a2a864886f70d010c0103"
           "3010"
           "04080102030405060708"
           "0204" +
           countHex;
}

// Ten million iterations is the most a file may state, on every road that bounds the count;
// one more is refused before any work. A password of half a UTF-16 code unit shows how far a
// count of ten million gets without ten million iterations: past the bound to the password's
// own refusal (10022), which comes before any derivation. The count a file is written with
// is bounded where it is set.
TEST_F(P12Test, TenMillionIterationsPassEveryBoundAndOneMoreIsRefused) {
    const P12Material& m = material();
    const std::uint8_t halfUnit[] = {0xFE, 0xFF, 0x00, 0x41, 0x42};
    const ZI_P12_PASSWORD odd{ZI_P12_PASSWORD_BMP, sizeof halfUnit, halfUnit};
    const Bytes opensslPfx = m.exported("s3cret", {"-legacy"});
    Bytes salt = fromHex("0102030405060708");
    Bytes plain = fromHex("3000");
    Bytes tripleDes = fromHex("2a864886f70d010c0103");
    const Z_DATA saltData{static_cast<std::uint32_t>(salt.size()), salt.data()};
    const Z_DATA plainData{static_cast<std::uint32_t>(plain.size()), plain.data()};
    const Z_DATA schemeOid{static_cast<std::uint32_t>(tripleDes.size()), tripleDes.data()};
    const std::string ciphertext = "0410" + std::string(32, '0');
    struct Road {
        const char* name;
        std::function<int(std::uint32_t)> run;
        int passed;   // the answer of a count within the bound
        int refused;  // and of one past it
    };
    const Road roads[] = {
        {"the MAC of a file read",
         [&](std::uint32_t n) {
             Bytes pfx = opensslPfx;
             setMacCount(pfx, n);
             Z_P12_OBJ* o = newObject();
             setText(o, "s3cret");
             EXPECT_EQ(zi_p12_obj_set_info(o, ZI_P12_INFO_INTEGRITY, const_cast<ZI_P12_PASSWORD*>(&odd)), 0);
             const int rc = decode(o, pfx);
             EXPECT_EQ(count(o), 0);
             return rc;
         },
         Z_ERR_BAD_DATA, Z_ERR_BAD_FORMAT},
        {"the shrouded key of a file read",
         [&](std::uint32_t n) {
             const Bytes pfx = builtPfx("s3cret", {"key=" + m.path("key.p8") + ",claim=" + std::to_string(n)});
             Z_P12_OBJ* o = newObject();
             setText(o, "s3cret");
             EXPECT_EQ(zi_p12_obj_set_info(o, ZI_P12_INFO_KEY_PASSWORD, const_cast<ZI_P12_PASSWORD*>(&odd)), 0);
             const int rc = decode(o, pfx);
             EXPECT_EQ(count(o), 0);
             return rc;
         },
         Z_ERR_BAD_DATA, Z_ERR_BAD_FORMAT},
        {"an EncryptedData read",
         [&](std::uint32_t n) {
             const Bytes der = fromHex(
                 "3042"
                 "020100"
                 "303d"
                 "06092a864886f70d010701" +
                 tripleDesWithCount(n) + "8010" + std::string(32, '0'));
             ZiP12Bytes out;
             return zi_pkcs12_encrypted_data_decode(object->crypto, 0, der.data(),
                                                    static_cast<std::uint32_t>(der.size()), &odd, &out);
         },
         Z_ERR_BAD_DATA, Z_ERR_BAD_FORMAT},
        {"an EncryptedPrivateKeyInfo read",
         [&](std::uint32_t n) {
             const Bytes der = fromHex("3032" + tripleDesWithCount(n) + ciphertext);
             ZiP12Bytes out;
             return zi_p12_epki_decrypt(object->crypto, 0, der.data(), static_cast<std::uint32_t>(der.size()), &odd,
                                        &out);
         },
         Z_ERR_BAD_DATA, Z_ERR_BAD_FORMAT},
        {"an EncryptedData written",
         [&](std::uint32_t n) {
             ZiP12Bytes out;
             return zi_pkcs12_encrypted_data_encode(object->crypto, 0, &plainData, &schemeOid, &odd, &saltData,
                                                    static_cast<std::int32_t>(n), &out);
         },
         Z_ERR_BAD_DATA, Z_ERR_BAD_FORMAT},
        {"a MAC written",
         [&](std::uint32_t n) {
             ZiP12Bytes mac;
             return zi_pkcs12_mac_compute(object->crypto, zi_p12_mac_digest_by_id(Z_ALG_SHA1), &plainData, &odd,
                                          &saltData, static_cast<std::int32_t>(n), &mac);
         },
         Z_ERR_BAD_DATA, Z_ERR_BAD_FORMAT},
        {"the count a file is written with",
         [&](std::uint32_t n) {
             auto count = static_cast<std::int32_t>(n);
             return zi_p12_obj_set_info(newObject(), ZI_P12_INFO_ITERATIONS, &count);
         },
         0, Z_ERR_BAD_VALUE},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        EXPECT_EQ(road.run(10000000), road.passed) << "ten million";
        EXPECT_EQ(road.run(10000001), road.refused) << "one more";
    }
}

// The key bag's count is bounded as the MAC's is, in a file whose MAC is right: the key's
// parameters claim the count (the key was encrypted with 2048), and the claim is refused
// before any derivation runs, not tried and then blamed on the password.
class P12KeyBagCount : public P12Test, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(P12KeyBagCount, IsRefusedBeforeWork) {
    const P12Material& m = material();
    const Bytes pfx = builtPfx("s3cret", {"key=" + m.path("key.p8") + ",id=01,claim=" + std::to_string(GetParam()),
                                          "cert=" + m.path("leaf.der") + ",id=01"});
    setText(object, "s3cret");
    EXPECT_EQ(decode(object, pfx), Z_ERR_BAD_FORMAT);
    EXPECT_EQ(count(object), 0);
    std::int32_t status = -1;
    ASSERT_EQ(zi_p12_obj_get_info(object, ZI_P12_INFO_STATUS, &status), 0);
    EXPECT_EQ(status, 0);

    // Kept encrypted, the key is opened later through the key object: the bound holds there too.
    Z_P12_OBJ* kept = newObject();
    setText(kept, "s3cret");
    ASSERT_EQ(decode(kept, pfx, ZI_P12_OPT_KEEP_SHROUDED), 0);
    ASSERT_EQ(count(kept), 1);
    Z_PKEY* key = entry(kept, 0)->key;
    ASSERT_NE(key, nullptr);
    ZI_PKEY_PASSWORD record{ZI_PASSWORD_TEXT, 6, reinterpret_cast<const std::uint8_t*>("s3cret")};
    ASSERT_EQ(Z_PKEY_set_info(key, ZI_PKEY_INFO_PASSWORD, &record), 0);
    EXPECT_EQ(zi_pkey_from_pkcs8(key), Z_ERR_BAD_FORMAT);
}

INSTANTIATE_TEST_SUITE_P(Counts, P12KeyBagCount, ::testing::Values(10000001, 2147483647));

// A shrouded key that cannot be opened for a reason other than the password answers that
// reason (a scheme outside the table, a key the key reader refuses), and the status names no
// password; a wrong password still names the key's.
TEST_F(P12Test, KeysRefusedForOtherReasonsThanThePasswordSaySo) {
    const P12Material& m = material();
    struct Case {
        const char* name;
        Bytes pfx;
        const char* password;
        int expected;
        std::int32_t status;
    };
    TempDir dir;
    runOpenssl(
        {"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-outform", "DER", "-out", (dir / "ec.der").string()});
    const Case cases[] = {
        // openssl 3's default for keys: PBES2 with AES-256-CBC.
        {"KeyUnderPbes2",
         m.exported("s3cret", {"-keypbe", "AES-256-CBC", "-certpbe", "PBE-SHA1-3DES", "-macalg", "sha1"}), "s3cret",
         Z_ERR_BAD_DATA, 0},
        // An EC key that repeats its curve as [0] parameters inside the PrivateKeyInfo.
        {"EcKeyWithInnerParameters", builtPfx("s3cret", {"eckey=" + (dir / "ec.der").string()}), "s3cret",
         Z_ERR_BAD_FORMAT, 0},
        // The same file with another password, the MAC unchecked: the decryption fails.
        {"WrongPassword", builtPfx("s3cret", {"key=" + m.path("key.p8")}), "wrong", ZI_P12_ERR_DECRYPT, 103},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Z_P12_OBJ* o = newObject();
        setText(o, c.password);
        const std::uint32_t options = c.expected == ZI_P12_ERR_DECRYPT ? ZI_P12_OPT_NO_MAC : 0;
        EXPECT_EQ(decode(o, c.pfx, options), c.expected);
        EXPECT_EQ(count(o), 0);
        std::int32_t status = -1;
        ASSERT_EQ(zi_p12_obj_get_info(o, ZI_P12_INFO_STATUS, &status), 0);
        EXPECT_EQ(status, c.status);
    }
}

// Keys and certificates pair by the value of their localKeyID, wherever the bags stand: key 1,
// certificate 2, certificate 1, key 2 give the pairs openssl pkcs12 -info shows.
TEST_F(P12Test, BagsPairByTheValueOfTheirLocalKeyId) {
    const P12Material& m = material();
    const Bytes pfx =
        builtPfx("s3cret", {"key=" + m.path("key.p8") + ",id=01", "cert=" + m.path("ca.der") + ",id=02",
                            "cert=" + m.path("leaf.der") + ",id=01", "key=" + m.path("ca.p8") + ",id=02"});
    TempDir dir;
    writeFile(dir / "built.p12", asString(pfx));
    const ProcessResult info = runProcess({"openssl", "pkcs12", "-info", "-nodes", "-legacy", "-in",
                                           (dir / "built.p12").string(), "-passin", "pass:s3cret"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // openssl lists the bags in order, each with its localKeyID.
    const std::string& all = info.out;
    const auto leaf = all.find("subject=CN = P12 Leaf");
    const auto ca = all.find("subject=CN = P12 Test CA");
    ASSERT_NE(leaf, std::string::npos) << all;
    ASSERT_NE(ca, std::string::npos) << all;
    EXPECT_EQ(all.rfind("localKeyID: 01", leaf), all.rfind("localKeyID:", leaf)) << all;
    EXPECT_EQ(all.rfind("localKeyID: 02", ca), all.rfind("localKeyID:", ca)) << all;

    setText(object, "s3cret");
    ASSERT_EQ(decode(object, pfx), 0);
    ASSERT_EQ(count(object), 2);
    for (std::int32_t i = 0; i < 2; ++i) {
        const Z_P12_ENTRY* e = entry(object, i);
        ASSERT_EQ(e->type, ZI_P12_ENTRY_PAIR);
        const bool first = toHex(certDer(e->cert)) == toHex(m.leafDer);
        EXPECT_EQ(toHex(keyDer(e->key)), toHex(first ? m.keyDer : m.caKeyDer)) << i;
    }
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
