// "cms signed data write": SignedData with its content streamed. The writer drives the stream
// layer's "OP encode" filter with the SignedData program over the node tree the object fills:
// the header, then the content, hashed on its way down by one "z_cr digest" stream per digest
// algorithm; at the finish the digests go to the object, which signs, and the certificates, CRLs
// and signer infos follow. The digest streams, which the reader uses as well, and the check of
// the signers at the end of a read live here too.

#include "cms_stream_signed_internal.h"

#include "pkix/cms/cms.h"
#include "pkix/cms/cms_codec.h"
#include "pkix/cms/signed_data.h"
#include "asn1/ber.h"
#include "z_err.h"
#include "lookup/bio_resource.h"
#include "objects/bio_digest.h"
#include "objects/bio_template.h"

#include "ZEL/Scoped.h"
#include "ZEL/SecretMemory.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zi_cms_stream {
namespace {

// ---- shared ----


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
    ~SignedWriter() override { coder.reset(); }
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
    return makeCoder(stream, f, true) ? 0 : Z_ERR_FAILED;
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
    return answer < 0 && !stageComplete(f) && Z_BIO_should_retry(f->coder.get()) > 0 &&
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
            answer = Z_BIO_write(f->coder.get(), &kNothing, 0);
        } while (windowOnly(f, answer));
        if (!stageComplete(f)) {
            stream->flags = f->coder->flags & Z_BIO_FLAG_RETRY_MASK;
            if (answer < 0 && Z_BIO_should_retry(f->coder.get()) <= 0) stream->num = ZI_CMS_STREAM_INIT;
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
            if (answer < 0 && Z_BIO_should_retry(f->coder.get()) <= 0) stream->num = ZI_CMS_STREAM_INIT;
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
        f->coder.reset();
        stream->num = ZI_CMS_STREAM_INIT;
    }
    return answer;
}

// ---- common ----

std::int64_t writerCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    if (command == Z_BIO_CTRL_FILTER_INIT) return setUpWriter(stream, static_cast<ZI_BIO_FILTER_INIT*>(argument));
    return writerCtrlOf<SignedWriter>(stream, command, number, argument, ZiCmsStateSet::Signed, true, finishStep);
}

constexpr Z_BIO_METHOD kWriter = {ZI_CMS_STREAM_TYPE_FILTER, "cms signed data write", signedWrite, nullptr, nullptr,
                                  nullptr, writerCtrl, create, destroy};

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
        insertBelow(stream, digest.get());
        streams_.push_back(std::move(digest));
    }
    return rc;
}

int DigestStreams::collect(Z_BIO* stream, const Filter* f, bool onlyAfterReads, DigestHandler handle) {
    while (!streams_.empty()) {
        const auto n = static_cast<std::int32_t>(streams_.size()) - 1;
        Z_BIO* below = stream->next;
        if (below == nullptr || below != streams_.back().get()) return Z_ERR_FAILED;
        if (!onlyAfterReads || Z_BIO_ctrl(below, Z_BIO_CTRL_DIGESTED_READS, 0, nullptr) == 1) {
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
