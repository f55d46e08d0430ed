// "cms signed data read": SignedData read from the stream below with its content handed out as
// it arrives. The stream layer's "OP decode" filter runs the SignedData decoding program over the
// node tree: the header first, which the object takes over (operation 111) so that its digest
// algorithms exist; then the content, hashed on its way up by one "z_cr digest" stream per digest
// algorithm pushed between this filter and the decoder; then the certificates, CRLs and signer
// infos, which the object takes over at the end (operation 112). The digests go to the object's
// entries, and the signers are checked: the read ends in 0 only when at least one signer's path
// and signature both verify, whatever the content type, unless the caller switched verification
// off (flag word 0x200).
//
// When the object digests the content itself (info 1056 or 1057) no digest stream is pushed: the
// content is collected into the object's detached content while it passes and becomes the
// object's content at its end. When the caller asked for it (info 1054), the read stops once at
// the end of the content with a retry, so that the caller can hand the object detached content
// or its digests.

#include "cms_stream_signed_internal.h"

#include "pkix/cms/cms.h"
#include "pkix/cms/cms_codec.h"
#include "pkix/cms/signed_data.h"
#include "lookup/bio_resource.h"
#include "objects/bio_template.h"
#include "z_err.h"

namespace zi_cms_stream {
namespace {

constexpr std::uint32_t kDigestsPushed = 0x1;
constexpr std::uint32_t kConverterPushed = 0x2;
// An eContent that is an element rather than an OCTET STRING goes out as one BER element: its DER
// contents octets inside a SEQUENCE of indefinite length. Its header and its end-of-contents are
// owed while these are set (each in one read, or a byte per read for a 1-byte caller).
constexpr std::uint32_t kWrapHeaderOwed = 0x8;
constexpr std::uint32_t kWrapLengthOwed = 0x10;
constexpr std::uint32_t kWrapEndOwed = 0x20;
constexpr std::uint32_t kWrapLastZeroOwed = 0x40;
constexpr std::uint32_t kLookAheadTwoDown = 0x80;  // command 161: inside a ContentInfo
constexpr std::uint8_t kWrapTag = 0x30;
constexpr std::uint8_t kWrapLength = 0x80;
constexpr std::uint32_t kReaderItemFlags = ZI_CMS_STREAM_READING | ZI_CMS_SIGNED_DATA;

// The reading states of the object's detached content (info 2008) while the filter collects it.
constexpr std::int32_t kCollecting = 1;
constexpr std::int32_t kCollected = 4;

struct SignedReader : Filter {
    std::uint32_t flags = kLookAheadTwoDown;
    std::int32_t contentType = 0;
    bool objectDigests = false;  // info 1056 or 1057: the object digests the content itself
    DigestStreams digests;
    // The DER converter below the digest streams while an element's contents pass: the digests
    // cover the DER contents octets of the eContent value.
    ZEL::UniquePtr<Z_BIO> converter;
    const ZI_CMS_STREAM_VERIFY_RECORD* verify = nullptr;  // the top-level stream's, with command 192
    // The digest streams and the converter go (each takes itself out of the chain).
    void releaseDigests() {
        digests.release();
        converter.reset();
        flags &= ~(kDigestsPushed | kConverterPushed);
    }
};

int fail(Z_BIO* stream) {
    stream->flags = 0;
    stream->num = ZI_CMS_STREAM_INIT;
    return -1;
}

std::int32_t signedInfo(void* content, std::int32_t id) {
    std::int32_t value = 0;
    return Z_CMS_get_info(content, id, &value) == 0 ? value : -1;
}

// A read from the stream below, repeated while only the decoder asks for it.
int readBelow(Z_BIO* stream, const SignedReader* f, std::uint8_t* buffer, std::int32_t length) {
    return readSettled(stream->next, f, buffer, length);
}

// The reader's digests go to the object's entries (info 1049).
[[nodiscard]] int keepDigest(const Filter* f, std::int32_t index, const std::uint8_t* digest, std::int32_t length) {
    Z_CMS_QUERY query{index, const_cast<std::uint8_t*>(digest), length, 0};
    return Z_CMS_set_info(f->content, ZI_SIGNED_INFO_DIGEST, &query);
}

// The answer of the stream below when it did not hand out content: its retry flags, and INIT
// when it failed without asking for a retry.
int belowAnswer(Z_BIO* stream, int answer) {
    Z_BIO_copy_next_retry(stream);
    if (answer < 0 && Z_BIO_should_retry(stream) <= 0) return fail(stream);
    return answer;
}

// An eContent the decoder marked as an element (node (112, 25)) passes the DER converter, directly
// below this filter and so below the digest streams, and goes out wrapped. 0 or a status.
[[nodiscard]] int pushConverter(Z_BIO* stream, SignedReader* f) {
    Z_ITEM* marker = nullptr;
    if (zi_node_tree_find(f->tree, ZI_CMS_NODES, ZI_SIGNED_NODE_NOT_OCTETS, nullptr, &marker, 0) != 0 ||
        marker == nullptr) {
        return 0;
    }
    if (zi_node_tree_add(f->tree, ZI_CMS_NODES, ZI_SIGNED_NODE_CONTROL, 0, nullptr, 0, ZI_ITEM_REPLACE) != 0) {
        return Z_ERR_ALLOC_FAILURE;
    }
    f->flags |= kWrapHeaderOwed | kWrapEndOwed;
    const int rc = zi_bio_new_from_resource(f->lib, stream->mem, f->flagWord, Z_BIO_TYPE_TEMPLATE,
                                            ZI_BIO_CONVERTER_FLAGS, nullptr, f->converter.out());
    if (rc != 0) return rc;
    ZI_BIO_STATE_CALLBACK events = f->events;
    static_cast<void>(Z_BIO_ctrl(f->converter.get(), ZI_BIO_CTRL_SET_STATE_CALLBACK, 0, &events));
    f->converter->callback = stream->callback;
    f->converter->callbackArgument = stream->callbackArgument;
    insertBelow(stream, f->converter.get());
    f->flags |= kConverterPushed;
    return 0;
}

// The wrap's header, owed before the content: 0x30 0x80, or one byte per read for a 1-byte
// caller. The bytes given, or 0 when none is owed.
int wrapHeader(SignedReader* f, std::uint8_t* buffer, std::int32_t length) {
    if (f->flags & kWrapHeaderOwed) {
        f->flags &= ~kWrapHeaderOwed;
        buffer[0] = kWrapTag;
        if (length == 1) {
            f->flags |= kWrapLengthOwed;
            return 1;
        }
        buffer[1] = kWrapLength;
        return 2;
    }
    if (f->flags & kWrapLengthOwed) {
        f->flags &= ~kWrapLengthOwed;
        buffer[0] = kWrapLength;
        return 1;
    }
    return 0;
}

// The wrap's end-of-contents, owed after the content: 0x00 0x00, or one byte per read for a
// 1-byte caller. The bytes given, or 0 when none is owed.
int wrapEnd(SignedReader* f, std::uint8_t* buffer, std::int32_t length) {
    if (f->flags & kWrapLastZeroOwed) {
        f->flags &= ~kWrapLastZeroOwed;
        buffer[0] = 0;
        return 1;
    }
    if (!(f->flags & kWrapEndOwed)) return 0;
    f->flags &= ~kWrapEndOwed;
    buffer[0] = 0;
    if (length == 1) {
        f->flags |= kWrapLastZeroOwed;
        return 1;
    }
    buffer[1] = 0;
    return 2;
}

// The header through the decoder. 1 when the object holds it and the content may pass;
// otherwise the answer to return.
int readHeader(Z_BIO* stream, SignedReader* f) {
    // A stream that ends before the SignedData begins holds no message: a failure, not an end.
    const int header = readCoderHeader(stream, f);
    if (header != 1) return header == 0 || Z_BIO_should_retry(stream) <= 0 ? fail(stream) : -1;
    if (zi_cms_signed_ctrl(f->content, ZI_SIGNED_READ_HEADER, 0, f->tree) != 0 ||
        Z_CMS_get_info(f->content, ZI_SIGNED_INFO_CONTENT_TYPE, &f->contentType) != 0) {
        return fail(stream);
    }
    const std::int32_t own = signedInfo(f->content, ZI_SIGNED_INFO_1056);
    const std::int32_t kept = signedInfo(f->content, ZI_SIGNED_INFO_1057);
    if (own < 0 || kept < 0) return fail(stream);
    f->objectDigests = own == 1 || kept == 1;
    if (f->objectDigests) {
        // The collection starts empty.
        Z_CMS_BYTES none{0, 0, nullptr};
        std::int32_t state = kCollecting;
        if (Z_CMS_set_info(f->content, ZI_SIGNED_INFO_DETACHED, &none) != 0 ||
            Z_CMS_set_info(f->content, ZI_SIGNED_INFO_2008, &state) != 0) {
            return fail(stream);
        }
    } else {
        if (pushConverter(stream, f) != 0) return fail(stream);
        const int rc = f->digests.push(stream, f);
        f->flags |= kDigestsPushed;
        if (rc != 0) return fail(stream);
    }
    stream->flags = 0;
    return 1;
}

// Whether the message carries an eContent, of 0 bytes too (the decoder marks it in the tree).
bool messageHasContent(const SignedReader* f) {
    Z_ITEM* marker = nullptr;
    return zi_node_tree_find(f->tree, ZI_CMS_NODES, ZI_SIGNED_NODE_CONTENT_PRESENT, nullptr, &marker, 0) == 0 &&
           marker != nullptr;
}

// Content handed out goes to the object's detached content too while it collects it.
[[nodiscard]] int collect(SignedReader* f, const std::uint8_t* bytes, std::int32_t length) {
    if (!f->objectDigests) return 0;
    Z_CMS_BYTES piece{0, static_cast<std::uint32_t>(length), const_cast<std::uint8_t*>(bytes)};
    constexpr std::int32_t kAppend = 1;
    return zi_cms_signed_set_info(f->content, ZI_SIGNED_INFO_DETACHED, kAppend, &piece);
}

// At the end of the content: the running digests to the object's entries, or the collected
// content to the object as its content. Empty content is content: its digests are those of no
// bytes, and it becomes the object's content of length 0 (RFC 5652, 5.4). A message without
// content keeps what the caller gave for it (digests, detached content).
[[nodiscard]] int closeContent(Z_BIO* stream, SignedReader* f) {
    const bool hasContent = messageHasContent(f);
    if (f->flags & kDigestsPushed) {
        f->flags &= ~kDigestsPushed;
        const int rc = f->digests.collect(stream, f, !hasContent, keepDigest);
        if (rc != 0) return rc;
        f->converter.reset();
        f->flags &= ~kConverterPushed;
        return 0;
    }
    if (!f->objectDigests) return 0;
    Z_CMS_BYTES held{};
    if (Z_CMS_get_info(f->content, ZI_SIGNED_INFO_DETACHED, &held) == 0 && held.length > 0) {
        Z_CMS_BYTES content{1, held.length, held.bytes};
        const int rc = Z_CMS_set_info(f->content, ZI_SIGNED_INFO_CONTENT, &content);
        if (rc != 0) return rc;
    } else if (hasContent) {
        Z_CMS_BYTES empty{0, 0, nullptr};
        const int rc = Z_CMS_set_info(f->content, ZI_SIGNED_INFO_CONTENT, &empty);
        if (rc != 0) return rc;
    }
    std::int32_t state = kCollected;
    return Z_CMS_set_info(f->content, ZI_SIGNED_INFO_2008, &state);
}

// The decoder answered 0: the content has ended (and the rest of the SignedData is in the tree).
// When the caller asked for it (info 1054) the read stops once with a retry; otherwise the
// content is closed and the trailer follows in the same call. 0 to go on, -1 for the stop or a
// failure.
int endOfContent(Z_BIO* stream, SignedReader* f) {
    const std::int32_t asked = signedInfo(f->content, ZI_SIGNED_INFO_1054);
    if (asked < 0) return fail(stream);
    if (asked == 1) {
        std::int32_t expected = 1;
        if (Z_CMS_set_info(f->content, ZI_SIGNED_INFO_DETACHED_DIGESTS, &expected) != 0) return fail(stream);
        stream->num = ZI_CMS_STREAM_READ_COLLECT;
        Z_BIO_set_retry_read(stream);
        return -1;
    }
    if (closeContent(stream, f) != 0) return fail(stream);
    stream->num = ZI_CMS_STREAM_READ_TRAILER;
    return 0;
}

// The read after that stop: still waiting while the object says digests of detached content are
// missing (info 1055) and it holds no detached content to digest itself; otherwise the content is
// closed and the trailer follows. The caller hands over the content (1011 or 2007) or its digests
// (1049). 0 to go on, -1 for the retry or a failure.
bool holdsDetached(void* content) {
    Z_CMS_BYTES held{};
    return Z_CMS_get_info(content, ZI_SIGNED_INFO_DETACHED, &held) == 0 && held.length > 0;
}
int resumeAfterStop(Z_BIO* stream, SignedReader* f) {
    const std::int32_t pending = signedInfo(f->content, ZI_SIGNED_INFO_DETACHED_PENDING);
    if (pending < 0) return fail(stream);
    if (pending == 1 && !holdsDetached(f->content)) {
        Z_BIO_set_retry_read(stream);
        return -1;
    }
    if (closeContent(stream, f) != 0) return fail(stream);
    stream->num = ZI_CMS_STREAM_READ_TRAILER;
    return 0;
}

// The end of the SignedData: the object takes over the certificates, CRLs and signer infos, and
// the signers are checked through the record's selection function, so the caller's hook runs
// first.
[[nodiscard]] int finishMessage(Z_BIO* stream, SignedReader* f) {
    const int rc = zi_cms_signed_ctrl(f->content, ZI_SIGNED_READ_TRAILER, 0, f->tree);
    if (rc != 0) return rc;
    if (f->flagWord & ZI_CMS_STREAM_SKIP_VERIFY) return 0;
    return zi_cms_stream_verify_with_record(stream, f->content, f->verify);
}

int readStep(Z_BIO* stream, SignedReader* f, std::uint8_t* buffer, std::int32_t length) {
    if (stream->num == ZI_CMS_STREAM_INIT) {
        f->releaseDigests();
        f->flags &= ~(kWrapHeaderOwed | kWrapLengthOwed | kWrapEndOwed | kWrapLastZeroOwed);
        f->objectDigests = false;
        if (!isSignedData(f->content) || !loadProgram(f, zi_cms_signed_data_dec_template())) return fail(stream);
        // Each message starts from nothing of the one read before it on this tree and object:
        // its signers are the only ones checked, its certificates the only ones offered.
        clearMessageNodes(f);
        zi_cms_signed_forget_message(static_cast<Z_CMS_SIGNED*>(f->content));
        stream->num = ZI_CMS_STREAM_READ_HEADER;
    }
    if (stream->num == ZI_CMS_STREAM_READ_HEADER) {
        const int header = readHeader(stream, f);
        if (header != 1) return header;
        stream->num = ZI_CMS_STREAM_READ;
    }
    if (stream->num == ZI_CMS_STREAM_READ) {
        const int header = wrapHeader(f, buffer, length);
        if (header > 0) {
            stream->flags = 0;
            return header;
        }
        const int got = readBelow(stream, f, buffer, length);
        if (got > 0) {
            if (collect(f, buffer, got) != 0) return fail(stream);
            stream->flags = 0;
            return got;
        }
        if (got < 0) return belowAnswer(stream, got);
        const int ended = endOfContent(stream, f);
        if (ended != 0) return ended;
    } else if (stream->num == ZI_CMS_STREAM_READ_COLLECT) {
        const int resumed = resumeAfterStop(stream, f);
        if (resumed != 0) return resumed;
    }
    if (stream->num != ZI_CMS_STREAM_READ_TRAILER) return fail(stream);
    const int end = wrapEnd(f, buffer, length);
    if (end > 0) {
        stream->flags = 0;
        return end;
    }
    const int got = readBelow(stream, f, buffer, length);
    if (got < 0) return belowAnswer(stream, got);
    // Nothing of the message follows its signer infos.
    if (got > 0 || finishMessage(stream, f) != 0) return fail(stream);
    stream->num = ZI_CMS_STREAM_INIT;
    stream->flags = 0;
    return 0;
}

[[nodiscard]] int signedRead(Z_BIO* stream, std::uint8_t* buffer, std::int32_t length) {
    return reportedRead(stream, buffer, length, nonEmptyStep<SignedReader, readStep>);
}

std::int64_t readerCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    if (command == Z_BIO_CTRL_FILTER_INIT) {
        return setUpFilter<SignedReader>(stream, static_cast<ZI_BIO_FILTER_INIT*>(argument), ZiCmsStateSet::Signed,
                                         kReaderItemFlags, Coder::Decode);
    }
    std::int64_t result = 0;
    if (commonCtrl(stream, command, number, argument, &result)) return result;
    auto* f = static_cast<SignedReader*>(filterOf(stream));
    if (f == nullptr) return passOn(stream, command, number, argument);
    switch (command) {
    case ZI_CMS_STREAM_CTRL_CONTENT_INFO:
        f->flags = number != 0 ? f->flags | kLookAheadTwoDown : f->flags & ~kLookAheadTwoDown;
        return 1;
    case ZI_CMS_STREAM_CTRL_VERIFY_RECORD:
        f->verify = static_cast<const ZI_CMS_STREAM_VERIFY_RECORD*>(argument);
        return 1;
    default: return passOn(stream, command, number, argument);
    }
}

constexpr Z_BIO_METHOD kReader = {ZI_CMS_STREAM_TYPE_FILTER, "cms signed data read", nullptr, signedRead, nullptr,
                                  nullptr, readerCtrl, create, destroy};

}  // namespace
}  // namespace zi_cms_stream

const Z_BIO_METHOD* zi_cms_signed_read_method() { return &zi_cms_stream::kReader; }
