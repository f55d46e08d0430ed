// The codec's own rules: password forms, the shape of what it writes without passwords, the
// cached encoding, merging of keys with their certificates, entry bounds, and a round trip
// of every kind of entry and attribute.

#include "Pkcs12Fixture.h"

namespace {

using namespace zel::test;

// One row of the password table: the input value, the encoding mode and the result wanted. The
// expected bytes are compared only when the status is 0, so failing rows leave them empty.
struct PasswordForm {
    std::int32_t type;
    Bytes input;
    std::int32_t mode;
    int status;
    Bytes expected;
};

// Values from RFC 7292 appendix B.1 (BMPString with two closing zero octets).
TEST(Pkcs12Password, Forms) {
    // In mode 1 each character of "abcd" becomes two octets, high one first, and two zero octets
    // close it: 4 * 2 + 2 = 10. The UTF-16 rows show both byte orders giving the same big-endian
    // form with the mark removed. Byte passwords pass unchanged, and an empty text gives no octets
    // at all, not even the closing zeros.
    const PasswordForm cases[] = {
        {ZI_P12_PASSWORD_TEXT, asBytes("abcd"), 1, 0, fromHex("00610062006300640000")},
        {ZI_P12_PASSWORD_TEXT, asBytes("abcd"), 0, 0, asBytes("abcd")},
        {ZI_P12_PASSWORD_TEXT, {}, 1, 0, {}},
        {ZI_P12_PASSWORD_BYTES, fromHex("0000"), 1, 0, fromHex("0000")},
        {ZI_P12_PASSWORD_BMP, fromHex("fffe61006200"), 1, 0, fromHex("006100620000")},
        {ZI_P12_PASSWORD_BMP, fromHex("feff00610062"), 1, 0, fromHex("006100620000")},
        {ZI_P12_PASSWORD_BMP, fromHex("00610062"), 1, Z_ERR_BAD_DATA, {}},
        // Half a code unit: cut off, "AB" and "AC" would both be "A".
        {ZI_P12_PASSWORD_BMP, fromHex("feff004142"), 1, Z_ERR_BAD_DATA, {}},
        {ZI_P12_PASSWORD_BMP, fromHex("feff004143"), 1, Z_ERR_BAD_DATA, {}},
        {ZI_P12_PASSWORD_BMP, fromHex("fffe410042"), 0, Z_ERR_BAD_DATA, {}},
        {ZI_P12_PASSWORD_BMP, fromHex("feff00"), 1, Z_ERR_BAD_DATA, {}},
        {ZI_P12_PASSWORD_BMP, fromHex("feff0041"), 1, 0, fromHex("00410000")},
        {ZI_P12_PASSWORD_BYTES, fromHex("0102ff"), 1, 0, fromHex("0102ff")},
        {7, asBytes("x"), 1, Z_ERR_BAD_FORMAT, {}},
    };
    for (const PasswordForm& c : cases) {
        SCOPED_TRACE(toHex(c.input));
        // An empty input is passed as a null pointer, so the empty text row also covers a password
        // that is not set.
        ZI_P12_PASSWORD value{c.type, static_cast<std::uint32_t>(c.input.size()),
                              c.input.empty() ? nullptr : c.input.data()};
        ZiP12Bytes out;
        ASSERT_EQ(zi_pbe_password_encode(&value, c.mode, &out), c.status);
        if (c.status == 0) {
            EXPECT_EQ(toHex(Bytes(out.begin(), out.end())), toHex(c.expected));
        }
    }
}

class P12Codec : public P12Test {
protected:
    // Adds the fixture's key and its certificate as one pair entry. Both handles are released on
    // return, so the tests also depend on the object keeping its own hold on them. A failed
    // assertion here ends only this helper, not the test that called it.
    void addPair(Z_P12_OBJ* o, const Z_P12_ATTR_LIST* attrs = nullptr) {
        ZEL::UniquePtr<Z_PKEY> key;
        ZEL::UniquePtr<Z_CERT> leaf;
        loadKey(material().keyDer, key);
        loadCert(material().leafDer, leaf);
        Z_P12_ENTRY pair{ZI_P12_ENTRY_PAIR, key.get(), leaf.get(), {}, {}, const_cast<Z_P12_ATTR_LIST*>(attrs)};
        ASSERT_EQ(zi_p12_entry_add(o, &pair), 0);
    }
};

// With no password set the codec has nothing to encrypt or authenticate with, and must write plain
// bags and no MAC. The check reads the file with openssl, so it does not rest on the codec's own
// decoder.
TEST_F(P12Codec, WithoutPasswordsBagsGoInClearWithoutMac) {
    addPair(object);
    TempDir dir;
    writeFile(dir / "clear.p12", asString(encode(object)));
    const ProcessResult r = runProcess({"openssl", "pkcs12", "-info", "-nodes", "-noenc", "-in",
                                        (dir / "clear.p12").string(), "-passin", "pass:", "-nomacver"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Both output streams are searched together, so the checks do not depend on which one openssl
    // uses for a given line.
    const std::string all = r.out + r.err;
    EXPECT_EQ(all.find("MAC:"), std::string::npos) << all;
    EXPECT_EQ(all.find("Encrypted data"), std::string::npos) << all;
    EXPECT_NE(all.find("Key bag"), std::string::npos) << all;
    EXPECT_NE(all.find("Certificate bag"), std::string::npos) << all;
    // No attributes were given to addPair, so this id was added by the encoder to tie the key bag
    // to its certificate bag.
    EXPECT_NE(all.find("localKeyID: 01 00 00 00"), std::string::npos) << all;
}

TEST_F(P12Codec, EncodingIsCachedUntilAChange) {
    addPair(object);
    setText(object, "pw");
    const Bytes first = encode(object);
    // Equal bytes prove the cache: a fresh encoding would draw new salts and differ.
    EXPECT_EQ(toHex(encode(object)), toHex(first));
    // Any set info, even of the same value, draws new salts.
    std::int32_t iterations = ZI_P12_DEFAULT_ITERATIONS;
    ASSERT_EQ(zi_p12_obj_set_info(object, ZI_P12_INFO_ITERATIONS, &iterations), 0);
    const Bytes second = encode(object);
    // New salts change the content but not the layout, so the sizes agree while the bytes do not.
    EXPECT_EQ(second.size(), first.size());
    EXPECT_NE(toHex(second), toHex(first));
    // A buffer one byte short is refused.
    std::uint32_t length = 0;
    Bytes small(second.size() - 1);
    EXPECT_EQ(table->encode(object, static_cast<std::uint32_t>(small.size()), small.data(), &length),
              Z_ERR_BUFFER_TOO_SMALL);
}

// A key added on its own must find the certificate already present that belongs to it, and the two
// become one pair entry. The unrelated CA certificate goes in first, which shows that the match is
// made by key and not by position.
TEST_F(P12Codec, KeysMergeWithTheirCertificates) {
    ZEL::UniquePtr<Z_PKEY> key;
    ZEL::UniquePtr<Z_CERT> leaf;
    ZEL::UniquePtr<Z_CERT> ca;
    loadKey(material().keyDer, key);
    loadCert(material().leafDer, leaf);
    loadCert(material().caDer, ca);
    Bytes name = bmp("cert name");
    Z_P12_ATTR attr{ZI_P12_ATTR_FRIENDLY_NAME, static_cast<std::uint32_t>(name.size()), name.data()};
    Z_P12_ATTR_LIST list{1, &attr};
    const Z_P12_ENTRY cert{ZI_P12_ENTRY_CERT, nullptr, leaf.get(), {}, {}, &list};
    const Z_P12_ENTRY other{ZI_P12_ENTRY_CERT, nullptr, ca.get(), {}, {}, nullptr};
    const Z_P12_ENTRY alone{ZI_P12_ENTRY_KEY, key.get(), nullptr, {}, {}, nullptr};
    ASSERT_EQ(zi_p12_entry_add(object, &other), 0);
    ASSERT_EQ(zi_p12_entry_add(object, &cert), 0);
    ASSERT_EQ(zi_p12_entry_add(object, &cert), 0);  // a repeat adds nothing
    ASSERT_EQ(zi_p12_entry_add(object, &alone), 0);
    // Four additions leave two entries: the CA certificate at 0 and the leaf at 1. The repeated
    // leaf is dropped and the key joins the leaf in place, so the index of the leaf does not move.
    ASSERT_EQ(count(object), 2);
    const Z_P12_ENTRY* pair = entry(object, 1);
    EXPECT_EQ(pair->type, ZI_P12_ENTRY_PAIR);
    // The friendly name was given with the certificate alone and has to survive the merge into the
    // pair.
    EXPECT_EQ(toHex(attribute(pair, ZI_P12_ATTR_FRIENDLY_NAME)), toHex(name));
    EXPECT_EQ(toHex(keyDer(pair->key)), toHex(material().keyDer));
    EXPECT_EQ(entry(object, 0)->type, ZI_P12_ENTRY_CERT);

    Z_P12_OBJ* apart = newObject();
    // Set before the entries are added, because merging happens during the add. With the option
    // on, the same certificate and key stay two entries.
    std::uint32_t options = ZI_P12_OPT_NO_MERGE;
    ASSERT_EQ(zi_p12_obj_set_info(apart, ZI_P12_INFO_OPTIONS, &options), 0);
    ASSERT_EQ(zi_p12_entry_add(apart, &cert), 0);
    ASSERT_EQ(zi_p12_entry_add(apart, &alone), 0);
    EXPECT_EQ(count(apart), 2);
}

// Valid indexes run from 0 to count - 1. With one entry, index 1 is refused for both reading and
// deleting, and the refused delete leaves entry 0 there for the one that follows.
TEST_F(P12Codec, IndexAtTheCountIsRefused) {
    addPair(object);
    Z_P12_ENTRY* e = nullptr;
    EXPECT_EQ(zi_p12_entry_get(object, 1, &e), Z_ERR_NOT_FOUND);
    EXPECT_EQ(zi_p12_entry_delete(object, 1), Z_ERR_NOT_FOUND);
    EXPECT_EQ(zi_p12_entry_delete(object, 0), 0);
    EXPECT_EQ(count(object), 0);
}

TEST_F(P12Codec, EveryEntryKindAndAttributeRoundTrips) {
    Bytes name = bmp("pair");
    // An attribute of another OID (1.2.3.4 with a UTF8String) is kept whole.
    const Bytes raw = fromHex("300b06032a030431040c026869");
    // Attribute records take a pointer to writable bytes, so they get a copy and the constant
    // original stays for the comparison at the end.
    Bytes rawCopy = raw;
    Z_P12_ATTR attrs[] = {{ZI_P12_ATTR_FRIENDLY_NAME, static_cast<std::uint32_t>(name.size()), name.data()},
                          {ZI_P12_ATTR_RAW, static_cast<std::uint32_t>(rawCopy.size()), rawCopy.data()}};
    Z_P12_ATTR_LIST list{2, attrs};
    addPair(object, &list);
    Bytes secretType = fromHex("2a0304");   // 1.2.3.4
    // A complete DER element, an OCTET STRING of the three octets 01 02 03.
    Bytes secretValue = fromHex("0403010203");
    Z_P12_ENTRY secret{ZI_P12_ENTRY_SECRET, nullptr, nullptr,
                       {static_cast<std::uint32_t>(secretType.size()), secretType.data()},
                       {static_cast<std::uint32_t>(secretValue.size()), secretValue.data()}, nullptr};
    ASSERT_EQ(zi_p12_entry_add(object, &secret), 0);
    // The length counts the three letters only; the literal's closing zero is not part of the
    // password.
    ZI_P12_PASSWORD keyPassword{ZI_P12_PASSWORD_TEXT, 3, reinterpret_cast<const std::uint8_t*>("key")};
    // Gives keys a password of their own, while the general one set next covers the rest of the
    // file.
    ASSERT_EQ(zi_p12_obj_set_info(object, ZI_P12_INFO_KEY_PASSWORD, &keyPassword), 0);
    setText(object, "general");
    Bytes pfx;
    Z_P12_OBJ* back = nullptr;
    // The key bag needs its own password.
    EXPECT_EQ(wrongPasswordResult([&] {
                  // The file and the object are declared outside the lambda because the steps
                  // below go on with them: the same object is decoded again once it has the key
                  // password.
                  pfx = encode(object);
                  back = newObject();
                  setText(back, "general");
                  const int rc = decode(back, pfx);
                  // The decode fails only at the key, yet nothing read before that may remain in
                  // the object.
                  EXPECT_EQ(count(back), 0);
                  return rc;
              }),
              ZI_P12_ERR_DECRYPT);
    std::int32_t status = 0;
    ASSERT_EQ(zi_p12_obj_get_info(back, ZI_P12_INFO_STATUS, &status), 0);
    // 100 plus 3, the key password. The store hands this out as 3, which tells a caller which
    // password to ask for.
    EXPECT_EQ(status, 103);
    ASSERT_EQ(zi_p12_obj_set_info(back, ZI_P12_INFO_KEY_PASSWORD, &keyPassword), 0);
    ASSERT_EQ(decode(back, pfx), 0);
    // The key and certificate bags come back as one pair, so the two entries added are the two
    // entries read, in the same order.
    ASSERT_EQ(count(back), 2);
    const Z_P12_ENTRY* pair = entry(back, 0);
    ASSERT_EQ(pair->type, ZI_P12_ENTRY_PAIR);
    EXPECT_EQ(toHex(keyDer(pair->key)), toHex(material().keyDer));
    EXPECT_EQ(toHex(certDer(pair->cert)), toHex(material().leafDer));
    EXPECT_EQ(toHex(attribute(pair, ZI_P12_ATTR_FRIENDLY_NAME)), toHex(name));
    EXPECT_EQ(toHex(attribute(pair, ZI_P12_ATTR_RAW)), toHex(raw));
    // Not among the attributes passed in: the encoder adds it, and the decoder keeps it on the
    // pair.
    EXPECT_EQ(toHex(attribute(pair, ZI_P12_ATTR_LOCAL_KEY_ID)), "01000000");
    const Z_P12_ENTRY* s = entry(back, 1);
    ASSERT_EQ(s->type, ZI_P12_ENTRY_SECRET);
    EXPECT_EQ(toHex(Bytes(s->secretType.data, s->secretType.data + s->secretType.length)), toHex(secretType));
    EXPECT_EQ(toHex(Bytes(s->secretValue.data, s->secretValue.data + s->secretValue.length)), toHex(secretValue));
    // openssl reads the key password apart from the general one.
    TempDir dir;
    writeFile(dir / "two.p12", asString(pfx));
    // Only the general password is given. With -nokeys no key is printed, so the listing succeeds
    // and still names the shrouded key bag. The -legacy option lets openssl use older algorithms
    // that it does not load by default.
    const ProcessResult r = runProcess({"openssl", "pkcs12", "-info", "-legacy", "-in", (dir / "two.p12").string(),
                                        "-passin", "pass:general", "-nokeys"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE((r.out + r.err).find("Shrouded Keybag"), std::string::npos);
}

}  // namespace


namespace {

using namespace zel::test;

// Checks the two file operations of the codec table against the in-memory ones.
TEST_F(P12Codec, FilesAreWrittenAndReadWhole) {
    addPair(object);
    setText(object, "pw");
    TempDir dir;
    const std::string path = (dir / "out.p12").string();
    ASSERT_EQ(table->writeFile(object, path.c_str()), 0);
    // This comparison works because of the cached encoding: without it the second encode would
    // have new salts and could not match the file.
    EXPECT_EQ(readFile(dir / "out.p12"), asString(encode(object)));
    Z_P12_OBJ* back = newObject();
    setText(back, "pw");
    ASSERT_EQ(table->readFile(back, 0, path.c_str()), 0);
    EXPECT_EQ(count(back), 1);
    // One byte past the PFX is not a PKCS #12 file; a missing file is not found.
    writeFile(dir / "longer.p12", readFile(dir / "out.p12") + std::string(1, '\0'));
    // A fresh object with the right password, so the extra byte is the only thing that can make
    // the read fail.
    Z_P12_OBJ* longer = newObject();
    setText(longer, "pw");
    EXPECT_EQ(table->readFile(longer, 0, (dir / "longer.p12").string().c_str()), Z_ERR_BAD_FORMAT);
    EXPECT_EQ(table->readFile(longer, 0, (dir / "none.p12").string().c_str()), Z_ERR_NOT_FOUND);
}

}  // namespace
