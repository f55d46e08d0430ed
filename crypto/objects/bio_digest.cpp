// The digest filter ("z_cr digest"): digests what passes through it to or from the next
// stream with a digest object, and hands out the digest through gets.

#include "objects/bio_digest.h"

#include "objects/objects_items.h"

#include "base/mem.h"
#include "dispatch/providers.h"
#include "base/status.h"
#include "z_cr.h"

namespace {

// Feeds the bytes that really move through a stream chain into a running digest and leaves the
// bytes themselves unchanged. Creation only allocates zeroed state; the init command builds the
// crypto context and the digest, and until then reads and writes pass through undigested. Read and
// write update the digest after the next stream has answered, and gets finishes it into the
// caller's buffer. Commands the filter does not handle itself go down the chain. The resource item
// at the end gives the lookup its way to the method record.
struct DigestFilter {
    Z_LIB_CTX* lib;
    std::int32_t value;
    Z_CR_CTX* ctx;
    Z_CR* digest;
    std::int32_t algorithm;
    std::int32_t bytesRead;
};

constexpr std::int32_t kOutputLengthId = 44002;

DigestFilter* filterOf(const Z_BIO* stream) { return static_cast<DigestFilter*>(stream->methodData); }

// The digest was made in the context, so it is freed first. The pointers are nulled because the
// filter lives on after a release: the init and context commands build new objects in the same
// fields, and read and write take a null digest as nothing to update.
void release(DigestFilter* filter) {
    Z_CR_free(filter->digest);
    Z_CR_CTX_free(filter->ctx);
    filter->digest = nullptr;
    filter->ctx = nullptr;
}

// A digest object of the filter's algorithm in its crypto context, started.
[[nodiscard]] int startDigest(Z_BIO* stream, DigestFilter* filter) {
    int rc = Z_CR_new_mem(filter->ctx, stream->mem, Z_CR_KIND_DIGEST, filter->algorithm, 0, &filter->digest);
    if (rc == 0) rc = Z_CR_digest_init(filter->digest);
    return rc;
}

int digestCreate(Z_BIO* stream) {
    void* block = nullptr;
    if (zi_mem_alloc_zero(stream->mem, sizeof(DigestFilter), &block) != 0) return 0;
    stream->methodData = block;
    // Stays 0 until the init command has a digest running.
    stream->init = 0;
    return 1;
}

int digestDestroy(Z_BIO* stream) {
    DigestFilter* filter = filterOf(stream);
    // A second destroy finds methodData null and reports success without touching the neighbours.
    if (filter == nullptr) return 1;
    release(filter);
    zi_mem_free(stream->mem, filter);
    stream->methodData = nullptr;
    stream->init = 0;
    // Out of its chain, the neighbours close up.
    if (stream->previous != nullptr) stream->previous->next = stream->next;
    if (stream->next != nullptr) stream->next->previous = stream->previous;
    stream->previous = nullptr;
    stream->next = nullptr;
    return 1;
}

int digestRead(Z_BIO* stream, std::uint8_t* out, std::int32_t length) {
    DigestFilter* filter = filterOf(stream);
    if (stream->next == nullptr || out == nullptr) return 0;
    Z_BIO_clear_retry_flags(stream);
    int got = Z_BIO_read(stream->next, out, length);
    if (got > 0 && filter->digest != nullptr) {
        // Counts reads only, and only while a digest exists; Z_BIO_CTRL_DIGESTED_READS answers
        // from this field.
        filter->bytesRead += got;
        if (Z_CR_digest_update(filter->digest, out, static_cast<std::uint32_t>(got)) != 0) {
            // The bytes are already in the caller's buffer, but the digest no longer matches them,
            // so the read fails outright and does not ask for a retry.
            Z_BIO_clear_retry_flags(stream);
            return -1;
        }
    }
    Z_BIO_copy_next_retry(stream);
    return got;
}

int digestWrite(Z_BIO* stream, const std::uint8_t* data, std::int32_t length) {
    DigestFilter* filter = filterOf(stream);
    if (stream->next == nullptr || data == nullptr || length <= 0) return 0;
    Z_BIO_clear_retry_flags(stream);
    // The data goes down first so that only what the next stream took is digested. If 100 bytes
    // are offered and 60 are taken, 60 enter the digest, and the caller's later write of the other
    // 40 adds those once.
    int written = Z_BIO_write(stream->next, data, length);
    if (written > 0 && filter->digest != nullptr &&
        Z_CR_digest_update(filter->digest, data, static_cast<std::uint32_t>(written)) != 0) {
        return -1;
    }
    Z_BIO_copy_next_retry(stream);
    return written;
}

// The digest of what passed, into the caller's buffer; the object starts again.
int digestGets(Z_BIO* stream, char* buffer, std::int32_t size) {
    DigestFilter* filter = filterOf(stream);
    if (stream->next == nullptr || filter->digest == nullptr || buffer == nullptr || size < 0) return -1;
    std::int32_t length = 0;
    // The room is checked before the digest is finished, so a buffer that is too short gives -1
    // and leaves the running digest as it was.
    if (Z_CR_get_info(filter->digest, kOutputLengthId, &length) != 0 || size < length) return -1;
    std::uint32_t written = static_cast<std::uint32_t>(size);
    if (Z_CR_digest_final(filter->digest, reinterpret_cast<std::uint8_t*>(buffer), &written) != 0) return -1;
    return static_cast<int>(written);
}

std::int64_t digestCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    DigestFilter* filter = filterOf(stream);
    switch (command) {
    case Z_BIO_CTRL_FILTER_INIT: {
        const auto* block = static_cast<const ZI_BIO_FILTER_INIT*>(argument);
        if (filter == nullptr || block == nullptr || block->data == nullptr) return 0;
        // Init may come again on a filter in use, so the old objects go before their pointers are
        // overwritten.
        release(filter);
        filter->lib = block->lib;
        filter->value = block->value;
        // The id is copied because the context command needs it later to build another digest.
        filter->algorithm = *static_cast<const std::int32_t*>(block->data);
        int rc = Z_CR_CTX_new_mem(block->lib, stream->mem, &filter->ctx);
        if (rc == 0) rc = startDigest(stream, filter);
        if (rc != 0) {
            release(filter);
            return 0;
        }
        stream->init = 1;
        return 1;
    }
    case Z_BIO_CTRL_CRYPTO_CONTEXT: {
        // The filter takes the given context over, with the reference its caller held.
        if (filter == nullptr || argument == nullptr) return 0;
        release(filter);
        filter->ctx = static_cast<Z_CR_CTX*>(argument);
        // The new digest uses the algorithm id kept from init and starts empty, so what was
        // digested before is gone. If the start fails the answer is 0, but the context stays with
        // the filter and is freed by its next release.
        return startDigest(stream, filter) == 0 ? 1 : 0;
    }
    case Z_BIO_CTRL_DIGESTED_READS: return filter != nullptr && filter->bytesRead > 0 ? 1 : 0;
    default: {
        if (stream->next == nullptr) return 0;
        std::int64_t answer = Z_BIO_ctrl(stream->next, command, number, argument);
        Z_BIO_copy_next_retry(stream);
        return answer;
    }
    }
}

constexpr Z_BIO_METHOD kDigestMethod = {
    Z_BIO_TYPE_DIGEST, "z_cr digest", digestWrite, digestRead, nullptr, digestGets, digestCtrl, digestCreate,
    digestDestroy,
};

[[nodiscard]] int digestItemGet(const Z_RES_ITEM*, std::int32_t request, void* out) {
    if (request != ZI_RES_REQ_DATA) return Z_ERR_NOT_SUPPORTED;
    if (out == nullptr) return Z_ERR_NULL_ARG;
    *static_cast<const Z_BIO_METHOD**>(out) = &kDigestMethod;
    return 0;
}

constexpr Z_RES_ITEM kDigestItem = {ZI_RES_BIO_METHOD, Z_BIO_TYPE_DIGEST, ZI_BIO_DIGEST_ITEM_FLAGS,
                                    &ZI_PROVIDER_DEFAULT, digestItemGet, nullptr, nullptr};

}  // namespace

const Z_RES_ITEM* zi_bio_digest_item() { return &kDigestItem; }
