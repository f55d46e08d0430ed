// The store object: its info and control table, provider ids, the default provider, and the
// memory list's newest-first order.

#include "StoreFixture.h"

namespace zel::test {
namespace {

// The calls run in order on one store: the digest setting written halfway is read back later, and
// the refused calls must leave the provider list as it was.
TEST_F(StoreTest, InfoAndControlTable) {
    // A fresh store already holds one provider, its default one, with no entries in it.
    EXPECT_EQ(entryCount(), 0);
    EXPECT_EQ(providerIds().size(), 1U);
    Z_LIB_CTX* owner = nullptr;
    EXPECT_EQ(Z_CERT_STORE_get_info(store, Z_STORE_INFO_LIB_CTX, &owner), 0);
    EXPECT_EQ(owner, lib);
    std::int32_t value = 0;
    EXPECT_EQ(Z_CERT_STORE_get_info(store, Z_STORE_INFO_FINGERPRINT_DIGEST, &value), 0);
    EXPECT_EQ(value, 64);
    // The id is known but cannot be read here, so it gives 10011, while the unknown id 99 gives
    // 10021. A null output pointer gives 10017.
    EXPECT_EQ(Z_CERT_STORE_get_info(store, Z_STORE_INFO_SOURCES_ENABLED, &value), 10011);
    EXPECT_EQ(Z_CERT_STORE_get_info(store, 99, &value), 10021);
    EXPECT_EQ(Z_CERT_STORE_get_info(store, Z_STORE_INFO_ENTRY_COUNT, nullptr), 10017);

    const std::int32_t one = 1;
    const std::int32_t two = 2;
    const std::int32_t md5 = Z_STORE_HASH_MD5;
    // Three outcomes for one settable id: the value 2 is refused with 10018, a null pointer with
    // 10017, and the value 1 ends in 10008.
    EXPECT_EQ(Z_CERT_STORE_set_info(store, Z_STORE_INFO_SOURCES_ENABLED, &two), 10018);
    EXPECT_EQ(Z_CERT_STORE_set_info(store, Z_STORE_INFO_SOURCES_ENABLED, nullptr), 10017);
    EXPECT_EQ(Z_CERT_STORE_set_info(store, Z_STORE_INFO_SOURCES_ENABLED, &one), 10008);
    // The library context and the entry count can be read but not written: 10025, unlike the 10021
    // of an unknown id.
    EXPECT_EQ(Z_CERT_STORE_set_info(store, Z_STORE_INFO_LIB_CTX, &one), 10025);
    EXPECT_EQ(Z_CERT_STORE_set_info(store, Z_STORE_INFO_ENTRY_COUNT, &one), 10025);
    EXPECT_EQ(Z_CERT_STORE_set_info(store, 99, &one), 10021);
    EXPECT_EQ(Z_CERT_STORE_set_info(store, Z_STORE_INFO_FINGERPRINT_DIGEST, &md5), 0);
    // Reading the digest back shows that the write took effect; before it the value was 64.
    EXPECT_EQ(Z_CERT_STORE_get_info(store, Z_STORE_INFO_FINGERPRINT_DIGEST, &value), 0);
    EXPECT_EQ(value, md5);

    std::int32_t unknown = -5;
    // Removing an id that no provider has reports 10008, and the list must still hold its one
    // provider afterwards.
    EXPECT_EQ(Z_CERT_STORE_control(store, Z_STORE_CONTROL_REMOVE_PROVIDER, &unknown), 10008);
    EXPECT_EQ(providerIds().size(), 1U);
    EXPECT_EQ(Z_CERT_STORE_control(store, Z_STORE_CONTROL_ADD_PROVIDER, nullptr), 10017);
    Z_CERT_STORE_PROVIDER_PARAMS badKind{2, 0, 9, 0, nullptr, 0, 0, 0};
    EXPECT_EQ(Z_CERT_STORE_control(store, Z_STORE_CONTROL_ADD_PROVIDER, &badKind), 10022);
    // The parameter is null here too, yet the answer is 10011 and not the 10017 of a null
    // ADD_PROVIDER parameter: an unknown command is reported as such.
    EXPECT_EQ(Z_CERT_STORE_control(store, 77, nullptr), 10011);

    // Each lock is paired with its unlock, so the test ends holding none.
    EXPECT_EQ(Z_CERT_STORE_lock(store, Z_STORE_LOCK_SHARED), 0);
    EXPECT_EQ(Z_CERT_STORE_unlock(store), 0);
    EXPECT_EQ(Z_CERT_STORE_lock(store, 1), 0);
    EXPECT_EQ(Z_CERT_STORE_unlock(store), 0);
}

// Ids are not counted per store. The second store's default provider must get a higher id than the
// fixture store's, and a provider added to the fixture store afterwards a higher one still, so the
// order of these calls matters.
TEST_F(StoreTest, ProviderIdsKeepRisingAcrossStores) {
    Z_CERT_STORE* second = nullptr;
    ASSERT_EQ(Z_CERT_STORE_new(lib, &second), 0);
    std::int32_t ids[4] = {};
    std::int32_t count = 0;
    ASSERT_EQ(zi_cert_store_provider_ids(second, 4, ids, &count), 0);
    ASSERT_EQ(count, 1);
    const std::int32_t added = addProvider(Z_STORE_PROVIDER_MEMORY);
    EXPECT_GT(ids[0], providerIds()[0]);
    EXPECT_GT(added, ids[0]);
    static_cast<void>(Z_CERT_STORE_free(second));
}

TEST_F(StoreTest, DroppingAProviderKeepsTheOthersInOrder) {
    TempDir dir;
    const std::int32_t first = providerIds()[0];
    const std::int32_t middle = addProvider(Z_STORE_PROVIDER_MEMORY);
    const std::int32_t last = addProvider(Z_STORE_PROVIDER_MEMORY);
    // All three certificates share one subject, so a single search by subject passes through every
    // provider and its answers show the provider order.
    ZEL::UniquePtr<Z_CERT> a{readCert(makeCert(dir, "a.pem", "/CN=Same"))};
    ZEL::UniquePtr<Z_CERT> b{readCert(makeCert(dir, "b.pem", "/CN=Same"))};
    ZEL::UniquePtr<Z_CERT> c{readCert(makeCert(dir, "c.pem", "/CN=Same"))};
    // One certificate goes into each provider, so an answer tells which provider it came from.
    ASSERT_EQ(storeCert(a.get(), first), 0);
    ASSERT_EQ(storeCert(b.get(), middle), 0);
    ASSERT_EQ(storeCert(c.get(), last), 0);
    ASSERT_EQ(entryCount(), 3);

    // The control call takes a non-const pointer, hence the cast. Dropping the middle provider
    // takes its one entry along: three entries become two.
    ASSERT_EQ(Z_CERT_STORE_control(store, Z_STORE_CONTROL_REMOVE_PROVIDER, const_cast<std::int32_t*>(&middle)), 0);
    EXPECT_EQ(providerIds(), (std::vector<std::int32_t>{first, last}));
    EXPECT_EQ(entryCount(), 2);
    ZEL::UniquePtr<Z_CERT_NAME> name{subjectOf(a.get())};
    const Z_CERT_STORE_KEY key{0xFFFF, name.get(), nullptr, 0, 0};
    // The search must give a from the first provider, then c from the last, without stopping at
    // the gap where b was. A further step gives 10008.
    ASSERT_EQ(zi_cert_store_search_find(search, Z_STORE_BY_SUBJECT, &key), 0);
    EXPECT_EQ(currentDer(), encoded(a.get()));
    ASSERT_EQ(zi_cert_store_search_find_next(search), 0);
    EXPECT_EQ(currentDer(), encoded(c.get()));
    EXPECT_EQ(zi_cert_store_search_find_next(search), 10008);
    EXPECT_EQ(currentDer(), encoded(c.get()));  // the last answer stays current
}

TEST_F(StoreTest, RemovingTheDefaultProviderClearsIt) {
    TempDir dir;
    ZEL::UniquePtr<Z_CERT> a{readCert(makeCert(dir, "a.pem", "/CN=Default"))};
    // The store starts with this one provider, and storing without an id goes to it.
    std::int32_t defaultId = providerIds()[0];
    ASSERT_EQ(Z_CERT_STORE_control(store, Z_STORE_CONTROL_REMOVE_PROVIDER, &defaultId), 0);
    // Without the mend this stores into the freed provider (AddressSanitizer reports it).
    EXPECT_EQ(storeCert(a.get()), 10008);
    const std::int32_t other = addProvider(Z_STORE_PROVIDER_MEMORY);
    // Naming a provider does not depend on the default, so the store works again once another
    // provider exists.
    EXPECT_EQ(storeCert(a.get(), other), 0);
}

// Drives the memory provider directly through its method table, without a store, so that the order
// seen is the provider's own.
TEST_F(StoreTest, MemoryListIsNewestFirst) {
    TempDir dir;
    ZEL::UniquePtr<Z_CERT> a{readCert(makeCert(dir, "a.pem", "/CN=Lifo"))};
    ZEL::UniquePtr<Z_CERT> b{readCert(makeCert(dir, "b.pem", "/CN=Lifo"))};
    Z_CERT_STORE_PROVIDER* list = nullptr;
    const ZI_STORE_PROVIDER_METHOD* table = zi_store_memory_provider_method();
    ASSERT_EQ(table->create(nullptr, table, ctx, nullptr, &list), 0);
    const ZEL::UniquePtr<Z_CERT_STORE_PROVIDER> owner(list);
    void* nodeA = nullptr;
    void* nodeB = nullptr;
    const Z_CERT_STORE_RESULT first{a.get(), nullptr, 0, 0xFFFF};
    const Z_CERT_STORE_RESULT second{b.get(), nullptr, 0, 0xFFFF};
    ASSERT_EQ(zi_store_provider_add(list, &first, &nodeA), 0);
    ASSERT_EQ(zi_store_provider_add(list, &second, &nodeB), 0);
    ZEL::UniquePtr<Z_CERT_NAME> name{subjectOf(a.get())};
    ZiStoreCriterion criterion{Z_STORE_BY_SUBJECT, {0xFFFF, name.get(), nullptr, 0, 0}, nullptr, 64};
    // Carries the position from one find to the next. It starts empty, so the first find begins at
    // the head of the list.
    std::unique_ptr<ZiStoreResume> resume;
    std::vector<Bytes> order;
    Z_CERT_STORE_RESULT result{};
    void* data = nullptr;
    while (zi_store_provider_find(list, criterion, &result, &data, resume) == 0) {
        order.push_back(encoded(result.certificate));
        // Each successful find hands over a certificate that the caller must free.
        static_cast<void>(Z_CERT_free(result.certificate));
    }
    // a was added first and b second, so b comes out first.
    EXPECT_EQ(order, (std::vector<Bytes>{encoded(b.get()), encoded(a.get())}));
    std::int32_t count = 0;
    // The node pointer that the add handed out names the entry to delete; the count falls from two
    // to one.
    zi_store_provider_delete(list, nodeB);
    ASSERT_EQ(zi_store_provider_info(list, 1, &count), 0);
    EXPECT_EQ(count, 1);
    // No match function: nothing.
    ZiStoreCriterion byKeyData{Z_STORE_BY_KEY_DATA, {0xFFFF, name.get(), nullptr, 0, 0}, nullptr, 64};
    // Drops the old position so that the next find is a new search. The entry for a is still in
    // the list, so 10008 does not come from an empty list.
    resume.reset();
    EXPECT_EQ(zi_store_provider_find(list, byKeyData, &result, &data, resume), 10008);
}

}  // namespace
}  // namespace zel::test
