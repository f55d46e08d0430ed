// The certificate-source provider over outside sources registered in the library context: finds
// by subject and by public key, its key-hash cache (SHA-1 of the public key, against Python), the
// enable, forget and caching-off controls, loads by digest, and the vetting module's refusal.

#include "StoreFixture.h"
#include "base/object_model.h"
#include "dispatch/res_item.h"
#include "lookup/lib_ctx_internal.h"
#include "z_pkey.h"

#include <array>
#include <vector>

namespace zel::test {
namespace {

// What the registered source hands out, and whether the vetting module accepts candidates.
std::vector<Z_CERT*> gSourceCerts;
// The vetting function receives only a certificate, so its verdict comes from a global. SetUp puts
// it back to false, so a refusing test does not affect the next.
bool gRefuse = false;
// Counts the sources created; an unchanged count shows that a find was answered without asking any
// source.
int gSourcesMade = 0;

// The library holds this object only as a void pointer, and the leading method pointer is its one
// way to sourceNext and sourceFree, so method must stay the first member. next belongs to the
// object, so each new source starts at the first certificate.
struct TestSource {
    const void* method;
    std::size_t next;
};

[[nodiscard]] int sourceFree(void* object) {
    delete static_cast<TestSource*>(object);
    return 0;
}

[[nodiscard]] int sourceNext(void* object, Z_CERT** out) {
    auto* source = static_cast<TestSource*>(object);
    if (source->next >= gSourceCerts.size()) return 10008;
    Z_CERT* cert = gSourceCerts[source->next++];
    // The receiver gets a reference of its own, because gSourceCerts keeps the one that TearDown
    // frees. The result is written only when the reference was obtained.
    const int rc = Z_CERT_reference(cert);
    if (rc == 0) *out = cert;
    return rc;
}

struct TestSourceMethod {
    Z_METHOD_HEADER header;
    ZI_SLOT slot1;
    int (*free)(void*);
    int (*next)(void*, Z_CERT**);
};
const TestSourceMethod kSourceMethod = {ZI_METHOD_HEADER_V1, nullptr, sourceFree, sourceNext};

[[nodiscard]] int makeSource(Z_LIB_CTX*, Z_MEM*, const Z_RES_ITEM*, void* templateCert, void** out) {
    if (templateCert == nullptr) return 10017;  // the provider always hands a template
    ++gSourcesMade;
    *out = new TestSource{&kSourceMethod, 0};
    return 0;
}

[[nodiscard]] int vet(Z_CERT*) { return gRefuse ? 10001 : 0; }

const ZI_MODULE_RECORD kEnumerator = {nullptr, makeSource};
// Both items use zi_res_get_plain, but their last fields differ: this one points at a record
// holding the creating function, while the vetting item points straight at its function.
const Z_RES_ITEM kEnumeratorItem = {5000, 2100, 0, nullptr, zi_res_get_plain, nullptr, &kEnumerator};
const Z_RES_ITEM kVetItem = {5000, 2300, 0, nullptr, zi_res_get_plain, nullptr, reinterpret_cast<const void*>(&vet)};

using KeyDigest = std::array<std::uint8_t, 20>;

// Adds to the store fixture a second library context in which the test source and the vetting
// function are registered, and a source provider used directly, without a store. The inherited
// context stays without them, which InAStore relies on at its end.
class SourceTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The two test items go ahead of the default ones, and the list must end with a null
        // pointer, as the loop over the default list shows.
        items = {&kEnumeratorItem, &kVetItem};
        for (Z_RES_LIST item = Z_RES_LIST_get_default(); *item != nullptr; ++item) items.push_back(*item);
        items.push_back(nullptr);
        ASSERT_EQ(Z_LIB_CTX_new(items.data(), 0, &sourceLib), 0);
        ASSERT_EQ(Z_CERT_CTX_new(sourceLib, 0, 0, &sourceCtx), 0);
        gRefuse = false;
        gSourcesMade = 0;
        const ZI_STORE_PROVIDER_METHOD* table = zi_store_source_provider_method();
        Z_CERT_STORE_PROVIDER_PARAMS params{2, 0, Z_STORE_PROVIDER_SOURCE, 0, nullptr, 0, 0, 0};
        ASSERT_EQ(table->create(nullptr, table, sourceCtx, &params, &provider), 0);
        const char* subjects[] = {"/CN=Source A", "/CN=Source B", "/CN=Source C"};
        for (int i = 0; i < 3; ++i) {
            pems.push_back(makeCert(dir, "s" + std::to_string(i) + ".pem", subjects[i]));
            // Made in the context that registers the sources, as a source's certificates are.
            Z_CERT* cert = nullptr;
            ASSERT_EQ(Z_CERT_read_file(sourceCtx, nullptr, pems.back().string().c_str(), Z_CERT_TYPE_X509,
                                       Z_CERT_FORMAT_PEM, &cert),
                      0);
            // The global list takes over the reference; indexes 0, 1, 2 are the A, B, C of the
            // tests.
            gSourceCerts.push_back(cert);
        }
    }
    void TearDown() override {
        // Released against the order of dependence: the provider and the certificates were made in
        // sourceCtx, and that in sourceLib.
        zi_store_provider_free(provider);
        for (Z_CERT* cert : gSourceCerts) static_cast<void>(Z_CERT_free(cert));
        // The list is global, so without this the next test would find six entries, the first
        // three already freed.
        gSourceCerts.clear();
        static_cast<void>(Z_CERT_CTX_free(sourceCtx));
        static_cast<void>(Z_LIB_CTX_free(sourceLib));
        StoreTest::TearDown();
    }
    // One provider find with a fresh resume state: the certificate's DER and the entry data.
    [[nodiscard]] int findOnce(std::int32_t criterion, const void* object, Bytes* der, KeyDigest* digest = nullptr) {
        const ZiStoreCriterion wanted{criterion, {0xFFFF, object, nullptr, 0, 0}, nullptr, 64};
        // An empty resume state makes each call begin a new search instead of going on from the
        // previous answer.
        std::unique_ptr<ZiStoreResume> resume;
        Z_CERT_STORE_RESULT result{};
        void* entryData = nullptr;
        const int rc = zi_store_provider_find(provider, wanted, &result, &entryData, resume);
        if (rc == 0) {
            *der = encoded(result.certificate);
            // The entry data is the 20-byte key digest, copied out before it goes back to the
            // provider below. Result and entry data are released separately, and only after a
            // successful find.
            if (digest != nullptr) *digest = *static_cast<KeyDigest*>(entryData);
            zi_store_result_release(&result);
            zi_store_provider_release(provider, entryData);
        }
        return rc;
    }
    std::int32_t cachedPairs() {
        std::int32_t count = -1;
        EXPECT_EQ(zi_store_provider_info(provider, Z_STORE_PROVIDER_INFO_COUNT, &count), 0);
        return count;
    }
    void control(std::int32_t id, std::int32_t value) {
        EXPECT_EQ(zi_store_provider_control(provider, id, &value), 0);
    }
    // SHA-1 of the certificate's SubjectPublicKeyInfo, by Python.
    static KeyDigest pythonKeyDigest(const std::filesystem::path& pem) {
        // The digest covers the whole DER structure, algorithm identifier included, not the key
        // bits alone.
        const std::string hex = runPython(
            "import hashlib\n"
            "from cryptography import x509\n"
            "from cryptography.hazmat.primitives import serialization as s\n"
            "c=x509.load_pem_x509_certificate(open('" +
            pem.string() +
            "','rb').read())\n"
            "print(hashlib.sha1(c.public_key().public_bytes(s.Encoding.DER,"
            "s.PublicFormat.SubjectPublicKeyInfo)).hexdigest())\n");
        KeyDigest out{};
        // Byte i comes from digits 2i and 2i + 1, so the last, 19, uses 38 and 39, and the newline
        // Python prints is not reached.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        return out;
    }

