// CMS reads, CMS part creation and store-search records over stand-in objects whose tables
// record what they were asked, with a library context over a resource list of stand-in part
// modules.

#include "CertFixture.h"

#include "base/mem.h"
#include "base/object_model.h"
#include "cert/cert_cms_glue.h"
#include "cert/cert_store_glue.h"
#include "dispatch/providers.h"
#include "dispatch/res_item.h"
#include "dispatch/res_query.h"
#include "z_err.h"

namespace zel::test {
namespace {

struct Table {
    Z_METHOD_HEADER header;
    ZI_SLOT slots[18];
};
template <typename Fn>
void setSlot(Table& table, int n, Fn fn) {
    table.slots[n - 1] = reinterpret_cast<ZI_SLOT>(fn);
}

// What the stand-ins were last asked.
struct Asked {
    std::int32_t id = 0;
    void* argument = nullptr;
    int calls = 0;
};
Asked g_asked;

// A CMS object whose get-info answers 3 signers and, for an entry, a pointer of the index.
struct CmsObject {
    const Table* method;
    void* entries[3];
};
[[nodiscard]] int cmsGetInfo(void* raw, std::int32_t id, void* out) {
    auto* object = static_cast<CmsObject*>(raw);
    g_asked = Asked{id, out, g_asked.calls + 1};
    if (id == ZI_CMS_INFO_ITEM_COUNT) {
        *static_cast<std::int32_t*>(out) = 3;
        return 0;
    }
    if (id == ZI_CMS_INFO_ENTRY) {
        auto* at = static_cast<ZI_CMS_ENTRY_AT*>(out);
        if (at->index < 0 || at->index >= 3) return Z_ERR_NOT_FOUND;
        at->result = object->entries[at->index];
        return 0;
    }
    return Z_ERR_NOT_SUPPORTED;
}

TEST(CertGlueTest, CmsCountAndEntriesThroughTheTable) {
    int a = 0;
    int b = 0;
    int c = 0;
    struct Case {
        std::int32_t version;
        int slot;  // where the table answers get-info
    };
    for (const Case& k : {Case{2, 3}, Case{1, 9}}) {
        SCOPED_TRACE(k.version);
        Table table{{k.version, 0}, {}};
        setSlot(table, k.slot, cmsGetInfo);
        CmsObject object{&table, {&a, &b, &c}};
        void* entry = nullptr;
        ASSERT_EQ(zi_cms_get_entry(&object, 1, &entry), 0);
        EXPECT_EQ(entry, &b);
        EXPECT_EQ(g_asked.id, ZI_CMS_INFO_ENTRY);
        entry = nullptr;
        EXPECT_EQ(zi_cms_get_entry(&object, 3, &entry), Z_ERR_NOT_FOUND);
        EXPECT_EQ(entry, nullptr);
    }
    Table table{{2, 0}, {}};
    setSlot(table, 3, cmsGetInfo);
    CmsObject object{&table, {&a, &b, &c}};
    std::int32_t count = 0;
    ASSERT_EQ(zi_cms_read_item_count(&object, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(g_asked.id, ZI_CMS_INFO_ITEM_COUNT);

    // Null arguments and empty tables.
    void* entry = nullptr;
    EXPECT_EQ(zi_cms_read_item_count(nullptr, &count), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_cms_read_item_count(&object, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_cms_get_entry(nullptr, 0, &entry), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_cms_get_entry(&object, 0, nullptr), Z_ERR_NULL_ARG);
    Table emptyOne{{1, 0}, {}};
    CmsObject bareOne{&emptyOne, {}};
    EXPECT_EQ(zi_cms_get_entry(&bareOne, 0, &entry), Z_ERR_NOT_AVAILABLE);
    Table emptyTwo{{2, 0}, {}};
    CmsObject bareTwo{&emptyTwo, {}};
    EXPECT_EQ(zi_cms_get_entry(&bareTwo, 0, &entry), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(zi_cms_read_item_count(&bareTwo, &count), Z_ERR_NOT_SUPPORTED);
}

// A part made by a stand-in module: it records the context, item and memory it was given.
struct Part {
    void* context;
    const Z_RES_ITEM* item;
    Z_MEM* mem;
};
Part g_part;
[[nodiscard]] int makePart(void* context, const Z_RES_ITEM* item, Z_MEM* mem, void** out) {
    g_part = Part{context, item, mem};
    *out = &g_part;
    return 0;
}
const Table kPartModule = [] {
    Table t{{1, 0}, {}};
    setSlot(t, 1, makePart);
    return t;
}();

Z_RES_ITEM partItem(std::int32_t subtype, std::uint64_t flags) {
    return Z_RES_ITEM{ZI_RES_CMS, subtype, flags, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &kPartModule};
}

// A CMS context: get-info 1005 answers its memory, its resource search is the library
// context's.
struct CmsContext {
    const Table* method;
    Z_LIB_CTX* lib;
    Z_MEM* mem;
};
[[nodiscard]] int contextGetInfo(void* raw, std::int32_t id, void* out) {
    if (id != ZI_CMS_CTX_INFO_MEMORY) return Z_ERR_NOT_SUPPORTED;
    *static_cast<Z_MEM**>(out) = static_cast<CmsContext*>(raw)->mem;
    return 0;
}
[[nodiscard]] int contextFind(void* raw, const Z_RES_CRITERIA* query, Z_MEM* mem, Z_RES_CANDIDATES** out) {
    return Z_LIB_CTX_find_resources(static_cast<CmsContext*>(raw)->lib, query, mem, out);
}

TEST(CertGlueTest, CmsPartsAreMadeByTheModuleOfTheirKind) {
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    // Another subtype with the kind's flags, then kinds 1 and 2 of the part modules.
    const Z_RES_ITEM wrongSubtype = partItem(3, 2);
    const Z_RES_ITEM kindOne = partItem(ZI_CMS_PART_MODULE, 1);
    const Z_RES_ITEM kindTwo = partItem(ZI_CMS_PART_MODULE, 2);
    const Z_RES_ITEM* const list[] = {&wrongSubtype, &kindOne, &kindTwo, nullptr};
    Z_LIB_CTX* lib = nullptr;
    ASSERT_EQ(Z_LIB_CTX_new(list, 0, &lib), 0);
    Z_MEM* mem = nullptr;
    ASSERT_EQ(zi_mem_get_default(&mem), 0);
    Table table{{2, 0}, {}};
    setSlot(table, 3, contextGetInfo);
    setSlot(table, 6, contextFind);
    CmsContext context{&table, lib, mem};

    void* made = nullptr;
    g_part = Part{};
    ASSERT_EQ(zi_cms_part_create(&context, nullptr, 2, &made), 0);
    EXPECT_EQ(made, &g_part);
    EXPECT_EQ(g_part.context, &context);
    EXPECT_EQ(g_part.item, &kindTwo);
    EXPECT_EQ(g_part.mem, mem);  // the context's, as none was given

    Z_MEM* given = reinterpret_cast<Z_MEM*>(&table);  // only passed on, never used
    ASSERT_EQ(zi_cms_part_create(&context, given, 1, &made), 0);
    EXPECT_EQ(g_part.item, &kindOne);
    EXPECT_EQ(g_part.mem, given);

    EXPECT_EQ(zi_cms_part_create(&context, nullptr, 4, &made), Z_ERR_NOT_FOUND);
    EXPECT_EQ(zi_cms_part_create(nullptr, nullptr, 1, &made), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_cms_part_create(&context, nullptr, 1, nullptr), Z_ERR_NULL_ARG);
    static_cast<void>(Z_LIB_CTX_free(lib));
    Z_GLOBAL_cleanup();
}

TEST(CertGlueTest, ListItemsGoBackToTheirMemory) {
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    Z_MEM* mem = nullptr;
    ASSERT_EQ(zi_mem_get_default(&mem), 0);
    void* block = nullptr;
    ASSERT_EQ(zi_mem_alloc_zero(mem, sizeof(ZI_CMS_LIST_ITEM) + 16, &block), 0);
    static_cast<ZI_CMS_LIST_ITEM*>(block)->mem = mem;
    zi_cms_list_item_free(block);  // LeakSanitizer reports the block otherwise
    zi_cms_list_item_free(nullptr);
    Z_GLOBAL_cleanup();
}

// A store search that records the criterion and a copy of the key record it was given.
ZI_STORE_KEY g_key;
[[nodiscard]] int searchFind(void*, std::int32_t criterion, void* key) {
    g_asked = Asked{criterion, key, g_asked.calls + 1};
    g_key = *static_cast<ZI_STORE_KEY*>(key);
    return 0;
}

TEST(CertGlueTest, RevocationListSearchByIssuer) {
    Table table{{1, 0}, {}};
    setSlot(table, 17, searchFind);
    struct Search {
        const Table* method;
    } search{&table};
    int name = 0;
    ASSERT_EQ(zi_cert_store_find_issuer_serial(&search, &name, 0xFFFF), 0);
    EXPECT_EQ(g_asked.id, 41218);
    EXPECT_EQ(g_key.categoryMask, 0xFFFF);
    EXPECT_EQ(g_key.object, &name);
    EXPECT_EQ(g_key.secondObject, nullptr);
    EXPECT_EQ(g_key.reserved, 0);
    EXPECT_EQ(g_key.flags, 1);
    EXPECT_EQ(zi_cert_store_find_issuer_serial(nullptr, &name, 0xFFFF), Z_ERR_NULL_ARG);
}

int g_released = 0;
void releaseHeld(void* held) {
    ++g_released;
    Z_MEM* mem = nullptr;
    if (zi_mem_get_default(&mem) == 0) zi_mem_free(mem, held);
}

TEST(CertGlueTest, NameWalkRecordsReleaseWhatTheyHold) {
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    Z_MEM* mem = nullptr;
    ASSERT_EQ(zi_mem_get_default(&mem), 0);
    struct Case {
        std::int32_t kind;
        bool holds;
        bool releases;
        int releasedCalls;
        bool freed;  // by the call under test
    };
    for (const Case& c : {Case{ZI_STORE_RESUME_NAME_WALK, true, true, 1, true},
                          Case{ZI_STORE_RESUME_NAME_WALK, false, true, 0, true},
                          Case{ZI_STORE_RESUME_NAME_WALK, true, false, 0, true}, Case{2, true, true, 0, false}}) {
        SCOPED_TRACE(c.kind);
        void* block = nullptr;
        ASSERT_EQ(zi_mem_alloc_zero(mem, sizeof(ZI_STORE_RESUME), &block), 0);
        auto* record = static_cast<ZI_STORE_RESUME*>(block);
        void* held = nullptr;
        ASSERT_EQ(zi_mem_alloc_zero(mem, 8, &held), 0);
        *record = ZI_STORE_RESUME{c.kind, mem, c.releases ? releaseHeld : nullptr, 41217, 0, 0xFFFF,
                                  c.holds ? held : nullptr};
        g_released = 0;
        zi_store_criterion_free(record);
        EXPECT_EQ(g_released, c.releasedCalls);
        // What the call did not free goes back here, so LeakSanitizer sees every path.
        if (c.releasedCalls == 0) zi_mem_free(mem, held);
        if (!c.freed) zi_mem_free(mem, record);
    }
    zi_store_criterion_free(nullptr);
    Z_GLOBAL_cleanup();
}

}  // namespace
}  // namespace zel::test
