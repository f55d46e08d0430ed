// The software provider as the built-in resource list carries it: its descriptor, what a
// library context finds by (601, id, flags), the validated-mode filters, and list order.

#include "ProviderTables.h"

#include "dispatch/providers.h"
#include "lookup/lib_ctx_internal.h"
#include "base/status.h"
#include "z_cr.h"
#include "z_global.h"
#include "provider/soft_items.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace provider_tables;

std::vector<Entry> allPresent() {
    std::vector<Entry> all;
    for (const auto* kind : {&kUniqueValue, &kCiphers, &kDigests, &kRandoms, &kMacs, &kKdfs, &kKeyWraps}) {
        for (const Entry& e : present(*kind)) all.push_back(e);
    }
    all.push_back({kPaddingRandom, kSet});
    return all;
}

// ---- descriptors --------------------------------------------------------------------------

struct DescriptorCase {
    const Z_PROVIDER* provider;
    const char* name;  // with its terminating zero, the counted bytes
    std::uint32_t length;
};

TEST(ProviderDescriptor, BytesAreExact) {
    for (const DescriptorCase& c : {DescriptorCase{&ZI_PROVIDER_SOFTWARE, "ZEL GAVRO SOFTWARE PROVIDER", 28},
                                    DescriptorCase{&ZI_PROVIDER_DEFAULT, "ZEL GAVRO DEFAULT PROVIDER", 27}}) {
        ASSERT_EQ(sizeof(Z_PROVIDER), 32u);
        unsigned char bytes[32];
        std::memcpy(bytes, c.provider, sizeof bytes);
        auto word32 = [&](int at) {
            std::uint32_t v;
            std::memcpy(&v, bytes + at, 4);
            return v;
        };
        EXPECT_EQ(word32(0), 1u) << c.name << ": version";
        EXPECT_EQ(word32(4), 0u) << c.name;
        EXPECT_EQ(word32(8), c.length) << c.name << ": name length with the terminating zero";
        EXPECT_EQ(word32(12), 0u) << c.name;
        const char* name = nullptr;
        std::memcpy(&name, bytes + 16, sizeof name);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::memcmp(name, c.name, c.length), 0) << c.name;
        EXPECT_EQ(std::strlen(c.name) + 1, c.length);
        std::uint64_t disabled;
        std::memcpy(&disabled, bytes + 24, 8);
        EXPECT_EQ(disabled, 0u) << c.name;
    }
}

// ---- lookups ------------------------------------------------------------------------------

class BuiltInProvider : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        ASSERT_EQ(Z_LIB_CTX_new(nullptr, 0, &ctx), 0);
    }
    void TearDown() override {
        Z_LIB_CTX_free(ctx);
        Z_GLOBAL_cleanup();
    }
    [[nodiscard]] int find(std::int32_t id, std::uint32_t mask, const Z_RES_ITEM** item) {
        return Z_LIB_CTX_get_resource(ctx, 601, id, mask, nullptr, item);
    }
    Z_LIB_CTX* ctx = nullptr;
};

TEST_F(BuiltInProvider, FindsEachPresentAlgorithmByItsFlags) {
    for (const Entry& e : allPresent()) {
        for (std::uint32_t mask : {static_cast<std::uint32_t>(e.flags), 0u}) {
            const Z_RES_ITEM* item = nullptr;
            ASSERT_EQ(find(e.id, mask, &item), 0) << e.id << " mask " << mask;
            EXPECT_EQ(item->type, 601);
            EXPECT_EQ(item->subtype, e.id);
            EXPECT_EQ(item->flags, e.flags) << e.id;
            EXPECT_EQ(item->provider, &ZI_PROVIDER_SOFTWARE) << e.id;
        }
    }
}

// The lookups the object layer makes: one direction of a cipher, generate or verify of a MAC,
// one wrap bit, the common bit; and bits an item lacks leave nothing.
TEST_F(BuiltInProvider, SelectionBits) {
    struct Case {
        std::int32_t id;
        std::uint32_t mask;
        int rc;
    };
    for (const Case& c : {Case{142, 0x8, 0}, Case{142, 0x10, 0}, Case{142, 0x80000000, 0}, Case{142, 0x2, 10008},
                          Case{50102, 0x80, 0}, Case{50102, 0x4, 0}, Case{50102, 0x8, 10008}, Case{230, 0x20000, 0},
                          Case{232, 0x100000, 0}, Case{231, 0x400000, 10008}, Case{50001, 0x80000000, 10008},
                          Case{64, 0x80000000, 0}, Case{100002, 0x80000000, 0}}) {
        const Z_RES_ITEM* item = nullptr;
        EXPECT_EQ(find(c.id, c.mask, &item), c.rc) << c.id << " mask " << std::hex << c.mask;
    }
}