    TempDir dir;
    std::vector<std::filesystem::path> pems;
    // Kept as a member so that the array handed to Z_LIB_CTX_new lasts as long as the context.
    std::vector<const Z_RES_ITEM*> items;
    Z_LIB_CTX* sourceLib = nullptr;
    Z_CERT_CTX* sourceCtx = nullptr;
    Z_CERT_STORE_PROVIDER* provider = nullptr;
};

TEST_F(SourceTest, FindsBySubjectAndPublicKeyAndRemembersByKeyDigest) {
    ZEL::UniquePtr<Z_CERT_NAME> nameB{subjectOf(gSourceCerts[1])};
    Bytes der;
    KeyDigest digest{};
    // B is the second certificate of the source, so A is read and passed over first. The count of
    // 1 below shows that only the match is remembered.
    ASSERT_EQ(findOnce(Z_STORE_BY_SUBJECT, nameB.get(), &der, &digest), 0);
    EXPECT_EQ(der, encoded(gSourceCerts[1]));
    EXPECT_EQ(digest, pythonKeyDigest(pems[1]));
    EXPECT_EQ(cachedPairs(), 1);

    Z_PKEY* keyC = nullptr;
    ASSERT_EQ(Z_CERT_get_info(gSourceCerts[2], Z_CERT_INFO_PKEY, &keyC), 0);
    const ZEL::UniquePtr<Z_PKEY> keyOwner(keyC);
    ASSERT_EQ(findOnce(Z_STORE_BY_PUBLIC_KEY, keyC, &der, &digest), 0);
    EXPECT_EQ(der, encoded(gSourceCerts[2]));
    EXPECT_EQ(digest, pythonKeyDigest(pems[2]));
    EXPECT_EQ(cachedPairs(), 2);

    // Other criteria are not this provider's.
    EXPECT_EQ(findOnce(Z_STORE_BY_ISSUER, nameB.get(), &der), 10008);
    // A subject no source has.
    ZEL::UniquePtr<Z_CERT> stranger{readCert(makeCert(dir, "x.pem", "/CN=Nowhere"))};
    ZEL::UniquePtr<Z_CERT_NAME> strangerName{subjectOf(stranger.get())};
    EXPECT_EQ(findOnce(Z_STORE_BY_SUBJECT, strangerName.get(), &der), 10008);
}

