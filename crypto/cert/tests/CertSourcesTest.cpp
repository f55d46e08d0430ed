// The certificate-source hooks over stand-in modules added to the built-in list: the source
// module is made and driven through its control slot, the vetting module found for a
// certificate (narrowed to the provider the certificate names) judges it, provider lists are
// called through slot 10, and a search state is freed with its caller's cleanup.

#include "cert/tests/CertFixture.h"

#include "cert/cert_sources.h"
#include "dispatch/providers.h"
#include "lookup/lib_ctx_internal.h"
#include "z_err.h"

namespace zel::test {
namespace {

// A stand-in source: remembers the controls it was given.
struct StandInSource {
    // The method table pointer comes first in the object. Creation leaves it null, and the test
    // fills it in before it sends the first control.
    const void* method;
    std::vector<std::int32_t> codes;
};
[[nodiscard]] int createSource(Z_LIB_CTX*, Z_MEM*, const Z_RES_ITEM*, void** out) {
    *out = new StandInSource{nullptr, {}};
    // The object comes from new and the table has no release function, so the test that asked for
    // the source has to delete it.
    return 0;
}
[[nodiscard]] int sourceControl(void* source, std::int32_t code, void*) {
    static_cast<StandInSource*>(source)->codes.push_back(code);
    // Asking for the next certificate reports the end at once, while the other controls succeed. A
    // test can thus tell the two kinds of call apart by status as well as by recorded code.
    return code == ZI_CERT_SOURCE_NEXT ? Z_ERR_NOT_FOUND : 0;
}
// Only the create and control slots are filled. The three between them are null, so the hooks
// tested here must work without them.
const ZI_CERT_SOURCE_METHOD kSourceTable = {ZI_METHOD_HEADER_V1, createSource, nullptr, nullptr, nullptr,
                                            sourceControl};

[[nodiscard]] int vetDefault(Z_CERT*) { return 0; }
// 4242 is not a status used elsewhere in these tests, so seeing it proves that this function gave
// the answer.
int vetOther(Z_CERT*) { return 4242; }
// The 5 is the length of "other" and has to follow any change to the name.
const Z_PROVIDER kOther = {1, 5, "other", 0};

// The 0x2 is the selection mask: the test finds this module when it asks for 0x2 and not when it
// asks for 0x4.
const Z_RES_ITEM kSourceItem = {900,     ZI_CERT_M_SOURCE, 0x2, &ZI_PROVIDER_DEFAULT, zi_res_get_plain,
                                nullptr, &kSourceTable};
// The function is stored as a plain pointer, so its signature must stay the one the caller casts
// it back to; the compiler can't check that here.
const Z_RES_ITEM kVetOther = {ZI_RES_CERT_SOURCES,
                              ZI_CERT_SOURCE_VET,
                              0,
                              &kOther,
                              zi_res_get_plain,
                              nullptr,
                              reinterpret_cast<const void*>(vetOther)};
// Differs from the item above only in its provider and function. Which of the two answers is
// therefore decided by list order or by the provider asked for.
const Z_RES_ITEM kVetDefault = {ZI_RES_CERT_SOURCES,
                                ZI_CERT_SOURCE_VET,
                                0,
                                &ZI_PROVIDER_DEFAULT,
                                zi_res_get_plain,
                                nullptr,
                                reinterpret_cast<const void*>(vetDefault)};

class CertSourcesTest : public CertTest {
protected:
    void SetUp() override {
        CertTest::SetUp();
        // The built-in list ends with a null pointer. The loop stops there and leaves the
        // terminator out, so that more items can be added.
        for (Z_RES_LIST items = Z_RES_LIST_get_default(); *items != nullptr; ++items) list_.push_back(*items);
        list_.insert(list_.begin(), {&kSourceItem, &kVetOther, &kVetDefault});
        // The terminator has to be the last entry, after the insertions, as readers of the list
        // stop at it.
        list_.push_back(nullptr);
        ASSERT_EQ(Z_LIB_CTX_new(list_.data(), 0, &sourcesLib), 0);
        ASSERT_EQ(Z_CERT_CTX_new(sourcesLib, 0, 0, &sourcesCtx), 0);
    }
    // The certificate context was made from the library context, so it is freed first. Teardown
    // also runs when an assertion in SetUp failed, hence the null checks.
    void TearDown() override {
        if (sourcesCtx != nullptr) static_cast<void>(Z_CERT_CTX_free(sourcesCtx));
        if (sourcesLib != nullptr) static_cast<void>(Z_LIB_CTX_free(sourcesLib));
        CertTest::TearDown();
    }
    std::vector<const Z_RES_ITEM*> list_;
    Z_LIB_CTX* sourcesLib = nullptr;
    Z_CERT_CTX* sourcesCtx = nullptr;
};

TEST_F(CertSourcesTest, SourcesAreMadeAndDrivenThroughTheirModule) {
    void* made = nullptr;
    ASSERT_EQ(zi_cert_source_new(sourcesLib, 0x2, &made), 0);
    auto* source = static_cast<StandInSource*>(made);
    // The start and next hooks find the control function through this table, so it must be in
    // place before either is called.
    source->method = &kSourceTable;
    Z_CERT* next = nullptr;
    EXPECT_EQ(zi_cert_source_start(source, sourcesCtx), 0);
    EXPECT_EQ(zi_cert_source_next(source, &next), Z_ERR_NOT_FOUND);
    // Each hook sent exactly one control, in the order of the calls.
    EXPECT_EQ(source->codes, std::vector<std::int32_t>({ZI_CERT_SOURCE_BEGIN, ZI_CERT_SOURCE_NEXT}));
    delete source;
    // Another selection mask, and the built-in list, have no source module.
    EXPECT_EQ(zi_cert_source_new(sourcesLib, 0x4, &made), Z_ERR_NOT_FOUND);
    // Here the mask is right but the context has the built-in list, so the module found above must
    // have come from the added item.
    EXPECT_EQ(zi_cert_source_new(lib, 0x2, &made), Z_ERR_NOT_FOUND);
    EXPECT_EQ(zi_cert_source_new(nullptr, 0x2, &made), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_cert_source_start(nullptr, sourcesCtx), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_cert_source_next(nullptr, &next), Z_ERR_NULL_ARG);
}

TEST_F(CertSourcesTest, TheVettingModuleOfTheCertificatesProviderJudges) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    const Bytes der = fileBytes(dir / "cert.der");
    Z_CERT* cert = nullptr;
    std::uint32_t used = 0;
    ASSERT_EQ(Z_CERT_from_binary(sourcesCtx, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(der.size()), der.data(),
                                 &used, &cert),
              0);
    // The first vetting item in the list answers, whoever provides it.
    EXPECT_EQ(zi_cert_source_accepts(cert), 4242);
    // Z_DATA holds a pointer to non-const data, so the constant name needs the cast. The length
    // given here is replaced on the next line by the provider's own.
    Z_DATA name{18, const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(ZI_PROVIDER_DEFAULT.name))};
    name.length = ZI_PROVIDER_DEFAULT.nameLength;
    ASSERT_EQ(Z_CERT_set_info(cert, Z_CERT_INFO_OWN_EXTRA_FIRST, &name), 0);
    // With the default provider named in the certificate, the item of the other provider is passed
    // over although it comes first, and the answer changes from 4242 to 0.
    EXPECT_EQ(zi_cert_source_accepts(cert), 0);
    // This certificate is a plain pointer without an owner, so it is freed by hand, before
    // teardown frees its context.
    static_cast<void>(Z_CERT_free(cert));
    // A certificate of the built-in list has no vetting module at all.
    ZEL::UniquePtr<Z_CERT> plain;
    ASSERT_EQ(decode(der, plain), 0);
    EXPECT_EQ(zi_cert_source_accepts(plain.get()), Z_ERR_NOT_FOUND);
    EXPECT_EQ(zi_cert_source_accepts(nullptr), Z_ERR_NULL_ARG);
}

