#pragma once

// The template engine's streaming state: the incremental parser (element operation 6) keeps
// a partly received header, the open constructed elements and the primitive element whose
// content is arriving, and routes the segments of a streamed element (a constructed
// indefinite-length string) into a pending buffer that accessor operation 71 hands out; the
// incremental writer (element operation 4) keeps its place in the built tree between calls.
//
// A decoding program may name one element whose content is streamed out rather than parsed
// into elements (a declaration word, see zi_tmpl::streamContent): its content reaches the
// caller through accessor operation 71 as it arrives, raw (the bytes as they stand, nested
// elements included) or as octets (a primitive element's content, or the contents of the
// primitive pieces a constructed one is cut into), or in the one of the two that the tag of
// the member it holds chooses (see ZI_TMPL_STREAM_BY_TAG). The parser stops at the end of the root
// element: bytes after it are left unconsumed for whatever reads next.

#include "asn1/tmpl_engine.h"

#include <cstdint>

inline constexpr int ZI_TMPL_MAX_DEPTH = 64;

// Answers of the incremental parser and writer.
enum : int {
    ZI_TMPL_STREAM_OK = 0,
    ZI_TMPL_STREAM_FULL = 2,         // writer: the output is full; parser: more input needed
    ZI_TMPL_STREAM_BAD_INDEFINITE = 4,
    ZI_TMPL_STREAM_NOT_WRITABLE = 12,
    ZI_TMPL_STREAM_STREAMING = 13,   // a streamed element began
    ZI_TMPL_STREAM_WAITING = 14,     // writer: content has not arrived yet
    ZI_TMPL_STREAM_BAD_STATE = 15,
};

struct ZiTmplOpen {
    std::int32_t index;      // element, or -1 for a nested segment group of a streamed element
    std::int32_t lastChild;  // -1 while it has none
    std::uint32_t remaining; // content bytes still to come (definite lengths)
    bool indefinite;
    bool streamed;
    bool raw;       // streamed as the bytes stand: nested headers and end-of-contents included
    bool choosing;  // a holder (mode by tag) whose member has not arrived yet
    bool sealed;    // a holder whose member has come: nothing but its end may follow
    bool member;    // the raw member of a holder: its own end-of-contents is not content
};

// How the declared element's content is streamed.
enum : std::uint32_t {
    ZI_TMPL_STREAM_OCTETS = 0,  // primitive content, or the contents of the pieces
    ZI_TMPL_STREAM_RAW = 1,     // the content bytes as they stand
    // The declared element holds one member (an EXPLICIT tag, say) and that member's tag
    // chooses: a universal OCTET STRING, primitive or constructed, streams as octets; any other
    // element streams raw, its content as it stands (its nested headers and end-of-contents
    // included, its own header and end-of-contents not). An empty holder streams nothing, as
    // octets. Nothing but the holder's end may follow the member.
    ZI_TMPL_STREAM_BY_TAG = 2,
};

namespace zi_tmpl {
// Declaration word (group 2, sub-op 1; nothing at run time): the element at nesting `depth`
// (0 the root) with class bits `classBits` (0x00, 0x40, 0x80, 0xC0) and tag number `tag`
// (below 128) has its content streamed in `mode`. One declaration per program; the parser
// reads it when the program is loaded, before any input.
constexpr std::uint32_t streamContent(std::uint32_t depth, std::uint32_t classBits, std::uint32_t tag,
                                      std::uint32_t mode) {
    return 0x21u | (depth << 8) | (tag << 16) | (((classBits >> 6) | (mode << 2)) << 24);
}
// Decoding, on the declared element (before accessor operation 71 hands its content out):
// register 0 becomes the mode its content streams in, ZI_TMPL_STREAM_OCTETS or
// ZI_TMPL_STREAM_RAW; with a mode chosen by tag the run waits until the member's header has
// arrived. A program tells its caller with a store of its own, for instance
//     streamMode(), jumpIfZero(R(0), n), storeRegister0(parent, id), label(n)
// leaves an item (parent, id) only when the content comes raw.
constexpr std::uint32_t streamMode() { return 0x40u | (75u << 8); }
// Encoding: an element without identifier and length whose content is taken chunk by chunk
// (follow it with word 0x3A): each chunk written is written out bare, so content that is an
// encoding of its own (a SEQUENCE, say) goes inside [0] as it stands, not cut into OCTET STRING
// pieces.
constexpr std::uint32_t bareContent() { return 0x32u | (std::uint32_t{ZI_BER_CONTENT_ONLY} << 24); }
}  // namespace zi_tmpl

struct ZiTmplStreamRule {
    std::int32_t depth;  // -1: none
    std::uint8_t classBits;
    std::uint32_t tag;
    std::uint32_t mode;
};

struct ZiTmplStream {
    // Parser.
    std::uint8_t header[ZI_BER_MAX_HEADER + 1];
    std::int32_t headerCount;
    ZiTmplOpen open[ZI_TMPL_MAX_DEPTH];
    std::int32_t depth;
    std::int32_t filling;  // primitive element whose content arrives, or -1
    std::uint32_t fillCount;
    std::uint32_t fillCapacity;
    std::uint32_t segmentMissing;  // content bytes of the current segment still to come
    std::int32_t streamElement;    // the streamed element, or -1
    bool streamEnded;              // its end-of-contents has arrived
    std::int32_t streamMode;       // ZI_TMPL_STREAM_OCTETS or _RAW; -1 while a holder's member is awaited
    std::uint8_t* pending;         // streamed content not yet handed out
    std::uint32_t pendingCount;
    std::uint32_t pendingCapacity;
    bool rootDone;
    bool failed;
    const std::uint32_t* ruleProgram;  // the program the rule was read from
    ZiTmplStreamRule rule;
    std::int32_t lastConsumed;  // input bytes the last decoding step consumed
    // Writer.
    std::int32_t cursor;  // element the writer is at, -1 before the first
    std::int32_t phase;
    std::uint8_t* piece;  // bytes being written and how far
    std::uint32_t pieceLength;
    std::uint32_t pieceCapacity;
    std::uint32_t pieceOffset;
    bool finished;
};

// The engine's streaming state, made on first use; null when memory runs out.
ZiTmplStream* zi_tmpl_stream_of(Z_TMPL_ENGINE* engine);
void zi_tmpl_stream_free(Z_TMPL_ENGINE* engine);

// Element operations 6 and 4.
int zi_tmpl_parse_next(Z_TMPL_ENGINE* engine, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed);
int zi_tmpl_write_next(Z_TMPL_ENGINE* engine, std::uint8_t* buffer, std::int32_t* length, std::int32_t capacity);

// Input bytes the last decoding step consumed (a step stops at the end of the root element).
std::int32_t zi_tmpl_stream_consumed(const Z_TMPL_ENGINE* engine);

// The encoding of a complete element as it was read (header octets as they came, members,
// end-of-contents), or with `withHeader` false its content alone, into a block from the
// engine's memory that the caller frees with zi_mem_free_wipe(engine->mem, block, length).
[[nodiscard]] int zi_tmpl_stream_encoding(Z_TMPL_ENGINE* engine, const Z_BER_ENTRY* entry, bool withHeader,
                                          std::uint8_t** block, std::uint32_t* length);

// Streamed content for accessor 71: copies up to `room` pending bytes to `out`.
std::uint32_t zi_tmpl_stream_take(Z_TMPL_ENGINE* engine, std::uint8_t* out, std::uint32_t room);
