// OCSP certificate-ID entries: made in the OCSP object's memory, their CertID copied in, their
// single extensions kept as an extension list and encoded again only after they changed.

#include "cert_ocsp_entry.h"

#include "base/object_model.h"
#include "cert/extensions/cert_ext.h"
#include "z_err.h"

#include <cstring>

namespace {

constexpr std::int32_t kListGroup = 108;
constexpr std::int32_t kCountId = 1;
constexpr std::int32_t kAdopt = 1;
constexpr std::int32_t kSecondsText = 8;
// The ASN.1 tag number of SEQUENCE, without the constructed bit that makes the DER identifier
// octet 0x30.
constexpr std::int32_t kExtensionsTag = 16;

// Resetting the pair to empty lets the same field be freed again or refilled without a double
// free.
void freeBytes(Z_MEM* mem, Z_DATA* bytes) {
    zi_mem_free(mem, bytes->data);
    *bytes = Z_DATA{0, nullptr};
}

// Overwrites the target without freeing it, so callers must release its old bytes first. An empty
// source succeeds with an empty target, while a length with a null pointer is refused.
[[nodiscard]] int copyBytes(Z_MEM* mem, const Z_DATA& from, Z_DATA* to) {
    *to = Z_DATA{0, nullptr};
    if (from.length == 0) return 0;
    if (from.data == nullptr) return Z_ERR_NULL_ARG;
    void* block = nullptr;
    int rc = zi_mem_alloc(mem, from.length, &block);
    if (rc != 0) return rc;
    std::memcpy(block, from.data, from.length);
    *to = Z_DATA{from.length, static_cast<std::uint8_t*>(block)};
    return 0;
}

// Encodes the list again (or leaves the encoding empty for no extensions).
[[nodiscard]] int encodeExtensions(Zi_OCSP_ENTRY* entry) {
    // The old encoding goes first, so a failure below leaves it empty rather than out of date. The
    // caller keeps extensionsChanged set in that case, and the next query tries again.
    freeBytes(entry->mem, &entry->encodedExtensions);
    std::int32_t count = 0;
    int rc = zi_ext_list_count(&entry->singleExtensions, &count);
    if (rc != 0) return rc;
    if (count <= 0) return 0;
    std::uint32_t length = 0;
    // The first pass has no buffer and only asks for the length; the second writes into a block of
    // that size, and the length it reports is the one kept.
    rc = zi_ext_list_encode(&entry->singleExtensions, 0, nullptr, &length);
    if (rc != 0) return rc;
    void* block = nullptr;
    rc = zi_mem_alloc(entry->mem, length, &block);
    if (rc != 0) return rc;
    rc = zi_ext_list_encode(&entry->singleExtensions, length, static_cast<std::uint8_t*>(block), &length);
    if (rc != 0) {
        zi_mem_free(entry->mem, block);
        return rc;
    }
    entry->encodedExtensions = Z_DATA{length, static_cast<std::uint8_t*>(block)};
    return 0;
}

// A null pointer means the response carries no such time, which is reported as Z_ERR_NOT_FOUND
// rather than as a bad argument.
[[nodiscard]] int timeOf(const Z_TIME* held, void* out) {
    if (held == nullptr) return Z_ERR_NOT_FOUND;
    return zi_time_copy(static_cast<Z_TIME*>(out), held);
}

// The cast works because the entry is the first member of Zi_OCSP_RESPONSE_ENTRY. It is valid only
// for entries allocated at that larger size, so the status and time ids must not be asked of an
// entry made with sizeof(Zi_OCSP_ENTRY).
Zi_OCSP_RESPONSE_ENTRY* responseOf(Zi_OCSP_ENTRY* entry) { return reinterpret_cast<Zi_OCSP_RESPONSE_ENTRY*>(entry); }

}  // namespace

// The size lets a caller allocate a larger structure that begins with an entry; the bytes beyond
// the entry start as zero. Without a memory object, the one of the OCSP object is used. The
// caller's out is written only on success.
int zi_ocsp_entry_new(void* ocsp, Z_MEM* mem, std::int32_t, Zi_OCSP_ENTRY** out, std::uint32_t size) {
    if (out == nullptr || size < sizeof(Zi_OCSP_ENTRY)) return Z_ERR_NULL_ARG;
    if (mem == nullptr) {
        int rc = zi_obj_query(ocsp, ZI_OCSP_OBJECT_INFO_MEM, &mem);
        if (rc != 0) return rc;
    }
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(mem, size, &block);
    if (rc != 0) return rc;
    auto* entry = static_cast<Zi_OCSP_ENTRY*>(block);
    entry->context = ocsp;
    entry->mem = mem;
    entry->certId.mem = mem;
    rc = zi_node_tree_init(&entry->singleExtensions, mem);
    if (rc == 0) rc = zi_node_tree_add(&entry->singleExtensions, kListGroup, kCountId, 0, nullptr, 0, 0);
    // Both setup steps share one cleanup, and whatever went wrong is reported as Z_ERR_FAILED.
    if (rc != 0) {
        zi_node_tree_free(&entry->singleExtensions);
        zi_mem_free(mem, entry);
        return Z_ERR_FAILED;
    }
    *out = entry;
    return 0;
}

