// Indexed information of a content object: one signer or recipient, named by the query's
// index, is fetched through the content object and asked for the matching item of its own.

#include "asn1/attr.h"
#include "cms.h"

#include "z_data.h"
#include "z_err.h"

namespace {

// Answers a query about one signer or recipient of a content object through a table that maps the
// query id to a kind of part, the part's own id and the form of the answer. The caller's record is
// input and output at once: its index selects the part, and the result is written back into the
// same record. Reading goes from the table row to the part and then to a conversion chosen by the
// answer form. Setting bypasses the table and reaches signers only, for a few ids.
enum class Part { None, Signer, Recipient, EverySigner };
// Decides what the caller's out pointer must be: a Z_ATTR for AttributeRecord, a bare 32-bit
// integer for KeepsOrder, and a Z_CMS_QUERY for the other forms when a single part is asked. A
// wrong form in a row makes the code cast the record to the wrong type.
enum class Answer { Value, Bytes, Name, Pointer, AttributeRecord, AttributeTotal, KeepsOrder };

// The id is the one the caller passes and partId the one handed on to the part, or to the content
// object itself when part is None.
struct Row {
    std::int32_t id;
    Part part;
    std::int32_t partId;
    Answer answer;
};

// Get-info ids of the signer parts and recipient parts.
constexpr std::int32_t kPartSubjectKeyId = 3, kPartIssuer = 4, kPartSerial = 5, kPartSignatureAlg = 6,
                       kPartEncryptedKey = 7, kPartVersion = 8, kPartDigestAlg = 16, kPartAnyAttribute = 22,
                       kPartSignedCount = 28, kPartUnsignedCount = 29, kPartVerifyCtx = 32, kPartSignature = 34,
                       kPartAttributeByIndex = 1037, kPartKeepsOrder = 1052, kPartSignedDer = 2011,
                       kPartUnsignedDer = 2012;

// Signer and recipient rows may share a part id: kPartVersion serves both, and the part column
// decides which list is searched. The AttributeTotal row's partId is not consulted, because
// askPart names both counts itself.
constexpr Row kRows[] = {
    {ZI_CMS_Q_CONTENT_TYPE, Part::Signer, ZI_CMS_Q_CONTENT_TYPE, Answer::AttributeRecord},
    {ZI_CMS_Q_MESSAGE_DIGEST, Part::Signer, ZI_CMS_Q_MESSAGE_DIGEST, Answer::AttributeRecord},
    {ZI_CMS_Q_SIGNING_TIME, Part::Signer, ZI_CMS_Q_SIGNING_TIME, Answer::AttributeRecord},
    {ZI_CMS_Q_COUNTERSIGNATURE, Part::Signer, ZI_CMS_Q_COUNTERSIGNATURE, Answer::AttributeRecord},
    {ZI_CMS_Q_SIGNER_COUNT, Part::None, ZI_CMS_Q_SIGNER_COUNT, Answer::Value},
    {ZI_CMS_Q_VERSION, Part::Signer, kPartVersion, Answer::Value},
    {ZI_CMS_Q_ISSUER, Part::Signer, kPartIssuer, Answer::Name},
    {ZI_CMS_Q_SERIAL, Part::Signer, kPartSerial, Answer::Bytes},
    {ZI_CMS_Q_DIGEST_ALG, Part::Signer, kPartDigestAlg, Answer::Value},
    {ZI_CMS_Q_SIGNED_ATTRS, Part::Signer, kPartSignedDer, Answer::Bytes},
    {ZI_CMS_Q_SIGNATURE_ALG, Part::Signer, kPartSignatureAlg, Answer::Value},
    {ZI_CMS_Q_SIGNATURE, Part::Signer, kPartSignature, Answer::Bytes},
    {ZI_CMS_Q_UNSIGNED_ATTRS, Part::Signer, kPartUnsignedDer, Answer::Bytes},
    {ZI_CMS_Q_VERIFY_CTX, Part::Signer, kPartVerifyCtx, Answer::Pointer},
    {ZI_CMS_Q_ATTR_COUNT, Part::Signer, kPartSignedCount, Answer::AttributeTotal},
    {ZI_CMS_Q_ATTR_BY_INDEX, Part::Signer, kPartAttributeByIndex, Answer::AttributeRecord},
    {ZI_CMS_Q_ATTR_BY_TYPE, Part::Signer, kPartAnyAttribute, Answer::AttributeRecord},
    {ZI_CMS_Q_RECIPIENT_VERSION, Part::Recipient, kPartVersion, Answer::Value},
    {ZI_CMS_Q_RECIPIENT_ISSUER, Part::Recipient, kPartIssuer, Answer::Name},
    {ZI_CMS_Q_RECIPIENT_SERIAL, Part::Recipient, kPartSerial, Answer::Bytes},
    {ZI_CMS_Q_RECIPIENT_KEY_ALG, Part::Recipient, kPartSignatureAlg, Answer::Value},
    {ZI_CMS_Q_RECIPIENT_KEY, Part::Recipient, kPartEncryptedKey, Answer::Bytes},
    {ZI_CMS_Q_SUBJECT_KEY_ID, Part::Signer, kPartSubjectKeyId, Answer::Bytes},
    {ZI_CMS_Q_KEEPS_ORDER, Part::EverySigner, kPartKeepsOrder, Answer::KeepsOrder},
};

// The first match wins, so an id listed twice would use only its earlier row.
const Row* rowOf(std::int32_t id) {
    for (const Row& row : kRows) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

// Every part kind except Recipient is looked up among the signers. On failure *out is left as it
// was.
[[nodiscard]] int fetchPart(void* content, Part part, std::int32_t index, void** out) {
    const std::int32_t which = part == Part::Recipient ? ZI_CMS_INFO_RECIPIENT : ZI_CMS_INFO_SIGNER;
    ZI_CMS_ENTRY_AT at{index, nullptr};
    const int rc = zi_cms_obj_get_info(content, which, &at);
    if (rc != 0) return rc;
    // A lookup that succeeds but yields no object counts as not found, so callers can use a part
    // without testing it for null.
    if (at.result == nullptr) return Z_ERR_NOT_FOUND;
    *out = at.result;
    return 0;
}

// Every signer in turn, from 0 until the list ends; the last answer stays.
[[nodiscard]] int keepsOrder(void* content, void* out) {
    for (std::int32_t index = 0;; ++index) {
        void* signer = nullptr;
        int rc = fetchPart(content, Part::Signer, index, &signer);
        // Running past the last signer is the normal end, not an error. With no signers this
        // happens at index 0, and out is never written.
        if (rc == Z_ERR_NOT_FOUND) return 0;
        if (rc != 0) return rc;
        std::int32_t answer = 0;
        rc = zi_cms_obj_get_info(signer, kPartKeepsOrder, &answer);
        // Z_ERR_NOT_FOUND from the signer itself is returned as a failure here; only the lookup
        // above may end the loop with it.
        if (rc != 0) return rc;
        *static_cast<std::int32_t*>(out) = answer;
    }
}

// Each form asks into a local first and copies to the caller's record only after success, so a
// failed query leaves that record unchanged.
[[nodiscard]] int askPart(void* part, const Row& row, void* out) {
    switch (row.answer) {
    case Answer::AttributeRecord: {
        // The part fills a copy; the caller's record changes only on success.
        Z_ATTR record = *static_cast<Z_ATTR*>(out);
        // The copy starts with the caller's fields, so the part also sees whatever selectors the
        // caller put in the record.
        const int rc = zi_cms_obj_get_info(part, row.partId, &record);
        if (rc == 0) *static_cast<Z_ATTR*>(out) = record;
        return rc;
    }
    case Answer::Value: {
        std::int32_t value = 0;
        const int rc = zi_cms_obj_get_info(part, row.partId, &value);
        if (rc == 0) static_cast<Z_CMS_QUERY*>(out)->value = value;
        return rc;
    }
    case Answer::Bytes: {
        Z_DATA bytes{};
        const int rc = zi_cms_obj_get_info(part, row.partId, &bytes);
        if (rc != 0) return rc;
        auto* query = static_cast<Z_CMS_QUERY*>(out);
        // Only the pointer and length are handed over; the bytes are not copied here, so the
        // caller must not free them as its own buffer.
        query->data = bytes.data;
        query->length = static_cast<std::int32_t>(bytes.length);
        return 0;
    }
    case Answer::Name: {
        ZI_CMS_NAME name{};
        const int rc = zi_cms_obj_get_info(part, row.partId, &name);
        if (rc != 0) return rc;
        auto* query = static_cast<Z_CMS_QUERY*>(out);
        query->data = name.bytes;
        query->length = static_cast<std::int32_t>(name.length);
        // A name needs its tag as well as its bytes, and the query's value field carries it.
        query->value = name.tag;
        return 0;
    }
    case Answer::Pointer: {
        void* pointer = nullptr;
        const int rc = zi_cms_obj_get_info(part, row.partId, &pointer);
        // The data field merely transports an object pointer here. Length is not set, and the
        // caller must cast the pointer back instead of reading bytes through it.
        if (rc == 0) static_cast<Z_CMS_QUERY*>(out)->data = static_cast<std::uint8_t*>(pointer);
        return rc;
    }
    case Answer::AttributeTotal: {
        std::int32_t signedCount = 0;
        std::int32_t unsignedCount = 0;
        int rc = zi_cms_obj_get_info(part, kPartSignedCount, &signedCount);
        if (rc == 0) rc = zi_cms_obj_get_info(part, kPartUnsignedCount, &unsignedCount);
        // Both counts must succeed before the sum is stored: 3 signed and 2 unsigned attributes
        // give 5.
        if (rc == 0) static_cast<Z_CMS_QUERY*>(out)->value = signedCount + unsignedCount;
        return rc;
    }
    // zi_cms_signer_get_info sends this form to keepsOrder before a part is fetched, so it has no
    // conversion here.
    case Answer::KeepsOrder:
        break;
    }
    return Z_ERR_NOT_SUPPORTED;
}

// The index a record names: an attribute record carries it in its first field, as a query does.
std::int32_t indexOf(const Row& row, const void* record) {
    // This test must match the cast in askPart, since the same record is read here for its index
    // and written there with the answer.
    return row.answer == Answer::AttributeRecord ? static_cast<const Z_ATTR*>(record)->signerIndex
                                                 : static_cast<const Z_CMS_QUERY*>(record)->index;
}

}  // namespace

// The caller must fill in the index before the call when the id concerns a single signer or
// recipient; out is read before it is written.
int zi_cms_signer_get_info(void* content, std::int32_t id, void* out) {
    if (content == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const Row* row = rowOf(id);
    if (row == nullptr) return Z_ERR_NOT_SUPPORTED;
    if (row->part == Part::None) return zi_cms_obj_get_info(content, row->partId, out);
    // This has to come before indexOf, because out is a plain integer here and has no index field
    // to read.
    if (row->part == Part::EverySigner) return keepsOrder(content, out);
    void* part = nullptr;
    const int rc = fetchPart(content, row->part, indexOf(*row, out), &part);
    if (rc != 0) return rc;
    return askPart(part, *row, out);
}

// The id is checked before the value, so an unsupported id gives Z_ERR_NOT_SUPPORTED even when
// value is null.
int zi_cms_signer_set_info(void* content, std::int32_t id, void* value) {
    if (content == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t partId = 0;
    switch (id) {
    case ZI_CMS_Q_SIGNED_ATTRS: partId = kPartSignedDer; break;
    case ZI_CMS_Q_UNSIGNED_ATTRS: partId = kPartUnsignedDer; break;
    case kPartAttributeByIndex: partId = kPartAttributeByIndex; break;
    default: return Z_ERR_NOT_SUPPORTED;
    }
    if (value == nullptr) return Z_ERR_NULL_ARG;
    void* signer = nullptr;
    if (partId == kPartAttributeByIndex) {
        auto* record = static_cast<Z_ATTR*>(value);
        const int rc = fetchPart(content, Part::Signer, record->signerIndex, &signer);
        // The signer receives the caller's own record, not a copy as in askPart.
        return rc != 0 ? rc : zi_cms_part_set_info(signer, partId, 0, record);
    }
    const auto* query = static_cast<const Z_CMS_QUERY*>(value);
    const int rc = fetchPart(content, Part::Signer, query->index, &signer);
    if (rc != 0) return rc;
    // Null data forces the length to 0, so a query with null data and length 12 reaches the signer
    // as an empty value.
    Z_DATA der{static_cast<std::uint32_t>(query->data != nullptr ? query->length : 0), query->data};
    return zi_cms_part_set_info(signer, partId, 0, &der);
}
