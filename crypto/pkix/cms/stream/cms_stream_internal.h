#pragma once

// What the CMS stream filters share: the common part of their private state, the event reports,
// the DER coding filter each drives (which alone reads and writes the BER), the chains they build.

#include "cms_stream.h"

#include "ZEL/Scoped.h"

#include <cstdint>
#include <new>

namespace zi_cms_stream {

// The size of the OCTET STRING pieces the writers emit.
inline constexpr std::int32_t kPieceSize = 4096;

inline constexpr std::uint8_t kTagOid = 0x06;

// Private state every CMS filter begins with. The node tree and the DER coding filter come from
// the set-up: the filter drives the coder ("OP encode" or "OP decode", its next stream) with the
// template of its structure and moves on when the coder reports a stage complete (flag 0x20).
struct Filter {
    Z_LIB_CTX* lib = nullptr;
    std::int32_t flagWord = 0;
    void* content = nullptr;
    ZI_BIO_STATE_CALLBACK events{};
    ZiCmsStateSet names = ZiCmsStateSet::Data;
    Z_NODE_TREE* tree = nullptr;  // shared, not owned (the top-level stream owns it)
    ZEL::UniquePtr<Z_BIO> coder;  // owned; goes with the filter
    std::uint32_t itemFlags = 0;  // the filter's own resource item flags (printer lookup)
    ZiBioStateNameFn printer = nullptr;
    bool noPrinter = false;  // the lookup found none
    virtual ~Filter() = default;
};

Filter* filterOf(const Z_BIO* stream);

// ---- the shared frame: coder, inner filters, printer ----

// The stream-stage-complete flag of the coder and the retry flags a filter copies.
inline constexpr std::int32_t kStageComplete = 0x20;

// Makes the DER coding filter ("OP encode" when `writing`, else "OP decode", resource 3100/548)
// over the filter's node tree and puts it directly below the filter. false on failure or when the
// filter has a coder already.
[[nodiscard]] bool makeCoder(Z_BIO* stream, Filter* f, bool writing);
// Command 148: the coder runs `program` from its start. false when refused or without a coder.
[[nodiscard]] bool loadProgram(const Filter* f, const std::uint32_t* program);
// Whether the coder reports its current stage complete.
bool stageComplete(const Filter* f);
// Command 101 to the filter's "OP decode" (moving it out of INIT first): 1 once the header stage
// of its structure is decoded; 0 when the input ended cleanly before the structure began; -1
// otherwise, with the coder's retry flags (none on a failure). A retry only the coder asks for is
// not handed on (retryFromWithin).
int readCoderHeader(Z_BIO* stream, const Filter* f);
// Whether `answered` (the coder, or a stream between the filter and it) asked for a retry with
// `answer` although the source at the end of the chain does not: each coder works through a small window,
// a cipher stream waits for a whole block, and each wants the same call again, which a reader
// makes at once rather than hand the retry to a caller whose source has data.
bool retryFromWithin(Z_BIO* answered, int answer, const Filter* f);
// How many such calls a reader repeats at once before it hands the retry on after all (a chain
// that made no progress must not hold the caller forever).
inline constexpr int kOwnRetries = 4096;
// A read from `from` (the coder, or a stream between the filter and it), repeated at once while
// only the chain within the filter asks for it.
int readSettled(Z_BIO* from, const Filter* f, std::uint8_t* buffer, std::int32_t length);

// Takes out of the filter's node tree what a message read into it left in group 112, all but the
// content type a ContentInfo put at (112, 23), so that a message read after another one on the
// same tree starts from nothing of the first (its signers, certificates and optional fields).
void clearMessageNodes(const Filter* f);

// The last stream of a filter's own chain (the filter, or its coder, or what it built).
Z_BIO* chainTail(Z_BIO* head);
// A filter made from the resource list (type 3100, subtype 535, `itemFlags`) with the set-up
// record {lib, flag word, {content, tree}} of `f`, the event callback of `f` and the stream
// callback of `stream` installed on it. Null on failure.
Z_BIO* newFilterFromItem(Z_BIO* stream, const Filter* f, std::uint32_t itemFlags);
// The event callback (command 149) and the stream callback of `from` on every stream of the
// unlinked chain that starts at `head`.
void installCallbacks(Z_BIO* head, const ZI_BIO_STATE_CALLBACK& events, const Z_BIO* from);
// Puts `inner` (and the chain it owns) between `stream` and the stream below it.
void insertBelow(Z_BIO* stream, Z_BIO* inner);
// Puts `inner` in front of this filter's coder: stream -> inner .. inner's tail -> f->coder.
void linkBeforeCoder(Z_BIO* stream, const Filter* f, Z_BIO* inner);

// Command 152 through a printer found in the resource list (type 3100, `subtype`, `flags`, or
// `fallback` when that finds none and it is non-zero), looked up once and kept.
enum class MissingPrinter {
    AnswerZero,          // every lookup that finds none answers 0
    LatchThenAnswerOne,  // the first answers 0 and marks it; every later 152 answers 1, printing nothing
};
std::int64_t printByLookup(Filter* f, std::int32_t subtype, std::uint32_t flags, std::uint32_t fallback,
                           MissingPrinter missing, std::int64_t code, void* argument);

// The event before an operation (result 1, flags 0) and after it.
void reportBefore(Z_BIO* stream, std::int32_t code);
void reportAfter(Z_BIO* stream, std::int32_t code, std::int32_t result);

// Set-up (command 200) of a filter whose private state is T: the set-up record {lib, flag word,
// {content, tree}} kept, state INIT. `itemFlags` are the filter's own resource item flags; with
// `coder` 1 (writing) or 2 (reading) the DER coding filter is made over the tree and linked as
// next stream, and a filter without a tree, or whose coder cannot be made, is refused.
enum class Coder { None, Encode, Decode };
template <class T>
std::int64_t setUpFilter(Z_BIO* stream, const ZI_BIO_FILTER_INIT* setup, ZiCmsStateSet names,
                         std::uint32_t itemFlags = 0, Coder coder = Coder::None) {
    if (stream->methodData != nullptr || setup == nullptr) return 0;
    const auto* pair = static_cast<const ZI_CMS_STREAM_SETUP*>(setup->data);
    if (coder != Coder::None && (pair == nullptr || pair->tree == nullptr)) return 0;
    T* f = new (std::nothrow) T;
    if (f == nullptr) return 0;
    f->lib = setup->lib;
    f->flagWord = setup->value;
    f->content = pair != nullptr ? pair->content : nullptr;
    f->tree = pair != nullptr ? pair->tree : nullptr;
    f->names = names;
    f->itemFlags = itemFlags;
    if (coder != Coder::None && !makeCoder(stream, f, coder == Coder::Encode)) {
        delete f;
        return 0;
    }
    stream->methodData = f;
    stream->num = ZI_CMS_STREAM_INIT;
    stream->init = 1;
    return 1;
}

// A write, read or finish of a filter whose state is T: the retry flags cleared, the arguments
// checked, and the step run between the events before and after it.
template <class T>
int reportedWrite(Z_BIO* stream, const std::uint8_t* data, std::int32_t length,
                  int (*step)(Z_BIO*, T*, const std::uint8_t*, std::int32_t)) {
    auto* f = static_cast<T*>(filterOf(stream));
    Z_BIO_clear_retry_flags(stream);
    if (f == nullptr || data == nullptr || stream->next == nullptr || length < 0) return -1;
    const std::int32_t code = stream->num | ZI_BIO_STATE_IN_WRITE;
    reportBefore(stream, code);
    const int result = step(stream, f, data, length);
    reportAfter(stream, code, result);
    return result;
}
template <class T>
int reportedRead(Z_BIO* stream, std::uint8_t* buffer, std::int32_t length,
                 int (*step)(Z_BIO*, T*, std::uint8_t*, std::int32_t)) {
    auto* f = static_cast<T*>(filterOf(stream));
    Z_BIO_clear_retry_flags(stream);
    if (f == nullptr || buffer == nullptr || stream->next == nullptr || length < 0) return -1;
    const std::int32_t code = stream->num | ZI_BIO_STATE_IN_READ;
    reportBefore(stream, code);
    const int result = step(stream, f, buffer, length);
    reportAfter(stream, code, result);
    return result;
}
// A reader's step for a read into no room: nothing is read (0). For readers that emit bytes of
// their own (a wrap's header or end), which need room for one at least.
template <class T, int (*Step)(Z_BIO*, T*, std::uint8_t*, std::int32_t)>
int nonEmptyStep(Z_BIO* stream, T* f, std::uint8_t* buffer, std::int32_t length) {
    return length == 0 ? 0 : Step(stream, f, buffer, length);
}
template <class T>
std::int64_t reportedFinish(Z_BIO* stream, T* f, std::int64_t (*step)(Z_BIO*, T*)) {
    const std::int32_t code = stream->num | ZI_BIO_STATE_IN_CTRL;
    reportBefore(stream, code);
    Z_BIO_clear_retry_flags(stream);
    const std::int64_t finished = step(stream, f);
    reportAfter(stream, code, static_cast<std::int32_t>(finished));
    return finished;
}

// Commands every filter answers the same way: 146, 149, 150 and 152 (152 through the printer of the
// filter's own item when it has item flags, else its state set). false when `command` is none of them.
bool commonCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument, std::int64_t* result);
// Passes a command on to the next stream (0 without one).
std::int64_t passOn(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument);

// The commands of a writer whose state is T: set-up, the common ones, the finish; command 161
// is taken (answered 1) when `takesContentInfo`, else passed on like every other.
template <class T>
std::int64_t writerCtrlOf(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument, ZiCmsStateSet names,
                          bool takesContentInfo, std::int64_t (*finish)(Z_BIO*, T*)) {
    if (command == Z_BIO_CTRL_FILTER_INIT) return setUpFilter<T>(stream, static_cast<ZI_BIO_FILTER_INIT*>(argument), names);
    std::int64_t result = 0;
    if (commonCtrl(stream, command, number, argument, &result)) return result;
    auto* f = static_cast<T*>(filterOf(stream));
    if (f != nullptr && command == ZI_CMS_STREAM_CTRL_CONTENT_INFO && takesContentInfo) return 1;
    if (f != nullptr && command == ZI_CMS_STREAM_CTRL_FINISH) return reportedFinish(stream, f, finish);
    return passOn(stream, command, number, argument);
}

// Create and destroy of every filter: destroy frees the state and takes the filter out of its chain.
int create(Z_BIO* stream);
int destroy(Z_BIO* stream);

}  // namespace zi_cms_stream
