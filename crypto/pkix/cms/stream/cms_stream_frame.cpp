// The common frame of the CMS stream filters: state names, event reports, the DER coding filter
// each one drives and the chains they build.

#include "cms_stream_internal.h"

#include "pkix/cms/cms_codec.h"
#include "cms_stream_templates.h"
#include "z_err.h"
#include "lookup/bio_resource.h"
#include "lookup/lib_ctx_internal.h"
#include "objects/bio_template.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

namespace zi_cms_stream {

// Null both for a null stream and for one that `create` made but set-up has not yet given its
// state, so callers test the result before using it.
Filter* filterOf(const Z_BIO* stream) { return stream != nullptr ? static_cast<Filter*>(stream->methodData) : nullptr; }

// ---- coder, inner filters, printer ----

bool makeCoder(Z_BIO* stream, Filter* f, bool writing) {
    if (f->tree == nullptr || f->coder != nullptr) return false;
    Z_BIO* coder = nullptr;
    const std::uint32_t flags = writing ? ZI_BIO_ENCODE_FLAGS : ZI_BIO_DECODE_FLAGS;
    if (zi_bio_new_from_resource(f->lib, stream->mem, f->flagWord, Z_BIO_TYPE_TEMPLATE, flags, f->tree, &coder) != 0) {
        return false;
    }
    f->coder.reset(coder);
    insertBelow(stream, coder);
    return true;
}

bool loadProgram(const Filter* f, const std::uint32_t* program) {
    return f->coder != nullptr && program != nullptr &&
           Z_BIO_ctrl(f->coder.get(), ZI_BIO_CTRL_SET_PROGRAM, 0, const_cast<std::uint32_t*>(program)) == 1;
}

bool stageComplete(const Filter* f) { return f->coder != nullptr && (f->coder->flags & kStageComplete) != 0; }

namespace {

// Answers 1 when the header was read, 0 when the input ended before a structure began, and -1
// otherwise. After -1, `stream->flags` tells a retry (retry bits set) from a failure (zero).
int readCoderHeaderOnce(Z_BIO* stream, const Filter* f) {
    stream->flags = 0;
    if (f->coder == nullptr) return -1;
    // The first command only moves a fresh coder to its header state.
    if (f->coder->num == ZI_BIO_STATE_INIT) static_cast<void>(Z_BIO_ctrl(f->coder.get(), ZI_BIO_CTRL_READ_HEADER, 0, nullptr));
    static_cast<void>(Z_BIO_ctrl(f->coder.get(), ZI_BIO_CTRL_READ_HEADER, 0, nullptr));
    // This compares the whole flag word, so a stage bit accompanied by any other flag falls
    // through to the -1 answer below.
    if (f->coder->flags == kStageComplete) {
        // Still in its header state, the coder says its input ended before a structure began.
        if (f->coder->num == ZI_BIO_STATE_READ_HEADER) {
            stream->flags = 0;
            return 0;
        }
        return 1;
    }
    stream->flags = f->coder->flags & Z_BIO_FLAG_RETRY_MASK;
    return -1;
}

}  // namespace

// Repeats the attempt at most `kOwnRetries` times, and only while the retry comes from the coders'
// own windows. When the repeats run out, the caller still gets -1 with the retry flags set.
int readCoderHeader(Z_BIO* stream, const Filter* f) {
    int header = readCoderHeaderOnce(stream, f);
    for (int again = 0; again < kOwnRetries && retryFromWithin(f->coder.get(), header, f); ++again) {
        header = readCoderHeaderOnce(stream, f);
    }
    return header;
}

// Zero or a positive count ends the loop at once. Each repeat offers the same buffer and length,
// because a negative answer delivered nothing.
int readSettled(Z_BIO* from, const Filter* f, std::uint8_t* buffer, std::int32_t length) {
    int got = Z_BIO_read(from, buffer, length);
    for (int again = 0; again < kOwnRetries && retryFromWithin(from, got, f); ++again) {
        got = Z_BIO_read(from, buffer, length);
    }
    return got;
}

// Tells whether a retry can be repeated at once. If `answered` asks for a retry but the source's
// own flags do not, more input may already be within reach, so the answer is true. If the source
// asks as well, only the caller can wait for it, so the answer is false.
bool retryFromWithin(Z_BIO* answered, int answer, const Filter* f) {
    if (answer >= 0 || answered == nullptr || Z_BIO_should_retry(answered) <= 0 || f->coder == nullptr) return false;
    // The message's source is the last stream of the chain: the coders of the structures around
    // this one (a ContentInfo's) stand between it and this filter's coder and work through
    // windows of their own.
    Z_BIO* source = chainTail(f->coder.get());
    return source == f->coder.get() || Z_BIO_should_retry(source) <= 0;
}

// Empties the message's nodes from the tree but keeps `ZI_CMS_NODE_TYPE_OUT`. The ids are gathered
// first because removing a node during the search could disturb the position it carries from call
// to call.
void clearMessageNodes(const Filter* f) {
    if (f->tree == nullptr) return;
    std::vector<std::int32_t> ids;
    std::int32_t position = 0;
    Z_ITEM* item = nullptr;
    while (zi_node_tree_find(f->tree, ZI_CMS_NODES, 0, &position, &item, 0) == 0 && item != nullptr) {
        if (item->id != ZI_CMS_NODE_TYPE_OUT) ids.push_back(item->id);
    }
    for (const std::int32_t id : ids) static_cast<void>(zi_node_tree_remove(f->tree, ZI_CMS_NODES, id));
}

Z_BIO* chainTail(Z_BIO* head) {
    Z_BIO* tail = head;
    while (tail != nullptr && tail->next != nullptr) tail = tail->next;
    return tail;
}

// The new filter works on the same content object and tree as this one. It is returned unlinked,
// and the caller has to own it and place it in the chain; null means it could not be made.
Z_BIO* newFilterFromItem(Z_BIO* stream, const Filter* f, std::uint32_t itemFlags) {
    ZI_CMS_STREAM_SETUP pair{f->content, f->tree};
    Z_BIO* made = nullptr;
    if (zi_bio_new_from_resource(f->lib, stream->mem, f->flagWord, ZI_CMS_STREAM_TYPE_FILTER, itemFlags, &pair,
                                 &made) != 0) {
        return nullptr;
    }
    installCallbacks(made, f->events, stream);
    return made;
}

// Walks from `head` to the end of its chain, so call it before linking `head` above other streams,
// or those would receive the callbacks too.
void installCallbacks(Z_BIO* head, const ZI_BIO_STATE_CALLBACK& events, const Z_BIO* from) {
    for (Z_BIO* s = head; s != nullptr; s = s->next) {
        ZI_BIO_STATE_CALLBACK copy = events;
        static_cast<void>(Z_BIO_ctrl(s, ZI_BIO_CTRL_SET_STATE_CALLBACK, 0, &copy));
        s->callback = from->callback;
        s->callbackArgument = from->callbackArgument;
    }
}

// Splices a whole chain in: with stream→source and inner a→b the result is stream→a→b→source.
// `inner` must not be linked above the old neighbour yet, or its tail would be the wrong stream.
void insertBelow(Z_BIO* stream, Z_BIO* inner) {
    Z_BIO* below = stream->next;
    Z_BIO* tail = chainTail(inner);
    inner->previous = stream;
    tail->next = below;
    if (below != nullptr) below->previous = tail;
    stream->next = inner;
}

// Joins the inner chain to the coder, not to `stream->next`, so whatever stood between the stream
// and the coder is bypassed. It is not freed here.
void linkBeforeCoder(Z_BIO* stream, const Filter* f, Z_BIO* inner) {
    Z_BIO* tail = chainTail(inner);
    inner->previous = stream;
    tail->next = f->coder.get();
    if (f->coder != nullptr) f->coder->previous = tail;
    stream->next = inner;
}

// The printer found first is kept in `f->printer`, and later calls use it whatever subtype and
// flags they pass. `fallback` is tried only if it is non-zero and the first lookup failed.
std::int64_t printByLookup(Filter* f, std::int32_t subtype, std::uint32_t flags, std::uint32_t fallback,
                           MissingPrinter missing, std::int64_t code, void* argument) {
    const auto* out = static_cast<const ZI_BIO_STATE_NAME_BUFFER*>(argument);
    if (f == nullptr || out == nullptr) return 0;
    if (f->noPrinter) return missing == MissingPrinter::LatchThenAnswerOne ? 1 : 0;
    if (f->printer == nullptr) {
        ZiBioStateNameFn found = nullptr;
        if (zi_lib_ctx_get_resource_func(f->lib, ZI_RES_BIO_METHOD, subtype, flags, nullptr, &found) != 0 &&
            fallback != 0) {
            found = nullptr;
            if (zi_lib_ctx_get_resource_func(f->lib, ZI_RES_BIO_METHOD, subtype, fallback, nullptr, &found) != 0) {
                found = nullptr;
            }
        }
        if (found == nullptr) {
            // The call that finds no printer still answers 0; later calls with this policy answer
            // 1 without another lookup. Under `AnswerZero` nothing is latched, so each call
            // searches again.
            if (missing == MissingPrinter::LatchThenAnswerOne) f->noPrinter = true;
            return 0;
        }
        f->printer = found;
    }
    return f->printer(static_cast<std::int32_t>(code), out->size, out->buffer) != 0 ? 1 : 0;
}

// The outcome is not known yet, so a fixed result of 1 and no flags are reported.
void reportBefore(Z_BIO* stream, std::int32_t code) {
    if (Filter* f = filterOf(stream)) zi_bio_state_report(stream, f->events, code, 1, 0);
}

// Reads `stream->flags` as they stand, so call it once the operation has settled them.
void reportAfter(Z_BIO* stream, std::int32_t code, std::int32_t result) {
    if (Filter* f = filterOf(stream)) zi_bio_state_report(stream, f->events, code, result, stream->flags);
}

std::int64_t passOn(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    return stream->next != nullptr ? Z_BIO_ctrl(stream->next, command, number, argument) : 0;
}

// True means the command was dealt with and `*result` is the answer, even if that is 0. On false
// `*result` is untouched and the caller chooses, as `writerCtrl` does by passing the command on.
bool commonCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument, std::int64_t* result) {
    Filter* f = filterOf(stream);
    switch (command) {
    case ZI_BIO_CTRL_SET_STATE_CALLBACK:
        *result = 0;
        if (f == nullptr || argument == nullptr) return true;
        f->events = *static_cast<const ZI_BIO_STATE_CALLBACK*>(argument);
        *result = 1;
        return true;
    case ZI_BIO_CTRL_GET_STATE_CALLBACK:
        *result = 0;
        if (f == nullptr || argument == nullptr) return true;
        *static_cast<ZI_BIO_STATE_CALLBACK*>(argument) = f->events;
        *result = 1;
        return true;
    case ZI_CMS_STREAM_CTRL_SET_TREE:
        *result = 0;
        if (f == nullptr || argument == nullptr) return true;
        f->tree = static_cast<Z_NODE_TREE*>(argument);
        // An existing coder must move to the new tree as well. Without one the tree is just kept,
        // and `makeCoder` hands it over later.
        if (f->coder != nullptr && Z_BIO_ctrl(f->coder.get(), ZI_BIO_CTRL_SET_TREE, 0, argument) != 1) return true;
        *result = 1;
        return true;
    case ZI_BIO_CTRL_STATE_NAME: {
        *result = 0;
        const auto* out = static_cast<const ZI_BIO_STATE_NAME_BUFFER*>(argument);
        if (f == nullptr || out == nullptr) return true;
        // Filters with item flags get their state names from a printer looked up by those flags;
        // the others use the built-in names of their state set.
        if (f->itemFlags != 0) {
            *result = printByLookup(f, ZI_CMS_STREAM_TYPE_FILTER, f->itemFlags, 0, MissingPrinter::AnswerZero, number,
                                    argument);
            return true;
        }
        *result = zi_cms_stream_state_name(f->names, static_cast<std::int32_t>(number), out->size, out->buffer);
        return true;
    }
    default:
        return false;
    }
}