// Algorithms without kernel methods, and kinds without operation objects, have no items yet.
TEST_F(BuiltInProvider, WaitingAlgorithmsAreAbsent) {
    std::vector<std::int32_t> waiting(kWaitingKinds.begin(), kWaitingKinds.end());
    for (const auto* kind : {&kUniqueValue, &kCiphers, &kDigests, &kRandoms, &kMacs, &kKdfs, &kKeyWraps}) {
        for (const Entry& e : *kind) {
            if (!kPresent.count(e.id)) waiting.push_back(e.id);
        }
    }
    for (std::int32_t id : waiting) {
        ASSERT_FALSE(kPresent.count(id)) << id;
        const Z_RES_ITEM* item = nullptr;
        EXPECT_EQ(find(id, 0, &item), Z_ERR_NOT_FOUND) << id;
    }
}

// Every RSA item stands in the list with its operation bits.
TEST_F(BuiltInProvider, RsaItemsWithTheirOperationBits) {
    for (const Entry& e : kRsaItems) {
        const Z_RES_ITEM* item = nullptr;
        ASSERT_EQ(find(e.id, static_cast<std::uint32_t>(e.flags), &item), 0) << e.id << " mask " << std::hex << e.flags;
        EXPECT_EQ(item->subtype, e.id);
        EXPECT_EQ(item->flags & e.flags, e.flags) << e.id;
        EXPECT_EQ(item->provider, &ZI_PROVIDER_SOFTWARE) << e.id;
    }
    EXPECT_EQ(kRsaItems.size(), ZI_PROV_RSA_ITEM_COUNT);
}

// Every DSA and DH item stands in the list with its operation bits.
TEST_F(BuiltInProvider, DlItemsWithTheirOperationBits) {
    for (const Entry& e : kDlItems) {
        const Z_RES_ITEM* item = nullptr;
        ASSERT_EQ(find(e.id, static_cast<std::uint32_t>(e.flags), &item), 0) << e.id << " mask " << std::hex << e.flags;
        EXPECT_EQ(item->subtype, e.id);
        EXPECT_EQ(item->flags & e.flags, e.flags) << e.id;
        EXPECT_EQ(item->provider, &ZI_PROVIDER_SOFTWARE) << e.id;
    }
    EXPECT_EQ(kDlItems.size(), ZI_PROV_DL_ITEM_COUNT);
}

// Every EC item stands in the list with its operation bits.
TEST_F(BuiltInProvider, EcItemsWithTheirOperationBits) {
    for (const Entry& e : kEcItems) {
        const Z_RES_ITEM* item = nullptr;
        ASSERT_EQ(find(e.id, static_cast<std::uint32_t>(e.flags), &item), 0) << e.id << " mask " << std::hex << e.flags;
        EXPECT_EQ(item->subtype, e.id);
        EXPECT_EQ(item->flags & e.flags, e.flags) << e.id;
        EXPECT_EQ(item->provider, &ZI_PROVIDER_SOFTWARE) << e.id;
    }
    EXPECT_EQ(kEcItems.size(), ZI_PROV_EC_ITEM_COUNT);
}

// No item of this provider carries a validated-mode mark, so each mode filter leaves nothing.
TEST_F(BuiltInProvider, ValidatedModeFiltersFindNothing) {
    for (std::int32_t level : {1, 2, 3, 4}) {
        ASSERT_EQ(ctx->method->setInfo(ctx, Z_LIB_CTX_INFO_MODE_LEVEL, &level), 0);
        for (const Entry& e : allPresent()) {
            const Z_RES_ITEM* item = nullptr;
            EXPECT_EQ(find(e.id, 0, &item), Z_ERR_NOT_FOUND) << e.id << " level " << level;
        }
        // The filters pass other types: the default provider's modules stay reachable.
        const Z_RES_ITEM* item = nullptr;
        EXPECT_EQ(Z_LIB_CTX_get_resource(ctx, 600, 100000, 0, nullptr, &item), 0);
    }
}

