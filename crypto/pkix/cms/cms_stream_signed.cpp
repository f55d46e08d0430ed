// "cms signed data write" and "cms signed data read": SignedData with its content streamed. The
// writer drives the stream layer's "OP encode" filter with the SignedData program over the node
// tree the object fills: the header, then the content, hashed on its way down by one "z_cr
// digest" stream per digest algorithm; at the finish the digests go to the object, which signs,
// and the certificates, CRLs and signer infos follow. The reader takes the header and hands it
// to the object, hands out the content while it hashes it (or, when the object asks to digest it
// itself, while the object keeps a copy), collects the trailer, lets the object take it, and
// checks the signers: the read ends in 0 only when at least one signer's path and signature both
// verify, whatever the content type, unless the caller switched verification off (flag word
// 0x200).

#include "cms_stream_signed_internal.h"

#include "cms.h"
#include "cms_codec.h"
#include "cms_ctx.h"
#include "signed_data.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_oid.h"
#include "asn1/ber.h"
#include "base/secure_mem.h"
#include "lookup/bio_resource.h"
#include "objects/bio_digest.h"
#include "objects/bio_template.h"

#include "ZEL/Scoped.h"
#include "ZEL/SecretMemory.h"

#include <algorithm>

#include <new>

namespace zi_cms_stream {
namespace {

constexpr std::size_t kMaxSmallElement = 64;        // version, content type
constexpr std::size_t kMaxDigestAlgorithms = 4096;  // the SET of digest algorithms
constexpr std::size_t kMaxTrailer = 16u << 20;      // certificates, CRLs and signer infos together

struct Digest {
    std::int32_t algorithm = 0;
    Z_CR* object = nullptr;
};

// The running digests of the content, one per algorithm.
struct Digests {
    std::vector<Digest> list;
    ~Digests() { clear(); }
    void clear() {
        for (Digest& d : list) static_cast<void>(Z_CR_free(d.object));
        list.clear();
    }
    [[nodiscard]] int add(Z_CR_CTX* crypto, Z_MEM* mem, std::int32_t algorithm) {
        for (const Digest& d : list) {
            if (d.algorithm == algorithm) return 0;
        }
        Digest d{algorithm, nullptr};
        int rc = Z_CR_new_mem(crypto, mem, Z_CR_KIND_DIGEST, algorithm, 0, &d.object);
        if (rc == 0) rc = Z_CR_digest_init(d.object);
        if (rc != 0) {
            static_cast<void>(Z_CR_free(d.object));
            return rc;
        }
        list.push_back(d);
        return 0;
    }
    [[nodiscard]] int update(const std::uint8_t* data, std::size_t length) {
        for (Digest& d : list) {
            const int rc = Z_CR_digest_update(d.object, data, static_cast<std::uint32_t>(length));
            if (rc != 0) return rc;
        }
        return 0;
    }
};

[[nodiscard]] int cryptoOf(void* content, Z_CR_CTX** crypto) {
    Z_CMS_CTX* ctx = nullptr;
    int rc = Z_CMS_get_info(content, ZI_SIGNED_INFO_CTX, &ctx);
    if (rc == 0) rc = zi_cms_ctx_get_info(ctx, ZI_CMS_CTX_CRYPTO, crypto);
    if (rc == 0 && *crypto == nullptr) rc = Z_ERR_NULL_ARG;
    return rc;
}


// ---- shared ----

// Puts `filter` directly below `stream`.
void linkBelow(Z_BIO* stream, Z_BIO* filter) {
    filter->previous = stream;
    filter->next = stream->next;
    if (stream->next != nullptr) stream->next->previous = filter;
    stream->next = filter;
}

// ---- writer ----
//
// The chain below the writer while the content passes: one "z_cr digest" stream per digest
// algorithm of the object (the last algorithm's first), then the "OP encode" filter that runs the
// SignedData program over the node tree, then whatever stream the message goes to. The coding
// filter is put in the chain at the first write and stays until the writer goes; the digest
// streams live from the end of the header to the end of the content.

constexpr std::uint32_t kDigestsPushed = 0x1;

// The content goes down in pieces of this size, so the segments of the OCTET STRING (and with
// them the message) do not depend on how the caller cut its writes.
constexpr std::size_t kWritePiece = static_cast<std::size_t>(kPieceSize);

struct SignedWriter : Filter {
    ZEL::UniquePtr<Z_NODE_TREE> ownTree;  // when the set-up brought no tree
    std::uint32_t flags = 0;
    std::int32_t contentType = 0;
    std::vector<std::uint8_t> piece;
    DigestStreams digests;
    // The coder lets go of the tree when it goes, so it goes before the tree does.
    ~SignedWriter() override {
        static_cast<void>(Z_BIO_free(coder));
        coder = nullptr;
    }
    // The digest streams go (each takes itself out of the chain).
    void releaseDigests() {
        digests.release();
        flags &= ~kDigestsPushed;
    }
};

// Set-up: the state, a node tree when the set-up record has none, and the coding filter over the
// tree as next stream.
std::int64_t setUpWriter(Z_BIO* stream, const ZI_BIO_FILTER_INIT* setup) {
    if (setUpFilter<SignedWriter>(stream, setup, ZiCmsStateSet::Signed, ZI_CMS_STREAM_WRITING | ZI_CMS_SIGNED_DATA) !=
        1)
        return 0;
    auto* f = static_cast<SignedWriter*>(filterOf(stream));
    if (f->tree == nullptr) {
        f->ownTree.reset(zi_node_tree_new(stream->mem));
        f->tree = f->ownTree.get();
    }
    if (f->tree == nullptr || !makeCoder(stream, f, true)) {
        delete f;
        stream->methodData = nullptr;
        stream->init = 0;
        return 0;
    }
    return 1;
}

// A coder for the next message when the last one went at its finish.
[[nodiscard]] int ensureCoder(Z_BIO* stream, SignedWriter* f) {
    if (f->coder != nullptr) return 0;
    const int rc = zi_bio_new_from_resource(f->lib, stream->mem, f->flagWord, Z_BIO_TYPE_TEMPLATE, ZI_BIO_ENCODE_FLAGS,
                                            f->tree, &f->coder);
    if (rc == 0) linkBelow(stream, f->coder);
    return rc;
}

// The writer's digests go to the object's signers (operation 107), unless the flag word keeps
// them from it.
[[nodiscard]] int signWith(const Filter* f, std::int32_t index, const std::uint8_t* digest, std::int32_t length) {
    if (f->flagWord & ZI_CMS_STREAM_NO_DIGESTS_TO_OBJECT) return 0;
    Z_CMS_QUERY query{index, nullptr, 0, 0};
    int rc = Z_CMS_get_info(f->content, ZI_SIGNED_INFO_DIGEST_ALG, &query);
    ZI_SIGNED_DIGEST_REC record{query.value, length, digest};
    if (rc == 0) rc = zi_cms_signed_ctrl(f->content, ZI_SIGNED_SIGN_WITH, 0, &record);
    return rc;
}

// INIT: the program, the header in the node tree, the content type.
[[nodiscard]] int startMessage(Z_BIO* stream, SignedWriter* f) {
    if (!isSignedData(f->content)) return Z_ERR_BAD_TYPE;
    int rc = ensureCoder(stream, f);
    if (rc != 0) return rc;
    f->releaseDigests();
    f->piece.clear();
    if (!loadProgram(f, zi_cms_signed_data_enc_template())) return Z_ERR_FAILED;
    rc = zi_cms_signed_ctrl(f->content, ZI_SIGNED_WRITE_HEADER, 0, f->tree);
    if (rc == 0) rc = Z_CMS_get_info(f->content, ZI_SIGNED_INFO_CONTENT_TYPE, &f->contentType);
    if (rc == 0 && zi_node_tree_add(f->tree, ZI_CMS_NODES, 2, ZI_BER_TAG_INTEGER, nullptr, 1, ZI_ITEM_REPLACE) != 0)
        rc = Z_ERR_ALLOC_FAILURE;
    return rc;
}

int hardFailure(Z_BIO* stream) {
    stream->flags = 0;
    stream->num = ZI_CMS_STREAM_INIT;
    return -1;
}

// The answer of the stream below, when it is not all done: its retry flags, and INIT when it
// failed without asking for a retry.
[[nodiscard]] int belowAnswer(Z_BIO* stream, int answer) {
    Z_BIO_copy_next_retry(stream);
    if (answer < 0 && Z_BIO_should_retry(stream) <= 0) stream->num = ZI_CMS_STREAM_INIT;
    return answer;
}

// The piece held so far down the chain. 1 when it went, else the answer to return.
// The coding filter works through a small window: it asks for the same call again until its
// part is encoded, although the stream below it took everything. Such calls are repeated here, so
// that only a stream below the coder that is not ready reaches the caller as a retry.
bool windowOnly(const SignedWriter* f, std::int64_t answer) {
    return answer < 0 && !stageComplete(f) && Z_BIO_should_retry(f->coder) > 0 &&
           (f->coder->next == nullptr || Z_BIO_should_retry(f->coder->next) <= 0);
}
// Control 151 down the chain until the coder completes a part or the stream below asks to wait.
std::int64_t finishBelow(Z_BIO* stream, SignedWriter* f) {
    std::int64_t answer = 0;
    do {
        answer = Z_BIO_ctrl(stream->next, ZI_CMS_STREAM_CTRL_FINISH, 0, nullptr);
    } while (windowOnly(f, answer));
    return answer;
}

int sendPiece(Z_BIO* stream, SignedWriter* f) {
    if (f->piece.empty()) return 1;
    for (;;) {
        const int written = Z_BIO_write(stream->next, f->piece.data(), static_cast<std::int32_t>(f->piece.size()));
        if (written == static_cast<int>(f->piece.size())) break;
        if (!windowOnly(f, written)) return belowAnswer(stream, written < 0 ? written : -1);
    }
    f->piece.clear();
    return 1;
}

int writeStep(Z_BIO* stream, SignedWriter* f, const std::uint8_t* data, std::int32_t length) {
    if (stream->num == ZI_CMS_STREAM_INIT) {
        if (startMessage(stream, f) != 0) return hardFailure(stream);
        stream->num = ZI_CMS_STREAM_WRITE_HEADER;
    }
    if (stream->num == ZI_CMS_STREAM_WRITE_HEADER) {
        static constexpr std::uint8_t kNothing = 0;
        int answer = 0;
        do {
            answer = Z_BIO_write(f->coder, &kNothing, 0);
        } while (windowOnly(f, answer));
        if (!stageComplete(f)) {
            stream->flags = f->coder->flags & Z_BIO_FLAG_RETRY_MASK;
            if (answer < 0 && Z_BIO_should_retry(f->coder) <= 0) stream->num = ZI_CMS_STREAM_INIT;
            return answer < 0 ? answer : -1;
        }
        stream->num = ZI_CMS_STREAM_WRITE;
        if (f->digests.push(stream, f) != 0) return hardFailure(stream);
        f->flags |= kDigestsPushed;
    }
    if (stream->num != ZI_CMS_STREAM_WRITE) return hardFailure(stream);
    std::size_t taken = 0;
    while (taken < static_cast<std::size_t>(length)) {
        if (f->piece.size() == kWritePiece) {
            const int sent = sendPiece(stream, f);
            if (sent != 1) return taken > 0 ? static_cast<int>(taken) : sent;
        }
        const std::size_t n = std::min(kWritePiece - f->piece.size(), static_cast<std::size_t>(length) - taken);
        f->piece.insert(f->piece.end(), data + taken, data + taken + n);
        taken += n;
    }
    stream->flags = 0;
    return length;
}

[[nodiscard]] int signedWrite(Z_BIO* stream, const std::uint8_t* data, std::int32_t length) {
    return reportedWrite(stream, data, length, writeStep);
}

std::int64_t finishStep(Z_BIO* stream, SignedWriter* f) {
    // A finish before the header is out (no content, or a stream below that asked for a retry)
    // first completes the header.
    if (stream->num == ZI_CMS_STREAM_INIT || stream->num == ZI_CMS_STREAM_WRITE_HEADER) {
        static constexpr std::uint8_t kNothing = 0;
        const int started = writeStep(stream, f, &kNothing, 0);
        if (started < 0) return started;
    }
    if (stream->num == ZI_CMS_STREAM_WRITE) {
        const int sent = sendPiece(stream, f);
        if (sent != 1) return sent;
        const std::int64_t answer = finishBelow(stream, f);
        if (!stageComplete(f)) {
            stream->flags = f->coder->flags & Z_BIO_FLAG_RETRY_MASK;
            if (answer < 0 && Z_BIO_should_retry(f->coder) <= 0) stream->num = ZI_CMS_STREAM_INIT;
            return answer;
        }
        stream->num = ZI_CMS_STREAM_WRITE_TRAILER;
    }
    if (stream->num != ZI_CMS_STREAM_WRITE_TRAILER) return hardFailure(stream);
    if (f->flags & kDigestsPushed) {
        f->flags &= ~kDigestsPushed;
        if (f->digests.collect(stream, f, false, signWith) != 0 ||
            zi_cms_signed_ctrl(f->content, ZI_SIGNED_WRITE_TRAILER, 0, f->tree) != 0) {
            stream->flags = 0;
            return -1;
        }
    }
    stream->flags = 0;
    const std::int64_t answer = finishBelow(stream, f);
    stream->flags = stream->next->flags;
    if (answer < 0 && stream->flags == 0) {
        f->releaseDigests();
        stream->num = ZI_CMS_STREAM_INIT;
    }
    if (answer == 0) {
        // The message is out: the coding filter leaves the chain, so that what a filter above
        // writes after it (a ContentInfo's end) goes straight to the stream below.
        static_cast<void>(Z_BIO_free(f->coder));
        f->coder = nullptr;
        stream->num = ZI_CMS_STREAM_INIT;
    }
    return answer;
}

// ---- reader ----

enum class Phase {
    Sequence,
    Version,
    Algorithms,
    Encapsulated,
    ContentType,
    ContentTag,
    Content,
    ContentEnd,
    EncapsulatedEnd,
    Trailer,
    Done
};

struct SignedReader : Filter {
    Phase phase = Phase::Sequence;
    Header header;
    Header sequence;
    Header encapsulated;
    Header explicitTag;
    ElementReader element;
    OctetReader octets;
    Digests digests;
    std::vector<std::uint8_t> version, algorithms, contentType, trailer;
    std::int64_t sequenceUsed = 0;     // bytes of the SignedData after its header
    std::int64_t encapsulatedUsed = 0;  // bytes of the encapsulated content after its header
    bool hasContent = false;
    // The object digests the content itself (info 1056 or 1057): the content is handed to it as
    // detached content while it passes, and the filter runs no digests of its own.
    bool objectDigests = false;
    bool collected = false;                               // some content has gone to the object
    const ZI_CMS_STREAM_VERIFY_RECORD* verify = nullptr;  // the top-level stream's, with command 192
};

int fail(Z_BIO* stream) {
    stream->flags = 0;
    return -1;
}

std::int32_t signedInfo(void* content, std::int32_t id) {
    std::int32_t value = 0;
    return Z_CMS_get_info(content, id, &value) == 0 ? value : -1;
}

// The SignedData as read so far, with `trailer` after the encapsulated content type (an empty
// signer set for the header alone), decoded by the object: the header gives it its version,
// content type and digest algorithms, the trailer its certificates, CRLs and signers.
[[nodiscard]] int decodeWithout(SignedReader* f, const std::vector<std::uint8_t>& trailer) {
    std::vector<std::uint8_t> message = {kTagSequence, kIndefinite};
    message.insert(message.end(), f->version.begin(), f->version.end());
    message.insert(message.end(), f->algorithms.begin(), f->algorithms.end());
    message.push_back(kTagSequence);
    message.push_back(kIndefinite);
    message.insert(message.end(), f->contentType.begin(), f->contentType.end());
    message.insert(message.end(), {0, 0});
    message.insert(message.end(), trailer.begin(), trailer.end());
    message.insert(message.end(), {0, 0});
    std::int32_t consumed = 0;
    int rc = zi_cms_signed_decode(f->content, 0, 0, static_cast<std::int32_t>(message.size()), message.data(), &consumed);
    if (rc == 0 && consumed != static_cast<std::int32_t>(message.size())) rc = Z_ERR_BAD_DATA;
    return rc;
}

// At the end of the header: the object takes it over, so that its digest algorithms (and the
// entries a caller may hand digests to) exist from here on; then one running digest per
// algorithm, unless the object digests the content itself.
[[nodiscard]] int takeHeader(Z_BIO* stream, SignedReader* f) {
    static const std::vector<std::uint8_t> kNoSigners = {0x31, 0x00};
    int rc = decodeWithout(f, kNoSigners);
    if (rc != 0) return rc;
    const std::int32_t own = signedInfo(f->content, ZI_SIGNED_INFO_1056);
    const std::int32_t kept = signedInfo(f->content, ZI_SIGNED_INFO_1057);
    if (own < 0 || kept < 0) return Z_ERR_FAILED;
    f->objectDigests = own == 1 || kept == 1;
    f->collected = false;
    if (f->objectDigests) return 0;
    Z_CR_CTX* crypto = nullptr;
    rc = cryptoOf(f->content, &crypto);
    std::int32_t count = 0;
    if (rc == 0) rc = Z_CMS_get_info(f->content, ZI_SIGNED_INFO_DIGEST_COUNT, &count);
    for (std::int32_t i = 0; rc == 0 && i < count; ++i) {
        Z_CMS_QUERY query{i, nullptr, 0, 0};
        rc = Z_CMS_get_info(f->content, ZI_SIGNED_INFO_DIGEST_ALG, &query);
        if (rc == 0) rc = f->digests.add(crypto, stream->mem, query.value);
    }
    return rc;
}

// Content handed out passes to the object too when it digests the content itself.
[[nodiscard]] int passToObject(SignedReader* f, const std::uint8_t* bytes, std::int32_t length) {
    if (!f->objectDigests || length <= 0) return 0;
    Z_CMS_BYTES piece{0, static_cast<std::uint32_t>(length), const_cast<std::uint8_t*>(bytes)};
    // Flag 1 appends to what the object holds; 0 starts afresh.
    const int rc = zi_cms_signed_set_info(f->content, ZI_SIGNED_INFO_DETACHED, f->collected ? 1 : 0, &piece);
    if (rc == 0) f->collected = true;
    return rc;
}

// At the end of the content: each running digest goes to the object's entry of its algorithm.
[[nodiscard]] int handOverDigests(SignedReader* f) {
    std::int32_t count = 0;
    int rc = Z_CMS_get_info(f->content, ZI_SIGNED_INFO_DIGEST_COUNT, &count);
    for (std::int32_t i = 0; rc == 0 && i < count; ++i) {
        Z_CMS_QUERY query{i, nullptr, 0, 0};
        rc = Z_CMS_get_info(f->content, ZI_SIGNED_INFO_DIGEST_ALG, &query);
        if (rc != 0) break;
        for (Digest& d : f->digests.list) {
            if (d.algorithm != query.value) continue;
            std::uint8_t value[ZI_CMS_MAX_DIGEST];
            std::uint32_t length = sizeof value;
            rc = Z_CR_digest_final(d.object, value, &length);
            Z_CMS_QUERY digest{i, value, static_cast<std::int32_t>(length), 0};
            if (rc == 0) rc = Z_CMS_set_info(f->content, ZI_SIGNED_INFO_DIGEST, &digest);
            break;
        }
    }
    f->digests.clear();
    return rc;
}

// The trailer to the object, then the decision over its signers, made through the record's
// selection function so the caller's hook runs first.
[[nodiscard]] int finishMessage(Z_BIO* stream, SignedReader* f) {
    f->digests.clear();
    const int rc = decodeWithout(f, f->trailer);
    if (rc != 0) return rc;
    if (f->flagWord & ZI_CMS_STREAM_SKIP_VERIFY) return 0;
    return zi_cms_stream_verify_with_record(stream, f->content, f->verify);
}

// Reads one whole element of the header or trailer into `out`.
int collect(Z_BIO* stream, SignedReader* f, std::vector<std::uint8_t>& out, std::uint8_t tag, std::size_t limit) {
    const int rc = f->element.read(stream, stream->next);
    if (rc < 0) return rc;
    out = std::move(f->element.bytes);
    f->element.reset(limit);
    if (out.empty() || (tag != 0 && out[0] != tag)) return fail(stream);
    f->sequenceUsed += static_cast<std::int64_t>(out.size());
    return 1;
}

// The header through the first byte of content (or to the trailer for a message without one).
int readHeaderPart(Z_BIO* stream, SignedReader* f) {
    for (;;) {
        switch (f->phase) {
        case Phase::Sequence: {
            const int rc = readElementHead(stream, stream->next, f->header);
            if (rc <= 0) return rc == 0 ? fail(stream) : rc;
            if (f->header.tag != kTagSequence) return fail(stream);
            f->sequence = f->header;
            f->header.reset();
            f->sequenceUsed = 0;
            f->version.clear();
            f->algorithms.clear();
            f->contentType.clear();
            f->trailer.clear();
            f->element.reset(kMaxSmallElement);
            f->phase = Phase::Version;
            break;
        }
        case Phase::Version:
            if (collect(stream, f, f->version, 0x02, kMaxSmallElement) < 0) return -1;
            f->element.reset(kMaxDigestAlgorithms);
            f->phase = Phase::Algorithms;
            break;
        case Phase::Algorithms:
            if (collect(stream, f, f->algorithms, 0x31, kMaxDigestAlgorithms) < 0) return -1;
            f->phase = Phase::Encapsulated;
            break;
        case Phase::Encapsulated: {
            const int rc = readElementHead(stream, stream->next, f->header);
            if (rc <= 0) return rc == 0 ? fail(stream) : rc;
            if (f->header.tag != kTagSequence) return fail(stream);
            f->encapsulated = f->header;
            f->sequenceUsed += f->header.size;
            f->header.reset();
            f->element.reset(kMaxSmallElement);
            f->phase = Phase::ContentType;
            break;
        }
        case Phase::ContentType: {
            const std::int64_t before = f->sequenceUsed;
            if (collect(stream, f, f->contentType, kTagOid, kMaxSmallElement) < 0) return -1;
            f->encapsulatedUsed = f->sequenceUsed - before;
            if (takeHeader(stream, f) != 0) return fail(stream);
            f->phase = Phase::ContentTag;
            break;
        }
        case Phase::ContentTag: {
            if (!f->encapsulated.indefinite && f->encapsulatedUsed == f->encapsulated.length) {
                f->hasContent = false;  // detached: no content to hand out
                f->phase = Phase::Trailer;
                f->element.reset(kMaxTrailer, true);
                return 1;
            }
            const int rc = readElementHead(stream, stream->next, f->header);
            if (rc <= 0) return rc == 0 ? fail(stream) : rc;
            const Header h = f->header;
            f->header.reset();
            f->sequenceUsed += h.size;
            f->encapsulatedUsed += h.size;
            if (isEnd(h) && f->encapsulated.indefinite) {
                f->hasContent = false;
                f->phase = Phase::Trailer;
                f->element.reset(kMaxTrailer, true);
                return 1;
            }
            if (h.tag != kTagExplicit0) return fail(stream);
            f->explicitTag = h;
            f->octets.reset();
            f->hasContent = true;
            f->phase = Phase::Content;
            return 1;
        }
        default: return fail(stream);
        }
    }
}

// After the content: the end-of-contents owed, and definite lengths that must add up.
int readContentEnd(Z_BIO* stream, SignedReader* f) {
    if (f->phase == Phase::ContentEnd) {
        const std::int64_t used = f->octets.consumed();
        if (f->explicitTag.indefinite) {
            const int rc = readElementHead(stream, stream->next, f->header);
            if (rc <= 0) return rc == 0 ? fail(stream) : rc;
            if (!isEnd(f->header)) return fail(stream);
            f->header.reset();
            f->sequenceUsed += 2;
            f->encapsulatedUsed += 2;
        } else if (used != f->explicitTag.length) {
            return fail(stream);
        }
        f->sequenceUsed += used;
        f->encapsulatedUsed += used;
        f->phase = Phase::EncapsulatedEnd;
    }
    if (f->encapsulated.indefinite) {
        const int rc = readElementHead(stream, stream->next, f->header);
        if (rc <= 0) return rc == 0 ? fail(stream) : rc;
        if (!isEnd(f->header)) return fail(stream);
        f->header.reset();
        f->sequenceUsed += 2;
    } else if (f->encapsulatedUsed != f->encapsulated.length) {
        return fail(stream);
    }
    f->element.reset(kMaxTrailer, true);
    f->phase = Phase::Trailer;
    return 1;
}

// certificates, crls and signerInfos, whole, until the SignedData ends. 1 at its end.
int readTrailerPart(Z_BIO* stream, SignedReader* f) {
    for (;;) {
        if (!f->sequence.indefinite) {
            if (f->sequenceUsed == f->sequence.length) return 1;
            if (f->sequenceUsed > f->sequence.length) return fail(stream);
        }
        if (f->element.read(stream, stream->next) < 0) return -1;
        if (f->element.ended()) {
            if (!f->sequence.indefinite) return fail(stream);
            f->sequenceUsed += 2;
            return 1;
        }
        f->sequenceUsed += static_cast<std::int64_t>(f->element.bytes.size());
        f->trailer.insert(f->trailer.end(), f->element.bytes.begin(), f->element.bytes.end());
        f->element.reset(kMaxTrailer - f->trailer.size(), true);
    }
}

// At the end of the content, when the caller asked for it (info 1054 of the object), the read
// stops once with a retry so that the caller can hand the object the detached content; the
// signers are then checked against that. 0 to go on in `next`, -1 for the retry or a failure.
int pauseForDetached(Z_BIO* stream, SignedReader* f, std::int32_t next) {
    const std::int32_t asked = signedInfo(f->content, ZI_SIGNED_INFO_1054);
    if (asked < 0) return fail(stream);
    if (asked != 1) {
        stream->num = next;
        return 0;
    }
    std::int32_t expected = 1;
    if (Z_CMS_set_info(f->content, ZI_SIGNED_INFO_DETACHED_DIGESTS, &expected) != 0) return fail(stream);
    stream->num = ZI_CMS_STREAM_READ_COLLECT;
    Z_BIO_set_retry_read(stream);
    return -1;
}

// The read after that stop: still waiting while the object says digests of detached content are
// missing (info 1055) and it holds no detached content to digest itself; otherwise on to the
// trailer. The caller hands over the content (1011 or 2007) or its digests (1049). 0 to go on,
// -1 for the retry or a failure.
bool holdsDetached(void* content) {
    Z_CMS_BYTES held{};
    return Z_CMS_get_info(content, ZI_SIGNED_INFO_DETACHED, &held) == 0 && held.length > 0;
}
int resumeAfterDetached(Z_BIO* stream, SignedReader* f) {
    const std::int32_t pending = signedInfo(f->content, ZI_SIGNED_INFO_DETACHED_PENDING);
    if (pending < 0) return fail(stream);
    if (pending == 1 && !holdsDetached(f->content)) {
        Z_BIO_set_retry_read(stream);
        return -1;
    }
    stream->num = ZI_CMS_STREAM_READ_TRAILER;
    return 0;
}

int readStep(Z_BIO* stream, SignedReader* f, std::uint8_t* buffer, std::int32_t length) {
    if (stream->num == ZI_CMS_STREAM_INIT) {
        if (!isSignedData(f->content)) return fail(stream);
        f->phase = Phase::Sequence;
        f->header.reset();
        f->digests.clear();
        stream->num = ZI_CMS_STREAM_READ_HEADER;
    }
    if (stream->num == ZI_CMS_STREAM_READ_HEADER) {
        const int rc = readHeaderPart(stream, f);
        if (rc <= 0) return rc;
        if (f->hasContent) {
            stream->num = ZI_CMS_STREAM_READ;
        } else if (pauseForDetached(stream, f, ZI_CMS_STREAM_READ_TRAILER) != 0) {
            return -1;
        }
    }
    if (stream->num == ZI_CMS_STREAM_READ) {
        if (f->phase == Phase::Content) {
            const int got = f->octets.read(stream, stream->next, buffer, length);
            if (got > 0) {
                if (f->digests.update(buffer, static_cast<std::size_t>(got)) != 0 ||
                    passToObject(f, buffer, got) != 0) {
                    return fail(stream);
                }
                return got;
            }
            if (got < 0) return got;
            f->phase = Phase::ContentEnd;
        }
        if (readContentEnd(stream, f) < 0) return -1;
        if (handOverDigests(f) != 0) return fail(stream);
        const int paused = pauseForDetached(stream, f, ZI_CMS_STREAM_READ_TRAILER);
        if (paused != 0) return paused;
    }
    if (stream->num == ZI_CMS_STREAM_READ_COLLECT) {
        const int rc = resumeAfterDetached(stream, f);
        if (rc != 0) return rc;
    }
    if (stream->num != ZI_CMS_STREAM_READ_TRAILER) return fail(stream);
    if (readTrailerPart(stream, f) < 0) return -1;
    const int decided = finishMessage(stream, f);
    stream->num = ZI_CMS_STREAM_INIT;
    f->trailer.clear();
    f->trailer.shrink_to_fit();
    if (decided != 0) return fail(stream);
    stream->flags = 0;
    return 0;
}

[[nodiscard]] int signedRead(Z_BIO* stream, std::uint8_t* buffer, std::int32_t length) {
    return reportedRead(stream, buffer, length, readStep);
}

// ---- common ----

std::int64_t writerCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    if (command == Z_BIO_CTRL_FILTER_INIT) return setUpWriter(stream, static_cast<ZI_BIO_FILTER_INIT*>(argument));
    return writerCtrlOf<SignedWriter>(stream, command, number, argument, ZiCmsStateSet::Signed, true, finishStep);
}

std::int64_t readerCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    return sequenceReaderCtrlOf(stream, command, number, argument, ZiCmsStateSet::Signed,
                                ZI_CMS_STREAM_CTRL_VERIFY_RECORD, &SignedReader::verify);
}

