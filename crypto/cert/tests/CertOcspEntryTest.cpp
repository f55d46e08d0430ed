// The OCSP certificate-ID entries over a stand-in OCSP object that answers its memory: their
// CertID copies, single extensions encoded again only after a change, and held times.

#include "CertFixture.h"

#include "base/mem.h"
#include "base/object_model.h"
#include "cert/extensions/cert_ext.h"
#include "cert/cert_ocsp_entry.h"
#include "cert/cert_ocsp_entry_ops.h"
#include "z_time.h"

namespace zel::test {
namespace {

// An OCSP object as far as the entries need one: slot 2 answers info 32775 with its memory.
struct StandInOcsp;
// Declared ahead of both structs because the table's initializer needs its address, while its body
// needs the complete StandInOcsp, whose default method pointer in turn needs the table.
[[nodiscard]] int standInQuery(void* object, std::uint32_t id, void* out);
struct StandInTable {
    Z_METHOD_HEADER header;
    ZI_SLOT slot1;
    // Its position is what matters: after the header and one empty slot it is slot 2, so no member
    // may be put in front of it.
    int (*query)(void* object, std::uint32_t id, void* out);
};
constexpr StandInTable kStandInTable = {ZI_METHOD_HEADER_V1, nullptr, standInQuery};
struct StandInOcsp {
    // The table pointer stays the first member, so code that is handed only the object's address
    // can reach the table through it.
    const StandInTable* method = &kStandInTable;
    Z_MEM* mem = nullptr;
    // Counts refused queries too, since standInQuery increments before it looks at the id.
    int queries = 0;
};
[[nodiscard]] int standInQuery(void* object, std::uint32_t id, void* out) {
    auto* ocsp = static_cast<StandInOcsp*>(object);
    ++ocsp->queries;
    // An unexpected id fails without touching out, so an entry that asks for anything but the
    // memory gets an error instead of a made-up answer.
    if (id != ZI_OCSP_OBJECT_INFO_MEM) return Z_ERR_BAD_VALUE;
    *static_cast<Z_MEM**>(out) = ocsp->mem;
    return 0;
}

class CertOcspEntryTest : public CertTest {};

TEST_F(CertOcspEntryTest, EntriesKeepCopiesAndEncodeTheirExtensionsOnChange) {
    StandInOcsp ocsp;
    ASSERT_EQ(zi_mem_get_default(&ocsp.mem), 0);
    Zi_OCSP_ENTRY* entry = nullptr;
    ASSERT_EQ(zi_ocsp_cert_id_new(&ocsp, nullptr, 0, &entry), 0);
    // Creating the entry asks for the memory exactly once; a second query, even a refused one,
    // would make this 2.
    EXPECT_EQ(ocsp.queries, 1);
    std::int32_t count = -1;
    ASSERT_EQ(zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_EXTENSION_COUNT, &count), 0);
    EXPECT_EQ(count, 0);
    Z_CERT_ITEM encoded{};
    // With no extensions held the call still succeeds and gives an item of length 0. That differs
    // from a missing time below, which answers 10008.
    ASSERT_EQ(zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_EXTENSIONS_DER, &encoded), 0);
    EXPECT_EQ(encoded.type, 16);
    EXPECT_EQ(encoded.length, 0u);

