// The incremental parser of the template engine and the compaction of finished elements.
// Input arrives in pieces of any size; every byte given is consumed. A header is kept until
// it is whole, so elements appear in the array only with complete headers. Primitive
// content is copied into a block the element owns, grown as bytes arrive (never sized by
// the length the input claims). Lengths are checked against what encloses them.

#include "asn1/tmpl_stream.h"

#include "base/secure_mem.h"
#include "z_err.h"

#include <algorithm>
#include <cstring>

namespace {

// The first content block has this size, or the element's declared length when that is smaller;
// appendContent doubles it from there.
constexpr std::uint32_t kFirstBlock = 256;

// Bytes the header in `h` needs: 0 while that is not known yet, -1 for a malformed one.
int headerNeed(const std::uint8_t* h, int count) {
    int pos = 1;
    if ((h[0] & 0x1F) == 0x1F) {
        for (int octets = 1;; ++octets) {
            // A tag number may take five octets at most; a fifth that still has its top bit set
            // makes the header malformed.
            if (octets > 5) return -1;
            if (pos >= count) return 0;
            if (!(h[pos++] & 0x80)) break;
        }
    }
    if (pos >= count) return 0;
    const std::uint8_t lengthByte = h[pos++];
    // Lengths up to 0x7F sit in this byte, and 0x80 marks the indefinite form; in both cases no
    // length octets follow, so the header ends here.
    if (lengthByte <= 0x80) return pos;
    const int n = lengthByte & 0x7F;
    if (n > 4) return -1;
    return pos + n;
}

Z_BER_ENTRY* at(Z_TMPL_ENGINE* e, std::int32_t index) { return &e->elements->items[index]; }

// Bytes consumed inside every open definite element.
bool consume(ZiTmplStream* s, std::uint32_t n) {
    for (std::int32_t i = 0; i < s->depth; ++i) {
        ZiTmplOpen& o = s->open[i];
        // An indefinite element has no count to reduce, but definite elements around it still do,
        // so the walk goes on.
        if (o.indefinite) continue;
        if (n > o.remaining) return false;
        o.remaining -= n;
    }
    return true;
}

void markComplete(Z_TMPL_ENGINE* e, std::int32_t index) {
    if (index >= 0) at(e, index)->node.state &= static_cast<std::uint8_t>(~ZI_BER_PARTIAL);
}

// Pops the innermost open element, copying it first because its slot can be reused by the next
// push. Segments, nested groups and raw parts carry index -1: they have no array entry, so only
// the stack changes for them. An empty stack afterwards means the root has ended.
void closeElement(Z_TMPL_ENGINE* e, ZiTmplStream* s) {
    const ZiTmplOpen closed = s->open[--s->depth];
    markComplete(e, closed.index);
    if (closed.index >= 0 && closed.index == s->streamElement) {
        s->streamEnded = true;
        if (s->streamMode < 0) s->streamMode = ZI_TMPL_STREAM_OCTETS;  // an empty holder
    }
    if (s->depth == 0) s->rootDone = true;
}

// Closes the definite elements whose content is all there.
void closeFinished(Z_TMPL_ENGINE* e, ZiTmplStream* s) {
    while (s->depth > 0 && !s->open[s->depth - 1].indefinite && s->open[s->depth - 1].remaining == 0 &&
           s->filling < 0 && s->segmentMissing == 0) {
        closeElement(e, s);
    }
}

bool appendPending(Z_TMPL_ENGINE* e, ZiTmplStream* s, const std::uint8_t* data, std::uint32_t n) {
    // Comparing with the free room, not adding to the count, keeps the 32-bit arithmetic from
    // wrapping. With capacity 100, 90 bytes held and 50 arriving, the new block is the larger of
    // 140 and 200.
    if (n > s->pendingCapacity - s->pendingCount) {
        const std::uint64_t wanted = std::max<std::uint64_t>(std::uint64_t{s->pendingCount} + n,
                                                             std::uint64_t{s->pendingCapacity} * 2);
        if (wanted > 0x7FFFFFFF) return false;
        void* block = nullptr;
        if (zi_mem_alloc(e->mem, static_cast<std::uint32_t>(wanted), &block) != 0) return false;
        if (s->pending != nullptr) {
            std::memcpy(block, s->pending, s->pendingCount);
            // Streamed content may be secret, so the outgrown block is wiped before it is
            // returned.
            zi_mem_free_wipe(e->mem, s->pending, s->pendingCapacity);
        }
        s->pending = static_cast<std::uint8_t*>(block);
        s->pendingCapacity = static_cast<std::uint32_t>(wanted);
    }
    std::memcpy(s->pending + s->pendingCount, data, n);
    s->pendingCount += n;
    return true;
}

// Content bytes of the filling element, into its own growing block.
bool appendContent(Z_TMPL_ENGINE* e, ZiTmplStream* s, const std::uint8_t* data, std::uint32_t n) {
    Z_BER_NODE& node = at(e, s->filling)->node;
    if (s->fillCount + n > s->fillCapacity) {
        const std::uint64_t wanted = std::min<std::uint64_t>(
            node.contentLength, std::max<std::uint64_t>(std::uint64_t{s->fillCount} + n,
                                                        std::max<std::uint64_t>(kFirstBlock, s->fillCapacity * 2ull)));
        void* block = nullptr;
        if (zi_mem_alloc(e->mem, static_cast<std::uint32_t>(wanted), &block) != 0) return false;
        if (node.content != nullptr) {
            std::memcpy(block, node.content, s->fillCount);
            zi_mem_free_wipe(e->mem, const_cast<std::uint8_t*>(node.content), s->fillCapacity);
        }
        node.content = static_cast<std::uint8_t*>(block);
        // The owned mark is what makes compaction free this block, through the allocator recorded
        // in the node.
        node.state |= ZI_BER_OWNED;
        node.mem = e->mem;
        s->fillCapacity = static_cast<std::uint32_t>(wanted);
    }
    std::memcpy(const_cast<std::uint8_t*>(node.content) + s->fillCount, data, n);
    s->fillCount += n;
    return true;
}

// The depth limit keeps the fixed stack from overflowing, so deeply nested input ends in an error.
// The result must be checked: after a refusal the element is not open, and later bytes would be
// counted against the wrong parent.
[[nodiscard]] int push(ZiTmplStream* s, const ZiTmplOpen& o) {
    if (s->depth >= ZI_TMPL_MAX_DEPTH) return ZI_TMPL_STREAM_BAD_STATE;
    s->open[s->depth++] = o;
    return ZI_TMPL_STREAM_OK;
}

// The member of a holder whose mode its tag chooses: an OCTET STRING streams as octets (and is
// read as a segment or a group of them below); anything else streams raw without its own
// header. The holder is an explicit tag: nothing but its end may follow the member.
[[nodiscard]] int chooseMode(ZiTmplStream* s, ZiTmplOpen& holder, const Z_BER_NODE& node, bool* handled) {
    holder.choosing = false;
    // Sealed before the member is read, so that the next header in the holder is refused unless it
    // is end-of-contents.
    holder.sealed = true;
    const bool octets = (node.identifier & ZI_BER_CLASS_MASK) == 0 && node.tag == ZI_BER_TAG_OCTET_STRING;
    s->streamMode = octets ? ZI_TMPL_STREAM_OCTETS : ZI_TMPL_STREAM_RAW;
    *handled = !octets;
    // With handled left false, segmentHeader goes on and reads this same header as an ordinary
    // segment.
    if (octets) return ZI_TMPL_STREAM_OK;
    // The member mark tells segmentHeader that this element's end-of-contents is not content: its
    // header was left out, so its closing octets must be left out too.
    if (node.identifier & ZI_BER_INDEFINITE) return push(s, {-1, -1, 0, true, true, true, false, false, true});
    s->segmentMissing = node.contentLength;
    return ZI_TMPL_STREAM_OK;
}

// A header inside a streamed element: segments, nested segment groups, end-of-contents. Inside
// a raw element every header and end-of-contents but the element's own is content too.
[[nodiscard]] int segmentHeader(Z_TMPL_ENGINE* e, ZiTmplStream* s, const Z_BER_NODE& node) {
    ZiTmplOpen& parent = s->open[s->depth - 1];
    if (zi_ber_is_eoc(&node)) {
        if (!parent.indefinite) return ZI_TMPL_STREAM_BAD_STATE;
        // A nested raw element's closing octets belong to the content and are copied before it is
        // popped. Those of the declared element itself (index 0 or more) and of a holder's member
        // are dropped.
        if (parent.raw && parent.index < 0 && !parent.member && !appendPending(e, s, node.header, node.headerLength)) {
            return ZI_TMPL_STREAM_BAD_STATE;
        }
        closeElement(e, s);
        return ZI_TMPL_STREAM_OK;
    }
    const bool indefinite = (node.identifier & ZI_BER_INDEFINITE) != 0;
    // The header's own bytes have already been taken off the parent's remaining count, so what is
    // left can be compared with the content length alone.
    if (!parent.indefinite && node.contentLength > parent.remaining) return ZI_TMPL_STREAM_BAD_STATE;
    if (indefinite && !(node.identifier & ZI_BER_CONSTRUCTED)) return ZI_TMPL_STREAM_BAD_INDEFINITE;
    if (parent.sealed) return ZI_TMPL_STREAM_BAD_STATE;  // a second member in a holder
    if (parent.choosing) {
        bool handled = false;
        const int rc = chooseMode(s, parent, node, &handled);
        if (rc != ZI_TMPL_STREAM_OK || handled) return rc;
    }
    if (parent.raw) {
        // Only an indefinite length needs its end found; anything else is copied whole.
        if (!appendPending(e, s, node.header, node.headerLength)) return ZI_TMPL_STREAM_BAD_STATE;
        if (indefinite) return push(s, {-1, -1, 0, true, true, true, false, false, false});
        // A definite element inside raw content is copied without looking at the headers within
        // it; its length already says where it ends.
        s->segmentMissing = node.contentLength;
        return ZI_TMPL_STREAM_OK;
    }
    if (node.identifier & ZI_BER_CONSTRUCTED) {
        // A constructed segment opens a group of further segments. Its definite length is tracked
        // through remaining, or its end-of-contents is awaited.
        return push(s, {-1, -1, node.contentLength, indefinite, true, false, false, false, false});
    }
    s->segmentMissing = node.contentLength;
    return ZI_TMPL_STREAM_OK;
}

// Whether the program declared this element's content streamed.
bool declared(const ZiTmplStream* s, const Z_BER_NODE& node) {
    return s->rule.depth == s->depth && (node.identifier & ZI_BER_CLASS_MASK) == s->rule.classBits &&
           node.tag == s->rule.tag;
}

// The declaration of the loaded program, read once per program.
void readRule(Z_TMPL_ENGINE* e, ZiTmplStream* s) {
    if (s->ruleProgram == e->program) return;
    s->ruleProgram = e->program;
    s->rule = {-1, 0, 0, 0};
    if (e->program == nullptr) return;
    constexpr std::uint32_t kOpLoadWord = 0x92;  // followed by a literal word
    constexpr std::uint32_t kOpDeclare = 0x21;
    for (std::int32_t i = 0; i < e->instructionCount && e->program[i] != 0; ++i) {
        const std::uint32_t word = e->program[i];
        if ((word & 0xFF) == kOpLoadWord) {
            // The literal is skipped, since its low byte could happen to look like a declaration.
            ++i;
        } else if ((word & 0xFF) == kOpDeclare) {
            const std::uint32_t last = word >> 24;
            s->rule = {static_cast<std::int32_t>((word >> 8) & 0x7F), static_cast<std::uint8_t>((last & 3) << 6),
                       (word >> 16) & 0x7F, (last >> 2) & 3};
            return;
        }
    }
}

// Handles one whole header outside streamed content: it checks it against the parent, adds an
// array entry, links that into the tree, then decides how the content is taken. Streamed elements
// put their bytes into pending, other constructed ones are pushed for their members, and primitive
// ones are filled by appendContent.
[[nodiscard]] int elementHeader(Z_TMPL_ENGINE* e, ZiTmplStream* s, const Z_BER_NODE& node, int* answer) {
    if (s->depth > 0 && s->open[s->depth - 1].streamed) return segmentHeader(e, s, node);
    if (zi_ber_is_eoc(&node)) {
        if (s->depth == 0 || !s->open[s->depth - 1].indefinite) return ZI_TMPL_STREAM_BAD_STATE;
        closeElement(e, s);
        return ZI_TMPL_STREAM_OK;
    }
    const bool indefinite = (node.identifier & ZI_BER_INDEFINITE) != 0;
    const bool constructed = (node.identifier & ZI_BER_CONSTRUCTED) != 0;
    const bool universal = (node.identifier & ZI_BER_CLASS_MASK) == 0;
    if (indefinite && !constructed) return ZI_TMPL_STREAM_BAD_INDEFINITE;
    if (s->depth > 0 && !s->open[s->depth - 1].indefinite && node.contentLength > s->open[s->depth - 1].remaining) {
        return ZI_TMPL_STREAM_BAD_STATE;
    }
    std::int32_t index = 0;
    if (zi_ber_nodes_next(e->elements, &index) != ZI_BER_OK) return ZI_TMPL_STREAM_BAD_STATE;
    Z_BER_ENTRY* entry = at(e, index);
    entry->node = node;
    // No content has arrived yet, and appendContent takes null to mean there is no earlier block
    // to copy and free.
    entry->node.content = nullptr;
    entry->node.mem = e->mem;
    entry->node.workLength[0] = entry->node.workLength[1] = node.contentLength;
    // The entry is visible to the program from now on; the partial mark says that its content or
    // members are still arriving, and goes when the element is closed or filled.
    entry->node.state = ZI_BER_PARTIAL;
    if (s->depth > 0) {
        ZiTmplOpen& parent = s->open[s->depth - 1];
        // The parent has an array entry here: open elements with index -1 are all streamed, and
        // their headers went to segmentHeader above.
        Z_BER_ENTRY* p = at(e, parent.index);
        entry->parent = p;
        if (parent.lastChild < 0) {
            p->child = entry;
        } else {
            at(e, parent.lastChild)->next = entry;
        }
        // Remembering the last member lets the next one be linked without walking the sibling
        // chain.
        parent.lastChild = index;
    }
    if (declared(s, node)) {
        s->streamElement = index;
        s->streamEnded = false;
        *answer = ZI_TMPL_STREAM_STREAMING;
        const std::uint32_t mode = s->rule.mode;
        if (constructed && mode == ZI_TMPL_STREAM_BY_TAG) {
            // The mode is undecided until the first member's header reaches chooseMode, or until
            // the holder closes empty.
            s->streamMode = -1;
            return push(s, {index, -1, node.contentLength, indefinite, true, false, true, false, false});
        }
        // A holder that is primitive has no member to choose by: its content is its octets.
        s->streamMode = mode == ZI_TMPL_STREAM_RAW ? ZI_TMPL_STREAM_RAW : ZI_TMPL_STREAM_OCTETS;
        // Headers inside are read only where they matter: to strip segment headers in octets mode,
        // or to find the end of an indefinite raw element.
        if (constructed && (indefinite || mode == ZI_TMPL_STREAM_OCTETS)) {
            return push(
                s, {index, -1, node.contentLength, indefinite, true, mode == ZI_TMPL_STREAM_RAW, false, false, false});
        }
        // A definite length, or a primitive element: its content is copied as it comes.
        s->segmentMissing = node.contentLength;
        // The remaining count and segmentMissing start equal and fall together, so the element
        // closes with its last byte. With length 0 both are zero, and closeFinished closes it
        // straight after the header.
        return push(s, {index, -1, node.contentLength, false, true, true, false, false, false});
    }
    // An indefinite constructed element of the universal class, other than SEQUENCE and SET, is
    // taken as a string in segments and streamed even without a declaration.
    if (constructed) {
        const bool streamed =
            indefinite && universal && node.tag != ZI_BER_TAG_SEQUENCE && node.tag != ZI_BER_TAG_SET;
        if (streamed) {
            s->streamElement = index;
            s->streamEnded = false;
            s->streamMode = ZI_TMPL_STREAM_OCTETS;
            *answer = ZI_TMPL_STREAM_STREAMING;
        }
        return push(s, {index, -1, node.contentLength, indefinite, streamed, false, false, false, false});
    }
    if (node.contentLength == 0) {
        // Empty content is present content, as in a parsed buffer: not a missing one.
        static const std::uint8_t kNoContent = 0;
        // The shared byte is not marked owned, so compaction does not try to free it.
        entry->node.content = &kNoContent;
        markComplete(e, index);
        if (s->depth == 0) s->rootDone = true;
        return ZI_TMPL_STREAM_OK;
    }
    // A primitive element is never pushed on the stack; filling stands for it, and the parse loop
    // ends it once fillCount reaches its length.
    s->filling = index;
    s->fillCount = 0;
    s->fillCapacity = 0;
    return ZI_TMPL_STREAM_OK;
}

}  // namespace

