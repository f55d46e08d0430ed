// An attribute list to and from the DER of an implicitly tagged SET OF Attribute. Sorting
// orders the encoded Attributes as DER fixes for a SET OF: byte by byte over the shorter
// length, and when one is a prefix of the other, the shorter first.

#include "cms_attr.h"
#include "cms_codec.h"

#include "asn1/ber.h"
#include "asn1/node_tree.h"

#include "z_err.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Encoding = std::vector<std::uint8_t>;

// Identical encodings are not less in either direction, as std::stable_sort requires, so
// duplicates stay in list order.
bool derLess(const Encoding& a, const Encoding& b) {
    return zi_der_set_order(a.data(), a.size(), b.data(), b.size()) < 0;
}

// Builds one Attribute from a type node and a value node, then encodes it in two passes: the null
// buffer asks the length, and the second call fills a buffer of that size.
[[nodiscard]] int encodeAttribute(Z_MEM* mem, const Z_ATTR* record, Encoding& out) {
    ZiScopedTree holder(mem);
    if (!holder.ready()) return Z_ERR_ALLOC_FAILURE;
    Z_NODE_TREE* tree = holder.get();
    int rc = zi_node_tree_add(tree, ZI_ATTR_NODES, ZI_ATTR_NODE_TYPE, ZI_BER_TAG_OCTET_STRING, record->type,
                              record->typeLength, 0);
    if (rc == 0) {
        rc = zi_node_tree_add(tree, ZI_ATTR_NODES, ZI_ATTR_NODE_VALUE, record->valueTag, record->value,
                              record->valueLength, 0);
    }
    // Value tag 0 means the value bytes are a SET's contents kept whole, as narrowValue leaves
    // them when it cannot reduce them; only such records get the marker node.
    if (rc == 0 && record->valueTag == 0) rc = zi_node_tree_add(tree, ZI_ATTR_MARKER_NODES, ZI_ATTR_NODE_VALUE, 0, nullptr, 0, 0);
    if (rc != 0) return rc;
    std::int32_t length = 0;
    rc = zi_cms_attr_encode(tree, nullptr, 0, &length);
    if (rc != 0) return rc;
    out.resize(static_cast<std::size_t>(length));
    rc = zi_cms_attr_encode(tree, out.data(), length, &length);
    if (rc == 0) out.resize(static_cast<std::size_t>(length));
    return rc;
}

// The single value of a SET when it is one universal element of definite length whose form
// matches its tag; otherwise the SET's contents stand as they are (value tag 0).
void narrowValue(const std::uint8_t* set, std::int32_t length, std::int32_t* tag, const std::uint8_t** value,
                 std::int32_t* valueLength) {
    *tag = 0;
    *value = set;
    *valueLength = length;
    Z_BER_NODE node{};
    if (length <= 0 || zi_ber_read_header(&node, set, length) != ZI_BER_OK) return;
    constexpr std::uint32_t kLastLowTag = 30;
    const bool constructed = (node.identifier & ZI_BER_CONSTRUCTED) != 0;
    const bool structured = node.tag == ZI_BER_TAG_SEQUENCE || node.tag == ZI_BER_TAG_SET;
    // Contents 04 02 AB CD (length 4) pass: tag 4 is primitive and 2 + 2 = 4, so the result is tag
    // 4 with the two bytes AB CD. Two elements, 04 01 AA 04 01 BB, fail because 2 + 1 is not 6,
    // and all six bytes stay under tag 0. An element with tag 0 is refused since 0 already marks
    // contents kept whole. The sum is taken in 64 bits so that a huge stated length cannot wrap
    // round to a match.
    if ((node.identifier & (ZI_BER_CLASS_MASK | ZI_BER_INDEFINITE)) != 0 || node.tag == 0 ||
        node.tag > kLastLowTag || constructed != structured ||
        static_cast<std::int64_t>(node.headerLength) + node.contentLength != length) {
        return;
    }
    *tag = static_cast<std::int32_t>(node.tag);
    *value = set + node.headerLength;
    *valueLength = static_cast<std::int32_t>(node.contentLength);
}

