// The instruction groups of the template engine, in a decoder and an encoder flavour.

#include "asn1/tmpl_engine.h"

#include "z_err.h"

#include <climits>
#include <cstring>
#include <initializer_list>

namespace {

using Engine = Z_TMPL_ENGINE;

// Carries out template instructions one at a time: the two tables at the end map the high nibble
// of an opcode to a function that receives the low nibble and the three operand bytes. The
// functions share the engine's registers, slots, current element and program counter, so an
// instruction leaves its result where a later one looks for it. Walks and new elements move the
// current element, tag tests and reads inspect it, the accessor exchanges its value with the user
// data, and jumps act on registers set earlier. Z_ERR_FAILED reports a mismatch and Z_ERR_IO a
// wait for input still to come.
bool isRegister(std::uint8_t operand) { return (operand & 0x80) != 0; }

// Byte 0x03 is the number 3 and byte 0x83 the content of register 3. A negative constant or one
// above 127 has to be loaded into a register first.
std::int32_t value(const Engine* e, std::uint8_t operand) {
    return isRegister(operand) ? e->reg[operand & 0x0F] : operand;
}

// A result needs a register as its destination, so an immediate operand here is an error in the
// program and changes nothing.
[[nodiscard]] int setRegister(Engine* e, std::uint8_t operand, std::int32_t v) {
    if (!isRegister(operand)) return Z_ERR_BAD_VALUE;
    e->reg[operand & 0x0F] = v;
    return Z_OK;
}

// Immediate 16-bit value of two raw operand bytes (labels, slots, loads).
std::int32_t raw16(std::uint8_t low, std::uint8_t high) { return low | (high << 8); }

Z_BER_ENTRY* entryAt(Engine* e, std::int32_t index) { return e->ops->element(e, index); }

// The index is a pointer difference, so the entry must lie in the engine's own element array. The
// -1 for null matches the "none" value of the current index.
std::int32_t indexOfEntry(Engine* e, const Z_BER_ENTRY* entry) {
    if (entry == nullptr || e->elements == nullptr) return -1;
    return static_cast<std::int32_t>(entry - e->elements->items);
}

// End-of-contents elements stay in a parsed list; walks pass over them as if absent.
Z_BER_ENTRY* notEoc(Z_BER_ENTRY* entry) {
    // In an element of indefinite length the end-of-contents entry closes the chain of members;
    // turning it into null stops a walk there just as at the end of a definite-length element.
    return entry != nullptr && zi_ber_is_eoc(&entry->node) ? nullptr : entry;
}

// Fills the table places of groups a flavour lacks, so such an opcode ends in an error code and
// not in a call through a null pointer.
[[nodiscard]] int unknown(Engine*, std::int32_t, std::uint8_t, std::uint8_t, std::uint8_t) {
    return Z_ERR_NOT_SUPPORTED;
}

// 0x0: control.
int control(Engine* e, std::int32_t sub, std::uint8_t, std::uint8_t o2, std::uint8_t o3) {
    // The 16-bit value is put together from two operands, low part first: 17 and 39 give 17 + 256
    // * 39 = 10001. Either half may also come from a register.
    const std::int32_t v = value(e, o2) + 256 * value(e, o3);
    // Sub-op 2 adds flag bits and cannot clear any; the other sub-ops hand the value back as the
    // handler's result.
    if (sub == 2) {
        e->flags |= static_cast<std::uint32_t>(v);
        return Z_OK;
    }
    return v;
}

// 0x1: positions.
[[nodiscard]] int position(Engine* e, std::int32_t sub, std::uint8_t o1, std::uint8_t o2, std::uint8_t o3) {
    switch (sub) {
    case 0: {
        // Slot numbers use the raw bytes, so bit 7 does not name a register here. The saved
        // position may be -1 when there is no current element.
        const std::int32_t slot = raw16(o2, o3);
        if (slot >= e->slotCount) return Z_ERR_BAD_VALUE;
        e->slots[slot] = e->current;
        return Z_OK;
    }
    case 1:
    case 2:
    case 3:
        // Sub-op 1 makes the next new element a child, 2 makes it a sibling, and 3 restores a
        // position without touching that choice.
        if (sub != 3) e->attachChild = sub == 1;
        // Operand 0 means "stay here", which is why slot 0 cannot be restored by this instruction.
        if (o1 != 0) {
            if (o1 >= e->slotCount) return Z_ERR_BAD_VALUE;
            e->current = e->slots[o1];
        }
        return Z_OK;
    case 8:
    case 9:
    case 10: {
        Z_BER_ENTRY* at = zi_tmpl_current(e);
        if (at == nullptr) return Z_ERR_NOT_FOUND;
        // The walk works on a local pointer, and the current element changes only once the full
        // number of steps is done. With 2 steps wanted and 1 possible, a register operand receives
        // 1 and the position stays where it was.
        const std::int32_t wanted = value(e, o2);
        std::int32_t moves = 0;
        while (moves < wanted) {
            Z_BER_ENTRY* next = sub == 8 ? notEoc(at->child) : sub == 9 ? at->parent : notEoc(at->next);
            if (next == nullptr) break;
            at = next;
            ++moves;
        }
        if (isRegister(o1)) e->reg[o1 & 0x0F] = moves;
        if (moves < wanted) {
            // More input may extend the element where the walk stopped, or (moving along
            // siblings) the element that holds it. A decoder's elements lose their partial mark
            // as soon as their end is known (the definite length used up, the end-of-contents
            // read), so a complete one grows no further: the last member of a SET OF is known
            // to be the last once the SET ends, whatever the member's form, not when the whole
            // input has arrived. Elements an encoder builds carry no such mark.
            const bool partial = (at->node.state & ZI_BER_PARTIAL) ||
                                 (sub == 10 && at->parent != nullptr && (at->parent->node.state & ZI_BER_PARTIAL));
            // The partial mark is meaningful for a decoder alone. With other operations an element
            // that is constructed counts as able to grow until the flag for complete input is set.
            const bool marksKept = e->ops == zi_tmpl_decoder_ops();
            const bool mayGrow = partial || (!marksKept && (at->node.identifier & ZI_BER_CONSTRUCTED) != 0);
            const bool waits = !(e->flags & ZI_TMPL_ALL_INPUT) && mayGrow;
            // Naming a register turns a missing element into an answer the program can test, but
            // only when it is certain that none will come. While more input may bring it, the wait
            // takes precedence, or an optional member could be taken for absent too early.
            if (isRegister(o1) && !waits) return Z_OK;
            return waits ? Z_ERR_IO : Z_ERR_NOT_FOUND;
        }
        e->current = indexOfEntry(e, at);
        return Z_OK;
    }
    default:
        return Z_ERR_NOT_SUPPORTED;
    }
}

// 0x2: labels are resolved at load.
[[nodiscard]] int label(Engine*, std::int32_t, std::uint8_t, std::uint8_t, std::uint8_t) { return Z_OK; }

// A new element linked to the current one (first child or next sibling), made current.
[[nodiscard]] int newElement(Engine* e, Z_BER_ENTRY** made) {
    // The list is extended before any entry is looked up, so both pointers below are taken from
    // the array as it stands after the append.
    std::int32_t index = 0;
    if (zi_ber_nodes_next(e->elements, &index) != ZI_BER_OK) return Z_ERR_ALLOC_FAILURE;
    Z_BER_ENTRY* entry = entryAt(e, index);
    Z_BER_ENTRY* at = zi_tmpl_current(e);
    if (at != nullptr) {
        // A child goes to the end of the existing chain, so members keep the order in which the
        // program builds them. Without a current element the new one stays unlinked and becomes
        // the root.
        if (e->attachChild) {
            entry->parent = at;
            Z_BER_ENTRY** link = &at->child;
            while (*link != nullptr) link = &(*link)->next;
            *link = entry;
        } else {
            entry->parent = at->parent;
            entry->next = at->next;
            at->next = entry;
        }
    }
    entry->node.mem = e->mem;
    // Child mode lasts for one element. After it the following elements become siblings of the
    // first child, so a program asks for child mode once per level.
    e->attachChild = false;
    e->current = index;
    *made = entry;
    return Z_OK;
}

// Minimal two's complement content of v in an owned block.
[[nodiscard]] int setIntegerContent(Engine* e, Z_BER_NODE* node, std::int32_t v) {
    // Shifting the unsigned form gives big-endian octets without shifting a negative number.
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> 24),
                             static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> 16),
                             static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> 8),
                             static_cast<std::uint8_t>(v)};
    // A leading octet is dropped when the next one already carries the same sign. 128 is 00 00 00
    // 80 and shrinks to 00 80, because 80 alone would read as -128; -1 shrinks to FF. Stopping at
    // 3 leaves one octet for zero.
    int skip = 0;
    while (skip < 3 && ((bytes[skip] == 0x00 && !(bytes[skip + 1] & 0x80)) ||
                        (bytes[skip] == 0xFF && (bytes[skip + 1] & 0x80)))) {
        ++skip;
    }
    void* block = nullptr;
    if (zi_mem_dup(e->mem, bytes + skip, static_cast<std::uint32_t>(4 - skip), &block) != 0) return Z_ERR_ALLOC_FAILURE;
    // The block is handed over with the owned mark, since the local array it was copied from ends
    // with this function.
    zi_ber_item_set(node, 0, ZI_BER_TAG_INTEGER, static_cast<std::uint8_t*>(block), 4 - skip, 0, ZI_BER_OWNED, e->mem);
    return Z_OK;
}

