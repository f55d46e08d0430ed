// The incremental writer of the template engine: writes the built tree in document order as
// far as it is finished. An indefinite-length constructed element is written as its header,
// its members and, once closed, its end-of-contents octets; any other element is written
// whole once it is closed (a definite length needs all of the content). An element is open
// while the program may still add to it: the current element's ancestors, and the current
// element itself when it is constructed or takes its content chunk by chunk. Once the
// program has run to its end everything is closed.

#include "asn1/tmpl_stream.h"

#include "base/secure_mem.h"
#include "z_err.h"

#include <algorithm>
#include <cstring>

namespace {

enum : std::int32_t { kHead = 0, kMembers = 1, kTail = 2, kAfter = 3 };

bool programEnded(const Z_TMPL_ENGINE* e) { return e->program == nullptr || e->pc >= e->instructionCount; }

bool isOpen(Z_TMPL_ENGINE* e, const Z_BER_ENTRY* entry) {
    if (programEnded(e)) return false;
    const Z_BER_ENTRY* current = zi_tmpl_current(e);
    if (current == nullptr) return false;
    if (current == entry) {
        return (entry->node.identifier & ZI_BER_CONSTRUCTED) || (entry->node.state & ZI_BER_SEGMENT);
    }
    for (const Z_BER_ENTRY* p = current->parent; p != nullptr; p = p->parent) {
        if (p == entry) return true;
    }
    return false;
}

bool reservePiece(Z_TMPL_ENGINE* e, ZiTmplStream* s, std::uint64_t size) {
    if (size > 0x7FFFFFFF) return false;
    if (size > s->pieceCapacity) {
        void* block = nullptr;
        if (zi_mem_alloc(e->mem, static_cast<std::uint32_t>(size), &block) != 0) return false;
        if (s->piece != nullptr) zi_mem_free_wipe(e->mem, s->piece, s->pieceCapacity);
        s->piece = static_cast<std::uint8_t*>(block);
        s->pieceCapacity = static_cast<std::uint32_t>(size);
    }
    s->pieceLength = 0;
    s->pieceOffset = 0;
    return true;
}

// The element and its members as DER, its siblings left out.
bool wholePiece(Z_TMPL_ENGINE* e, ZiTmplStream* s, Z_BER_ENTRY* entry) {
    Z_BER_ENTRY* next = entry->next;
    entry->next = nullptr;
    const std::uint32_t total = zi_ber_compute_lengths(entry);
    bool ok = reservePiece(e, s, total);
    std::int32_t written = 0;
    if (ok && total > 0) {
        ok = zi_ber_encode_tree(entry, s->piece, &written, static_cast<std::int32_t>(total)) == ZI_BER_OK;
    }
    entry->next = next;
    s->pieceLength = ok ? static_cast<std::uint32_t>(written) : 0;
    return ok;
}

bool headerPiece(Z_TMPL_ENGINE* e, ZiTmplStream* s, const Z_BER_NODE& node) {
    if (!reservePiece(e, s, ZI_BER_MAX_HEADER)) return false;
    s->pieceLength = static_cast<std::uint32_t>(zi_ber_write_header(&node, s->piece));
    return true;
}

// A segment: header and the chunk that arrived; a content-only element's chunk goes out bare
// (content that is an encoding of its own, not the pieces of a string).
bool segmentPiece(Z_TMPL_ENGINE* e, ZiTmplStream* s, Z_BER_NODE& node) {
    Z_BER_NODE definite = node;
    definite.identifier &= static_cast<std::uint8_t>(~(ZI_BER_INDEFINITE | ZI_BER_CONSTRUCTED));
    if (!reservePiece(e, s, std::uint64_t{ZI_BER_MAX_HEADER} + node.contentLength)) return false;
    const int header = (node.identifier & ZI_BER_CONTENT_ONLY) ? 0 : zi_ber_write_header(&definite, s->piece);
    if (node.contentLength != 0) std::memcpy(s->piece + header, node.content, node.contentLength);
    s->pieceLength = static_cast<std::uint32_t>(header) + node.contentLength;
    node.state &= static_cast<std::uint8_t>(~ZI_BER_FRESH);
    return true;
}

bool emptyContentOnly(const Z_BER_NODE& node) {
    return (node.identifier & ZI_BER_CONTENT_ONLY) && node.contentLength == 0 && !(node.state & ZI_BER_SEGMENT);
}

// Moves the writer to its next piece: 0 a piece is ready, 14 waiting, 1 everything written,
// another answer on failure.
int advance(Z_TMPL_ENGINE* e, ZiTmplStream* s) {
    for (;;) {
        if (s->cursor < 0) {
            if (e->ops->count(e) == 0) return programEnded(e) ? 1 : ZI_TMPL_STREAM_WAITING;
            s->cursor = 0;
            s->phase = kHead;
        }
        Z_BER_ENTRY* entry = e->ops->element(e, s->cursor);
        if (entry == nullptr) return ZI_TMPL_STREAM_BAD_STATE;
        Z_BER_NODE& node = entry->node;
        switch (s->phase) {
        case kHead:
            if (node.state & ZI_BER_SEGMENT) {
                if (node.state & ZI_BER_FRESH) return segmentPiece(e, s, node) ? 0 : ZI_TMPL_STREAM_BAD_STATE;
                if (isOpen(e, entry)) return ZI_TMPL_STREAM_WAITING;
                s->phase = kAfter;  // closed without a last chunk: nothing more to write
                continue;
            }
            if (emptyContentOnly(node)) {
                s->phase = kAfter;
                continue;
            }
            if ((node.identifier & ZI_BER_CONSTRUCTED) && (node.identifier & ZI_BER_INDEFINITE)) {
                s->phase = kMembers;
                return headerPiece(e, s, node) ? 0 : ZI_TMPL_STREAM_BAD_STATE;
            }
            if (isOpen(e, entry)) return ZI_TMPL_STREAM_WAITING;
            s->phase = kAfter;
            return wholePiece(e, s, entry) ? 0 : ZI_TMPL_STREAM_NOT_WRITABLE;
        case kMembers:
            if (entry->child != nullptr) {
                s->cursor = e->ops->indexOf(e, entry->child);
                s->phase = kHead;
                continue;
            }
            if (isOpen(e, entry)) return ZI_TMPL_STREAM_WAITING;
            s->phase = kTail;
            continue;
        case kTail:
            if (!reservePiece(e, s, 2)) return ZI_TMPL_STREAM_BAD_STATE;
            s->piece[0] = s->piece[1] = 0;
            s->pieceLength = 2;
            s->phase = kAfter;
            return 0;
        case kAfter:
            if (entry->next != nullptr) {
                s->cursor = e->ops->indexOf(e, entry->next);
                s->phase = kHead;
                continue;
            }
            if (entry->parent == nullptr) return programEnded(e) ? 1 : ZI_TMPL_STREAM_WAITING;
            if (isOpen(e, entry->parent)) return ZI_TMPL_STREAM_WAITING;
            s->cursor = e->ops->indexOf(e, entry->parent);
            s->phase = kTail;
            continue;
        default:
            return ZI_TMPL_STREAM_BAD_STATE;
        }
    }
}

}  // namespace