// mem serves only the temporary tree; the record and its bytes come from list->mem, which
// zi_attr_list_clear later frees them with.
[[nodiscard]] int appendDecoded(Z_ATTR_LIST* list, const Z_ITEM* element, Z_MEM* mem, std::uint32_t flags) {
    ZiScopedTree holder(mem);
    if (!holder.ready()) return Z_ERR_ALLOC_FAILURE;
    int rc = zi_cms_attr_decode(holder.get(), element->data, element->length, nullptr);
    if (rc != 0) return rc;
    Z_ITEM* type = nullptr;
    Z_ITEM* values = nullptr;
    rc = zi_node_tree_find(holder.get(), ZI_ATTR_NODES, ZI_ATTR_NODE_TYPE, nullptr, &type, 0);
    if (rc == 0) rc = zi_node_tree_find(holder.get(), ZI_ATTR_NODES, ZI_ATTR_NODE_VALUE, nullptr, &values, 0);
    if (rc != 0) return rc;

    std::int32_t tag = 0;
    const std::uint8_t* value = nullptr;
    std::int32_t valueLength = 0;
    narrowValue(values->data, values->length, &tag, &value, &valueLength);

    void* block = nullptr;
    rc = zi_mem_alloc_zero(list->mem, sizeof(Z_ATTR), &block);
    if (rc != 0) return rc;
    auto* record = static_cast<Z_ATTR*>(block);
    record->list = (flags & ZI_ATTR_UNSIGNED) ? 1 : 0;
    record->valueTag = tag;
    record->typeLength = type->length;
    record->valueLength = valueLength;
    void* typeCopy = nullptr;
    void* valueCopy = nullptr;
    // Empty parts are not duplicated and keep a null pointer. A SET holding just 05 00 narrows to
    // tag 5 with length 0, so its record has a null value.
    rc = type->length > 0 ? zi_mem_dup(list->mem, type->data, static_cast<std::uint32_t>(type->length), &typeCopy) : 0;
    if (rc == 0 && valueLength > 0) {
        rc = zi_mem_dup(list->mem, value, static_cast<std::uint32_t>(valueLength), &valueCopy);
    }
    // Both pointers are stored before rc is tested, so that zi_attr_free also gets the type copy
    // when only the value copy failed.
    record->type = static_cast<unsigned char*>(typeCopy);
    record->value = static_cast<unsigned char*>(valueCopy);
    if (rc != 0) {
        zi_attr_free(list->mem, record);
        return rc;
    }
    // Taken before the push, the count is the slot the record is about to fill: the first one
    // added to a list of two gets 2.
    record->index = record->position = zi_attr_list_count(list);
    if (zi_stack_push(list->records, record) <= 0) {
        zi_attr_free(list->mem, record);
        return Z_ERR_FAILED;
    }
    return 0;
}

}  // namespace

int zi_der_set_order(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b, std::size_t bLength) {
    const std::size_t shorter = std::min(aLength, bLength);
    // An empty vector may give a null data pointer, which memcmp must not receive even for zero
    // bytes, hence the test on shorter.
    const int order = shorter > 0 ? std::memcmp(a, b, shorter) : 0;
    if (order != 0) return order;
    return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

// length is the buffer's capacity on entry and the number of bytes written on return. A query with
// a null buffer ignores the value on entry, yet still encodes each record in full.
int zi_attr_list_encode(Z_ATTR_LIST* list, Z_MEM* mem, std::uint8_t* buffer, std::int32_t* length, bool sort,
                        std::int32_t tagNumber) {
    if (list == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    if (mem == nullptr) mem = list->mem;
    std::vector<Encoding> encodings(static_cast<std::size_t>(zi_attr_list_count(list)));
    for (std::int32_t i = 0; i < zi_attr_list_count(list); ++i) {
        Z_ATTR* record = nullptr;
        int rc = zi_attr_list_get(list, i, &record);
        if (rc == 0) rc = encodeAttribute(mem, record, encodings[static_cast<std::size_t>(i)]);
        if (rc != 0) return rc;
    }
    // Only the finished encodings are moved; the records keep their places in the list.
    if (sort) std::stable_sort(encodings.begin(), encodings.end(), derLess);

    ZiScopedTree holder(mem);
    if (!holder.ready()) return Z_ERR_ALLOC_FAILURE;
    std::int32_t id = ZI_ATTR_NODE_FIRST;
    for (const Encoding& encoding : encodings) {
        const int rc = zi_node_tree_add(holder.get(), ZI_ATTR_NODES, id++, 0, encoding.data(),
                                        static_cast<std::int32_t>(encoding.size()), 0);
        if (rc != 0) return rc;
    }
    int rc =
        zi_node_tree_add(holder.get(), ZI_ATTR_NODES, ZI_ATTR_NODE_SET_TAG, ZI_BER_TAG_INTEGER, nullptr, tagNumber, 0);
    if (rc != 0) return rc;
    std::int32_t needed = 0;
    rc = zi_cms_attr_set_encode(holder.get(), nullptr, 0, &needed);
    if (rc != 0) return rc;
    if (buffer == nullptr) {
        *length = needed;
        return 0;
    }
    // *length stays as it was here, so a caller learns the needed size by asking with a null
    // buffer.
    if (*length < needed) return Z_ERR_BUFFER_TOO_SMALL;
    rc = zi_cms_attr_set_encode(holder.get(), buffer, *length, &needed);
    if (rc == 0) *length = needed;
    return rc;
}

int zi_attr_list_decode(const std::uint8_t* der, std::int32_t length, Z_MEM* mem, std::uint32_t flags,
                        Z_ATTR_LIST* list) {
    if (der == nullptr || list == nullptr) return Z_ERR_NULL_ARG;
    if (mem == nullptr) mem = list->mem;
    ZiScopedTree holder(mem);
    if (!holder.ready()) return Z_ERR_ALLOC_FAILURE;
    int rc = zi_cms_attr_set_decode(holder.get(), der, length, nullptr);
    if (rc != 0) return rc;
    // Elements are looked up under consecutive ids, and the first id that finds nothing ends the
    // loop with success, so a decoded SET without elements adds no record.
    for (std::int32_t id = ZI_ATTR_NODE_FIRST;; ++id) {
        Z_ITEM* element = nullptr;
        if (zi_node_tree_find(holder.get(), ZI_ATTR_NODES, id, nullptr, &element, 0) != 0) return 0;
        rc = appendDecoded(list, element, mem, flags);
        if (rc != 0) return rc;
    }
}