// Every present algorithm is available to crypto objects of its kind, and only of its kind.
TEST_F(BuiltInProvider, CryptoObjectsOfEveryPresentAlgorithmAreAvailable) {
    Z_CR_CTX* crypto = nullptr;
    ASSERT_EQ(Z_CR_CTX_new(ctx, 0, &crypto), 0);
    struct Kind {
        std::int32_t kind;
        const std::vector<Entry>* entries;
    };
    for (const Kind& k : {Kind{Z_CR_KIND_CIPHER, &kCiphers}, Kind{Z_CR_KIND_DIGEST, &kDigests},
                          Kind{Z_CR_KIND_MAC, &kMacs}, Kind{Z_CR_KIND_KEYWRAP, &kKeyWraps}}) {
        for (const Entry& e : present(*k.entries)) {
            std::int32_t answer = -1;
            EXPECT_EQ(Z_CR_CTX_lookup(crypto, k.kind, e.id, 0, &answer), 0) << e.id;
            EXPECT_EQ(answer, 2) << e.id;
            Z_CR* object = nullptr;
            EXPECT_EQ(Z_CR_new(crypto, k.kind, e.id, 0, &object), 0) << e.id;
            EXPECT_NE(object, nullptr) << e.id;
            Z_CR_free(object);
            const std::int32_t other = k.kind == Z_CR_KIND_DIGEST ? Z_CR_KIND_MAC : Z_CR_KIND_DIGEST;
            EXPECT_EQ(Z_CR_CTX_lookup(crypto, other, e.id, 0, &answer), 0) << e.id;
            EXPECT_EQ(answer, 0) << e.id << " is not of kind " << other;
        }
    }
    Z_CR_CTX_free(crypto);
}

// ---- list order ---------------------------------------------------------------------------

std::vector<const Z_RES_ITEM*> softwareItems() {
    std::vector<const Z_RES_ITEM*> items;
    for (Z_RES_LIST list = Z_RES_LIST_get_default(); *list != nullptr; ++list) {
        if ((*list)->provider == &ZI_PROVIDER_SOFTWARE) items.push_back(*list);
    }
    return items;
}

TEST(BuiltInList, KindsKeepTheirOrder) {
    std::vector<const Z_RES_ITEM*> items = softwareItems();
    for (const auto* kind : {&kUniqueValue, &kCiphers, &kDigests, &kRandoms, &kMacs, &kKdfs, &kKeyWraps}) {
        std::map<std::int32_t, bool> ofKind;
        for (const Entry& e : *kind) ofKind[e.id] = true;
        std::vector<std::int32_t> listed, expected;
        for (const Z_RES_ITEM* item : items) {
            if (ofKind.count(item->subtype)) listed.push_back(item->subtype);
        }
        for (const Entry& e : present(*kind)) expected.push_back(e.id);
        EXPECT_EQ(listed, expected);
    }
    // The 40-bit RC4 closes the provider's run.
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back()->subtype, 97);
}

TEST(BuiltInList, HoldsTheProvidersRunOnce) {
    std::vector<const Z_RES_ITEM*> items = softwareItems();
    ASSERT_EQ(items.size(), ZI_PROV_ITEM_COUNT);
    Z_RES_LIST run = zi_prov_items();
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i], run[i]) << i;
    EXPECT_EQ(run[ZI_PROV_ITEM_COUNT], nullptr);
    std::size_t length = 0;
    for (Z_RES_LIST list = Z_RES_LIST_get_default(); *list != nullptr; ++list) ++length;
    // The placeholders still end the list.
    Z_RES_LIST list = Z_RES_LIST_get_default();
    for (std::size_t i = length - 4; i < length; ++i) EXPECT_EQ(list[i]->provider, &ZI_PROVIDER_DEPRECATED) << i;
}

// The documented kind lists themselves: 73 ciphers, 9 digests, 6 MACs, 13 key derivations,
// 3 key wraps.
TEST(BuiltInList, DocumentedKindSizes) {
    EXPECT_EQ(kCiphers.size(), 73u);
    EXPECT_EQ(kDigests.size(), 9u);
    EXPECT_EQ(kMacs.size(), 6u);
    EXPECT_EQ(kKdfs.size(), 13u);
    EXPECT_EQ(kRandoms.size(), 19u);
    EXPECT_EQ(kKeyWraps.size(), 3u);
    // Every present id is of a documented kind; RC2_40_CBC stands twice in the cipher list,
    // RANDOM_FIPS186, RANDOM_ENTROPY and RANDOM_MD5 twice in the random list.
    std::set<std::int32_t> ids;
    for (const Entry& e : allPresent()) ids.insert(e.id);
    EXPECT_EQ(ids, kPresent);
    EXPECT_EQ(allPresent().size(), kPresent.size() + 4);
}

}  // namespace