    // The CertID is copied: the caller's bytes may go.
    {
        Bytes name = fromHex("00112233445566778899aabbccddeeff00112233");
        Bytes key = fromHex("ffeeddccbbaa99887766554433221100ffeeddcc");
        Bytes serial = fromHex("0102");
        // Each item is a length followed by a pointer into the vectors above, so the record is
        // only usable inside this block.
        Zi_OCSP_CERT_ID id{64, {20, name.data()}, {20, key.data()}, {2, serial.data()}, nullptr};
        ASSERT_EQ(zi_ocsp_cert_id_assign(entry, &id), 0);
        // Zeroed before the block ends, so an entry that had kept the pointers would show zeros
        // below instead of freed memory that may still look right.
        std::fill(name.begin(), name.end(), 0);
    }
    Zi_OCSP_CERT_ID* held = nullptr;
    ASSERT_EQ(zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_CERT_ID, &held), 0);
    EXPECT_EQ(held->hashAlgorithm, 64);
    EXPECT_EQ(toHex(held->issuerNameHash.data, held->issuerNameHash.length), "00112233445566778899aabbccddeeff00112233");
    EXPECT_EQ(toHex(held->serialNumber.data, held->serialNumber.length), "0102");

    // A nonce added and the change flagged: encoded once, the flag cleared, the same bytes again.
    Z_EXT nonce{};
    nonce.kind = ZI_EXT_KIND_NONE;
    std::int32_t kind = 0x4012;
    ASSERT_EQ(zi_ext_set_id(&nonce, kind), 0);
    const Bytes value = fromHex("0404cafef00d");
    // Z_DATA has a non-const pointer and owns nothing, hence the cast; value has to stay alive
    // while valueBytes is used.
    Z_DATA valueBytes{static_cast<std::uint32_t>(value.size()), const_cast<std::uint8_t*>(value.data())};
    ASSERT_EQ(zi_ext_set_field(&nonce, ZI_EXT_FIELD_VALUE, 1, &valueBytes), 0);
    ASSERT_EQ(zi_ext_list_add(&entry->singleExtensions, 0, &nonce), 0);
    // The list is filled directly here, so the flag is set by hand. The empty encoding was already
    // fetched above, and the flag is what tells the next request that it is out of date.
    entry->extensionsChanged = 1;
    ASSERT_EQ(zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_EXTENSIONS_DER, &encoded), 0);
    EXPECT_EQ(entry->extensionsChanged, 0);
    // The second literal is the value exactly as passed in. Its 6 bytes give the inner length 06;
    // with the 11 bytes of the OID element and the 2-byte header the Extension holds 19 (13 hex),
    // and the outer list 21 (15 hex).
    const std::string expected = "3015301306092b06010505073001020406" "0404cafef00d";
    EXPECT_EQ(toHex(encoded.data, encoded.length), expected);
    ASSERT_EQ(zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_EXTENSIONS_DER, &encoded), 0);
    EXPECT_EQ(toHex(encoded.data, encoded.length), expected);
    Z_EXT found{};
    // For this info the struct is input and output: kind selects the extension, and the call fills
    // in the value.
    found.kind = 0x4012;
    ASSERT_EQ(zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_EXTENSION, &found), 0);
    EXPECT_EQ(Bytes(found.value.data, found.value.data + found.value.length), value);
    static_cast<void>(Z_EXT_free(&nonce));

    // Times: a held thisUpdate copies out, an absent nextUpdate is not found.
    Z_TIME_CTX* times = nullptr;
    ASSERT_EQ(Z_TIME_CTX_new(lib, nullptr, &times), 0);
    Z_TIME* thisUpdate = nullptr;
    Z_TIME* out = nullptr;
    ASSERT_EQ(Z_TIME_new(times, nullptr, 0, &thisUpdate), 0);
    // Times are copied into an object the caller already has, so out must exist before the query
    // and is passed as itself, not by address as the other infos are.
    ASSERT_EQ(Z_TIME_new(times, nullptr, 0, &out), 0);
    const std::string when = "20300102030405Z";
    ASSERT_EQ(Z_TIME_from_string(thisUpdate, Z_TIME_FORM_GENERALIZED, reinterpret_cast<const std::uint8_t*>(when.data()),
                                 static_cast<std::int32_t>(when.size())),
              0);
    // The times are fields of the response view of the same entry. The pointer is put in directly,
    // so the test still owns the time object.
    auto* response = reinterpret_cast<Zi_OCSP_RESPONSE_ENTRY*>(entry);
    response->thisUpdate = thisUpdate;
    ASSERT_EQ(zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_THIS_UPDATE, out), 0);
    // Starts at a value other than 0, so a comparison that wrote nothing could not pass as equal.
    std::int32_t same = -2;
    ASSERT_EQ(Z_TIME_compare(out, thisUpdate, &same), 0);
    EXPECT_EQ(same, 0);
    EXPECT_EQ(zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_NEXT_UPDATE, out), 10008);
    // Detached before it is freed, so that neither the later query nor zi_ocsp_entry_free meets a
    // pointer to a freed time.
    response->thisUpdate = nullptr;
    Z_TIME_free(thisUpdate);
    Z_TIME_free(out);
    static_cast<void>(Z_TIME_CTX_free(times));
    // An id the entry does not know answers 10018, apart from the 10008 of a known field that is
    // not set.
    EXPECT_EQ(zi_ocsp_cert_id_get_info(entry, 12345, &count), 10018);
    ASSERT_EQ(zi_ocsp_entry_free(entry), 0);
    // A null entry is reported as 10017, not silently accepted.
    EXPECT_EQ(zi_ocsp_entry_free(nullptr), 10017);
}