int zi_ocsp_cert_id_new(void* ocsp, Z_MEM* mem, std::int32_t reserved, Zi_OCSP_ENTRY** out) {
    if (ocsp == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    // Asks for the response size whatever the entry is for, so the status and time ids can be read
    // from it. Until they are filled in, status reads 0 and the times answer Z_ERR_NOT_FOUND.
    return zi_ocsp_entry_new(ocsp, mem, reserved, out, sizeof(Zi_OCSP_RESPONSE_ENTRY));
}

int zi_ocsp_cert_id_get_info(Zi_OCSP_ENTRY* entry, std::int32_t id, void* out) {
    if (entry == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case ZI_OCSP_INFO_EXTENSIONS_DER: {
        // Encoding happens only on the first query after a change, and the flag is cleared only
        // once it succeeded. The item handed out points at the entry's own buffer, so it lasts
        // until the next encoding or until the entry is freed.
        if (entry->extensionsChanged) {
            int rc = encodeExtensions(entry);
            if (rc != 0) return rc;
            entry->extensionsChanged = 0;
        }
        *static_cast<Z_CERT_ITEM*>(out) =
            Z_CERT_ITEM{kExtensionsTag, entry->encodedExtensions.length, entry->encodedExtensions.data};
        return 0;
    }
    case ZI_OCSP_INFO_EXTENSION_COUNT: return zi_ext_list_count(&entry->singleExtensions, static_cast<std::int32_t*>(out));
    case ZI_OCSP_INFO_EXTENSION_AT: return zi_ext_list_get(&entry->singleExtensions, kAdopt, static_cast<Z_EXT*>(out));
    case ZI_OCSP_INFO_EXTENSION: return zi_ext_list_find(&entry->singleExtensions, kAdopt, static_cast<Z_EXT*>(out));
    // Hands out the record inside the entry, not a copy; it ends with the entry.
    case ZI_OCSP_INFO_CERT_ID: *static_cast<Zi_OCSP_CERT_ID**>(out) = &entry->certId; return 0;
    case ZI_OCSP_INFO_STATUS: *static_cast<std::int32_t*>(out) = responseOf(entry)->status; return 0;
    case ZI_OCSP_INFO_THIS_UPDATE: return timeOf(responseOf(entry)->thisUpdate, out);
    case ZI_OCSP_INFO_NEXT_UPDATE: return timeOf(responseOf(entry)->nextUpdate, out);
    case ZI_OCSP_INFO_REVOCATION_TIME: return timeOf(responseOf(entry)->revocationTime, out);
    case ZI_OCSP_INFO_REVOCATION_REASON: *static_cast<std::int32_t*>(out) = responseOf(entry)->revocationReason; return 0;
    case ZI_OCSP_INFO_MEM: *static_cast<Z_MEM**>(out) = entry->mem; return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

// Keeps mem and hashAlgorithm, so the record can be filled again.
int zi_ocsp_cert_id_clear(Zi_OCSP_CERT_ID* record) {
    if (record == nullptr) return Z_ERR_NULL_ARG;
    freeBytes(record->mem, &record->serialNumber);
    freeBytes(record->mem, &record->issuerKeyHash);
    freeBytes(record->mem, &record->issuerNameHash);
    return 0;
}

int zi_ocsp_cert_id_assign(Zi_OCSP_ENTRY* entry, const Zi_OCSP_CERT_ID* record) {
    if (entry == nullptr || record == nullptr) return Z_ERR_NULL_ARG;
    // The record must not be this entry's own certId, because clearing it here would empty the
    // source before it is copied.
    static_cast<void>(zi_ocsp_cert_id_clear(&entry->certId));
    entry->certId.mem = entry->mem;
    entry->certId.hashAlgorithm = record->hashAlgorithm;
    int rc = copyBytes(entry->mem, record->issuerNameHash, &entry->certId.issuerNameHash);
    if (rc == 0) rc = copyBytes(entry->mem, record->issuerKeyHash, &entry->certId.issuerKeyHash);
    if (rc == 0) rc = copyBytes(entry->mem, record->serialNumber, &entry->certId.serialNumber);
    // One failed copy drops all three byte strings, so no partly filled CertID is left behind.
    if (rc != 0) static_cast<void>(zi_ocsp_cert_id_clear(&entry->certId));
    return rc;
}

// Releases what Zi_OCSP_ENTRY owns. The three Z_TIME pointers of a response entry are not released
// here.
int zi_ocsp_entry_free(Zi_OCSP_ENTRY* entry) {
    if (entry == nullptr) return Z_ERR_NULL_ARG;
    zi_node_tree_free(&entry->singleExtensions);
    freeBytes(entry->mem, &entry->encodedExtensions);
    static_cast<void>(zi_ocsp_cert_id_clear(&entry->certId));
    zi_mem_free(entry->mem, entry);
    return 0;
}

// Goes through the seconds text form, so anything that form does not express is not carried over.
// The length written by the first call is what the second one parses.
int zi_time_copy(Z_TIME* destination, const Z_TIME* source) {
    if (destination == nullptr || source == nullptr) return Z_ERR_NULL_ARG;
    std::uint8_t seconds[kSecondsText];
    std::int32_t length = 0;
    int rc = Z_TIME_to_string(source, Z_TIME_FORM_SECONDS, seconds, &length, sizeof seconds);
    if (rc != 0) return rc;
    return Z_TIME_from_string(destination, Z_TIME_FORM_SECONDS, seconds, length);
}
