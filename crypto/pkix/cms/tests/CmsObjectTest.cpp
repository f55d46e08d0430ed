// The object model: the content-type table against the OIDs asn1crypto encodes, the common entry
// points and the indexed queries over a stand-in SignedData object with stand-in signers, part
// creation through a resource list, the OID-filtered module search and the strict-flag reader.

#include "CmsFixture.h"

#include "asn1/attr.h"
#include "lookup/lib_ctx_internal.h"
#include "pkix/cms/cms_items.h"
#include "pkix/cms/cms_lookup.h"
#include "pkix/verify/verify.h"
#include "z_data.h"
#include "z_err.h"

#include <sstream>

namespace zel::test {
namespace {

// ---- stand-ins -------------------------------------------------------------------------

struct FakeSigner {
    const Z_CMS_METHOD* method;
    // These buffers stay owned by the signer. Get info hands out pointers into them, which is why
    // the tests can compare addresses as well as contents.
    Octets issuer, serial, signedDer;
    std::int32_t version = 3, signedCount = 2, unsignedCount = 1, keepsOrder = 1;
    Z_ATTR attribute{};
    // A shallow copy of the last setting, pointer and length only, so the caller's bytes must
    // outlive the check.
    Z_DATA lastSet{};
    std::int32_t setId = 0;
    int freed = 0;
};

// Answers under the signer's own ids, which differ from the ids asked of the content object: a
// query for 1029 with index 1 arrives here as id 5 on the second signer, and 1036 arrives as id 8.
[[nodiscard]] int signerGetInfo(void* object, std::int32_t id, void* out) {
    auto* s = static_cast<FakeSigner*>(object);
    switch (id) {
    case 8: *static_cast<std::int32_t*>(out) = s->version; return 0;
    // The leading 16 comes back in the value field of query 1028, next to the pointer and length
    // of the issuer.
    case 4: *static_cast<ZI_CMS_NAME*>(out) = {16, static_cast<std::uint32_t>(s->issuer.size()), s->issuer.data()}; return 0;
    case 5: *static_cast<Z_DATA*>(out) = {static_cast<std::uint32_t>(s->serial.size()), s->serial.data()}; return 0;
    case 2011: *static_cast<Z_DATA*>(out) = {static_cast<std::uint32_t>(s->signedDer.size()), s->signedDer.data()}; return 0;
    case 28: *static_cast<std::int32_t*>(out) = s->signedCount; return 0;
    case 29: *static_cast<std::int32_t*>(out) = s->unsignedCount; return 0;
    case 1052: *static_cast<std::int32_t*>(out) = s->keepsOrder; return 0;
    case 34: return Z_ERR_NOT_FOUND;  // no signature yet
    case 22:
    case 51: {
        // The whole record is overwritten, including its signer index, so a test must store the
        // index it expects to read back.
        auto* record = static_cast<Z_ATTR*>(out);
        *record = s->attribute;
        return 0;
    }
    // An unknown id gets a different code from the absent value of id 34, so a wrongly mapped id
    // cannot pass for a missing signature.
    default: return Z_ERR_NOT_SUPPORTED;
    }
}
// Records what arrived without applying it, so the getters keep answering with the fixture's
// values.
[[nodiscard]] int signerSetInfo(void* object, std::int32_t id, std::int32_t, void* value) {
    auto* s = static_cast<FakeSigner*>(object);
    s->setId = id;
    // Setting 1037 passes a Z_ATTR rather than a Z_DATA, so its value must not be read through
    // this cast.
    if (id != 1037) s->lastSet = *static_cast<Z_DATA*>(value);
    return 0;
}
// Only counts. The signers are fixture members or locals, never heap objects, so deleting them
// here would be wrong.
[[nodiscard]] int signerFree(void* object) {
    ++static_cast<FakeSigner*>(object)->freed;
    return 0;
}
// The header marks a part table, the kind the verification calls refuse as their content object.
// The control slot is null as well.
const Z_CMS_METHOD kSignerTable = {{ZI_CMS_TABLE_PART, static_cast<std::int32_t>(ZI_CMS_PART_SIGNER)},
                                   nullptr, reinterpret_cast<ZI_SLOT>(signerFree),
                                   reinterpret_cast<ZI_SLOT>(signerGetInfo), reinterpret_cast<ZI_SLOT>(signerSetInfo),
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct FakeSignedData {
    const Z_CMS_METHOD* method;
    // Borrowed pointers. The position in the vector is the signer index the queries use.
    std::vector<FakeSigner*> signers;
    std::int32_t lastOperation = 0;
    // Holds the id of a query that was passed on to the object itself instead of to one of its
    // signers.
    std::int32_t ownInfoId = 0;
};
// Serves the two requests the indexed queries are built on, the signer at an index and the number
// of signers. Any other id is noted and answered with 0, leaving the output as it was.
[[nodiscard]] int signedGetInfo(void* object, std::int32_t id, void* out) {
    auto* d = static_cast<FakeSignedData*>(object);
    if (id == ZI_CMS_INFO_SIGNER) {
        auto* at = static_cast<ZI_CMS_ENTRY_AT*>(out);
        // The negative test has to come before the conversion to size_t below. With two signers,
        // indexes 0 and 1 pass and 2 is not found.
        if (at->index < 0 || at->index >= static_cast<std::int32_t>(d->signers.size())) return Z_ERR_NOT_FOUND;
        at->result = d->signers[static_cast<std::size_t>(at->index)];
        return 0;
    }
    if (id == 1026) {
        *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(d->signers.size());
        return 0;
    }
    d->ownInfoId = id;
    return 0;
}
// Notes each operation and answers 0, so a test can tell which code an entry point sent. A path
// verification sets no result here; only the recorded operation shows that it arrived.
[[nodiscard]] int signedControl(void* object, std::int32_t operation, std::int32_t, void* data) {
    auto* d = static_cast<FakeSignedData*>(object);
    d->lastOperation = operation;
    if (operation == ZI_CMS_CTRL_VERIFY_SIGNATURE) *static_cast<ZI_CMS_VERIFY_SIGNATURE*>(data)->result = 1;
    // Ignores the search criteria and gives the last signer, so the list must not be empty.
    if (operation == ZI_CMS_CTRL_FIND_PART) static_cast<ZI_CMS_FIND_PART*>(data)->result = d->signers.back();
    return 0;
}
// Marked as a content table, with only get info and control filled in. That is enough for the
// indexed queries, the part search and both verification calls.
const Z_CMS_METHOD kSignedTable = {{ZI_CMS_TABLE_CONTENT, static_cast<std::int32_t>(ZI_CMS_SIGNED_DATA)},
                                   nullptr, nullptr, reinterpret_cast<ZI_SLOT>(signedGetInfo), nullptr,
                                   reinterpret_cast<ZI_SLOT>(signedControl),
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Holds one content object with two signers whose values differ, so that an answer taken from the
// wrong index shows up.
class CmsObjectTest : public CmsTest {
protected:
    void SetUp() override {
        CmsTest::SetUp();
        a.method = b.method = &kSignerTable;
        a.issuer = {0x30, 0x00};
        a.serial = {0x05};
        b.serial = {0x01, 0x02};
        b.version = 1;
        b.keepsOrder = 0;
        content.method = &kSignedTable;
        // Index 0 is a and index 1 is b. Both live as long as the fixture, so the borrowed
        // pointers stay valid.
        content.signers = {&a, &b};
    }
    FakeSigner a{}, b{};
    FakeSignedData content{};
};

TEST_F(CmsObjectTest, ContentTypeTableMatchesTheOidsAsn1cryptoEncodes) {
    // The script prints the content octets of each OID without tag and length, one per line. The
    // first line, for 1.2.840.113549.1.7.1, is 2a864886f70d010701.
    std::istringstream answer(runPython(
        "from asn1crypto import core\n"
        "for d in ['1.2.840.113549.1.7.1', '1.2.840.113549.1.7.2', '1.2.840.113549.1.7.3', "
        "'1.2.840.113549.1.9.16.1.4', '1.2.840.113549.1.7.5', '1.2.840.113549.1.7.6', '1.2.840.113549.1.9.16.1.2']:\n"
        "    print(core.ObjectIdentifier(d).contents.hex())\n"));
    // Must keep the order of the OIDs in the script, since bits and lines are paired by position:
    // the fourth OID, id-ct-TSTInfo, goes with 128.
    const std::uint32_t bits[] = {1, 2, 4, 128, 8, 32, 16};
    for (std::uint32_t bit : bits) {
        std::string hex;
        // If the script gave no output, hex stays empty and the comparison below fails instead of
        // passing unnoticed.
        answer >> hex;
        const ZI_CMS_CONTENT_TYPE* row = nullptr;
        ASSERT_EQ(zi_cms_content_type_to_oid(bit, &row), 0) << bit;
        EXPECT_EQ(hexOf(Octets(row->oid.bytes, row->oid.bytes + row->oid.length)), hex) << bit;
        const Octets oid = fromHex(hex);
        std::uint32_t back = 0;
        ASSERT_EQ(zi_cms_content_type_from_oid(oid.data(), static_cast<std::uint32_t>(oid.size()), &back), 0);
        EXPECT_EQ(back, bit);
    }
    const ZI_CMS_CONTENT_TYPE* row = nullptr;
    // Zero is not a bit of its own; it selects the Data row.
    ASSERT_EQ(zi_cms_content_type_to_oid(0, &row), 0);
    EXPECT_EQ(row->bit, ZI_CMS_DATA);
    // No content type has bit 64. The row is used again below, so this also needs the failed
    // lookup to leave it on the Data row.
    EXPECT_EQ(zi_cms_content_type_to_oid(64, &row), Z_ERR_NOT_FOUND);
    std::uint32_t bit = 0;
    // Eight of the nine OID bytes: a prefix must not count as a match.
    EXPECT_EQ(zi_cms_content_type_from_oid(row->oid.bytes, 8, &bit), Z_ERR_NOT_FOUND);
}

TEST_F(CmsObjectTest, IndexedQueriesReadTheSignerTheIndexNames) {
    // The fields are the signer index going in, then data, length and value, which carry the
    // answer.
    Z_CMS_QUERY q{1, nullptr, 0, 0};
    ASSERT_EQ(Z_CMS_get_info(&content, 1027, &q), 0);
    EXPECT_EQ(q.value, 1);
    q = {0, nullptr, 0, 0};
    ASSERT_EQ(Z_CMS_get_info(&content, 1028, &q), 0);
    EXPECT_EQ(q.data, a.issuer.data());
    EXPECT_EQ(q.length, 2);
    EXPECT_EQ(q.value, 16);
    q = {1, nullptr, 0, 0};
    ASSERT_EQ(Z_CMS_get_info(&content, 1029, &q), 0);
    EXPECT_EQ(q.data, b.serial.data());
    EXPECT_EQ(q.length, 2);
    q = {0, nullptr, 0, 0};
    ASSERT_EQ(Z_CMS_get_info(&content, 1036, &q), 0);
    EXPECT_EQ(q.value, 3);
    // An index equal to the number of signers: 10008 and the record untouched.
    Z_CMS_QUERY untouched{2, reinterpret_cast<std::uint8_t*>(&untouched), 77, 88};
    EXPECT_EQ(Z_CMS_get_info(&content, 1029, &untouched), Z_ERR_NOT_FOUND);
    EXPECT_EQ(untouched.data, reinterpret_cast<std::uint8_t*>(&untouched));
    EXPECT_EQ(untouched.length, 77);
    EXPECT_EQ(untouched.value, 88);
    // A part's failure comes back as it is.
    q = {0, nullptr, 0, 0};
    // The signer is found but has no signature, so the code is the signer's own and not that of a
    // bad index.
    EXPECT_EQ(Z_CMS_get_info(&content, 1033, &q), Z_ERR_NOT_FOUND);
    EXPECT_EQ(q.data, nullptr);
    std::int32_t count = 0;
    // The count is not a per-signer query, so it takes a plain integer instead of a query record.
    ASSERT_EQ(Z_CMS_get_info(&content, 1026, &count), 0);
    EXPECT_EQ(count, 2);
    // Not indexed: straight to the object's own get info.
    ASSERT_EQ(Z_CMS_get_info(&content, 1039, &count), 0);
    EXPECT_EQ(content.ownInfoId, 1039);

    // Attribute records carry the signer index in their first field and are copied whole.
    Octets type = {0x2a, 0x03};
    // The first two fields are signer index 0 and attribute index 4. The 4 is what proves below
    // that the record came from this signer.
    a.attribute = {0, 4, 0, type.data(), 2, 4, type.data(), 2, 0, 1};
    Z_ATTR asked{};
    asked.signerIndex = 0;
    ASSERT_EQ(Z_CMS_get_info(&content, 1038, &asked), 0);
    EXPECT_EQ(asked.index, 4);
    EXPECT_EQ(asked.type, type.data());
    asked.signerIndex = 5;
    // A marker value: it must survive, because a signer index out of range may not touch the
    // caller's record.
    asked.index = 99;
    EXPECT_EQ(Z_CMS_get_info(&content, 51, &asked), Z_ERR_NOT_FOUND);
    EXPECT_EQ(asked.index, 99);

    // 1052: every signer answers in turn, the last answer stays.
    std::int32_t order = -1;
    // The first signer writes 1 and the second then writes 0, so 0 is what remains.
    ASSERT_EQ(Z_CMS_get_info(&content, 1052, &order), 0);
    EXPECT_EQ(order, 0);
    // With no signers nothing writes the output, yet the call succeeds. A caller therefore has to
    // preset the value, as the -1 does here.
    FakeSignedData empty{&kSignedTable, {}, 0, 0};
    order = -1;
    ASSERT_EQ(Z_CMS_get_info(&empty, 1052, &order), 0);
    EXPECT_EQ(order, -1);
}

// Settings use the same index rule as queries, but the signer sees its own ids: 1031 becomes 2011
// and 1034 becomes 2012, while 1037 keeps its number.
TEST_F(CmsObjectTest, IndexedSettingsReachTheSigner) {
    Octets der = {0xA0, 0x00};
    Z_CMS_QUERY q{1, der.data(), 2, 0};
    ASSERT_EQ(Z_CMS_set_info(&content, 1031, &q), 0);
    EXPECT_EQ(b.setId, 2011);
    EXPECT_EQ(b.lastSet.data, der.data());
    // Null data with a length of 5: the signer must receive length 0, so that it never sees a
    // length without bytes.
    q = {0, nullptr, 5, 0};
    ASSERT_EQ(Z_CMS_set_info(&content, 1034, &q), 0);
    EXPECT_EQ(a.setId, 2012);
    EXPECT_EQ(a.lastSet.data, nullptr);
    EXPECT_EQ(a.lastSet.length, 0u);
    Z_ATTR record{};
    record.signerIndex = 1;
    ASSERT_EQ(Z_CMS_set_info(&content, 1037, &record), 0);
    EXPECT_EQ(b.setId, 1037);
    record.signerIndex = 2;
    EXPECT_EQ(Z_CMS_set_info(&content, 1037, &record), Z_ERR_NOT_FOUND);
}

// Covers the refusals of the entry points: an empty table slot, a null object, a null field and a
// table of the wrong kind each give their own code.
TEST_F(CmsObjectTest, EntryPointsAndGuardedOperations) {
    EXPECT_EQ(Z_CMS_free(nullptr), 0);
    // Every slot is null, so each call below must notice the missing function before it could jump
    // to it.
    const Z_CMS_METHOD bareV1 = {{ZI_CMS_TABLE_PART, 0}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr};
    // Nothing but a table pointer, which is all an entry point may rely on before it has checked
    // the table.
    struct {
        const Z_CMS_METHOD* method;
    } pkcs12{&bareV1};
    EXPECT_EQ(Z_CMS_free(&pkcs12), Z_ERR_NOT_AVAILABLE);
    std::int32_t out = 0;
    EXPECT_EQ(Z_CMS_get_info(&pkcs12, 1, &out), Z_ERR_NOT_AVAILABLE);
    EXPECT_EQ(Z_CMS_set_info(&pkcs12, 1, &out), Z_ERR_NOT_AVAILABLE);
    EXPECT_EQ(zi_cms_part_free(&pkcs12), Z_ERR_NOT_AVAILABLE);
    EXPECT_EQ(zi_cms_obj_get_info(&pkcs12, 1, &out), Z_ERR_NOT_AVAILABLE);
    EXPECT_EQ(zi_cms_obj_get_info(nullptr, 1, &out), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_cms_item_ctrl(nullptr, 1, 0, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_cms_part_free(nullptr), 0);
    ASSERT_EQ(zi_cms_part_free(&a), 0);
    EXPECT_EQ(a.freed, 1);

    void* part = nullptr;
    ASSERT_EQ(zi_cms_get_item(&content, 1, &part), 0);
    EXPECT_EQ(part, &b);
    EXPECT_EQ(zi_cms_get_item(&content, 2, &part), Z_ERR_NOT_FOUND);
    ASSERT_EQ(zi_cms_get_item_count(&content, &out), 0);
    EXPECT_EQ(out, 2);
    ASSERT_EQ(zi_cms_find_item(&content, &out, &part), 0);
    EXPECT_EQ(part, &b);
    EXPECT_EQ(content.lastOperation, ZI_CMS_CTRL_FIND_PART);

    std::int32_t result = 0;
    // The null second field is accepted, whereas a null result is refused at the end of this test.
    ZI_CMS_VERIFY_SIGNATURE signature{&a, nullptr, &result};
    ASSERT_EQ(zi_cms_verify_signer_signature(&content, &signature), 0);
    EXPECT_EQ(result, 1);
    // Only its address matters, as a params pointer that is not null; nothing reads the integer.
    int params = 0;
    ZI_CMS_VERIFY_PATH path{nullptr, &params, &a, &result};
    ASSERT_EQ(zi_cms_verify_signer_path(&content, &path), 0);
    EXPECT_EQ(content.lastOperation, ZI_CMS_CTRL_VERIFY_PATH);
    EXPECT_EQ(zi_cms_verify_signer_path(&a, &path), Z_ERR_BAD_FORMAT);  // a version-1 table
    CmsObject data;
    ASSERT_EQ(zi_cms_ctx_new_content(ctx, ZI_CMS_DATA, nullptr, &data.object), 0);
    // A real Data object has a content table, so it passes the kind check and its refusal is a
    // different code from the one above.
    EXPECT_EQ(zi_cms_verify_signer_signature(data.object, &signature), Z_ERR_NOT_SUPPORTED);
    path.params = nullptr;
    EXPECT_EQ(zi_cms_verify_signer_path(&content, &path), Z_ERR_NULL_ARG);
    signature.result = nullptr;
    EXPECT_EQ(zi_cms_verify_signer_signature(&content, &signature), Z_ERR_NULL_ARG);
}

// A part module of the signer kind that decodes only bytes starting with 0x30.
struct MadePart {
    const Z_CMS_METHOD* method;
    // Points to a counter outside the object, so the count can still be read after the part is
    // deleted.
    int* freed;
};
// Runs on through the test: 1 after the explicit free, 2 after the part that failed to decode.
int madeFrees = 0;
// The counter is reached through the object, so it has to be raised before the delete.
[[nodiscard]] int partFree(void* object) {
    ++*static_cast<MadePart*>(object)->freed;
    delete static_cast<MadePart*>(object);
    return 0;
}
// Claims the whole input as consumed, and reports it only when the caller passed somewhere to put
// it.
[[nodiscard]] int partDecode(void*, std::uint32_t, std::int32_t length, const std::uint8_t* bytes,
                             std::int32_t* consumed) {
    if (length < 1 || bytes[0] != 0x30) return Z_ERR_BAD_DATA;
    if (consumed != nullptr) *consumed = length;
    return 0;
}
// Declared ahead because partNew stores the table's address while the table itself names partNew.
extern const Z_CMS_METHOD kPartTable;
[[nodiscard]] int partNew(void*, const Z_RES_ITEM*, Z_MEM*, void** out) {
    *out = new MadePart{&kPartTable, &madeFrees};
    return 0;
}
const Z_CMS_METHOD kPartTable = {{ZI_CMS_TABLE_PART, static_cast<std::int32_t>(ZI_CMS_PART_SIGNER)},
                                 reinterpret_cast<ZI_SLOT>(partNew), reinterpret_cast<ZI_SLOT>(partFree),
                                 nullptr, nullptr, nullptr, reinterpret_cast<ZI_SLOT>(partDecode),
                                 nullptr, nullptr, nullptr, nullptr, nullptr};

// Uses a library context of its own, whose list adds a signer module to the CMS items, to follow a
// part from creation to its release on success and on failure.
TEST_F(CmsObjectTest, PartsAreMadeByTheirModuleAndFreedWhenTheyDoNotDecode) {
    const Octets der = {0x30, 0x00};
    void* part = nullptr;
    // No module makes key-agreement recipients ([1]): a missing module is "not handled".
    constexpr std::uint32_t kKeyAgreement = 0x2000001;
    EXPECT_EQ(zi_cms_part_new(ctx, nullptr, 0, kKeyAgreement, 2, der.data(), nullptr, &part),
              Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(part, nullptr);

    // Listed under the signer kind, the same value zi_cms_part_new is given below to select the
    // module.
    const Z_RES_ITEM partItem = {ZI_RES_CMS, ZI_CMS_PART_MODULE, ZI_CMS_PART_SIGNER, nullptr, zi_res_get_plain, nullptr,
                                 &kPartTable};
    // The list ends with a null pointer, so the built-in items are copied without theirs and a new
    // one is added last.
    std::vector<const Z_RES_ITEM*> list;
    for (Z_RES_LIST items = zi_cms_items(); *items != nullptr; ++items) list.push_back(*items);
    list.push_back(&partItem);
    list.push_back(nullptr);
    Z_LIB_CTX* own = nullptr;
    ASSERT_EQ(zi_lib_ctx_new(list.data(), &own), 0);
    Z_CMS_CTX* ownCtx = nullptr;
    ASSERT_EQ(zi_cms_ctx_create(own, nullptr, &ownCtx), 0);
    std::int32_t consumed = 0;
    ASSERT_EQ(zi_cms_part_new(ownCtx, nullptr, 0, ZI_CMS_PART_SIGNER, 2, der.data(), &consumed, &part), 0);
    EXPECT_EQ(consumed, 2);
    EXPECT_EQ(zi_cms_part_free(part), 0);
    EXPECT_EQ(madeFrees, 1);
    const Octets bad = {0x04, 0x00};
    part = nullptr;
    // The module makes the part before decoding it, so the failure must free that part again: the
    // count rises to 2 and the output stays null.
    EXPECT_EQ(zi_cms_part_new(ownCtx, nullptr, 0, ZI_CMS_PART_SIGNER, 2, bad.data(), nullptr, &part), Z_ERR_BAD_DATA);
    EXPECT_EQ(part, nullptr);
    EXPECT_EQ(madeFrees, 2);
    EXPECT_EQ(zi_cms_part_new(ownCtx, nullptr, 0, ZI_CMS_PART_SIGNER, 2, nullptr, nullptr, &part), Z_ERR_NULL_ARG);
    // The CMS context was made from the library context, so it is freed first.
    static_cast<void>(zi_cms_ctx_free(ownCtx));
    static_cast<void>(Z_LIB_CTX_free(own));
}

TEST_F(CmsObjectTest, ModuleSearchByOid) {
    const ZI_CMS_CONTENT_TYPE* row = nullptr;
    ASSERT_EQ(zi_cms_content_type_to_oid(ZI_CMS_TST_INFO, &row), 0);
    const Z_RES_ITEM* item = nullptr;
    ASSERT_EQ(zi_res_find_by_oid(lib, nullptr, ZI_RES_CMS, ZI_CMS_CONTENT_MODULE, ZI_CMS_CLASS_CONTENT, &row->oid, 0,
                                 nullptr, &item), 0);
    const Z_CMS_METHOD* table = nullptr;
    ASSERT_EQ(Z_RES_ITEM_get_data(item, &table), 0);
    // Comparing addresses shows that the search found this very module and not just one of the
    // same kind.
    EXPECT_EQ(table, zi_cms_tst_info_method());
    // Known as a content type, but no module has it; and an OID no item knows.
    ASSERT_EQ(zi_cms_content_type_to_oid(ZI_CMS_DIGESTED_DATA, &row), 0);
    EXPECT_EQ(zi_res_find_by_oid(lib, nullptr, ZI_RES_CMS, ZI_CMS_CONTENT_MODULE, ZI_CMS_CLASS_CONTENT, &row->oid, 0,
                                 nullptr, &item), Z_ERR_NOT_FOUND);
    // A well-formed OID, 1.2.3, that is in no table, unlike the digested-data one, which has a row
    // but no module.
    const Octets unknown = {0x2a, 0x03};
    const ZI_CMS_OID other{2, unknown.data()};
    EXPECT_EQ(zi_res_find_by_oid(lib, nullptr, ZI_RES_CMS, ZI_CMS_CONTENT_MODULE, ZI_CMS_CLASS_CONTENT, &other, 0,
                                 nullptr, &item), Z_ERR_NOT_FOUND);
    // The filter with no OID leaves the candidates alone.
    ZI_CANDIDATE_BUFFER<2> candidates;
    // The same item twice is enough, because only the count is checked: without an OID no
    // candidate may be dropped.
    candidates.count = 2;
    candidates.items[0] = candidates.items[1] = item;
    ASSERT_EQ(zi_res_oid_filter(&zi_cms_oid_filter, nullptr, nullptr, nullptr, candidates.list()), 0);
    EXPECT_EQ(candidates.count, 2);
    EXPECT_STREQ(zi_cms_oid_filter.name, "CMS OID Filter");
}

TEST_F(CmsObjectTest, StrictConsistencyFlag) {
    Z_VERIFY_PARAMS* params = nullptr;
    ASSERT_EQ(zi_verify_params_new(lib, nullptr, &params), 0);
    std::int32_t strict = -1;
    ASSERT_EQ(zi_verify_params_strict_17(params, &strict), 0);
    EXPECT_EQ(strict, 0);  // the default composite flags 0x332A418F leave it off
    // 0x332A418F has bit 0x10000 clear, so adding it gives 0x332B418F. The reader must then answer
    // 1, not the masked bit.
    ASSERT_EQ(zi_verify_params_set_flags(params, Z_VERIFY_DEFAULT_FLAGS | 0x10000), 0);
    ASSERT_EQ(zi_verify_params_strict_17(params, &strict), 0);
    EXPECT_EQ(strict, 1);
    EXPECT_EQ(zi_verify_params_strict_17(nullptr, &strict), Z_ERR_NULL_ARG);
    static_cast<void>(zi_verify_params_free(params));
}

}  // namespace
}  // namespace zel::test