// The named operations answer what the entry's get-info answers for their ids, a nonce's
// encoding included.
TEST_F(CertOcspEntryTest, NamedOperationsAreTheEntrysInfos) {
    StandInOcsp ocsp;
    ASSERT_EQ(zi_mem_get_default(&ocsp.mem), 0);
    Zi_OCSP_ENTRY* entry = nullptr;
    ASSERT_EQ(zi_ocsp_cert_id_new(&ocsp, nullptr, 0, &entry), 0);
    Zi_OCSP_CERT_ID* record = nullptr;
    ASSERT_EQ(zi_ocsp_cert_id_record(entry, &record), 0);
    // Pointer equality: the operation hands out the entry's own record, not a copy, so it lives no
    // longer than the entry.
    EXPECT_EQ(record, &entry->certId);
    Z_MEM* mem = nullptr;
    ASSERT_EQ(zi_ocsp_cert_id_memory(entry, &mem), 0);
    EXPECT_EQ(mem, ocsp.mem);
    std::int32_t count = -1;
    ASSERT_EQ(zi_ocsp_single_ext_count(entry, &count), 0);
    EXPECT_EQ(count, 0);

    Z_EXT nonce{};
    nonce.kind = ZI_EXT_KIND_NONE;
    ASSERT_EQ(zi_ext_set_id(&nonce, 0x4012), 0);
    const Bytes value = fromHex("0404cafef00d");
    Z_DATA valueBytes{static_cast<std::uint32_t>(value.size()), const_cast<std::uint8_t*>(value.data())};
    ASSERT_EQ(zi_ext_set_field(&nonce, ZI_EXT_FIELD_VALUE, 1, &valueBytes), 0);
    ASSERT_EQ(zi_ext_list_add(&entry->singleExtensions, 0, &nonce), 0);
    // As in the test above, a direct change to the list needs the flag before the encoding is
    // asked for; the encoding clears it again.
    entry->extensionsChanged = 1;
    Z_CERT_ITEM encoded{};
    ASSERT_EQ(zi_ocsp_single_ext_der(entry, &encoded), 0);
    // Extensions { Extension { id-pkix-ocsp-nonce, OCTET STRING { the value } } } (RFC 6960).
    EXPECT_EQ(toHex(encoded.data, encoded.length), "3015301306092b06010505073001020406" "0404cafef00d");
    EXPECT_EQ(entry->extensionsChanged, 0);
    ASSERT_EQ(zi_ocsp_single_ext_count(entry, &count), 0);
    EXPECT_EQ(count, 1);
    Z_EXT at{};
    // Get selects by position and needs no kind, while find below selects by kind. Both must reach
    // the one extension at index 0.
    at.index = 0;
    ASSERT_EQ(zi_ocsp_single_ext_get(entry, &at), 0);
    EXPECT_EQ(Bytes(at.value.data, at.value.data + at.value.length), value);
    Z_EXT found{};
    found.kind = 0x4012;
    ASSERT_EQ(zi_ocsp_single_ext_find(entry, &found), 0);
    EXPECT_EQ(Bytes(found.value.data, found.value.data + found.value.length), value);
    Z_EXT missing{};
    // No extension of this kind was added, so find must answer 10008 and not return the nonce that
    // is there.
    missing.kind = 0x4013;
    EXPECT_EQ(zi_ocsp_single_ext_find(entry, &missing), 10008);
    EXPECT_EQ(zi_ocsp_cert_id_record(nullptr, &record), 10017);
    static_cast<void>(Z_EXT_free(&nonce));
    ASSERT_EQ(zi_ocsp_entry_free(entry), 0);
}

}  // namespace
}  // namespace zel::test
