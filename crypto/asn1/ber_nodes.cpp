/*
 * Holds BER elements in one array whose entries link to each other by parent, next and child
 * pointers, and fills that array from an encoded buffer. zi_ber_parse takes a slot from
 * zi_ber_nodes_next for each element, which may make growList move the whole array and rewrite its
 * links. A list initialised without an array grows on demand, while one over a caller's array
 * stays at its capacity. Parsing appends to what the list already holds, and a failed parse leaves
 * its elements there, so zi_ber_nodes_free is needed either way.
 */
#include "asn1/ber.h"

#include <algorithm>
#include <cstring>

namespace {

// Moves a link from the old array into the new one.
Z_BER_ENTRY* relocate(Z_BER_ENTRY* link, const Z_BER_ENTRY* from, Z_BER_ENTRY* to) {
    return link == nullptr ? nullptr : to + (link - from);
}

ZiBerStatus growList(Z_BER_NODES* list) {
    if (!(list->flags & ZI_BER_LIST_GROWS) || list->mem == nullptr) return ZI_BER_LIST_FULL;
    // Adds half the count plus 20, but at most 2000 per step: an empty list gets 20 slots, 20
    // become 50, 10000 become 12000.
    const std::int64_t newCapacity =
        std::int64_t{list->count} + std::min<std::int64_t>(list->count / 2 + 20, 2000);
    const std::int64_t bytes = newCapacity * static_cast<std::int64_t>(sizeof(Z_BER_ENTRY));
    // The capacity is stored in a signed 32-bit field and the allocator takes an unsigned 32-bit
    // size, so both are checked in 64 bits before narrowing.
    if (newCapacity > 0x7FFFFFFF || bytes > 0xFFFFFFFFll) return ZI_BER_NO_MEMORY;
    void* block = nullptr;
    // Zero-filled, so that freeing the list up to its capacity never meets stale blocks.
    if (zi_mem_alloc_zero(list->mem, static_cast<std::uint32_t>(bytes), &block) != 0) {
        return ZI_BER_NO_MEMORY;
    }
    auto* items = static_cast<Z_BER_ENTRY*>(block);
    Z_BER_ENTRY* old = list->items;
    if (old != nullptr) {
        std::memcpy(items, old, static_cast<std::size_t>(list->capacity) * sizeof(Z_BER_ENTRY));
        // The copied links still point into the old block; each keeps its offset and is rebased
        // onto the new one before the old block is freed.
        for (std::int32_t i = 0; i < list->capacity; ++i) {
            items[i].parent = relocate(items[i].parent, old, items);
            items[i].next = relocate(items[i].next, old, items);
            items[i].child = relocate(items[i].child, old, items);
        }
        list->current = relocate(list->current, old, items);
        zi_mem_free(list->mem, old);
    }
    list->items = items;
    list->capacity = static_cast<std::int32_t>(newCapacity);
    return ZI_BER_OK;
}

}  // namespace

void zi_ber_nodes_init(Z_MEM* mem, Z_BER_NODES* list, Z_BER_ENTRY* items, std::int32_t count,
                       std::int32_t capacity) {
    // This clears the flags too, so ZI_BER_LIST_HEAP has to be set after this call.
    std::memset(list, 0, sizeof *list);
    list->mem = mem;
    if (items == nullptr) {
        // The list makes its own array when it hands out its first element.
        list->flags = ZI_BER_LIST_GROWS;
    } else {
        list->items = items;
        list->count = count;
        list->capacity = capacity;
    }
    list->tmplState0 = 1;
    list->tmplState4 = 1;
    list->currentIndex = -1;
}

ZiBerStatus zi_ber_nodes_next(Z_BER_NODES* list, std::int32_t* index) {
    if (list->items == nullptr || list->count >= list->capacity) {
        ZiBerStatus rc = growList(list);
        if (rc != ZI_BER_OK) return rc;
    }
    // A reused slot may still hold old links and state, which the parser would otherwise take for
    // its own.
    std::memset(&list->items[list->count], 0, sizeof(Z_BER_ENTRY));
    *index = list->count++;
    return ZI_BER_OK;
}

void zi_ber_nodes_free(Z_BER_NODES* list) {
    if (list == nullptr) return;
    if (list->items != nullptr) {
        // Runs to the capacity, not the count, so unused slots are read too and must hold zeros or
        // valid nodes.
        for (std::int32_t i = 0; i < list->capacity; ++i) {
            Z_BER_NODE& node = list->items[i].node;
            if ((node.state & ZI_BER_OWNED) && node.content != nullptr) {
                zi_mem_free(node.mem != nullptr ? node.mem : list->mem, const_cast<std::uint8_t*>(node.content));
                node.content = nullptr;
            }
        }
        // A caller's array stays attached with its capacity, so the list can be filled again; a
        // grown one is dropped and the next element allocates anew.
        if (list->flags & ZI_BER_LIST_GROWS) {
            zi_mem_free(list->mem, list->items);
            list->items = nullptr;
            list->capacity = 0;
        }
    }
    list->count = 0;
    list->current = nullptr;
    if (list->flags & ZI_BER_LIST_HEAP) zi_mem_free(list->mem, list);
}