// Creates the state on first use and returns null when memory runs out. The three indices are set
// to -1 because the zeroed value 0 would name the first element.
ZiTmplStream* zi_tmpl_stream_of(Z_TMPL_ENGINE* engine) {
    if (engine->stream != nullptr) return engine->stream;
    void* block = nullptr;
    if (zi_mem_alloc_zero(engine->mem, sizeof(ZiTmplStream), &block) != 0) return nullptr;
    auto* s = static_cast<ZiTmplStream*>(block);
    s->filling = -1;
    s->streamElement = -1;
    s->cursor = -1;
    engine->stream = s;
    return s;
}

// The two buffers go first, as their pointers live in the state block. Clearing engine->stream
// makes a second call harmless and lets a later parse start afresh. Content blocks owned by
// elements are not touched.
void zi_tmpl_stream_free(Z_TMPL_ENGINE* engine) {
    ZiTmplStream* s = engine->stream;
    if (s == nullptr) return;
    if (s->pending != nullptr) zi_mem_free_wipe(engine->mem, s->pending, s->pendingCapacity);
    if (s->piece != nullptr) zi_mem_free_wipe(engine->mem, s->piece, s->pieceCapacity);
    zi_mem_free_wipe(engine->mem, s, sizeof *s);
    engine->stream = nullptr;
}