// Providers with tables of version 1 and 2, with and without slot 10.
struct Listed {
    // A provider object needs nothing here but a leading pointer to its method table.
    const void* method;
};
std::vector<std::pair<std::int32_t, void*>> g_calls;
int slot10(void* object, std::int32_t operation, void*) {
    g_calls.emplace_back(operation, object);
    // The call is recorded first, so the first call returns 71 and the second 72. The final result
    // thus tells which call it came from.
    return 70 + static_cast<int>(g_calls.size());
}
// Lays the slots directly behind the header, as a method table has them. Slot ten is the last of
// the array, at index 9.
struct Table {
    Z_METHOD_HEADER header;
    ZI_SLOT slots[10];
};

TEST_F(CertSourcesTest, ProviderListsAreCalledThroughSlotTen) {
    Table v2{{2, 0}, {}};
    v2.slots[9] = reinterpret_cast<ZI_SLOT>(slot10);
    // Has the same function in slot ten, but its header says version 1, so the slot must not be
    // used.
    Table v1{{1, 0}, {}};
    v1.slots[9] = reinterpret_cast<ZI_SLOT>(slot10);
    Table empty{{2, 0}, {}};
    // The first and last objects share a table that can be called; the two between them must be
    // skipped for different reasons, version and empty slot.
    Listed a{&v2}, b{&v1}, c{&empty}, d{&v2};
    void* const list[] = {&a, &b, &c, &d, nullptr};
    g_calls.clear();
    // 72 shows that both callable providers were called and that the status of the last one is
    // returned.
    EXPECT_EQ(zi_provider_list_call(list, nullptr, nullptr, 301, nullptr), 72);
    EXPECT_EQ(g_calls, (std::vector<std::pair<std::int32_t, void*>>{{301, &a}, {301, &d}}));
    void* const none[] = {&b, &c, nullptr};
    // A list in which no provider can be called gives "not found", which differs from the answer
    // for a missing list.
    EXPECT_EQ(zi_provider_list_call(none, nullptr, nullptr, 301, nullptr), Z_ERR_NOT_FOUND);
    EXPECT_EQ(zi_provider_list_call(nullptr, nullptr, nullptr, 301, nullptr), Z_ERR_NULL_ARG);
}