TEST_F(SourceTest, ControlsOfTheKeyHashCache) {
    ZEL::UniquePtr<Z_CERT_NAME> nameA{subjectOf(gSourceCerts[0])};
    ZEL::UniquePtr<Z_CERT_NAME> nameC{subjectOf(gSourceCerts[2])};
    Bytes der;
    KeyDigest digestA{};
    // This find puts A, and only A, in the cache; the steps below depend on it.
    ASSERT_EQ(findOnce(Z_STORE_BY_SUBJECT, nameA.get(), &der, &digestA), 0);
    const int sourcesBefore = gSourcesMade;
    // Disabled: answers only from the cache.
    control(Z_STORE_SOURCE_ENABLED, 0);
    EXPECT_EQ(findOnce(Z_STORE_BY_SUBJECT, nameA.get(), &der), 0);
    EXPECT_EQ(der, encoded(gSourceCerts[0]));
    EXPECT_EQ(gSourcesMade, sourcesBefore);
    // C is in the source but was not cached, so with the sources disabled it cannot be found.
    EXPECT_EQ(findOnce(Z_STORE_BY_SUBJECT, nameC.get(), &der), 10008);
    // Load by digest from the cache while disabled.
    Z_CERT_STORE_RESULT loaded{};
    ASSERT_EQ(zi_store_provider_load(provider, &digestA, nullptr, &loaded), 0);
    EXPECT_EQ(encoded(loaded.certificate), encoded(gSourceCerts[0]));
    zi_store_result_release(&loaded);
    std::int32_t value = -1;
    ASSERT_EQ(zi_store_provider_info(provider, Z_STORE_SOURCE_ENABLED, &value), 0);
    EXPECT_EQ(value, 0);

    // Caching off: the cache is neither searched nor filled.
    control(Z_STORE_SOURCE_ENABLED, 1);
    control(Z_STORE_SOURCE_CACHING_OFF, 1);
    ASSERT_EQ(findOnce(Z_STORE_BY_SUBJECT, nameC.get(), &der), 0);
    // Still 1, the pair of A from before: C was found but not added.
    EXPECT_EQ(cachedPairs(), 1);
    control(Z_STORE_SOURCE_ENABLED, 0);
    // The pair of A is still held, but with caching off it is not consulted, and the sources are
    // disabled, so nothing is left to answer.
    EXPECT_EQ(findOnce(Z_STORE_BY_SUBJECT, nameA.get(), &der), 10008);
    ASSERT_EQ(zi_store_provider_info(provider, Z_STORE_SOURCE_CACHING_OFF, &value), 0);
    EXPECT_EQ(value, 1);

    // Forget empties it; unknown ids are refused.
    control(Z_STORE_SOURCE_FORGET, 0);
    EXPECT_EQ(cachedPairs(), 0);
    const std::int32_t one = 1;
    EXPECT_EQ(zi_store_provider_control(provider, 399, &one), 10021);
    EXPECT_EQ(zi_store_provider_info(provider, 399, &value), 10021);
    // Load of a digest nobody has, and of none.
    control(Z_STORE_SOURCE_ENABLED, 1);
    const KeyDigest nobody{};
    EXPECT_EQ(zi_store_provider_load(provider, const_cast<KeyDigest*>(&nobody), nullptr, &loaded), 10008);
    EXPECT_EQ(zi_store_provider_load(provider, &digestA, nullptr, &loaded), 0);  // from the sources again
    zi_store_result_release(&loaded);
}