// Can stop and resume at any byte, since all progress is in the stream state. It answers FULL when
// the input ran out before the root ended, and STREAMING when a streamed element began during this
// call, even if the root ended too. Bytes after the root are left alone, and consumed shows where
// they start.
int zi_tmpl_parse_next(Z_TMPL_ENGINE* e, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed) {
    if (consumed != nullptr) *consumed = 0;
    if (length < 0 || (data == nullptr && length != 0) || e->elements == nullptr) return ZI_TMPL_STREAM_BAD_STATE;
    ZiTmplStream* s = zi_tmpl_stream_of(e);
    if (s == nullptr || s->failed) return ZI_TMPL_STREAM_BAD_STATE;
    readRule(e, s);
    int answer = ZI_TMPL_STREAM_OK;
    std::int32_t pos = 0;
    auto fail = [&](int code) {
        // Failure sticks: later calls are refused, because the counts and the half-read element
        // can no longer be relied on.
        s->failed = true;
        if (consumed != nullptr) *consumed = pos;
        return code;
    };
    // Each pass is in one of three states: filling a primitive element, copying streamed content,
    // or collecting a header. For 30 03 02 01 05, the first two bytes open the root with 3 left,
    // the next two leave 1 and start filling, and 05 completes the inner element and then the
    // root.
    while (pos < length && !s->rootDone) {
        const auto available = static_cast<std::uint32_t>(length - pos);
        if (s->filling >= 0) {
            const std::uint32_t missing = at(e, s->filling)->node.contentLength - s->fillCount;
            const std::uint32_t n = std::min(missing, available);
            if (!consume(s, n) || !appendContent(e, s, data + pos, n)) return fail(ZI_TMPL_STREAM_BAD_STATE);
            pos += static_cast<std::int32_t>(n);
            if (s->fillCount == at(e, s->filling)->node.contentLength) {
                markComplete(e, s->filling);
                s->filling = -1;
                // A primitive root has no stack entry to close, so its end is recorded here.
                if (s->depth == 0) s->rootDone = true;
                closeFinished(e, s);
            }
            continue;
        }
        if (s->segmentMissing > 0) {
            const std::uint32_t n = std::min(s->segmentMissing, available);
            if (!consume(s, n) || !appendPending(e, s, data + pos, n)) return fail(ZI_TMPL_STREAM_BAD_STATE);
            pos += static_cast<std::int32_t>(n);
            s->segmentMissing -= n;
            closeFinished(e, s);
            continue;
        }
        // Headers are collected one byte at a time, so a header split between calls needs no
        // special case. Each byte is charged to the enclosing elements at once, and a header that
        // runs past its parent's end fails in consume.
        s->header[s->headerCount++] = data[pos++];
        if (!consume(s, 1)) return fail(ZI_TMPL_STREAM_BAD_STATE);
        const int need = headerNeed(s->header, s->headerCount);
        if (need < 0) return fail(ZI_TMPL_STREAM_BAD_STATE);
        if (need == 0 || s->headerCount < need) continue;
        // One spare byte behind a long-form length keeps the header reader from asking for content.
        s->header[s->headerCount] = 0;
        Z_BER_NODE node{};
        if (zi_ber_read_header(&node, s->header, s->headerCount + 1) != ZI_BER_OK) {
            return fail(ZI_TMPL_STREAM_BAD_STATE);
        }
        s->headerCount = 0;
        const int rc = elementHeader(e, s, node, &answer);
        if (rc != ZI_TMPL_STREAM_OK) return fail(rc);
        // Needed after a header too: an empty element, or a parent whose last member is empty, is
        // finished with no content byte to trigger the closing.
        closeFinished(e, s);
    }
    if (consumed != nullptr) *consumed = pos;
    if (answer == ZI_TMPL_STREAM_OK && !s->rootDone) answer = ZI_TMPL_STREAM_FULL;
    return answer;
}