std::vector<void*> g_cleaned;
void cleanup(void* data, void* a, void*, void*) {
    // Records the state's own data and the first argument of the caller, which is enough to show
    // that both reach the callback.
    g_cleaned.push_back(data);
    g_cleaned.push_back(a);
}

TEST_F(CertSourcesTest, SearchStatesAreFreedWithTheirCallersCleanup) {
    Z_MEM* mem = nullptr;
    ASSERT_EQ(zi_lib_ctx_default_mem(lib, &mem), 0);
    void* block = nullptr;
    // The block is zeroed and comes from the same allocator that is stored in the state below, as
    // the free function has to return it there.
    ASSERT_EQ(zi_mem_alloc_zero(mem, sizeof(ZI_CERT_SOURCE_STATE), &block), 0);
    auto* state = static_cast<ZI_CERT_SOURCE_STATE*>(block);
    int data = 0;
    int marker = 0;
    state->cleanup = cleanup;
    state->data = &data;
    state->mem = mem;
    g_cleaned.clear();
    // The state itself is gone after this call, so the check that follows reads only the recorded
    // addresses.
    zi_cert_source_state_free(state, &marker, nullptr, nullptr);
    EXPECT_EQ(g_cleaned, (std::vector<void*>{&data, &marker}));
    zi_cert_source_state_free(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace
}  // namespace zel::test