constexpr Z_BIO_METHOD kWriter = {ZI_CMS_STREAM_TYPE_FILTER, "cms signed data write", signedWrite, nullptr, nullptr,
                                  nullptr, writerCtrl, create, destroy};
constexpr Z_BIO_METHOD kReader = {ZI_CMS_STREAM_TYPE_FILTER, "cms signed data read", nullptr, signedRead, nullptr,
                                  nullptr, readerCtrl, create, destroy};

}  // namespace
}  // namespace zi_cms_stream

namespace zi_cms_stream {

bool isSignedData(void* content) {
    std::int32_t kind = 0;
    return content != nullptr && Z_CMS_get_info(content, ZI_SIGNED_INFO_KIND, &kind) == 0 &&
           static_cast<std::uint32_t>(kind) == ZI_CMS_SIGNED_DATA;
}

int DigestStreams::push(Z_BIO* stream, const Filter* f) {
    std::int32_t count = 0;
    int rc = Z_CMS_get_info(f->content, ZI_SIGNED_INFO_DIGEST_COUNT, &count);
    for (std::int32_t i = 0; rc == 0 && i < count; ++i) {
        Z_CMS_QUERY query{i, nullptr, 0, 0};
        rc = Z_CMS_get_info(f->content, ZI_SIGNED_INFO_DIGEST_ALG, &query);
        ZEL::UniquePtr<Z_BIO> digest;
        if (rc == 0)
            rc = zi_bio_new_from_resource(f->lib, stream->mem, f->flagWord, Z_BIO_TYPE_DIGEST,
                                          static_cast<std::uint32_t>(ZI_BIO_DIGEST_SELECTION), &query.value,
                                          digest.out());
        if (rc != 0) break;
        digest->callback = stream->callback;
        digest->callbackArgument = stream->callbackArgument;
        linkBelow(stream, digest.get());
        streams_.push_back(std::move(digest));
    }
    return rc;
}

int DigestStreams::collect(Z_BIO* stream, const Filter* f, bool reading, DigestHandler handle) {
    while (!streams_.empty()) {
        const auto n = static_cast<std::int32_t>(streams_.size()) - 1;
        Z_BIO* below = stream->next;
        if (below == nullptr || below != streams_.back().get()) return Z_ERR_FAILED;
        if (!reading || Z_BIO_ctrl(below, Z_BIO_CTRL_DIGESTED_READS, 0, nullptr) == 1) {
            ZEL::FixedSecret<char[ZI_CMS_MAX_DIGEST]> value;
            const int length = Z_BIO_gets(below, value.data(), static_cast<std::int32_t>(value.size()));
            if (length < 0) return Z_ERR_FAILED;
            const int rc = handle(f, n, reinterpret_cast<const std::uint8_t*>(value.data()), length);
            if (rc != 0) return rc;
        }
        streams_.pop_back();  // the stream below goes
    }
    return 0;
}

}  // namespace zi_cms_stream

const Z_BIO_METHOD* zi_cms_signed_write_method() { return &zi_cms_stream::kWriter; }
const Z_BIO_METHOD* zi_cms_signed_read_method() { return &zi_cms_stream::kReader; }

int zi_cms_stream_verify_signers(void* content, const ZI_CMS_STREAM_VERIFY* record) {
    if (content == nullptr || record == nullptr || record->params == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t count = 0;
    int rc = zi_cms_get_item_count(content, &count);
    if (rc != 0) return rc;
    for (std::int32_t i = 0; i < count; ++i) {
        void* signer = nullptr;
        if (zi_cms_get_item(content, i, &signer) != 0) continue;
        std::int32_t path = 0;
        ZI_CMS_VERIFY_PATH pathRecord{record->trusted, record->params, signer, &path};
        if (zi_cms_verify_signer_path(content, &pathRecord) != 0 || path != 1) continue;
        std::int32_t signature = 0;
        ZI_CMS_VERIFY_SIGNATURE signatureRecord{signer, nullptr, &signature};
        if (zi_cms_verify_signer_signature(content, &signatureRecord) == 0 && signature == 1) return 0;
    }
    return Z_ERR_FAILED;
}