std::int32_t zi_tmpl_stream_consumed(const Z_TMPL_ENGINE* engine) {
    return engine != nullptr && engine->stream != nullptr ? engine->stream->lastConsumed : 0;
}

namespace {

// Bytes of an element as read; false when a part of it is not there (not arrived, or folded
// away by compaction).
bool encodedSize(const Z_BER_ENTRY* entry, bool withHeader, std::uint64_t* size) {
    const Z_BER_NODE& node = entry->node;
    if (node.state & ZI_BER_PARTIAL) return false;
    std::uint64_t total = withHeader ? node.headerLength : 0;
    if (!(node.identifier & ZI_BER_CONSTRUCTED)) {
        if (node.content == nullptr && node.contentLength != 0) return false;
        *size = total + node.contentLength;
        return true;
    }
    std::uint64_t members = 0;
    for (const Z_BER_ENTRY* child = entry->child; child != nullptr; child = child->next) {
        std::uint64_t one = 0;
        if (!encodedSize(child, true, &one)) return false;
        members += one;
    }
    const bool indefinite = (node.identifier & ZI_BER_INDEFINITE) != 0;
    // A definite length must be made up by the members still there.
    if (!indefinite && members != node.contentLength) return false;
    *size = total + members + (indefinite && withHeader ? 2 : 0);
    return true;
}

// Does no bounds checks: the buffer must have the size encodedSize gave for the same entry and the
// same withHeader, so a change in one function needs the matching change in the other. Returns the
// position after the last byte written.
std::uint8_t* writeEncoding(const Z_BER_ENTRY* entry, bool withHeader, std::uint8_t* out) {
    const Z_BER_NODE& node = entry->node;
    if (withHeader) {
        std::memcpy(out, node.header, node.headerLength);
        out += node.headerLength;
    }
    if (!(node.identifier & ZI_BER_CONSTRUCTED)) {
        if (node.contentLength != 0) std::memcpy(out, node.content, node.contentLength);
        return out + node.contentLength;
    }
    for (const Z_BER_ENTRY* child = entry->child; child != nullptr; child = child->next) {
        out = writeEncoding(child, true, out);
    }
    if (withHeader && (node.identifier & ZI_BER_INDEFINITE)) {
        *out++ = 0;
        *out++ = 0;
    }
    return out;
}

}  // namespace

