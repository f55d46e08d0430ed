// The thin dispatchers over stand-in objects whose tables record what they were asked.

#include "CertFixture.h"

#include "base/object_model.h"
#include "cert/cert_dispatch.h"
#include "cert/cert_internal.h"

namespace zel::test {
namespace {

struct Calls {
    std::int32_t id = 0;
    void* argument = nullptr;
    int count = 0;
};
Calls g_calls;

int recordThree(void*, std::int32_t id, void* argument) {
    g_calls = Calls{id, argument, g_calls.count + 1};
    return 7;
}
int recordFour(void*, std::int32_t id, std::int32_t, void* argument) {
    g_calls = Calls{id, argument, g_calls.count + 1};
    return 8;
}
void recordRelease(void* data) { g_calls = Calls{-1, data, g_calls.count + 1}; }

// A table of 18 slots after its header, filled where a test asks.
struct Table {
    Z_METHOD_HEADER header;
    ZI_SLOT slots[18];
};
struct Object {
    const void* method;
};

TEST(CertDispatchTest, OcspCmsStoreAndProviderTables) {
    Table table{{1, 0}, {}};
    table.slots[15 - 1] = reinterpret_cast<ZI_SLOT>(recordThree);
    table.slots[7 - 1] = reinterpret_cast<ZI_SLOT>(recordThree);
    // An OCSP object points at its module record, whose first word is the table.
    Object module{&table};
    Object ocsp{&module};
    int out = 0;
    g_calls = Calls{};
    EXPECT_EQ(Z_OCSP_RESP_get_info(&ocsp, 4, &out), 7);
    EXPECT_EQ(g_calls.id, 4);
    EXPECT_EQ(zi_ocsp_set_info(&ocsp, 5, &out), 7);
    EXPECT_EQ(g_calls.id, 5);
    EXPECT_EQ(Z_OCSP_RESP_get_info(&ocsp, 4, nullptr), 10017);
    Table empty{{1, 0}, {}};
    Object emptyModule{&empty};
    Object bare{&emptyModule};
    EXPECT_EQ(Z_OCSP_RESP_get_info(&bare, 4, &out), 10011);

    // CMS controls: version 1 tables use operation 11 (10009 when empty), others operation 5.
    Table cmsOne{{1, 0}, {}};
    Object cms{&cmsOne};
    EXPECT_EQ(zi_cms_obj_ctrl(&cms, 3, &out), 10009);
    cmsOne.slots[11 - 1] = reinterpret_cast<ZI_SLOT>(recordThree);
    EXPECT_EQ(zi_cms_obj_ctrl(&cms, 3, &out), 7);
    Table cmsTwo{{2, 0}, {}};
    cmsTwo.slots[5 - 1] = reinterpret_cast<ZI_SLOT>(recordFour);
    Object cms2{&cmsTwo};
    EXPECT_EQ(zi_cms_obj_ctrl(&cms2, 9, &out), 8);
    EXPECT_EQ(g_calls.id, 9);
    EXPECT_EQ(zi_cms_obj_ctrl(nullptr, 9, &out), 10017);

    // Store search operation 17; provider release operation 8.
    Table store{{1, 0}, {}};
    store.slots[17 - 1] = reinterpret_cast<ZI_SLOT>(recordThree);
    Object search{&store};
    EXPECT_EQ(zi_cert_store_search_find(&search, 41218, &out), 7);
    EXPECT_EQ(g_calls.id, 41218);
    EXPECT_EQ(zi_cert_store_search_find(&search, 41218, nullptr), 10017);
    Table provider{{1, 0}, {}};
    provider.slots[8 - 1] = reinterpret_cast<ZI_SLOT>(recordRelease);
    Object releasing{&provider};
    const int before = g_calls.count;
    zi_crl_entry_release(&releasing, &out);
    EXPECT_EQ(g_calls.count, before + 1);
    EXPECT_EQ(g_calls.argument, &out);
    zi_crl_entry_release(&releasing, nullptr);
    EXPECT_EQ(g_calls.count, before + 1);
}

class CertDispatchCertTest : public CertTest {};

TEST_F(CertDispatchCertTest, DuplicateFreeAndFirstResource) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    const Bytes der = fileBytes(dir / "cert.der");
    ZEL::UniquePtr<Z_CERT> cert;
    ASSERT_EQ(decode(der, cert), 0);
    void* copy = nullptr;
    ASSERT_EQ(zi_obj_dup(cert.get(), 0, &copy), 0);
    EXPECT_EQ(encoded(static_cast<Z_CERT*>(copy)), der);
    zi_cert_free_cb(copy);
    zi_cert_free_cb(nullptr);
    const Z_RES_ITEM* item = nullptr;
    ASSERT_EQ(zi_res_find_first(lib, nullptr, ZI_RES_CERT, ZI_CERT_M_OBJECT_TABLE, ZI_CERT_BIT_REQUEST, &item), 0);
    EXPECT_EQ(item->flags & 0xFFFF, ZI_CERT_BIT_REQUEST);
    // A subtype no module registers (30, the certificate-source iterator, is the store's now).
    constexpr std::int32_t kUnregistered = 99;
    EXPECT_EQ(zi_res_find_first(lib, nullptr, ZI_RES_CERT, kUnregistered, 0, &item), 10008);
}

}  // namespace
}  // namespace zel::test