int zi_tmpl_write_next(Z_TMPL_ENGINE* e, std::uint8_t* buffer, std::int32_t* length, std::int32_t capacity) {
    if (length == nullptr) return ZI_TMPL_STREAM_BAD_STATE;
    *length = 0;
    if (capacity < 0 || (buffer == nullptr && capacity != 0)) return ZI_TMPL_STREAM_BAD_STATE;
    ZiTmplStream* s = zi_tmpl_stream_of(e);
    if (s == nullptr) return ZI_TMPL_STREAM_BAD_STATE;
    std::int32_t out = 0;
    for (;;) {
        if (s->pieceOffset < s->pieceLength) {
            const std::uint32_t n = std::min<std::uint32_t>(s->pieceLength - s->pieceOffset,
                                                            static_cast<std::uint32_t>(capacity - out));
            std::memcpy(buffer + out, s->piece + s->pieceOffset, n);
            s->pieceOffset += n;
            out += static_cast<std::int32_t>(n);
            *length = out;
            if (s->pieceOffset < s->pieceLength) return ZI_TMPL_STREAM_FULL;
        }
        if (s->finished) return ZI_TMPL_STREAM_OK;
        const int rc = advance(e, s);
        if (rc == 1) {
            s->finished = true;
            return ZI_TMPL_STREAM_OK;
        }
        if (rc != 0) return rc;
    }
}