// Measures first, then allocates once and writes. On success the caller owns the block, which
// comes from the engine's allocator; on failure past the argument check it gets null and length 0.
int zi_tmpl_stream_encoding(Z_TMPL_ENGINE* engine, const Z_BER_ENTRY* entry, bool withHeader, std::uint8_t** block,
                            std::uint32_t* length) {
    if (engine == nullptr || entry == nullptr || block == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    *block = nullptr;
    *length = 0;
    std::uint64_t size = 0;
    if (!encodedSize(entry, withHeader, &size)) return Z_ERR_FAILED;
    if (size > 0x7FFFFFFF) return Z_ERR_BAD_LENGTH;
    void* memory = nullptr;
    // Empty content, such as 04 00 without its header, still gets a one-byte block, so success
    // always comes with a non-null pointer.
    if (zi_mem_alloc(engine->mem, size == 0 ? 1 : static_cast<std::uint32_t>(size), &memory) != 0) {
        return Z_ERR_ALLOC_FAILURE;
    }
    static_cast<void>(writeEncoding(entry, withHeader, static_cast<std::uint8_t*>(memory)));
    *block = static_cast<std::uint8_t*>(memory);
    *length = static_cast<std::uint32_t>(size);
    return Z_OK;
}

// Hands out the oldest bytes and moves the rest to the front. With 10 pending and room for 4,
// bytes 4 to 9 move to 0 to 5, and the 4 stale bytes behind them are wiped. The block keeps its
// capacity for later input.
std::uint32_t zi_tmpl_stream_take(Z_TMPL_ENGINE* engine, std::uint8_t* out, std::uint32_t room) {
    ZiTmplStream* s = engine->stream;
    if (s == nullptr || s->pendingCount == 0 || room == 0) return 0;
    const std::uint32_t n = std::min(room, s->pendingCount);
    std::memcpy(out, s->pending, n);
    std::memmove(s->pending, s->pending + n, s->pendingCount - n);
    zi_mem_wipe(s->pending + s->pendingCount - n, n);
    s->pendingCount -= n;
    return n;
}

namespace {

bool isBelow(const Z_BER_ENTRY* entry, const Z_BER_ENTRY* ancestor) {
    for (const Z_BER_ENTRY* p = entry->parent; p != nullptr; p = p->parent) {
        if (p == ancestor) return true;
    }
    return false;
}

bool inRange(std::int32_t index, std::int32_t first, std::int32_t end) { return index >= first && index < end; }

// Indices before the removed range, -1 included, stay as they are. With entries 3 to 6 removed,
// end is 7 and by is 4, so 9 becomes 5.
std::int32_t shifted(std::int32_t index, std::int32_t end, std::int32_t by) { return index >= end ? index - by : index; }

}  // namespace

// Drops the members of finished constructed elements from the array, keeping the elements
// themselves. Pointers and indices into the array held by a caller may name another entry
// afterwards.
int zi_tmpl_compact(Z_TMPL_ENGINE* engine) {
    if (engine == nullptr || engine->elements == nullptr) return Z_ERR_NULL_ARG;
    Z_BER_NODES* list = engine->elements;
    ZiTmplStream* s = engine->stream;
    // The bound is read anew on each pass, since a fold lowers the count. The last nine entries
    // are not tried as parents, though they can be folded as members of an earlier one.
    for (std::int32_t i = 0; i < list->count - 9; ++i) {
        Z_BER_ENTRY* items = list->items;
        Z_BER_ENTRY* e = &items[i];
        if (!(e->node.identifier & ZI_BER_CONSTRUCTED) || (e->node.state & ZI_BER_PARTIAL) || e->child == nullptr) {
            continue;
        }
        // Members follow their element in the array, depth first.
        const std::int32_t first = i + 1;
        std::int32_t end = first;
        while (end < list->count && isBelow(&items[end], e)) ++end;
        // The range is about to be removed, so an index still pointing into it would afterwards
        // name an unrelated element. The current element, the program's slots and the parser's own
        // positions each block the fold.
        bool held = inRange(engine->current, first, end);
        for (std::int32_t k = 0; k < engine->slotCount && !held; ++k) held = inRange(engine->slots[k], first, end);
        if (s != nullptr) {
            held = held || inRange(s->filling, first, end) || inRange(s->streamElement, first, end);
            for (std::int32_t k = 0; k < s->depth && !held; ++k) held = inRange(s->open[k].index, first, end);
        }
        // Only what the program has walked past is folded: an element it has still to reach
        // keeps its members (a SET OF it will store member by member, say).
        if (held || engine->current < end) continue;
        const std::int32_t by = end - first;
        for (std::int32_t k = first; k < end; ++k) {
            Z_BER_NODE& node = items[k].node;
            if ((node.state & ZI_BER_OWNED) && node.content != nullptr) {
                zi_mem_free(node.mem != nullptr ? node.mem : list->mem, const_cast<std::uint8_t*>(node.content));
            }
        }
        // Must be cleared before relinking: it points at the first removed entry, an address
        // relink leaves unchanged, and would then make the following element a child.
        e->child = nullptr;
        // With 40 entries and 3 to 6 removed, entries 7 to 39 move to 3 to 35 and the count
        // becomes 36.
        std::memmove(&items[first], &items[end], static_cast<std::size_t>(list->count - end) * sizeof(Z_BER_ENTRY));
        list->count -= by;
        // The vacated tail still holds copies of moved entries, with their owned content pointers,
        // so it is zeroed.
        std::memset(&items[list->count], 0, static_cast<std::size_t>(by) * sizeof(Z_BER_ENTRY));
        auto relink = [&](Z_BER_ENTRY* link) -> Z_BER_ENTRY* {
            if (link == nullptr) return nullptr;
            return link >= items + end ? link - by : link;
        };
        // Links are plain pointers into the array and still hold the addresses from before the
        // move. Those at or past the old end of the range go down by the number of removed
        // entries; earlier ones are still right.
        for (std::int32_t k = 0; k < list->count; ++k) {
            items[k].parent = relink(items[k].parent);
            items[k].next = relink(items[k].next);
            items[k].child = relink(items[k].child);
        }
        list->current = relink(list->current);
        engine->current = shifted(engine->current, end, by);
        for (std::int32_t k = 0; k < engine->slotCount; ++k) engine->slots[k] = shifted(engine->slots[k], end, by);
        if (s != nullptr) {
            s->filling = shifted(s->filling, end, by);
            s->streamElement = shifted(s->streamElement, end, by);
            for (std::int32_t k = 0; k < s->depth; ++k) {
                s->open[k].index = shifted(s->open[k].index, end, by);
                s->open[k].lastChild = shifted(s->open[k].lastChild, end, by);
            }
        }
    }
    return Z_OK;
}