// Only marks the stream as not set up. The state comes later, with the filter's init command, and
// until then `destroy` finds nothing to delete.
int create(Z_BIO* stream) {
    if (stream == nullptr) return 0;
    stream->init = 0;
    stream->methodData = nullptr;
    return 1;
}

int destroy(Z_BIO* stream) {
    if (stream == nullptr) return 0;
    if (stream->shutdown == 0) return 1;
    if (stream->init != 0) {
        // The state goes before the unlinking, so that the inner streams it owns are released
        // while this stream still holds its place in the chain.
        delete filterOf(stream);
        stream->methodData = nullptr;
        zi_bio_unlink(stream);
    }
    stream->init = 0;
    return 1;
}

}  // namespace zi_cms_stream

// ---- state names ----

namespace {

// Null means that the set has no such state, which makes the caller write nothing. INIT, READ and
// WRITE exist in every set.
const char* stateName(ZiCmsStateSet set, std::int32_t state) {
    switch (state) {
    case ZI_CMS_STREAM_INIT: return "INIT";
    case ZI_CMS_STREAM_READ_HEADER: return set == ZiCmsStateSet::Top ? nullptr : "READ_HEADER";
    case ZI_CMS_STREAM_READ: return "READ";
    case ZI_CMS_STREAM_READ_TRAILER: return set == ZiCmsStateSet::Signed ? "READ_TRAILER" : nullptr;
    case ZI_CMS_STREAM_READ_DONE:
    case ZI_CMS_STREAM_WRITE_DONE: return set == ZiCmsStateSet::Top ? "DONE" : nullptr;
    case ZI_CMS_STREAM_WRITE_HEADER: return set == ZiCmsStateSet::Top ? nullptr : "WRITE_HEADER";
    case ZI_CMS_STREAM_WRITE: return "WRITE";
    case ZI_CMS_STREAM_WRITE_TRAILER: return set == ZiCmsStateSet::Top ? nullptr : "WRITE_TRAILER";
    default: return nullptr;
    }
}

// A code is the state in the low five bits plus a base for the operation: 32 for read, 64 for
// write, 128 for control. Other codes have no suffix.
const char* directionOf(std::int32_t code) {
    if (code >= 32 && code <= 63) return " (read)";
    if (code >= 64 && code <= 95) return " (write)";
    if (code >= 128 && code <= 159) return " (ctrl)";
    return nullptr;
}

}  // namespace

