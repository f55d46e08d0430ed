// The signer's well-known attributes by id: signingTime as a time object, countersignatures,
// the attributes of the well-known table (50 to 53), attributes by index, and the unsigned
// attributes' sorting switch.

#include "signer_info.h"

#include "asn1/der_cursor.h"
#include "cms_ctx.h"
#include "objects/time_internal.h"

#include "z_err.h"
#include "z_time.h"

#include <cstring>

namespace {

// A signing time's DER text with room for GeneralizedTime and its terminator.
constexpr std::int32_t kTimeTextSize = 32;
constexpr std::int32_t kUnsignedList = 1;
constexpr std::int32_t kSequenceTag = 16;  // the tag number the attribute records keep

// Ties an info id to its attribute type and to the list where that type belongs. The list column
// has to agree with the types zi_cms_signer_add_attribute refuses, or setting the id would fail.
struct WellKnown {
    std::int32_t id;
    const std::uint8_t* type;
    std::int32_t list;  // 0 signed, 1 unsigned
};
constexpr WellKnown kWellKnown[] = {{ZI_SIGNER_ATTR_CONTENT_TYPE, ZI_OID_CONTENT_TYPE, 0},
                                    {ZI_SIGNER_ATTR_MESSAGE_DIGEST, ZI_OID_MESSAGE_DIGEST, 0},
                                    {ZI_SIGNER_ATTR_SIGNING_TIME, ZI_OID_SIGNING_TIME, 0},
                                    {ZI_SIGNER_ATTR_COUNTERSIGNATURE, ZI_OID_COUNTERSIGNATURE, kUnsignedList}};

// Null means the id is not in the table, and the callers then go on to their switch.
const WellKnown* wellKnown(std::int32_t id) {
    for (const WellKnown& row : kWellKnown) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

Z_ATTR_LIST* listOf(Z_CMS_SIGNER* s, std::int32_t list) { return list == 0 ? s->signedAttrs : s->unsignedAttrs; }

// Counts both lists together because it supplies the index for a new attribute: with two signed
// and one unsigned attribute, the next is added with index 3, whichever list it joins.
std::int32_t totalCount(Z_CMS_SIGNER* s) {
    return zi_attr_list_count(s->signedAttrs) + zi_attr_list_count(s->unsignedAttrs);
}

void answerCopy(const Z_ATTR* found, Z_ATTR* out) {
    *out = *found;
    out->borrowed = 1;  // the answer points into the signer's record
}

// Converts the signed signingTime attribute into a time object the signer owns. The object is made
// once and refilled on each request, so a pointer handed out earlier shows the newer time and must
// not be freed by the caller.
[[nodiscard]] int signingTime(Z_CMS_SIGNER* s, Z_TIME** out) {
    Z_ATTR* found = nullptr;
    int rc = zi_attr_list_find_oid(s->signedAttrs, 0, ZI_OID_SIGNING_TIME, ZI_SIGNER_ATTR_TYPE_LENGTH, &found);
    if (rc != 0) return Z_ERR_NOT_FOUND;
    if (s->signingTime == nullptr) {
        Z_TIME_CTX* times = nullptr;
        rc = zi_cms_ctx_get_info(s->ctx, ZI_CMS_CTX_TIME, &times);
        if (rc == 0) rc = Z_TIME_new(times, s->mem, 0, &s->signingTime);
        if (rc != 0) return rc;
    }
    // A value tag other than UTCTime is read as GeneralizedTime.
    const std::int32_t tag = found->valueTag == Z_DER_UTC_TIME ? Z_DER_UTC_TIME : Z_DER_GENERALIZED_TIME;
    rc = zi_time_set_from_der(s->signingTime, tag, found->value, found->valueLength);
    if (rc != 0) return rc;
    *out = s->signingTime;
    return 0;
}

// UTCTime for 1950 to 2049 and GeneralizedTime otherwise (RFC 5652, 11.3): a year before 1950
// written as UTCTime would read back a century later.
[[nodiscard]] int setSigningTime(Z_CMS_SIGNER* s, const Z_TIME* time) {
    std::uint8_t text[kTimeTextSize] = {};
    std::int32_t tag = 0;
    // Holds the buffer's capacity going in and the length of the text coming out.
    std::int32_t length = kTimeTextSize;
    const int rc = zi_time_to_der(time, Z_TIME_DER_UTC_OR_GENERALIZED, &tag, text, &length);
    if (rc != 0) return rc;
    Z_ATTR record{};
    record.type = const_cast<std::uint8_t*>(ZI_OID_SIGNING_TIME);
    record.typeLength = ZI_SIGNER_ATTR_TYPE_LENGTH;
    record.valueTag = tag;
    // Points at a local buffer that ends with this call, so ZI_ATTR_SHARE must not be added to the
    // flags below.
    record.value = text;
    record.valueLength = length;
    return zi_attr_list_add(s->signedAttrs, -1, 0, ZI_ATTR_REPLACE, &record);
}

// A countersignature is a SignerInfo (RFC 5652, 11.4): one SEQUENCE, kept as its contents
// under the SEQUENCE tag as the decoder keeps it.
[[nodiscard]] int addCountersignature(Z_CMS_SIGNER* s, const ZI_SIGNER_COUNTERSIGNATURE_REC* given) {
    if (given->bytes == nullptr || given->length <= 0) return Z_ERR_BAD_DATA;
    ZiDerElement element{};
    const auto length = static_cast<std::uint32_t>(given->length);
    // The input must be exactly one non-empty SEQUENCE. For 30 03 02 01 01 the total is 2 + 3 = 5,
    // equal to the length given; one extra byte makes the length 6 and the value is refused.
    if (zi_der_read(given->bytes, length, &element) != 0 || element.identifier != ZI_DER_SEQUENCE ||
        element.total() != length || element.contentLength == 0) {
        return Z_ERR_BAD_DATA;
    }
    Z_ATTR record{};
    record.list = kUnsignedList;
    record.type = const_cast<std::uint8_t*>(ZI_OID_COUNTERSIGNATURE);
    record.typeLength = ZI_SIGNER_ATTR_TYPE_LENGTH;
    record.valueTag = kSequenceTag;
    record.value = const_cast<std::uint8_t*>(element.content);
    record.valueLength = static_cast<std::int32_t>(element.contentLength);
    // Added without ZI_ATTR_REPLACE, so each call adds another countersignature and earlier ones
    // stay.
    return zi_attr_list_add(s->unsignedAttrs, -1, 0, 0, &record);
}

// The n-th countersignature as the whole SignerInfo.
[[nodiscard]] int countersignature(Z_CMS_SIGNER* s, ZI_SIGNER_COUNTERSIGNATURE_REC* out) {
    // The caller's occurrence selects which countersignature to return; length and bytes are
    // filled in only on success.
    Z_ATTR* found = nullptr;
    if (zi_attr_list_find_oid(s->unsignedAttrs, out->occurrence, ZI_OID_COUNTERSIGNATURE, ZI_SIGNER_ATTR_TYPE_LENGTH,
                              &found) != 0) {
        return Z_ERR_NOT_FOUND;
    }
    if (found->valueTag == kSequenceTag) {
        const auto length = static_cast<std::uint32_t>(found->valueLength);
        // Puts back the header that was left off when the value was stored. Contents of 200 bytes
        // need the three header bytes 30 81 C8, so the buffer becomes 203 bytes.
        s->countersignatureDer.assign(zi_der_header_length(length) + length, 0);
        const std::uint32_t header = zi_der_write_header(ZI_DER_SEQUENCE, length, s->countersignatureDer.data());
        if (length > 0) std::memcpy(s->countersignatureDer.data() + header, found->value, length);
    } else {
        // A value under another tag is handed out as it stands, with no header added.
        s->countersignatureDer.assign(found->value, found->value + found->valueLength);
    }
    out->length = static_cast<std::int32_t>(s->countersignatureDer.size());
    // Points into the signer's buffer, which the next countersignature request overwrites.
    out->bytes = s->countersignatureDer.data();
    return 0;
}

// Looks for the index in the signed list first, so a signed attribute wins if both lists hold the
// same index.
[[nodiscard]] int byIndex(Z_CMS_SIGNER* s, Z_ATTR* record) {
    Z_ATTR* found = nullptr;
    if (zi_attr_list_find_index(s->signedAttrs, record->index, &found) != 0 &&
        zi_attr_list_find_index(s->unsignedAttrs, record->index, &found) != 0) {
        return Z_ERR_NOT_FOUND;
    }
    answerCopy(found, record);
    return 0;
}

}  // namespace

// Table ids are answered first, as a copy of the attribute's record; the switch handles those with
// their own form of answer. An id known to neither ends as Z_ERR_NOT_SUPPORTED, also for callers
// coming from zi_cms_signer_part_get_info.
int zi_cms_signer_attr_get_info(Z_CMS_SIGNER* s, std::int32_t id, void* out) {
    if (const WellKnown* row = wellKnown(id)) {
        auto* record = static_cast<Z_ATTR*>(out);
        Z_ATTR* found = nullptr;
        if (zi_attr_list_find_oid(listOf(s, row->list), 0, row->type, ZI_SIGNER_ATTR_TYPE_LENGTH, &found) != 0) {
            return Z_ERR_NOT_FOUND;
        }
        answerCopy(found, record);
        return 0;
    }
    switch (id) {
    case ZI_SIGNER_SIGNING_TIME: return signingTime(s, static_cast<Z_TIME**>(out));
    case ZI_SIGNER_COUNTERSIGNATURE: return countersignature(s, static_cast<ZI_SIGNER_COUNTERSIGNATURE_REC*>(out));
    case ZI_SIGNER_COUNTERSIGNATURE_COUNT:
        return zi_attr_list_count_oid(s->unsignedAttrs, ZI_OID_COUNTERSIGNATURE, ZI_SIGNER_ATTR_TYPE_LENGTH,
                                      static_cast<std::int32_t*>(out));
    case ZI_SIGNER_ATTR_BY_INDEX: return byIndex(s, static_cast<Z_ATTR*>(out));
    case ZI_SIGNER_UNSIGNED_IN_ORDER:
        *static_cast<std::int32_t*>(out) = (s->flags & ZI_SIGNER_SORT_UNSIGNED) ? 0 : 1;
        return 0;
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

int zi_cms_signer_attr_set_info(Z_CMS_SIGNER* s, std::int32_t id, std::int32_t flags, void* value) {
    if (const WellKnown* row = wellKnown(id)) {
        auto* record = static_cast<Z_ATTR*>(value);
        // Works on a copy so that the type, length and list forced by the id do not alter the
        // caller's record; only the index is written back, whether or not the add succeeds.
        Z_ATTR typed = *record;
        typed.type = const_cast<std::uint8_t*>(row->type);
        typed.typeLength = ZI_SIGNER_ATTR_TYPE_LENGTH;
        typed.list = row->list;
        const int rc = zi_cms_signer_add_attribute(s, row->list == 0, static_cast<std::uint32_t>(flags),
                                                   totalCount(s), &typed);
        record->index = typed.index;
        return rc;
    }
    switch (id) {
    case ZI_SIGNER_SIGNING_TIME: return setSigningTime(s, static_cast<const Z_TIME*>(value));
    case ZI_SIGNER_COUNTERSIGNATURE:
        return addCountersignature(s, static_cast<const ZI_SIGNER_COUNTERSIGNATURE_REC*>(value));
    case ZI_SIGNER_ATTR_BY_INDEX: {
        auto* record = static_cast<Z_ATTR*>(value);
        // Here the caller names the type, so a record without a type or a value is refused before
        // it reaches the lists.
        if (record->type == nullptr || record->value == nullptr) return Z_ERR_BAD_DATA;
        // Only list number 1 selects the unsigned list; another number goes to the signed one,
        // where an attribute of the same type is replaced.
        return zi_cms_signer_add_attribute(s, record->list != kUnsignedList, static_cast<std::uint32_t>(flags),
                                           totalCount(s), record);
    }
    case ZI_SIGNER_UNSIGNED_IN_ORDER:
        // The sense is the reverse of ZI_SIGNER_SORT_UNSIGNED_INFO, which changes the same flag: 1
        // keeps the given order and clears the sort bit, while another number turns sorting on.
        if (*static_cast<const std::int32_t*>(value) == 1) s->flags &= ~ZI_SIGNER_SORT_UNSIGNED;
        else s->flags |= ZI_SIGNER_SORT_UNSIGNED;
        return 0;
    default: return Z_ERR_NOT_SUPPORTED;
    }
}
