#include "asn1/ber.h"

#include <cstring>

namespace {

bool writtenFromChildren(const Z_BER_ENTRY* e) {
    const std::uint8_t id = e->node.identifier;
    if (id & ZI_BER_CONTENT_ONLY) return false;
    return ((id & ZI_BER_CONSTRUCTED) && e->child != nullptr) || (id & ZI_BER_FROM_CHILDREN);
}

// Next element of a depth-first walk after `e` and everything below it, staying among
// `top`'s descendants; null at the end. `leave` runs for every element left behind.
template <typename Leave>
Z_BER_ENTRY* walkOn(Z_BER_ENTRY* e, const Z_BER_ENTRY* top, Leave leave) {
    for (;;) {
        leave(e);
        if (e->next != nullptr) return e->next;
        e = e->parent;
        if (e == top) return nullptr;
    }
}

bool isConstructedOctetString(const Z_BER_NODE& node) {
    return (node.identifier & (ZI_BER_CLASS_MASK | ZI_BER_CONSTRUCTED)) == ZI_BER_CONSTRUCTED &&
           node.tag == ZI_BER_TAG_OCTET_STRING;
}

// Joins the content of a constructed OCTET STRING's segments behind its first segment and
// makes it primitive. Segments lie one after another in the buffer, so every move goes
// down and never overwrites a segment not yet moved.
void flattenOctetString(Z_BER_ENTRY* e) {
    if (e->child != nullptr) {
        auto* start = const_cast<std::uint8_t*>(e->child->node.content);
        std::uint32_t total = 0;
        for (const Z_BER_ENTRY* c = e->child; c != nullptr && !zi_ber_is_eoc(&c->node); c = c->next) {
            if (c->node.contentLength != 0) std::memmove(start + total, c->node.content, c->node.contentLength);
            total += c->node.contentLength;
        }
        e->node.content = start;
        e->node.contentLength = total;
        e->child = nullptr;
    } else {
        e->node.contentLength = 0;
    }
    e->node.identifier &= ~ZI_BER_CONSTRUCTED;
}

}  // namespace

ZiBerStatus zi_ber_nodes_to_der(Z_BER_NODES* list, std::int32_t* total) {
    if (list == nullptr || total == nullptr) return ZI_BER_TOO_SHORT;
    *total = 0;
    if (list->count <= 0 || list->items == nullptr) return ZI_BER_OK;
    Z_BER_ENTRY* items = list->items;
    for (std::int32_t i = 0; i < list->count; ++i) {
        Z_BER_ENTRY& e = items[i];
        e.node.identifier &= ~ZI_BER_INDEFINITE;
        if (e.next != nullptr && zi_ber_is_eoc(&e.next->node)) e.next = nullptr;
        // An element whose only child was its terminator is empty; its measured
        // length still counts the terminator.
        if (e.child != nullptr && zi_ber_is_eoc(&e.child->node)) {
            e.child = nullptr;
            e.node.contentLength = 0;
        }
    }
    // Inner segments first, so that nested constructed strings are joined before the
    // string that holds them.
    for (std::int32_t i = list->count - 1; i >= 0; --i) {
        if (isConstructedOctetString(items[i].node)) flattenOctetString(&items[i]);
    }
    *total = static_cast<std::int32_t>(zi_ber_compute_lengths(&items[0]));
    return ZI_BER_OK;
}

std::uint32_t zi_ber_compute_lengths(Z_BER_ENTRY* first) {
    if (first == nullptr) return 0;
    const Z_BER_ENTRY* top = first->parent;
    std::uint32_t total = 0;
    auto leave = [&](Z_BER_ENTRY* e) {
        Z_BER_NODE& node = e->node;
        node.headerLength = (node.identifier & ZI_BER_CONTENT_ONLY)
                                ? 0
                                : static_cast<std::uint8_t>(zi_ber_header_size(&node));
        node.state &= ~ZI_BER_RECOMPUTE;
        const std::uint32_t size = node.headerLength + node.contentLength;
        if (e->parent != top) {
            e->parent->node.contentLength += size;
        } else {
            total += size;
        }
    };
    for (Z_BER_ENTRY* e = first; e != nullptr;) {
        if (writtenFromChildren(e)) {
            const bool onlyLeadingByte = e->node.content == nullptr && (e->node.state & ZI_BER_LEADING_BYTE);
            e->node.contentLength = onlyLeadingByte ? 1 : 0;
            e->node.headerLength = 0;
            if (e->child != nullptr) {
                e = e->child;
                continue;
            }
        }
        e = walkOn(e, top, leave);
    }
    return total;
}

ZiBerStatus zi_ber_encode_tree(const Z_BER_ENTRY* first, std::uint8_t* buffer, std::int32_t* written,
                       std::int32_t size) {
    if (written == nullptr) return ZI_BER_TOO_SHORT;
    *written = 0;
    if (first == nullptr) return ZI_BER_OK;
    if (buffer == nullptr || size < 0) return ZI_BER_TOO_SHORT;
    const Z_BER_ENTRY* top = first->parent;
    std::int64_t pos = 0;
    auto* e = const_cast<Z_BER_ENTRY*>(first);  // the walk only reads
    while (e != nullptr) {
        const Z_BER_NODE& node = e->node;
        if (node.state & ZI_BER_RECOMPUTE) return ZI_BER_NOT_WRITABLE;
        const bool contentOnly = (node.identifier & ZI_BER_CONTENT_ONLY) != 0;
        const int headerSize = contentOnly ? 0 : zi_ber_header_size(&node);
        if (headerSize + std::int64_t{node.contentLength} > size - pos) return ZI_BER_TOO_SHORT;
        if (!contentOnly) pos += zi_ber_write_header(&node, buffer + pos);
        const bool leading = (node.state & ZI_BER_LEADING_BYTE) && node.contentLength != 0;
        if (leading) buffer[pos++] = node.leadingByte;
        if (((node.identifier & (ZI_BER_CONSTRUCTED | ZI_BER_FROM_CHILDREN)) != 0) && e->child != nullptr) {
            e = e->child;
            continue;
        }
        const std::uint32_t bytes = node.contentLength - (leading ? 1 : 0);
        if (bytes != 0) {
            if (node.content == nullptr) return ZI_BER_TOO_SHORT;
            std::memcpy(buffer + pos, node.content, bytes);
            pos += bytes;
        }
        e = walkOn(e, top, [](Z_BER_ENTRY*) {});
    }
    *written = static_cast<std::int32_t>(pos);
    return ZI_BER_OK;
}