// Answers 1 only if name and suffix both fit. With size 8 and a write code for WRITE, the limit is
// 7: five characters of the name and two of the suffix give "WRITE (", and the answer is 0. A code
// without a direction also answers 0, though its name is written.
int zi_cms_stream_state_name(ZiCmsStateSet set, std::int32_t code, std::int32_t size, char* buffer) {
    if (buffer == nullptr || size < 1) return 0;
    const char* name = stateName(set, code & 0x1F);
    if (name == nullptr) return 0;
    const char* suffix = directionOf(code);
    // One byte is held back for the terminator, so `used` cannot pass `limit` and the subtraction
    // in the loop cannot wrap.
    const auto limit = static_cast<std::size_t>(size) - 1;
    std::size_t used = 0;
    bool cut = false;
    for (const char* part : {name, suffix}) {
        if (part == nullptr) continue;
        const std::size_t length = std::strlen(part);
        const std::size_t n = std::min(length, limit - used);
        std::memcpy(buffer + used, part, n);
        used += n;
        cut = cut || n < length;
    }
    buffer[used] = 0;
    return suffix != nullptr && !cut ? 1 : 0;
}

void zi_cms_stream_push(Z_BIO* filter, Z_BIO* below) {
    // A filter's own chain (its coder) stays under it: the stream goes below the chain's end.
    Z_BIO* tail = zi_cms_stream::chainTail(filter);
    tail->next = below;
    if (below != nullptr) below->previous = tail;
}
