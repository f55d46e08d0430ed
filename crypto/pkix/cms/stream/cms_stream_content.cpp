// "cms content write" and "cms content read": the outer ContentInfo {contentType, content [0]
// EXPLICIT}. The writer's DER coding filter ("OP encode", made at set-up) writes the header and
// the trailer with the ContentInfo template; when the header is out (the coder's stage
// complete) the writer builds the writing filter of the content type in front of itself, so that
// everything written afterwards becomes the content, and that filter's own coder writes to the
// stream below the writer's coder. With a write buffer (command 117) the inner filter gets the
// content in pieces of exactly the buffer's size. Finishing is staged: the inner filter
// finishes, then the writer's coder closes [0] and the SEQUENCE.
//
// The reader's coder ("OP decode") decodes the header with the ContentInfo decoding template and
// then hands out what [0] holds as it stands; the reader builds the reading filter of the type
// the header names in front of that coder and hands out what the filter reads. At the end of the
// content the coder decodes the trailer and stops at the end of the ContentInfo, and the reader
// goes back to reading a header, so ContentInfos back to back are read in turn.

#include "cms_stream_internal.h"
#include "cms_stream_templates.h"

#include "ZEL/Scoped.h"
#include "asn1/node_tree.h"
#include "pkix/cms/cms.h"
#include "pkix/cms/cms_codec.h"
#include "z_err.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace zi_cms_stream {
namespace {

struct ContentWriter : Filter {
    std::uint32_t contentType = 0;
    ZEL::UniquePtr<Z_BIO> inner;  // the writing filter of the content, once the header is out
    std::vector<std::uint8_t> buffer;
    bool buffering = false;
    std::int32_t buffered = 0;
    std::int32_t taken = 0;
};

struct ContentReader : Filter {
    std::uint32_t contentType = 0;  // 0: any
    ZEL::UniquePtr<Z_BIO> inner;    // the reading filter of the content, while it is read
    void* verify = nullptr;
    void* recipient = nullptr;
};

ContentWriter* writerOf(Z_BIO* stream) { return static_cast<ContentWriter*>(filterOf(stream)); }
ContentReader* readerOf(Z_BIO* stream) { return static_cast<ContentReader*>(filterOf(stream)); }

std::uint32_t contentTypeOf(void* content) {
    std::int32_t kind = 0;
    if (content == nullptr || Z_CMS_get_info(content, 1006, &kind) != 0) return 0;
    return static_cast<std::uint32_t>(kind) & ZI_CMS_TYPE_MASK;
}

// Undoes a set-up that cannot be completed.
std::int64_t refuseSetUp(Z_BIO* stream) {
    delete filterOf(stream);
    stream->methodData = nullptr;
    stream->init = 0;
    return 0;
}

// The content type, and its OID at node (112, 23) for the coder's template.
std::int64_t setUpWriter(Z_BIO* stream, const ZI_BIO_FILTER_INIT* setup) {
    if (setUpFilter<ContentWriter>(stream, setup, ZiCmsStateSet::Data, ZI_CMS_STREAM_CONTENT_INFO_WRITING,
                                   Coder::Encode) != 1) {
        return 0;
    }
    ContentWriter* f = writerOf(stream);
    f->contentType = contentTypeOf(f->content);
    ZI_CMS_OID oid{};
    constexpr std::int32_t kInfoOid = 1053;
    constexpr std::int32_t kTagOidItem = kTagOid;
    if (f->content == nullptr || Z_CMS_get_info(f->content, kInfoOid, &oid) != 0 || oid.bytes == nullptr ||
        zi_node_tree_add(f->tree, ZI_CMS_NODES, ZI_CMS_NODE_TYPE_OUT, kTagOidItem, oid.bytes,
                         static_cast<std::int32_t>(oid.length), ZI_ITEM_COPY | ZI_ITEM_REPLACE) != 0) {
        return refuseSetUp(stream);
    }
    return 1;
}

// ---- writer ----

// The inner filter goes in front of this filter; its own chain ends on the stream below this
// filter's coder, which writes only the header and the trailer around it.
void linkInner(Z_BIO* stream, ContentWriter* f, Z_BIO* inner) {
    Z_BIO* below = f->coder->next;
    Z_BIO* tail = chainTail(inner);
    inner->previous = stream;
    tail->next = below;
    if (below != nullptr) below->previous = tail;
    stream->next = inner;
    f->inner.reset(inner);
}

int bufferedWrite(Z_BIO* stream, ContentWriter* f, const std::uint8_t* data, std::int32_t length) {
    const auto size = static_cast<std::int32_t>(f->buffer.size());
    std::int32_t took = 0;
    if (f->buffered < size) {
        const std::int32_t n = length < size - f->buffered ? length : size - f->buffered;
        std::memcpy(f->buffer.data() + f->buffered, data, static_cast<std::size_t>(n));
        f->buffered += n;
        if (f->buffered < size) return length;
        took = n;
    } else {
        took = f->taken;
        f->taken = 0;
    }
    const int written = Z_BIO_write(stream->next, f->buffer.data(), f->buffered);
    Z_BIO_copy_next_retry(stream);
    if (written > 0) {
        std::memmove(f->buffer.data(), f->buffer.data() + written, static_cast<std::size_t>(f->buffered - written));
        f->buffered -= written;
        return took;
    }
    f->taken = took;
    if (written == 0) {
        zi_bio_set_retry_write(stream);
        return -1;
    }
    return written;
}

int writeStep(Z_BIO* stream, ContentWriter* f, const std::uint8_t* data, std::int32_t length) {
    if (stream->num == ZI_CMS_STREAM_INIT) {
        if (!loadProgram(f, zi_cms_content_enc_template())) {
            stream->flags = 0;
            return -1;
        }
        stream->num = ZI_CMS_STREAM_WRITE_HEADER;
    }
    if (stream->num == ZI_CMS_STREAM_WRITE_HEADER) {
        const int answer = Z_BIO_write(f->coder.get(), data, length);
        if (!(answer == -1 && stageComplete(f))) {
            Z_BIO_copy_next_retry(stream);
            if (answer < 0 && Z_BIO_should_retry(stream) <= 0) stream->num = ZI_CMS_STREAM_INIT;
            // The coder takes no content while its header is going out: ask for the bytes again.
            if (answer >= 0) zi_bio_set_retry_write(stream);
            return -1;
        }
        Z_BIO* inner = newFilterFromItem(stream, f, ZI_CMS_STREAM_WRITING | f->contentType);
        if (inner == nullptr) {
            stream->flags = 0;
            return -1;
        }
        linkInner(stream, f, inner);
        stream->num = ZI_CMS_STREAM_WRITE;
        Z_BIO_clear_retry_flags(stream);
    }
    if (stream->num != ZI_CMS_STREAM_WRITE) {
        stream->flags = 0;
        return -1;
    }
    int result = f->buffering ? bufferedWrite(stream, f, data, length) : Z_BIO_write(stream->next, data, length);
    if (!f->buffering) Z_BIO_copy_next_retry(stream);
    if (result < 0 && Z_BIO_should_retry(stream) <= 0) stream->num = ZI_CMS_STREAM_INIT;
    return result;
}

[[nodiscard]] int contentWrite(Z_BIO* stream, const std::uint8_t* data, std::int32_t length) {
    return reportedWrite(stream, data, length, writeStep);
}

// Command 11: what the buffer holds goes to the inner filter. 0 when it is empty afterwards.
std::int64_t drain(Z_BIO* stream, ContentWriter* f) {
    if (!f->buffering || f->buffered == 0 || !f->inner) return 0;
    const int written = Z_BIO_write(stream->next, f->buffer.data(), f->buffered);
    Z_BIO_copy_next_retry(stream);
    if (written <= 0) {
        if (written < 0 && Z_BIO_should_retry(stream) > 0) zi_bio_set_retry_special(stream);
        return written;
    }
    std::memmove(f->buffer.data(), f->buffer.data() + written, static_cast<std::size_t>(f->buffered - written));
    f->buffered -= written;
    if (f->buffered > 0) {
        zi_bio_set_retry_special(stream);
        return -1;
    }
    return 0;
}

// A negative answer of the stream below: returned with its retry flags, or INIT without them.
std::int64_t failedBelow(Z_BIO* stream, std::int64_t answer) {
    if (Z_BIO_should_retry(stream) <= 0) stream->num = ZI_CMS_STREAM_INIT;
    return answer;
}

std::int64_t finishStep(Z_BIO* stream, ContentWriter* f) {
    if (stream->num == ZI_CMS_STREAM_WRITE_HEADER) {
        // The stream below took only part of the header so far: the rest goes first, and the
        // message is finished as one without content rather than refused half-written.
        static constexpr std::uint8_t kNothing = 0;
        const int opened = writeStep(stream, f, &kNothing, 0);
        if (stream->num != ZI_CMS_STREAM_WRITE) return opened < 0 ? opened : -1;
        Z_BIO_clear_retry_flags(stream);
    }
    if (stream->num == ZI_CMS_STREAM_WRITE) {
        const std::int64_t drained = drain(stream, f);
        if (drained != 0) return failedBelow(stream, drained < 0 ? drained : -1);
        if (f->inner->num == ZI_CMS_STREAM_INIT) {
            // Nothing reached the inner filter yet: an empty write lets it open its content.
            static constexpr std::uint8_t kNothing = 0;
            if (Z_BIO_write(f->inner.get(), &kNothing, 0) < 0) {
                Z_BIO_copy_next_retry(stream);
                return failedBelow(stream, -1);
            }
        }
        const std::int64_t inner = Z_BIO_ctrl(f->inner.get(), ZI_CMS_STREAM_CTRL_FINISH, 0, nullptr);
        Z_BIO_copy_next_retry(stream);
        if (inner < 0) {
            if (Z_BIO_should_retry(stream) > 0) zi_bio_set_retry_special(stream);
            return failedBelow(stream, inner);
        }
        if (inner > 0) {
            zi_bio_set_retry_write(stream);
            return -1;
        }
        // The content is complete: the coder closes [0] and the SEQUENCE.
        stream->num = ZI_CMS_STREAM_WRITE_TRAILER;
        Z_BIO_clear_retry_flags(stream);
    }
    if (stream->num != ZI_CMS_STREAM_WRITE_TRAILER) {
        stream->flags = 0;
        return -1;
    }
    const std::int64_t answer = Z_BIO_ctrl(f->coder.get(), ZI_CMS_STREAM_CTRL_FINISH, 0, nullptr);
    stream->flags = f->coder->flags & Z_BIO_FLAG_RETRY_MASK;
    if (answer > 0) {
        stream->flags = 0;
        return -1;
    }
    return answer < 0 ? failedBelow(stream, answer) : 0;
}

std::int64_t setBuffer(ContentWriter* f, std::int64_t size) {
    // Bytes still in the buffer belong to the message: they are drained (command 11) first.
    if (f->buffered > 0) return 0;
    if (size <= 0 || size > 0x7FFFFFFF) {
        f->buffer.clear();
        f->buffer.shrink_to_fit();
        f->buffering = false;
        f->buffered = 0;
        return size == 0 ? 1 : 0;
    }
    try {
        f->buffer.assign(static_cast<std::size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    f->buffering = true;
    f->buffered = 0;
    f->taken = 0;
    return 1;
}

// Command 152 of both directions: the printer of the filter's own item; a lookup that finds none
// is remembered, and every later 152 answers 1 without printing.
std::int64_t printState(Z_BIO* stream, std::int64_t code, void* argument) {
    return printByLookup(filterOf(stream), ZI_CMS_STREAM_TYPE_FILTER, filterOf(stream)->itemFlags, 0,
                         MissingPrinter::LatchThenAnswerOne, code, argument);
}

std::int64_t writerCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    if (command == Z_BIO_CTRL_FILTER_INIT) return setUpWriter(stream, static_cast<ZI_BIO_FILTER_INIT*>(argument));
    ContentWriter* f = writerOf(stream);
    if (f != nullptr && command == ZI_BIO_CTRL_STATE_NAME) return printState(stream, number, argument);
    std::int64_t result = 0;
    if (commonCtrl(stream, command, number, argument, &result)) return result;
    if (f == nullptr) return passOn(stream, command, number, argument);
    switch (command) {
    case ZI_CMS_STREAM_CTRL_DRAIN: return drain(stream, f);
    case ZI_CMS_STREAM_CTRL_BUFFER_SIZE: return setBuffer(f, number);
    case ZI_CMS_STREAM_CTRL_CONTENT_TYPE: f->contentType = static_cast<std::uint32_t>(number); return 1;
    case ZI_CMS_STREAM_CTRL_FINISH: return reportedFinish(stream, f, finishStep);
    default: return passOn(stream, command, number, argument);
    }
}

// ---- reader ----

int fail(Z_BIO* stream) {
    stream->flags = 0;
    return -1;
}

// The header is decoded: the content type moves from (112, 16) to (112, 23), where the filters
// of the content find it, and the reading filter of that type goes in front of the coder. 1, or
// -1 (a failure) for a type that is not wanted or has no reading filter.
int startInner(Z_BIO* stream, ContentReader* f) {
    Z_ITEM* oid = nullptr;
    if (zi_node_tree_find(f->tree, ZI_CMS_NODES, ZI_CMS_NODE_TYPE, nullptr, &oid, 0) != 0 || oid == nullptr ||
        oid->data == nullptr || oid->length < 1) {
        return fail(stream);
    }
    std::uint32_t bit = 0;
    if (zi_cms_content_type_from_oid(oid->data, static_cast<std::uint32_t>(oid->length), &bit) != 0) {
        return fail(stream);
    }
    if (f->contentType != 0 && f->contentType != bit) return fail(stream);
    if (zi_node_tree_add(f->tree, ZI_CMS_NODES, ZI_CMS_NODE_TYPE_OUT, kTagOid, oid->data, oid->length,
                         ZI_ITEM_COPY | ZI_ITEM_REPLACE) != 0) {
        return fail(stream);
    }
    static_cast<void>(zi_node_tree_remove(f->tree, ZI_CMS_NODES, ZI_CMS_NODE_TYPE));
    // The reading filter of the type comes from the resource list, as the top-level stream's does.
    ZEL::UniquePtr<Z_BIO> inner(newFilterFromItem(stream, f, ZI_CMS_STREAM_READING | bit));
    if (!inner) return fail(stream);
    if ((f->verify != nullptr && Z_BIO_ctrl(inner.get(), ZI_CMS_STREAM_CTRL_VERIFY_RECORD, 0, f->verify) != 1) ||
        (f->recipient != nullptr && Z_BIO_ctrl(inner.get(), ZI_CMS_STREAM_CTRL_RECIPIENTS, 0, f->recipient) != 1)) {
        return fail(stream);
    }
    linkBeforeCoder(stream, f, inner.get());
    f->inner = std::move(inner);
    return 1;
}

// After the content: the coder decodes the rest of the ContentInfo, which must hold nothing but
// its end. 1 when the ContentInfo is complete; -1 to be called again (retry flags) or a failure.
int finishContentInfo(Z_BIO* stream, ContentReader* f) {
    for (int again = 0;;) {
        std::uint8_t extra = 0;
        const int rest = Z_BIO_read(f->coder.get(), &extra, 1);
        if (rest == 0) return 1;
        if (rest > 0) return fail(stream);  // [0] holds more than its content
        const bool movedOn = stageComplete(f) && Z_BIO_should_retry(f->coder.get()) <= 0;
        if ((movedOn || retryFromWithin(f->coder.get(), rest, f)) && ++again < kOwnRetries) continue;
        stream->flags = f->coder->flags & Z_BIO_FLAG_RETRY_MASK;
        return -1;
    }
}

int readStep(Z_BIO* stream, ContentReader* f, std::uint8_t* buffer, std::int32_t length) {
    if (stream->num == ZI_CMS_STREAM_INIT) {
        if (!loadProgram(f, zi_cms_content_dec_template())) return fail(stream);
        stream->num = ZI_CMS_STREAM_READ_HEADER;
    }
    if (stream->num == ZI_CMS_STREAM_READ_HEADER) {
        // A ContentInfo after another: the coder starts the program again on what follows.
        if (f->coder->num == ZI_BIO_STATE_READ_TRAILER && !loadProgram(f, zi_cms_content_dec_template())) {
            return fail(stream);
        }
        const int header = readCoderHeader(stream, f);
        if (header <= 0) return header;
        if (startInner(stream, f) < 0) return -1;
        stream->num = ZI_CMS_STREAM_READ;
    }
    if (stream->num != ZI_CMS_STREAM_READ) return fail(stream);
    if (f->inner) {
        // The inner filter repeats what only its own chain asks for: a retry it hands on is meant
        // for the caller (a signed-data reader's stop for detached content, or the source's).
        const int got = Z_BIO_read(stream->next, buffer, length);
        stream->flags = stream->next->flags;
        if (got != 0) return got;
        f->inner.reset();
    }
    if (finishContentInfo(stream, f) < 0) return -1;
    stream->num = ZI_CMS_STREAM_READ_HEADER;
    stream->flags = 0;
    return 0;
}

[[nodiscard]] int contentRead(Z_BIO* stream, std::uint8_t* buffer, std::int32_t length) {
    return reportedRead(stream, buffer, length, readStep);
}

std::int64_t readerCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    if (command == Z_BIO_CTRL_FILTER_INIT) {
        return setUpFilter<ContentReader>(stream, static_cast<ZI_BIO_FILTER_INIT*>(argument), ZiCmsStateSet::Data,
                                          ZI_CMS_STREAM_CONTENT_INFO_READING, Coder::Decode);
    }
    ContentReader* f = readerOf(stream);
    if (f != nullptr && command == ZI_BIO_CTRL_STATE_NAME) return printState(stream, number, argument);
    std::int64_t result = 0;
    if (commonCtrl(stream, command, number, argument, &result)) return result;
    if (f != nullptr && command == ZI_CMS_STREAM_CTRL_CONTENT_TYPE) {
        f->contentType = static_cast<std::uint32_t>(number);
        return 1;
    }
    if (f != nullptr && command == ZI_CMS_STREAM_CTRL_VERIFY_RECORD) {
        f->verify = argument;
        return 1;
    }
    if (f != nullptr && command == ZI_CMS_STREAM_CTRL_RECIPIENTS) {
        f->recipient = argument;
        return 1;
    }
    return passOn(stream, command, number, argument);
}

constexpr Z_BIO_METHOD kWriter = {ZI_CMS_STREAM_TYPE_FILTER, "cms content write", contentWrite, nullptr, nullptr,
                                  nullptr, writerCtrl, create, destroy};
constexpr Z_BIO_METHOD kReader = {ZI_CMS_STREAM_TYPE_FILTER, "cms content read", nullptr, contentRead, nullptr,
                                  nullptr, readerCtrl, create, destroy};

}  // namespace
}  // namespace zi_cms_stream

const Z_BIO_METHOD* zi_cms_content_write_method() { return &zi_cms_stream::kWriter; }
const Z_BIO_METHOD* zi_cms_content_read_method() { return &zi_cms_stream::kReader; }