// The accessor is not tested here; callers have to rule out null first.
[[nodiscard]] int callAccessor(Engine* e, std::int32_t operation, std::int32_t a, std::int32_t b) {
    return e->accessor(e, operation, a, b, e->user);
}

// 0x3: build (encoder only).
[[nodiscard]] int build(Engine* e, std::int32_t sub, std::uint8_t o1, std::uint8_t o2, std::uint8_t o3) {
    const std::int32_t a = value(e, o1);
    const std::int32_t b = value(e, o2);
    const std::int32_t c = value(e, o3);
    // These sub-ops are checked before an element is made, so a missing accessor leaves the
    // element list unchanged.
    const bool needsAccessor = sub == 0 || sub == 1 || sub == 5 || sub == 7 || sub == 10 || sub == 11;
    if (needsAccessor && e->accessor == nullptr) return Z_ERR_NOT_IMPLEMENTED;
    if (sub <= 7) {
        Z_BER_ENTRY* made = nullptr;
        int rc = newElement(e, &made);
        if (rc != Z_OK) return rc;
        Z_BER_NODE* node = &made->node;
        // The node receives a pointer to these octets without the owned mark; static storage keeps
        // them valid however long the element lives.
        static const std::uint8_t kTrue = 0xFF;
        static const std::uint8_t kFalse = 0x00;
        switch (sub) {
        case 0: return callAccessor(e, a, b, c);
        case 1:
            rc = callAccessor(e, 2, a, b);
            // An unsigned number whose top bit is set would read as negative in an INTEGER.
            // Content 80 01 therefore gets a separate leading 00 and its length goes from 2 to 3,
            // while the content pointer stays as it was.
            if (rc == Z_OK && node->contentLength != 0 && node->content != nullptr && (node->content[0] & 0x80)) {
                node->state |= ZI_BER_LEADING_BYTE;
                node->leadingByte = 0x00;
                node->contentLength += 1;
            }
            return rc;
        case 2: zi_ber_item_set(node, a, b, nullptr, 0, c, 0, e->mem); return Z_OK;
        case 3: return setIntegerContent(e, node, a);
        case 4: zi_ber_item_set(node, 0, 1, a != 0 ? &kTrue : &kFalse, 1, 0, 0, e->mem); return Z_OK;
        case 5: return callAccessor(e, 69, a, b);
        case 6: zi_ber_item_set(node, ZI_BER_CONTEXT, a, nullptr, 0, b, 0, e->mem); return Z_OK;
        default: return callAccessor(e, 65, a, b);
        }
    }
    // The remaining sub-ops change the element built last and create none, so they have to follow
    // the instruction that made it.
    Z_BER_ENTRY* at = zi_tmpl_current(e);
    if (at == nullptr) return Z_ERR_NOT_FOUND;
    switch (sub) {
    case 8:
        at->node.tag = static_cast<std::uint32_t>(a);
        // The mask 0x2F keeps the class bits out of the form operand, so the class comes from the
        // second operand alone.
        at->node.identifier = static_cast<std::uint8_t>((b & ZI_BER_CLASS_MASK) | (c & 0x2F));
        at->node.state |= ZI_BER_RECOMPUTE;
        return Z_OK;
    case 9:
        // The octet is kept beside the content and counted in its length. There is one field for
        // it, so an element can take one such prefix.
        at->node.state |= ZI_BER_LEADING_BYTE | ZI_BER_RECOMPUTE;
        at->node.leadingByte = static_cast<std::uint8_t>(a);
        at->node.contentLength += 1;
        return Z_OK;
    case 10: return callAccessor(e, 73, a, b);
    case 11: return callAccessor(e, 74, a, b);
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// 0x4: accessor calls on the current element.
[[nodiscard]] int access(Engine* e, std::int32_t sub, std::uint8_t o1, std::uint8_t o2, std::uint8_t o3) {
    if (sub > 1) return Z_ERR_NOT_SUPPORTED;
    if (e->accessor == nullptr) return 2;
    const std::int32_t operation = value(e, o1);
    if (sub == 0) return callAccessor(e, operation, value(e, o2), value(e, o3));
    // Hide the first content octet (a BIT STRING's unused-bit count) during the call.
    Z_BER_ENTRY* at = zi_tmpl_current(e);
    if (at == nullptr || at->node.contentLength == 0 || at->node.content == nullptr) return Z_ERR_BAD_DATA;
    // The original pointer and length are kept, because the element must look unchanged afterwards
    // whatever the accessor answers. Content 00 AB CD is shown to it as AB CD.
    const std::uint8_t* content = at->node.content;
    const std::uint32_t length = at->node.contentLength;
    at->node.content = content + 1;
    at->node.contentLength = length - 1;
    const int rc = callAccessor(e, operation, value(e, o2), value(e, o3));
    at = zi_tmpl_current(e);  // the accessor may not move elements, but look again all the same
    if (at != nullptr) {
        at->node.content = content;
        at->node.contentLength = length;
    }
    return rc;
}

// 0x5: reading the current element.
[[nodiscard]] int read(Engine* e, std::int32_t sub, std::uint8_t o1, std::uint8_t o2, std::uint8_t o3) {
    Z_BER_ENTRY* at = zi_tmpl_current(e);
    if (at == nullptr) return Z_ERR_NOT_FOUND;
    const Z_BER_NODE& node = at->node;
    // The tag and the length may be read from an element that is still arriving, but a value
    // computed from half its content would be wrong.
    if (sub == 1 && (node.state & ZI_BER_PARTIAL)) return Z_ERR_IO;  // its content is still arriving
    switch (sub) {
    case 0:
        // An operand that is not a register is skipped, so a program can ask for just the parts it
        // needs.
        if (isRegister(o1)) e->reg[o1 & 0x0F] = node.identifier & ZI_BER_CLASS_MASK;
        if (isRegister(o2)) e->reg[o2 & 0x0F] = static_cast<std::int32_t>(node.tag);
        if (isRegister(o3)) e->reg[o3 & 0x0F] = node.identifier & 0x2F;
        return Z_OK;
    case 1: {
        std::int32_t v = 0;
        if (value(e, o2) != 0) {
            // The copy is relabelled as a universal INTEGER so that a value under an implicit tag
            // can be read too; the element itself keeps its tag.
            Z_BER_NODE asInteger = node;
            asInteger.identifier = 0;
            asInteger.tag = ZI_BER_TAG_INTEGER;
            if (zi_node_get_uint32(&asInteger, &v) != ZI_BER_OK) return Z_ERR_FAILED;
        } else {
            // The plain form takes the octets as an unsigned big-endian number: 01 00 gives 256
            // and empty content gives 0. More than four octets would not fit a register.
            if (node.contentLength > 4) return Z_ERR_FAILED;
            if (node.contentLength != 0 && node.content == nullptr) return Z_ERR_FAILED;
            std::uint32_t u = 0;
            for (std::uint32_t i = 0; i < node.contentLength; ++i) u = (u << 8) | node.content[i];
            v = static_cast<std::int32_t>(u);
        }
        return setRegister(e, o1, v);
    }
    case 2: return setRegister(e, o1, static_cast<std::int32_t>(node.contentLength));
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// 0x6: tag tests. Sub-op bit 8 keeps the mismatch word in register 0 instead of failing.
[[nodiscard]] int tagTest(Engine* e, std::int32_t sub, std::uint8_t o1, std::uint8_t o2, std::uint8_t o3) {
    Z_BER_ENTRY* at = zi_tmpl_current(e);
    // Streaming: no element has arrived yet.
    if (at == nullptr) return e->stream != nullptr && !(e->flags & ZI_TMPL_ALL_INPUT) ? Z_ERR_IO : Z_ERR_NOT_FOUND;
    const Z_BER_NODE& node = at->node;
    const std::int32_t cls = node.identifier & ZI_BER_CLASS_MASK;
    const auto tag = static_cast<std::int32_t>(node.tag);
    const std::int32_t form = node.identifier & 0x2F;
    const std::int32_t a = value(e, o1);
    const std::int32_t b = value(e, o2);
    const std::int32_t c = value(e, o3);
    // Zero means a match. For sub-ops 0 to 3 and 5, bit 0 reports the class, bit 1 the tag and bit
    // 2 the form, so a wrong tag and form together give 6.
    std::int32_t word = 0;
    switch (sub & 7) {
    case 0:
    case 1:
    case 2:
    case 3:
        // The low two bits of the sub-op are the expected class, moved up to bits 6 and 7 where
        // the identifier holds it.
        word = (tag != a ? 2 : 0) | (cls != ((sub & 3) << 6) ? 1 : 0) | ((form & c) != b ? 4 : 0);
        break;
    case 4:
        // Here b is a set of accepted tags, one bit for each number. An immediate reaches tags 0
        // to 6; for SEQUENCE, tag 16, the bit 0x10000 must come from a register.
        word = (cls != a ? 1 : 0) | ((static_cast<std::uint32_t>(b) & (1u << (node.tag & 31))) == 0 ? 2 : 0);
        break;
    case 5:
        word = (tag != a ? 2 : 0) | ((form & c) != b ? 4 : 0) | (cls != ZI_BER_CONTEXT ? 1 : 0);
        break;
    case 6:
        word = (tag != a || !(node.identifier & ZI_BER_INDEFINITE)) ? 1 : 0;
        break;
    default:
        word = 0;
        break;
    }
    if (sub & 8) {
        // Register 0 is overwritten even on a match, so a program must not keep a value there
        // across a probe.
        e->reg[0] = word;
        return Z_OK;
    }
    return word != 0 ? Z_ERR_FAILED : Z_OK;
}

// 0x7: jumps, call and return.
[[nodiscard]] int jump(Engine* e, std::int32_t sub, std::uint8_t o1, std::uint8_t o2, std::uint8_t o3) {
    // The tested operand may be an immediate, which makes sub-op 0 with the number 0 an
    // unconditional jump.
    const std::int32_t v = value(e, o1);
    bool taken = false;
    switch (sub) {
    case 0: taken = v == 0; break;
    case 1: taken = v != 0; break;
    case 2: taken = v <= 0; break;
    case 3: taken = v >= 0; break;
    case 4: taken = v < 0; break;
    case 5: taken = v > 0; break;
    case 6: {
        // The counter already points past this word, so the saved value is the return address that
        // sub-op 7 takes.
        const int rc = setRegister(e, o1, e->pc);
        if (rc != Z_OK) return rc;
        taken = true;
        break;
    }
    case 7: e->pc = v; return Z_OK;  // the run loop checks the counter before the next fetch
    default: return Z_ERR_NOT_SUPPORTED;
    }
    if (!taken) return Z_OK;
    const std::int32_t target = raw16(o2, o3);
    if (target >= e->labelCount || e->labels[target] == ZI_TMPL_NO_LABEL) return Z_ERR_NOT_FOUND;
    e->pc = e->labels[target];
    return Z_OK;
}

// 0x8: arithmetic on registers, with 32-bit wrap-around.
[[nodiscard]] int arithmetic(Engine* e, std::int32_t sub, std::uint8_t o1, std::uint8_t o2, std::uint8_t o3) {
    // Working in 64 bits keeps sums and products of two 32-bit values from overflowing, and the
    // smallest value divided by -1 is defined and wraps back to itself. Division truncates toward
    // zero: -7 / 2 gives -3, with remainder -1.
    const std::int64_t a = value(e, o2);
    const std::int64_t b = value(e, o3);
    std::int64_t r = 0;
    switch (sub) {
    case 0: r = a + b; break;
    case 1: r = a - b; break;
    case 2: r = a * b; break;
    case 3:
        if (b == 0) return Z_ERR_BAD_VALUE;
        r = a / b;
        break;
    case 4:
        if (b == 0) return Z_ERR_BAD_VALUE;
        r = a % b;
        break;
    case 5: r = a | b; break;
    case 6: r = a & b; break;
    case 7: r = a ^ b; break;
    default: return Z_ERR_NOT_SUPPORTED;
    }
    return setRegister(e, o1, static_cast<std::int32_t>(static_cast<std::uint32_t>(r)));
}

// 0x9: loads.
[[nodiscard]] int load(Engine* e, std::int32_t sub, std::uint8_t o1, std::uint8_t o2, std::uint8_t o3) {
    if (!isRegister(o1)) return Z_ERR_BAD_VALUE;
    std::int32_t& target = e->reg[o1 & 0x0F];
    switch (sub) {
    // This clears the upper half, so a 32-bit constant is loaded low half first: 0x5678 here, then
    // 0x1234 by sub-op 1, gives 0x12345678.
    case 0: target = raw16(o2, o3); return Z_OK;
    case 1:
        target = static_cast<std::int32_t>((static_cast<std::uint32_t>(target) & 0xFFFFu) |
                                           (static_cast<std::uint32_t>(raw16(o2, o3)) << 16));
        return Z_OK;
    case 2:
        // The constant is the word after the instruction. Moving the counter past it keeps it from
        // being run as an instruction.
        if (e->pc >= e->instructionCount) return Z_ERR_FAILED;
        target = static_cast<std::int32_t>(e->program[e->pc++]);
        return Z_OK;
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// 0xA: the push-down stack (encoder only).
[[nodiscard]] int stack(Engine* e, std::int32_t sub, std::uint8_t o1, std::uint8_t o2, std::uint8_t o3) {
    if (sub == 0) {
        // Registers are pushed from the last operand to the first and popped from the first to the
        // last, so the same operand list restores them.
        for (std::uint8_t operand : {o3, o2, o1}) {
            if (!isRegister(operand)) continue;
            if (e->stackCount == e->stackCapacity) {
                // The limit keeps the byte sizes below within 32 bits.
                if (e->stackCapacity > 0x1000000) return Z_ERR_ALLOC_FAILURE;
                void* holder = e->stack;
                const auto oldSize = static_cast<std::uint32_t>(e->stackCapacity) * sizeof(std::int32_t);
                const auto newSize = static_cast<std::uint32_t>(e->stackCapacity + 6) * sizeof(std::int32_t);
                if (zi_mem_realloc(e->mem, oldSize, newSize, &holder) != 0) return Z_ERR_ALLOC_FAILURE;
                e->stack = static_cast<std::int32_t*>(holder);
                e->stackCapacity += 6;
            }
            e->stack[e->stackCount++] = e->reg[operand & 0x0F];
        }
        return Z_OK;
    }
    if (sub == 1) {
        // The depth is checked for the whole instruction first, so a short stack changes no
        // register.
        const int named = isRegister(o1) + isRegister(o2) + isRegister(o3);
        if (e->stackCount < named) return Z_ERR_INVALID_STATE;
        for (std::uint8_t operand : {o1, o2, o3}) {
            if (isRegister(operand)) e->reg[operand & 0x0F] = e->stack[--e->stackCount];
        }
        return Z_OK;
    }
    return Z_ERR_NOT_SUPPORTED;
}

// The place in the table is the group number, so the order must not change. Groups 3 and 10,
// building and the stack, are refused when decoding.
constexpr ZiTmplHandler kDecoderHandlers[ZI_TMPL_GROUPS] = {
    control, position, label, unknown, access, read, tagTest, jump,
    arithmetic, load, unknown, unknown, unknown, unknown, unknown, unknown,
};
constexpr ZiTmplHandler kEncoderHandlers[ZI_TMPL_GROUPS] = {
    control, position, label, build, access, read, tagTest, jump,
    arithmetic, load, stack, unknown, unknown, unknown, unknown, unknown,
};

}  // namespace

const ZiTmplHandler* zi_tmpl_decoder_handlers() { return kDecoderHandlers; }
const ZiTmplHandler* zi_tmpl_encoder_handlers() { return kEncoderHandlers; }
