// The PKCS #12 store as an application finds it (resource 4800): the entry view lists what a
// file holds, entries are added and removed and the result saved so that openssl and Python
// read it back; the store's flags choose how keys come out and go in; a codec without an
// operation is reported on the error queue.

#include "Pkcs12Fixture.h"

#include "base/err_queue.h"
#include "keys/pkey_envelope.h"
#include "keys/pkey_pkcs8.h"
#include "pkix/pkcs12/p12_store.h"

#include <sstream>

namespace {

using namespace zel::test;

// Scheme id given to setInfo; FlagsChooseHowKeysAreWritten saves with it and openssl then reports
// pbeWithSHA1And128BitRC4.
constexpr std::int32_t kRc4Scheme = 221;
// An id that setInfo accepts with result 0 while the scheme in use stays as it was.
constexpr std::int32_t kNotAScheme = 219;

// Reaches the store through the method table held by a library resource, as an application would,
// so the tests call table entries rather than store functions directly.
class P12Store : public ::testing::Test {
protected:
    // Each step needs the one before: the library context finds the resource, the resource yields
    // the table, and the table creates the store context. A failed ASSERT leaves the later
    // pointers null, which TearDown checks for.
    void SetUp() override {
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        ASSERT_EQ(Z_LIB_CTX_new(nullptr, 0, &lib), 0);
        const Z_RES_ITEM* item = nullptr;
        ASSERT_EQ(Z_LIB_CTX_get_resource(lib, ZI_RES_PKCS12_STORE, ZI_PKCS12_STORE_MODULE, 0, nullptr, &item), 0);
        ASSERT_EQ(Z_RES_ITEM_get_data(item, &table), 0);
        ASSERT_EQ(table->newContext(lib, item, nullptr, &ctx), 0);
    }
    // Releases in reverse order of creation: stores before the context they were made from, then
    // the library context, then the global state. Stores or a context exist only once table is
    // set, so table is not used while null.
    void TearDown() override {
        for (Z_P12_STORE* s : stores) static_cast<void>(table->freeStore(s));
        if (ctx != nullptr) static_cast<void>(table->freeContext(ctx));
        if (lib != nullptr) static_cast<void>(Z_LIB_CTX_free(lib));
        Z_GLOBAL_cleanup();
    }

    // Reads the bytes without decoding them, so the caller can still set passwords and pick flags
    // before calling decode. The reported length must equal the input size, meaning the whole file
    // was consumed. The store goes on the stores list and TearDown frees it; a test must not free
    // it itself.
    Z_P12_STORE* load(const Bytes& bytes) {
        Z_P12_STORE* s = nullptr;
        std::uint32_t length = 0;
        EXPECT_EQ(table->loadBytes(ctx, nullptr, static_cast<std::uint32_t>(bytes.size()), bytes.data(), &length, &s), 0);
        EXPECT_EQ(length, bytes.size());
        if (s != nullptr) stores.push_back(s);
        return s;
    }
    // The length is passed explicitly and leaves out the terminating NUL. A failing ASSERT here
    // returns from this helper alone, and the calling test runs on.
    void password(Z_P12_STORE* s, const std::string& text, std::int32_t id = ZI_P12_STORE_INFO_GENERAL) {
        ZI_P12_PASSWORD value{ZI_P12_PASSWORD_TEXT, static_cast<std::uint32_t>(text.size()),
                              reinterpret_cast<const std::uint8_t*>(text.data())};
        ASSERT_EQ(table->setInfo(s, id, &value), 0);
    }
    // Starts at -1, so a failed query cannot pass for an empty store and a loop bounded by it does
    // not run.
    std::int32_t count(Z_P12_STORE* s) {
        std::int32_t n = -1;
        EXPECT_EQ(table->getInfo(s, ZI_P12_STORE_INFO_COUNT, &n), 0);
        return n;
    }
    // Returns what the last encode produced, in three calls: ask for the size with no buffer,
    // offer one byte too few and expect a refusal, then copy. The last call uses length as the
    // refused call left it, so that call must not shrink it.
    Bytes saved(Z_P12_STORE* s) {
        std::uint32_t length = 0;
        EXPECT_EQ(table->copyBytesOut(s, 0, nullptr, &length), 0);
        Bytes out(length);
        // With a length of 0, length - 1 would wrap to the largest 32-bit value and be offered as
        // the capacity of an empty buffer.
        if (length > 0) {
            EXPECT_EQ(table->copyBytesOut(s, length - 1, out.data(), &length), Z_ERR_BUFFER_TOO_SMALL);
            EXPECT_EQ(table->copyBytesOut(s, length, out.data(), &length), 0);
        }
        return out;
    }
    static Bytes der(Z_PKEY* key) { return encodedBy(key, Z_PKEY_to_binary); }
    static Bytes der(Z_CERT* cert) { return encodedBy(cert, Z_CERT_to_binary); }
    // The certificates of every entry, by DER.
    std::vector<std::string> certificates(Z_P12_STORE* s) {
        std::vector<std::string> out;
        for (std::int32_t i = 0; i < count(s); ++i) {
            Z_P12_ENTRY* view = nullptr;
            EXPECT_EQ(table->getEntry(s, i, &view), 0);
            // The DER is turned into a string before the next getEntry, because the store refills
            // the same view. Entries without a certificate are skipped.
            if (view != nullptr && view->cert != nullptr) out.push_back(toHex(der(view->cert)));
        }
        // Sorting makes the comparison independent of entry order, so expected lists must be
        // sorted the same way.
        std::sort(out.begin(), out.end());
        return out;
    }

