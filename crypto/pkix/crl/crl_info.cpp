// Reading and writing a revocation list's fields (get and set info), reading revoked entries,
// appending them, and the entry records' own queries.

#include "crl_internal.h"

#include "cert/extensions/cert_ext.h"
#include "lookup/lib_ctx_internal.h"
#include "objects/time_internal.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_lib_ctx.h"
#include "z_oid.h"

#include <vector>

namespace {

// The largest time content zi_time_to_der writes here.
constexpr std::int32_t kTimeBufferSize = 21;

// Lends the item's own bytes without a copy, so the pointer lasts only as long as the item does;
// decoding into the list again frees the items.
[[nodiscard]] int bytesOf(Z_CRL* crl, std::int32_t id, Z_DATA* out) {
    const Z_ITEM* item = zi_crl_field(crl, id);
    if (item == nullptr) return Z_ERR_NOT_FOUND;
    out->length = static_cast<std::uint32_t>(item->length);
    out->data = item->data;
    return 0;
}

// Gives the time as encoded, its tag with the content bytes, unparsed and lent like the result of
// bytesOf. timeObjectOf reads the same item into a Z_TIME.
[[nodiscard]] int timeOf(Z_CRL* crl, std::int32_t id, Z_CRL_TIME_ITEM* out) {
    const Z_ITEM* item = zi_crl_field(crl, id);
    if (item == nullptr) return Z_ERR_NOT_FOUND;
    *out = Z_CRL_TIME_ITEM{item->tag, static_cast<std::uint32_t>(item->length), item->data};
    return 0;
}

// Turns the stored object identifier into its index; the lookup's own error is passed on when it
// fails.
[[nodiscard]] int algorithmOf(Z_CRL* crl, std::int32_t id, std::int32_t* out) {
    const Z_ITEM* item = zi_crl_field(crl, id);
    if (item == nullptr) return Z_ERR_NOT_FOUND;
    return Z_OID_index_from_der(item->data, item->length, out);
}

[[nodiscard]] int timeObjectOf(Z_CRL* crl, std::int32_t id, Z_TIME* out) {
    const Z_ITEM* item = zi_crl_field(crl, id);
    if (item == nullptr) return Z_ERR_NOT_FOUND;
    return zi_time_set_from_der(out, item->tag, item->data, item->length);
}

// Fills the caller's record with entry record->index, pointing into the list's bytes.
[[nodiscard]] int readEntry(Z_CRL* crl, Zi_CRL_ENTRY* entry) {
    // This item's length is the number of entries, not a byte count: appendEntry stores it there
    // with null data.
    const Z_ITEM* list = zi_crl_field(crl, Z_CRL_INFO_REVOKED_COUNT);
    // Indexes count from 0, so a list of three entries answers 0 to 2. A list without the count
    // item has no entries at all.
    if (list == nullptr || entry->index < 0 || entry->index >= list->length) return Z_ERR_NOT_FOUND;
    const Z_ITEM* serial = zi_crl_field(crl, zi_crl_serial_id(entry->index));
    const Z_ITEM* date = zi_crl_field(crl, zi_crl_date_id(entry->index));
    // Checked before anything is released, so a failure up to here leaves the caller's record as
    // it was.
    if (serial == nullptr || date == nullptr) return Z_ERR_BAD_DATA;
    // Bytes the record owned from an earlier use go first.
    if (entry->flags & Z_CRL_ENTRY_OWNS_ALL) {
        zi_mem_free(entry->mem, entry->serial);
        zi_mem_free(entry->mem, entry->date);
    } else if (entry->flags & Z_CRL_ENTRY_OWNS_DATE) {
        zi_mem_free(entry->mem, entry->date);
    }
    // Drops both ownership bits and keeps only the one saying that the record itself was
    // allocated. Serial and date now point into the list, and a kept ownership bit would make
    // zi_crl_entry_clear free the list's bytes.
    entry->flags &= Z_CRL_ENTRY_MADE;
    entry->serial = serial->data;
    entry->serialLength = static_cast<std::uint32_t>(serial->length);
    entry->dateTag = date->tag;
    entry->date = date->data;
    entry->dateLength = static_cast<std::uint32_t>(date->length);
    // A record can be reused for entry after entry; the previous entry's extensions must not
    // remain when this one has none.
    if (entry->extensions != nullptr) {
        zi_node_tree_free(entry->extensions);
        entry->extensions = nullptr;
    }
    const Z_ITEM* extensions = zi_crl_field(crl, zi_crl_entry_ext_id(entry->index));
    if (extensions == nullptr) return 0;
    // A record that was not made by zi_crl_entry_new may carry no memory context, so the list's
    // own serves instead.
    Z_MEM* mem = entry->mem != nullptr ? entry->mem : crl->mem;
    std::uint32_t used = 0;
    // Unlike serial and date, the extension tree is decoded for the record, which releases it on
    // the next read or in zi_crl_entry_clear. If decoding fails, the serial and date are already
    // set.
    return zi_node_tree_decode(&entry->extensions, mem, 1, static_cast<std::uint32_t>(extensions->length),
                               extensions->data, &used);
}

// Stores the entry under the next free index and raises the count last. With two entries present,
// the new one gets index 2 and the count becomes 3.
[[nodiscard]] int appendEntry(Z_CRL* crl, Zi_CRL_ENTRY* entry) {
    if (entry->serial == nullptr || entry->date == nullptr) return Z_ERR_NULL_ARG;
    const std::int32_t count = zi_crl_count(crl);
    // Whatever index the caller had set is overwritten, since entries can only be added at the
    // end.
    entry->index = count;
    // The first entry needs the count item to exist, so it is put in with 0 here and replaced by
    // the final step.
    if (count == 0 && zi_node_tree_add(&crl->fields, ZI_CRL_FIELDS, Z_CRL_INFO_REVOKED_COUNT, 0, nullptr, 0,
                                       ZI_ITEM_REPLACE) != 0) {
        return Z_ERR_ALLOC_FAILURE;
    }
    int rc = zi_crl_put(crl, zi_crl_serial_id(count), 0, entry->serial, entry->serialLength);
    if (rc == 0) rc = zi_crl_put(crl, zi_crl_date_id(count), entry->dateTag, entry->date, entry->dateLength);
    if (rc != 0) return rc;
    if (zi_crl_has_extensions(entry->extensions)) {
        std::uint32_t length = 0;
        // Asked twice: the first call, with no buffer, only reports the length, and the second
        // writes into a vector of that size. Each later step is skipped once rc is set.
        rc = zi_ext_list_encode(entry->extensions, 0, nullptr, &length);
        std::vector<std::uint8_t> der(length);
        if (rc == 0) rc = zi_ext_list_encode(entry->extensions, length, der.data(), &length);
        if (rc == 0) rc = zi_crl_put(crl, zi_crl_entry_ext_id(count), 0, der.data(), length);
        if (rc != 0) return rc;
    }
    // Done only when all parts of the entry are stored. After an earlier failure the count is
    // unchanged, and readEntry refuses the unfinished index.
    return zi_node_tree_add(&crl->fields, ZI_CRL_FIELDS, Z_CRL_INFO_REVOKED_COUNT, 0, nullptr, count + 1,
                            ZI_ITEM_REPLACE) == 0
               ? 0
               : Z_ERR_ALLOC_FAILURE;
}

// The ids that zi_crl_get_info_op may pass on as extension kinds. Any other unknown id gets
// Z_ERR_BAD_VALUE there instead of a search.
bool isListKind(std::int32_t id) {
    switch (id) {
        case 16388: case 16390: case 16394: case 16395: case 16398: case 16400: case 16405: case 16413:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The id decides what type out must point to, and nothing here can verify it: Z_DATA for byte
// fields, Z_CRL_TIME_ITEM or Z_TIME for times, an integer for counts, versions and algorithms.
int zi_crl_get_info_op(Z_CRL* crl, std::int32_t id, void* out) {
    if (crl == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
        case Z_CRL_INFO_SIGNATURE_ALG:
        case Z_CRL_INFO_OUTER_SIGNATURE_ALG:
            return algorithmOf(crl, id, static_cast<std::int32_t*>(out));
        case Z_CRL_INFO_ISSUER:
        case Z_CRL_INFO_SIGNATURE:
        case Z_CRL_INFO_SIGNATURE_PARAMS:
        case Z_CRL_INFO_TO_BE_SIGNED:
        case Z_CRL_INFO_OUTER_SIGNATURE_PARAMS:
            return bytesOf(crl, id, static_cast<Z_DATA*>(out));
        case Z_CRL_INFO_THIS_UPDATE:
        case Z_CRL_INFO_NEXT_UPDATE:
            return timeOf(crl, id, static_cast<Z_CRL_TIME_ITEM*>(out));
        case Z_CRL_INFO_THIS_UPDATE_TIME:
            // The _TIME ids have no item of their own; they read the plain update field and
            // convert it.
            return timeObjectOf(crl, Z_CRL_INFO_THIS_UPDATE, static_cast<Z_TIME*>(out));
        case Z_CRL_INFO_NEXT_UPDATE_TIME:
            return timeObjectOf(crl, Z_CRL_INFO_NEXT_UPDATE, static_cast<Z_TIME*>(out));
        case Z_CRL_INFO_REVOKED_COUNT:
            *static_cast<std::int32_t*>(out) = zi_crl_count(crl);
            return 0;
        // The contexts are handed out as the list holds them, with no extra reference taken here.
        case Z_CRL_INFO_LIB_CTX:
            *static_cast<Z_LIB_CTX**>(out) = crl->lib;
            return 0;
        case Z_CRL_INFO_CR_CTX:
            *static_cast<Z_CR_CTX**>(out) = crl->crypto;
            return 0;
        case Z_CRL_INFO_VERSION:
            *static_cast<std::int32_t*>(out) = crl->version;
            return 0;
        case Z_CRL_INFO_ENTRY:
            // The record is input as well as output: its index must be set beforehand, for
            // instance through Z_CRL_ENTRY_SET_INDEX.
            return readEntry(crl, static_cast<Zi_CRL_ENTRY*>(out));
        case Z_CRL_INFO_EXTENSION_AT:
            return zi_ext_list_get(&crl->extensions, 1, static_cast<Z_EXT*>(out));
        case Z_CRL_INFO_EXTENSION_COUNT: {
            std::int32_t count = 0;
            // A list whose extensions cannot be counted reports 0 and still succeeds.
            if (zi_ext_list_count(&crl->extensions, &count) != 0) count = 0;
            *static_cast<std::int32_t*>(out) = count;
            return 0;
        }
        case Z_CRL_INFO_MEM:
            *static_cast<Z_MEM**>(out) = crl->mem;
            return 0;
        default:
            if (isListKind(id)) return zi_ext_list_find_kind(&crl->extensions, id, 1, static_cast<Z_EXT*>(out));
            return Z_ERR_BAD_VALUE;
    }
}

// As with reading, the id fixes the type behind value. Null is refused for every id, so no field
// can be cleared this way.
int zi_crl_set_info_op(Z_CRL* crl, std::int32_t id, void* value) {
    if (crl == nullptr || value == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
        case Z_CRL_INFO_CR_CTX:
            // The list releases the context it held and keeps the new pointer without taking a
            // reference, so the one passed in is released in turn by the next set.
            static_cast<void>(Z_CR_CTX_free(crl->crypto));
            crl->crypto = static_cast<Z_CR_CTX*>(value);
            return 0;
        case Z_CRL_INFO_VERSION: {
            const std::int32_t version = *static_cast<std::int32_t*>(value);
            // The version is only noted here; zi_crl_build_tbs later writes or removes the version
            // field to match it.
            if (version < ZI_CRL_VERSION_BUILT || version > ZI_CRL_VERSION_2) return Z_ERR_BAD_RANGE;
            crl->version = version;
            return 0;
        }
        case Z_CRL_INFO_ENTRY:
            return appendEntry(crl, static_cast<Zi_CRL_ENTRY*>(value));
        case Z_CRL_INFO_EXTENSION_AT:
            // Whatever goes wrong in the add, the caller sees an allocation failure.
            return zi_ext_list_add(&crl->extensions, 0, static_cast<Z_EXT*>(value)) == 0 ? 0 : Z_ERR_ALLOC_FAILURE;
        case Z_CRL_INFO_SIGNATURE_ALG: {
            const std::uint8_t* oid = nullptr;
            std::int32_t length = 0;
            // The reverse of algorithmOf: the caller gives an index, and the identifier's DER
            // bytes are what the list stores.
            const int rc = Z_OID_der_from_index(*static_cast<std::int32_t*>(value), &oid, &length);
            if (rc != 0) return rc;
            return zi_crl_put(crl, id, 0, oid, static_cast<std::uint32_t>(length));
        }
        // Setting the signed bytes directly has an effect on encoding: when that item is present,
        // zi_crl_encode_op skips its check of the time tags.
        case Z_CRL_INFO_ISSUER:
        case Z_CRL_INFO_SIGNATURE:
        case Z_CRL_INFO_TO_BE_SIGNED: {
            const auto* bytes = static_cast<const Z_DATA*>(value);
            return zi_crl_put(crl, id, 0, bytes->data, bytes->length);
        }
        case Z_CRL_INFO_THIS_UPDATE:
        case Z_CRL_INFO_NEXT_UPDATE: {
            const auto* time = static_cast<const Z_CRL_TIME_ITEM*>(value);
            // Refused here because the tag is stored with the item and the encoder later writes
            // the time under it.
            if (time->tag != ZI_CRL_TAG_UTC_TIME && time->tag != ZI_CRL_TAG_GENERALIZED_TIME) return Z_ERR_BAD_VALUE;
            return zi_crl_put(crl, id, time->tag, time->data, time->length);
        }
        case Z_CRL_INFO_THIS_UPDATE_TIME:
        case Z_CRL_INFO_NEXT_UPDATE_TIME: {
            std::uint8_t content[kTimeBufferSize];
            // Goes in as the buffer's capacity and comes back as the number of bytes written.
            std::int32_t length = kTimeBufferSize;
            std::int32_t tag = 0;
            // The conversion picks between the two time forms and reports its choice in tag, which
            // has to be stored along with the content.
            const int rc = zi_time_to_der(static_cast<const Z_TIME*>(value), Z_TIME_DER_UTC_OR_GENERALIZED, &tag,
                                          content, &length);
            if (rc != 0) return rc;
            // Both ways of setting a time end in the same field, so readers see one value
            // whichever was used.
            const std::int32_t field = id == Z_CRL_INFO_THIS_UPDATE_TIME ? Z_CRL_INFO_THIS_UPDATE : Z_CRL_INFO_NEXT_UPDATE;
            return zi_crl_put(crl, field, tag, content, static_cast<std::uint32_t>(length));
        }
        default:
            return Z_ERR_BAD_VALUE;
    }
}

// ---- entry records ---------------------------------------------------------------------------

int zi_crl_entry_new(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t, Zi_CRL_ENTRY** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    // Without a memory context the library's default is used; with neither given, the allocator is
    // called with null.
    if (mem == nullptr && lib != nullptr) {
        const int rc = zi_lib_ctx_default_mem(lib, &mem);
        if (rc != 0) return rc;
    }
    void* block = nullptr;
    // The zeroed block matters: readEntry tests the flags and the extensions pointer before it
    // fills the record, and must find nothing to release.
    const int rc = zi_mem_alloc_zero(mem, sizeof(Zi_CRL_ENTRY), &block);
    if (rc != 0) return rc;
    auto* entry = static_cast<Zi_CRL_ENTRY*>(block);
    // Marks the record itself as allocated, so that zi_crl_entry_clear frees it too.
    entry->flags = Z_CRL_ENTRY_MADE;
    entry->mem = mem;
    *out = entry;
    return 0;
}

// Releases what the record owns, then the record if zi_crl_entry_new made it; such a pointer must
// not be used afterwards. Null is accepted and does nothing.
int zi_crl_entry_clear(Zi_CRL_ENTRY* entry) {
    if (entry == nullptr) return 0;
    if (entry->extensions != nullptr) zi_node_tree_free(entry->extensions);
    entry->extensions = nullptr;
    // With neither ownership bit set, serial and date belong to someone else, such as the list
    // that readEntry took them from, and are only forgotten.
    if (entry->flags & Z_CRL_ENTRY_OWNS_ALL) {
        zi_mem_free(entry->mem, entry->serial);
        zi_mem_free(entry->mem, entry->date);
    } else if (entry->flags & Z_CRL_ENTRY_OWNS_DATE) {
        zi_mem_free(entry->mem, entry->date);
    }
    // Matters for a record that the caller provided, which outlives this call and must not keep
    // stale pointers.
    entry->serial = nullptr;
    entry->date = nullptr;
    // Has to come last, since it frees the memory that the steps above still read.
    if (entry->flags & Z_CRL_ENTRY_MADE) zi_mem_free(entry->mem, entry);
    return 0;
}

int zi_crl_entry_get_info(Zi_CRL_ENTRY* entry, std::int32_t id, void* out) {
    if (entry == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
        case Z_CRL_ENTRY_REASON:
        case Z_CRL_ENTRY_HOLD_INSTRUCTION:
        case Z_CRL_ENTRY_INVALIDITY_DATE:
        case Z_CRL_ENTRY_CERTIFICATE_ISSUER:
            // No extension tree means that the entry had none or was not read yet; both are
            // answered as not found.
            if (entry->extensions == nullptr) return Z_ERR_NOT_FOUND;
            return zi_ext_list_find_kind(entry->extensions, id, 1, static_cast<Z_EXT*>(out));
        case Z_CRL_ENTRY_EXTENSION_AT:
            if (entry->extensions == nullptr) return Z_ERR_NOT_FOUND;
            return zi_ext_list_get(entry->extensions, 1, static_cast<Z_EXT*>(out));
        case Z_CRL_ENTRY_EXTENSION_COUNT: {
            std::int32_t count = 0;
            // Here a missing tree is no error: the count is 0 and the call succeeds.
            if (entry->extensions == nullptr || zi_ext_list_count(entry->extensions, &count) != 0) count = 0;
            *static_cast<std::int32_t*>(out) = count;
            return 0;
        }
        // Lends the record's pointer. On a new record this gives a null pointer and length 0,
        // still with a result of 0.
        case Z_CRL_ENTRY_SERIAL:
            *static_cast<Z_DATA*>(out) = Z_DATA{entry->serialLength, entry->serial};
            return 0;
        case Z_CRL_ENTRY_DATE:
            *static_cast<Z_CRL_TIME_ITEM*>(out) = Z_CRL_TIME_ITEM{entry->dateTag, entry->dateLength, entry->date};
            return 0;
        case Z_CRL_ENTRY_SET_INDEX:
            // The one id that writes to the record: out is read here, and the index takes effect
            // at the next Z_CRL_INFO_ENTRY read. No range is checked until then.
            entry->index = *static_cast<std::int32_t*>(out);
            return 0;
        case Z_CRL_ENTRY_MEM:
            *static_cast<Z_MEM**>(out) = entry->mem;
            return 0;
        case Z_CRL_ENTRY_DATE_TIME:
            // A new record has no date until it is read from a list or filled in, so there is
            // nothing to convert.
            if (entry->date == nullptr) return Z_ERR_NOT_FOUND;
            return zi_time_set_from_der(static_cast<Z_TIME*>(out), entry->dateTag, entry->date,
                                        static_cast<std::int32_t>(entry->dateLength));
        default:
            return Z_ERR_BAD_VALUE;
    }
}