// The parser walks the buffer once, element after element, keeping the end of the
// innermost definite-length content it is in. Elements are addressed by index because
// handing out an element may move the array.
ZiBerStatus zi_ber_parse(Z_BER_NODES* list, const std::uint8_t* data, std::int32_t length,
                 std::int32_t* consumed) {
    if (list == nullptr || data == nullptr || length < 0) return ZI_BER_TOO_SHORT;
    const std::uint8_t* const bufferEnd = data + length;
    const std::uint8_t* pos = data;
    const std::uint8_t* end = bufferEnd;
    // The next element is linked to this one, as its first child if asChild is set and otherwise
    // as its next sibling. -1 means there is nothing to link to yet.
    std::int32_t previous = -1;
    bool asChild = false;
    auto contentEnd = [](const Z_BER_NODE& node) { return node.content + node.contentLength; };

    for (;;) {
        std::int32_t index = 0;
        ZiBerStatus rc = zi_ber_nodes_next(list, &index);
        if (rc != ZI_BER_OK) return rc;
        // Fetched again in each round, since the call above may have replaced the array.
        Z_BER_ENTRY* items = list->items;
        Z_BER_ENTRY* entry = &items[index];
        Z_BER_NODE& node = entry->node;
        rc = zi_ber_read_header(&node, pos, static_cast<std::int32_t>(bufferEnd - pos));
        if (rc != ZI_BER_OK) return rc;
        // Bounds the length by the buffer before contentEnd adds it to a pointer.
        if (node.contentLength > static_cast<std::uint64_t>(bufferEnd - pos) - node.headerLength) {
            return ZI_BER_TOO_SHORT;
        }

        if (previous >= 0) {
            Z_BER_ENTRY* prev = &items[previous];
            if (asChild) {
                prev->child = entry;
                entry->parent = prev;
                // An indefinite parent has no known end, so the enclosing limit stays in force.
                if (!(prev->node.identifier & ZI_BER_INDEFINITE)) end = contentEnd(prev->node);
            } else {
                prev->next = entry;
                entry->parent = prev->parent;
            }
        }
        node.workLength[0] = node.workLength[1] = node.contentLength;
        pos += node.headerLength;

        Z_BER_ENTRY* climbFrom = nullptr;
        if (zi_ber_is_eoc(&node)) {
            Z_BER_ENTRY* parent = entry->parent;
            if (parent == nullptr || !(parent->node.identifier & ZI_BER_INDEFINITE)) {
                return ZI_BER_STRAY_EOC;
            }
            // The position is already past the terminator, so its two octets count: in 30 80 02 01
            // 05 00 00 the content starts at 2, the position is 7 and the measured length is 5.
            auto measured = static_cast<std::uint32_t>(pos - parent->node.content);
            parent->node.contentLength = measured;
            parent->node.workLength[0] = parent->node.workLength[1] = measured;
            climbFrom = entry;
        } else {
            const bool indefinite = (node.identifier & ZI_BER_INDEFINITE) != 0;
            // An empty definite element such as 30 00 has nothing to descend into and is handled
            // like a primitive one.
            const bool descend = (node.identifier & ZI_BER_CONSTRUCTED) && (indefinite || node.contentLength > 0);
            if (descend) {
                // A definite element must end inside what encloses it even when none of
                // its content gets read below.
                if (!indefinite && contentEnd(node) > end) return ZI_BER_TOO_SHORT;
            } else {
                if (indefinite) return ZI_BER_NOT_WRITABLE;
                pos += node.contentLength;
            }
            previous = index;
            asChild = descend;
            if (pos > end) return ZI_BER_TOO_SHORT;
            // One top-level element is read, whatever its form: what follows is the caller's.
            if (pos == end || (!descend && entry->parent == nullptr)) climbFrom = entry;
        }
        if (climbFrom == nullptr) continue;

        // Climb while the position closes the content of the element climbed to.
        for (;;) {
            Z_BER_ENTRY* parent = climbFrom->parent;
            // The element climbed to is the top-level one, so the parse is complete. For 30 03 02
            // 01 05, the INTEGER ends at 5, its parent is the root, and 5 octets are reported as
            // consumed.
            if (parent == nullptr || parent->parent == nullptr) {
                if (consumed != nullptr) *consumed = static_cast<std::int32_t>(pos - data);
                return ZI_BER_OK;
            }
            // The parent is now closed, so whatever follows becomes its sibling and lies within
            // the grandparent's content.
            previous = static_cast<std::int32_t>(parent - items);
            asChild = false;
            const Z_BER_ENTRY* grandparent = parent->parent;
            end = (grandparent->node.identifier & ZI_BER_INDEFINITE) ? bufferEnd
                                                                       : contentEnd(grandparent->node);
            if (pos > end) return ZI_BER_TOO_SHORT;
            // Content remains at this level, so reading resumes there; on equality the grandparent
            // ends here too and the climb goes on.
            if (pos < end) break;
            climbFrom = parent;
        }
    }
}