TEST_F(SourceTest, RefusedCandidateEndsTheSearch) {
    gRefuse = true;
    ZEL::UniquePtr<Z_CERT_NAME> nameB{subjectOf(gSourceCerts[1])};
    Bytes der;
    // The vetting code 10001 does not reach the caller; a refused candidate looks like no match,
    // and nothing is cached.
    EXPECT_EQ(findOnce(Z_STORE_BY_SUBJECT, nameB.get(), &der), 10008);
    EXPECT_EQ(cachedPairs(), 0);
}

// Through a store: the provider placed last answers store info 7, and searches reach the sources.
TEST_F(SourceTest, InAStore) {
    Z_CERT_STORE* sourceStore = nullptr;
    ASSERT_EQ(Z_CERT_STORE_new(sourceLib, &sourceStore), 0);
    // The helpers read the member store, so the new store stands in for it; sourceStore holds the
    // fixture's store until the swap back.
    std::swap(store, sourceStore);
    Z_CERT_STORE_PROVIDER_PARAMS params{2, 0, Z_STORE_PROVIDER_SOURCE, 0, nullptr, 0, 0, 0};
    ASSERT_EQ(Z_CERT_STORE_control(store, Z_STORE_CONTROL_ADD_PROVIDER, &params), 0);
    std::int32_t value = -1;
    EXPECT_EQ(Z_CERT_STORE_get_info(store, Z_STORE_INFO_SOURCES_ENABLED, &value), 0);
    EXPECT_EQ(value, 1);
    const std::int32_t off = 0;
    EXPECT_EQ(Z_CERT_STORE_set_info(store, Z_STORE_INFO_SOURCES_ENABLED, &off), 0);
    EXPECT_EQ(Z_CERT_STORE_get_info(store, Z_STORE_INFO_SOURCES_ENABLED, &value), 0);
    EXPECT_EQ(value, 0);
    const std::int32_t on = 1;
    EXPECT_EQ(Z_CERT_STORE_set_info(store, Z_STORE_INFO_SOURCES_ENABLED, &on), 0);

    Z_CERT_STORE_SEARCH* finder = nullptr;
    // The fixture's search belongs to the fixture's store, so this store needs one of its own.
    ASSERT_EQ(zi_cert_store_search_new(store, &finder), 0);
    ZEL::UniquePtr<Z_CERT_NAME> nameA{subjectOf(gSourceCerts[0])};
    const Z_CERT_STORE_KEY key{0xFFFF, nameA.get(), nullptr, 0, 0};
    ASSERT_EQ(zi_cert_store_search_find(finder, Z_STORE_BY_SUBJECT, &key), 0);
    EXPECT_EQ(currentDer(finder), encoded(gSourceCerts[0]));
    EXPECT_EQ(zi_cert_store_search_find_next(finder), 10008);
    EXPECT_EQ(entryCount(), 1);
    // Cached by the store now, and loaded again through the key digest.
    ASSERT_EQ(zi_cert_store_search_find(finder, Z_STORE_BY_SUBJECT, &key), 0);
    EXPECT_EQ(currentDer(finder), encoded(gSourceCerts[0]));
    static_cast<void>(zi_cert_store_search_free(finder));
    std::swap(store, sourceStore);
    static_cast<void>(Z_CERT_STORE_free(sourceStore));

    // Without registered sources a find answers 10008 without error.
    Z_CERT_STORE_PROVIDER_PARAMS plain{2, 0, Z_STORE_PROVIDER_SOURCE, 0, nullptr, 0, 0, 0};
    // The same kind of provider now goes into the fixture's own store, whose library context has
    // no source registered, so the subject found above is not found here.
    ASSERT_EQ(Z_CERT_STORE_control(store, Z_STORE_CONTROL_ADD_PROVIDER, &plain), 0);
    EXPECT_EQ(zi_cert_store_search_find(search, Z_STORE_BY_SUBJECT, &key), 10008);
}

}  // namespace
}  // namespace zel::test
