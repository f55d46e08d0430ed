// The info ids of stores and searches that carry objects (memory, certificate context, the whole
// result, key and CRL), revocation lists kept in the memory list, and stores and providers
// chosen through the library context's resource items.

#include "StoreFixture.h"
#include "dispatch/res_item.h"
#include "z_pkey.h"

#include <vector>

namespace zel::test {
namespace {

TEST_F(StoreTest, ObjectInfoOfStoresAndSearches) {
    Z_MEM* libMem = nullptr;
    ASSERT_EQ(Z_LIB_CTX_get_info(lib, Z_LIB_CTX_INFO_MEM, &libMem), 0);
    Z_MEM* mem = nullptr;
    EXPECT_EQ(Z_CERT_STORE_get_info(store, Z_STORE_INFO_MEM, &mem), 0);
    EXPECT_EQ(mem, libMem);
    Z_MEM* searchMem = nullptr;
    EXPECT_EQ(zi_cert_store_search_get(search, Z_SEARCH_INFO_MEM, &searchMem), 0);
    EXPECT_EQ(searchMem, libMem);
    EXPECT_EQ(zi_cert_store_search_set(search, Z_SEARCH_INFO_MEM, libMem), 10025);
    EXPECT_EQ(zi_cert_store_search_set(search, Z_SEARCH_INFO_STORE, store), 10025);
    std::int32_t value = 0;
    EXPECT_EQ(zi_cert_store_search_get(search, 13, &value), 10021);
    EXPECT_EQ(zi_cert_store_search_get(search, Z_SEARCH_INFO_POSITION, &value), 0);
    EXPECT_EQ(value, -1);

    // Set-info 5 replaces the certificate context; the store keeps its own reference.
    Z_CERT_CTX* replacement = nullptr;
    ASSERT_EQ(Z_CERT_CTX_new(lib, 0, 0, &replacement), 0);
    EXPECT_EQ(Z_CERT_STORE_set_info(store, Z_STORE_INFO_CERT_CTX, replacement), 0);
    static_cast<void>(Z_CERT_CTX_free(replacement));
    Z_CERT_CTX* current = nullptr;
    EXPECT_EQ(Z_CERT_STORE_get_info(store, Z_STORE_INFO_CERT_CTX, &current), 0);
    EXPECT_EQ(current, replacement);
    EXPECT_EQ(Z_CERT_STORE_set_info(store, Z_STORE_INFO_CERT_CTX, nullptr), 10017);
    // The store still works with it (a CRL-only entry is named through the context).
    TempDir dir;
    const auto ca = makeCert(dir, "ca.pem", "/CN=Context");
    ZEL::UniquePtr<Z_CRL> crl{readCrl(makeCrl(dir, "l.pem", ca, 1))};
    ASSERT_EQ(zi_crl_reference(crl.get()), 0);
    ASSERT_EQ(zi_cert_store_search_set(search, Z_SEARCH_INFO_CRL, crl.get()), 0);
    EXPECT_EQ(zi_cert_store_search_store(search), 0);
    EXPECT_EQ(entryCount(), 1);
}

// Info 3 carries the whole result: what is set comes back, with new references.
TEST_F(StoreTest, WholeResultRoundTrip) {
    TempDir dir;
    const auto ca = makeCert(dir, "ca.pem", "/CN=Whole result");
    ZEL::UniquePtr<Z_CERT> cert{readCert(ca)};
    ZEL::UniquePtr<Z_CRL> crl{readCrl(makeCrl(dir, "l.pem", ca, 3))};
    Z_PKEY* key = nullptr;
    ASSERT_EQ(Z_CERT_get_info(cert.get(), Z_CERT_INFO_PKEY, &key), 0);
    const std::uint8_t bytes[] = {9, 8, 7};
    const Z_STORE_BYTES keyData{3, bytes};
    ASSERT_EQ(Z_CERT_reference(cert.get()), 0);
    ASSERT_EQ(zi_crl_reference(crl.get()), 0);
    Z_CERT_STORE_RESULT in{cert.get(), &keyData, 1, 0x30, key, crl.get()};
    ASSERT_EQ(zi_cert_store_search_set(search, Z_SEARCH_INFO_RESULT, &in), 0);  // takes over the references

    Z_STORE_BYTES keyOut{};
    Z_CERT_STORE_RESULT out{nullptr, &keyOut, 0, 0};
    ASSERT_EQ(zi_cert_store_search_get(search, Z_SEARCH_INFO_RESULT, &out), 0);
    EXPECT_EQ(out.certificate, cert.get());
    EXPECT_EQ(out.key, key);
    EXPECT_EQ(out.crl, crl.get());
    EXPECT_EQ(out.trustFlags, 1);
    EXPECT_EQ(out.categoryMask, 0x30);
    EXPECT_EQ(out.keyData, &keyOut);
    EXPECT_EQ(Bytes(keyOut.data, keyOut.data + keyOut.length), Bytes(bytes, bytes + 3));
    zi_store_result_release(&out);

    Z_PKEY* gotKey = nullptr;
    Z_CRL* gotCrl = nullptr;
    ASSERT_EQ(zi_cert_store_search_get(search, Z_SEARCH_INFO_KEY, &gotKey), 0);
    ASSERT_EQ(zi_cert_store_search_get(search, Z_SEARCH_INFO_CRL, &gotCrl), 0);
    EXPECT_EQ(gotKey, key);
    EXPECT_EQ(gotCrl, crl.get());
    static_cast<void>(Z_PKEY_free(gotKey));
    static_cast<void>(Z_CRL_free(gotCrl));
    // Stored, then found again with the list and the key beside the certificate.
    ASSERT_EQ(zi_cert_store_search_store(search), 0);
    Z_CERT_STORE_SEARCH* finder = nullptr;
    ASSERT_EQ(zi_cert_store_search_new(store, &finder), 0);
    ZEL::UniquePtr<Z_CERT_NAME> name{subjectOf(cert.get())};
    const Z_CERT_STORE_KEY bySubject{0x10, name.get(), nullptr, 0, 0};
    ASSERT_EQ(zi_cert_store_search_find(finder, Z_STORE_BY_SUBJECT, &bySubject), 0);
    EXPECT_EQ(currentCrlDer(finder), opensslCrlDer(dir / "l.pem"));
    ASSERT_EQ(zi_cert_store_search_get(finder, Z_SEARCH_INFO_KEY, &gotKey), 0);
    EXPECT_EQ(gotKey, key);
    static_cast<void>(Z_PKEY_free(gotKey));
    static_cast<void>(zi_cert_store_search_free(finder));
}

// A list stored alone is named after its issuer: a CRL search by that name finds it, a
// certificate search by the same name does not.
TEST_F(StoreTest, CrlOnlyObjectsInTheMemoryList) {
    TempDir dir;
    const auto ca = makeCert(dir, "ca.pem", "/CN=Lists only/O=Zel");
    const auto listPem = makeCrl(dir, "l.pem", ca, 4);
    ZEL::UniquePtr<Z_CERT> issuer{readCert(ca)};
    ZEL::UniquePtr<Z_CERT_NAME> name{subjectOf(issuer.get())};
    Z_CRL* crl = readCrl(listPem);
    ASSERT_EQ(zi_cert_store_search_set(search, Z_SEARCH_INFO_CRL, crl), 0);
    ASSERT_EQ(zi_cert_store_search_store(search), 0);
    EXPECT_EQ(entryCount(), 1);
    // Storing it again merges into the same entry.
    ASSERT_EQ(zi_cert_store_search_store(search), 0);
    EXPECT_EQ(entryCount(), 1);

    for (bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cache" : "provider");
        if (!cached) {  // the memory list alone: a store that never cached it
            const std::int32_t provider = providerIds()[0];
            ASSERT_EQ(zi_cert_store_search_set(search, Z_SEARCH_INFO_PROVIDER, &provider), 0);
        }
        Z_CERT_STORE_SEARCH* finder = nullptr;
        ASSERT_EQ(zi_cert_store_search_new(store, &finder), 0);
        const Z_CERT_STORE_KEY asCertificate{0xFFFF, name.get(), nullptr, 0, 0};
        EXPECT_EQ(zi_cert_store_search_find(finder, Z_STORE_BY_SUBJECT, &asCertificate), 10008);
        EXPECT_EQ(zi_cert_store_search_find(finder, Z_STORE_BY_ISSUER, &asCertificate), 10008);
        const Z_CERT_STORE_KEY asList{0xFFFF, name.get(), nullptr, 0, Z_STORE_KEY_CRL};
        ASSERT_EQ(zi_cert_store_search_find(finder, Z_STORE_BY_ISSUER, &asList), 0);
        EXPECT_EQ(currentCrlDer(finder), opensslCrlDer(listPem));
        EXPECT_EQ(currentDer(finder), Bytes{});
        EXPECT_EQ(zi_cert_store_search_find_next(finder), 10008);
        static_cast<void>(zi_cert_store_search_free(finder));
    }
}

// A memory-list table whose get-info also answers 301, to tell it from the built-in one.
int markedInfo(Z_CERT_STORE_PROVIDER* provider, std::int32_t id, void* out) {
    constexpr std::int32_t kMark = 4242;
    if (id != Z_STORE_SOURCE_ENABLED) return zi_store_memory_provider_method()->getInfo(provider, id, out);
    *static_cast<std::int32_t*>(out) = kMark;
    return 0;
}

// A library context over the built-in list with the given items in front.
Z_LIB_CTX* contextWith(const std::vector<const Z_RES_ITEM*>& front, std::vector<const Z_RES_ITEM*>* storage,
                       std::int32_t dropType = 0, std::int32_t dropSubtype = 0) {
    *storage = front;
    for (Z_RES_LIST item = Z_RES_LIST_get_default(); *item != nullptr; ++item) {
        if ((*item)->type == dropType && (*item)->subtype == dropSubtype) continue;
        storage->push_back(*item);
    }
    storage->push_back(nullptr);
    Z_LIB_CTX* made = nullptr;
    EXPECT_EQ(Z_LIB_CTX_new(storage->data(), 0, &made), 0);
    return made;
}

TEST_F(StoreTest, StoresAndProvidersComeFromTheResourceItems) {
    static ZI_STORE_PROVIDER_METHOD marked = *zi_store_memory_provider_method();
    marked.getInfo = markedInfo;
    static const Z_RES_ITEM kMarked = {2600, 2, 2, nullptr, zi_res_get_plain, nullptr, &marked};
    std::vector<const Z_RES_ITEM*> storage;
    Z_LIB_CTX* own = contextWith({&kMarked}, &storage);
    ASSERT_NE(own, nullptr);
    Z_CERT_STORE* ownStore = nullptr;
    ASSERT_EQ(Z_CERT_STORE_new(own, &ownStore), 0);
    std::int32_t value = 0;
    EXPECT_EQ(Z_CERT_STORE_get_info(ownStore, Z_STORE_INFO_SOURCES_ENABLED, &value), 0);
    EXPECT_EQ(value, 4242);
    EXPECT_EQ(Z_CERT_STORE_get_info(store, Z_STORE_INFO_SOURCES_ENABLED, &value), 10011);
    static_cast<void>(Z_CERT_STORE_free(ownStore));
    static_cast<void>(Z_LIB_CTX_free(own));

    // Without the store's item there is no store; without the hashed-directory item no directory.
    std::vector<const Z_RES_ITEM*> noStoreItems;
    Z_LIB_CTX* noStore = contextWith({}, &noStoreItems, 2600, 1);
    ASSERT_NE(noStore, nullptr);
    EXPECT_EQ(Z_CERT_STORE_new(noStore, &ownStore), 10008);
    static_cast<void>(Z_LIB_CTX_free(noStore));
    std::vector<const Z_RES_ITEM*> noProviderItems;
    Z_LIB_CTX* noProviders = contextWith({}, &noProviderItems, 2600, 2);
    ASSERT_NE(noProviders, nullptr);
    EXPECT_EQ(Z_CERT_STORE_new(noProviders, &ownStore), 10008);  // not even the default memory list
    static_cast<void>(Z_LIB_CTX_free(noProviders));
    EXPECT_EQ(Z_CERT_STORE_set_info(store, Z_STORE_INFO_TRUSTED_DIR, "/nonexistent"), 0);
    EXPECT_EQ(providerIds().size(), 2U);
}

}  // namespace
}  // namespace zel::test