    Z_LIB_CTX* lib = nullptr;
    const ZI_P12_STORE_METHOD* table = nullptr;
    Z_P12_STORE_CTX* ctx = nullptr;
    // Stores owned by the fixture; one made without load() has to be added by hand.
    std::vector<Z_P12_STORE*> stores;
};

TEST_F(P12Store, EntryViewListsWhatTheFileHolds) {
    const P12Material& m = material();
    Z_P12_STORE* s = load(m.exported("s3cret", {"-legacy"}));
    ASSERT_NE(s, nullptr);
    password(s, "s3cret");
    ASSERT_EQ(table->decode(s, ZI_P12_STORE_OPEN_KEYS), 0);
    // The key and its leaf certificate share one pair entry and the CA is the other, so three
    // objects count as 2.
    ASSERT_EQ(count(s), 2);
    std::int32_t status = 0;
    // After a successful decode there is no failed step to report, so the query itself fails.
    // WrongPasswordNamesTheStep shows the opposite case.
    EXPECT_EQ(table->getInfo(s, ZI_P12_STORE_INFO_STATUS, &status), Z_ERR_FAILED);
    Z_P12_ENTRY* first = nullptr;
    Z_P12_ENTRY* second = nullptr;
    ASSERT_EQ(table->getEntry(s, 0, &first), 0);
    ASSERT_EQ(first->type, ZI_P12_ENTRY_PAIR);
    // The view's key is a copy, unpacked from its PKCS #8 form.
    EXPECT_EQ(toHex(der(first->key)), toHex(m.keyDer));
    EXPECT_EQ(toHex(der(first->cert)), toHex(m.leafDer));
    // This call overwrites what first points to, so the checks on the key and leaf have to come
    // before it.
    ASSERT_EQ(table->getEntry(s, 1, &second), 0);
    EXPECT_EQ(second, first);  // one view, refilled
    EXPECT_EQ(second->type, ZI_P12_ENTRY_CERT);
    EXPECT_EQ(toHex(der(second->cert)), toHex(m.caDer));
    EXPECT_EQ(table->getEntry(s, 2, &second), Z_ERR_NOT_FOUND);
}

TEST_F(P12Store, ShroudedKeysStayEncryptedUnlessAskedFor) {
    Z_P12_STORE* s = load(material().exported("s3cret", {"-legacy"}));
    password(s, "s3cret");
    // Without ZI_P12_STORE_OPEN_KEYS decode still succeeds, but the key is handed out in its
    // encrypted form.
    ASSERT_EQ(table->decode(s, 0), 0);
    Z_P12_ENTRY* view = nullptr;
    ASSERT_EQ(table->getEntry(s, 0, &view), 0);
    Z_DATA marker{};
    // The return value is the test here: 0 means the key carries the encrypted marker, whose
    // contents are not looked at.
    EXPECT_EQ(Z_PKEY_get_info(view->key, ZI_PKEY_INFO_ENCRYPTED, &marker), 0);
    // The key opens with its password, as any encrypted PKCS #8 key does.
    ZI_PKEY_PASSWORD record{ZI_PASSWORD_TEXT, 6, reinterpret_cast<const std::uint8_t*>("s3cret")};
    // The password must be in place before zi_pkey_from_pkcs8, which converts the key in place;
    // afterwards the same view->key encodes to the plain key.
    ASSERT_EQ(Z_PKEY_set_info(view->key, ZI_PKEY_INFO_PASSWORD, &record), 0);
    ASSERT_EQ(zi_pkey_from_pkcs8(view->key), 0);
    EXPECT_EQ(toHex(der(view->key)), toHex(material().keyDer));
}

TEST_F(P12Store, WrongPasswordNamesTheStep) {
    Z_P12_STORE* s = nullptr;
    EXPECT_EQ(wrongPasswordResult([&] {
                  s = load(material().exported("s3cret", {"-legacy"}));
                  // Separate passwords isolate the step: the correct integrity password lets the
                  // MAC check pass, so the failure comes from decrypting with the wrong privacy
                  // password.
                  password(s, "s3cret", ZI_P12_STORE_INFO_INTEGRITY);
                  password(s, "wrong", ZI_P12_STORE_INFO_PRIVACY);
                  const int rc = table->decode(s, 0);
                  // A failed decode must leave no entries behind.
                  EXPECT_EQ(count(s), 0);
                  return rc;
              }),
              ZI_P12_ERR_DECRYPT);
    std::int32_t status = 0;
    ASSERT_EQ(table->getInfo(s, ZI_P12_STORE_INFO_STATUS, &status), 0);
    EXPECT_EQ(status, 2);
    // Without the MAC check (flag 0x02) a file without MacData reads too.
    Z_P12_STORE* clear = load(material().exported("", {"-legacy", "-nomac", "-certpbe", "NONE", "-keypbe", "NONE"}));
    EXPECT_EQ(table->decode(clear, 0), Z_ERR_NOT_FOUND);
    // Decodes the same store again, so the failed attempt above must not have spoiled it. No
    // password is set, as the file has neither MAC nor encryption.
    ASSERT_EQ(table->decode(clear, ZI_P12_STORE_MAC_OR_SHROUD), 0);
    EXPECT_EQ(count(clear), 2);
}

TEST_F(P12Store, AddRemoveAndSaveRoundTrip) {
    const P12Material& m = material();
    Z_P12_STORE* s = load(m.exported("s3cret", {"-legacy"}));
    password(s, "s3cret");
    ASSERT_EQ(table->decode(s, ZI_P12_STORE_OPEN_KEYS), 0);
    // Add a certificate of another key, remove the CA.
    TempDir dir;
    runOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                (dir / "other.key").string(), "-subj", "/CN=Other", "-days", "3", "-out", (dir / "other.pem").string()});
    const Bytes otherDer = asBytes(runOpenssl({"x509", "-in", (dir / "other.pem").string(), "-outform", "DER"}));
    ZEL::UniquePtr<Z_CERT> other;
    std::uint32_t used = 0;
    ASSERT_EQ(Z_CERT_from_binary(ctx->certs, 0, 1, static_cast<std::uint32_t>(otherDer.size()), otherDer.data(), &used,
                                 other.out()),
              0);
    // A certificate entry needs just its type and certificate; the key stays null.
    Z_P12_ENTRY added{ZI_P12_ENTRY_CERT, nullptr, other.get(), {}, {}, nullptr};
    ASSERT_EQ(table->addEntry(s, &added), 0);
    ASSERT_EQ(count(s), 3);
    // Goes through the codec's own method table beneath the store. The entries are the pair at 0,
    // the CA at 1 and the new certificate at 2, so index 1 drops the CA and leaves 2.
    ASSERT_EQ(s->p12->module->method->deleteEntry(s->p12, 1), 0);
    EXPECT_EQ(count(s), 2);
    // Saved bytes come from encode, so it must follow the edits. On encode this flag writes keys
    // as shrouded bags, while on decode it lets a file without a MAC through.
    ASSERT_EQ(table->encode(s, ZI_P12_STORE_MAC_OR_SHROUD), 0);
    const Bytes file = saved(s);

    // Our own store reads it back.
    Z_P12_STORE* back = load(file);
    password(back, "s3cret");
    ASSERT_EQ(table->decode(back, ZI_P12_STORE_OPEN_KEYS), 0);
    std::vector<std::string> expected = {toHex(m.leafDer), toHex(otherDer)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(certificates(back), expected);

    // So do openssl and Python.
    writeFile(dir / "saved.p12", asString(file));
    const ProcessResult info = runProcess({"openssl", "pkcs12", "-info", "-legacy", "-nodes", "-in",
                                           (dir / "saved.p12").string(), "-passin", "pass:s3cret"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE((info.out + info.err).find("Shrouded Keybag"), std::string::npos);
    // Prints the key, its certificate and the comma-joined extras on one line each, in the order
    // they are read below. A single extra equal to otherDer proves the CA is gone as well as the
    // new certificate present.
    const std::string out = runPython(
        "from cryptography.hazmat.primitives.serialization import pkcs12, Encoding, PrivateFormat, NoEncryption\n"
        "key, cert, extra = pkcs12.load_key_and_certificates(open('" + (dir / "saved.p12").string() +
        "', 'rb').read(), b's3cret')\n"
        "print(key.private_bytes(Encoding.DER, PrivateFormat.TraditionalOpenSSL, NoEncryption()).hex())\n"
        "print(cert.public_bytes(Encoding.DER).hex())\n"
        "print(','.join(c.public_bytes(Encoding.DER).hex() for c in extra))\n");
    std::istringstream lines(out);
    std::string keyHex, certHex, extraHex;
    std::getline(lines, keyHex);
    std::getline(lines, certHex);
    std::getline(lines, extraHex);
    EXPECT_EQ(keyHex, toHex(m.keyDer));
    EXPECT_EQ(certHex, toHex(m.leafDer));
    EXPECT_EQ(extraHex, toHex(otherDer));
}

TEST_F(P12Store, FlagsChooseHowKeysAreWritten) {
    const P12Material& m = material();
    Z_P12_STORE* s = load(m.exported("s3cret", {"-legacy"}));
    password(s, "s3cret");
    ASSERT_EQ(table->decode(s, ZI_P12_STORE_OPEN_KEYS), 0);
    // Set after decode, so it plays no part in opening the file and matters just for writing.
    password(s, "keypass", ZI_P12_STORE_INFO_KEY);
    // Store flags 0: plain key bags even with a key password.
    ASSERT_EQ(table->encode(s, 0), 0);
    TempDir dir;
    writeFile(dir / "plain.p12", asString(saved(s)));
    ProcessResult r = runProcess({"openssl", "pkcs12", "-info", "-legacy", "-nodes", "-in",
                                  (dir / "plain.p12").string(), "-passin", "pass:s3cret"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE((r.out + r.err).find("Key bag"), std::string::npos);
    // The two labels differ in spelling, "Key bag" against "Shrouded Keybag", so neither search
    // can match the other's text.
    EXPECT_EQ((r.out + r.err).find("Shrouded Keybag"), std::string::npos);

    // Scheme and MAC digest by their ids; an id outside the tables changes nothing.
    std::int32_t scheme = kNotAScheme;
    ASSERT_EQ(table->setInfo(s, ZI_P12_STORE_INFO_SCHEME, &scheme), 0);
    Z_DATA oid{};
    // Reads the scheme from the codec object under the store, which shows that the unknown id left
    // triple DES selected.
    ASSERT_EQ(zi_p12_obj_get_info(s->p12, ZI_P12_INFO_SCHEME, &oid), 0);
    EXPECT_EQ(toHex(Bytes(oid.data, oid.data + oid.length)), toHex(Bytes(std::begin(ZI_P12_OID_3DES), std::end(ZI_P12_OID_3DES))));
    scheme = kRc4Scheme;
    ASSERT_EQ(table->setInfo(s, ZI_P12_STORE_INFO_SCHEME, &scheme), 0);
    std::int32_t digest = 162;  // SHA-256
    ASSERT_EQ(table->setInfo(s, ZI_P12_STORE_INFO_MAC_DIGEST, &digest), 0);
    // On a store not yet encoded this flag gives shrouded bags, as AddRemoveAndSaveRoundTrip
    // checks; here the earlier encode with 0 decides the key form, so the order of the two encodes
    // matters.
    ASSERT_EQ(table->encode(s, ZI_P12_STORE_MAC_OR_SHROUD), 0);
    writeFile(dir / "rc4.p12", asString(saved(s)));
    r = runProcess({"openssl", "pkcs12", "-info", "-legacy", "-nodes", "-in", (dir / "rc4.p12").string(), "-passin",
                    "pass:s3cret"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string all = r.out + r.err;
    EXPECT_NE(all.find("MAC: sha256"), std::string::npos) << all;
    EXPECT_NE(all.find("PKCS7 Encrypted data: pbeWithSHA1And128BitRC4"), std::string::npos) << all;
    // The options only grew: keys are still written plain (the 0x10 of the first encode stays).
    EXPECT_NE(all.find("Key bag"), std::string::npos) << all;
}

TEST_F(P12Store, MissingCodecOperationIsRecorded) {
    Z_P12_STORE* s = nullptr;
    ASSERT_EQ(table->newStore(ctx, nullptr, &s), 0);
    stores.push_back(s);
    // A local copy of the method table with one entry cleared, so the shared table stays intact
    // for other users.
    ZI_P12_CODEC_METHOD partial = *s->p12->module->method;
    partial.getEntry = nullptr;
    const ZI_P12_CODEC_METHOD* original = s->p12->module->method;
    s->p12->module->method = &partial;
    Z_P12_ENTRY* view = nullptr;
    EXPECT_EQ(table->getEntry(s, 0, &view), Z_ERR_METHOD_UNDEFINED);
    const Z_ERR_STATE* state = zi_err_thread_state();
    // Put back before the first ASSERT: an early return would leave the module pointing at
    // partial, a local that is gone by the time TearDown frees the store.
    s->p12->module->method = original;
    ASSERT_NE(state, nullptr);
    // head indexes the record checked here, in codes and files alike, so both lines look at the
    // same error.
    EXPECT_EQ(state->codes[state->head], zi_err_pack(43, 106, 14));
    EXPECT_STREQ(state->files[state->head], "z_p12stor");
}

}  // namespace
