// "cms enveloped data read": EnvelopedData read from the stream below and its content handed out
// decrypted. The reader takes the header element by element, lets the object decode it, asks the
// recipient-selection triple for the recipient, lets the object take the content key through it,
// and then reads the plaintext from a cipher stream it pushes for the content, over a stream of its
// own that hands out the octets of encryptedContent as they arrive. A content whose type is not
// Data and whose plaintext is one definite-length element other than a SEQUENCE is handed out
// wrapped as 0x30 0x80 ... 0x00 0x00, so that what comes out is always one BER element, whatever
// the caller's buffer size.

#include "cms_stream_enveloped_internal.h"

#include "cms.h"
#include "cms_ctx.h"
#include "cms_enveloped.h"
#include "cms_ktri.h"
#include "asn1/tmpl_engine.h"
#include "base/mem.h"
#include "base/secure_mem.h"
#include "lookup/bio_resource.h"
#include "objects/bio_cipher.h"
#include "objects/bio_template.h"
#include "z_err.h"

#include <algorithm>
#include <new>

namespace zi_cms_stream {
namespace {

constexpr std::uint8_t kTagEncrypted = 0x80;  // encryptedContent [0] IMPLICIT, primitive form
constexpr std::uint8_t kTagInteger = 0x02;
constexpr std::uint8_t kTagSet = 0x31;
constexpr std::uint8_t kTagOriginator = 0xA0;
constexpr std::uint8_t kTagUnprotected = 0xA1;
constexpr std::size_t kMaxRecipients = 1u << 20;
constexpr std::size_t kMaxAlgorithm = 4096;
constexpr std::size_t kMaxSmall = 64;
constexpr std::int32_t kChunk = 4096;
constexpr std::size_t kPlainRoom = 2 * kChunk;
constexpr std::uint32_t kReaderItemFlags = ZI_CMS_STREAM_READING | ZI_CMS_ENVELOPED_DATA;

bool isEnveloped(void* content) {
    std::int32_t kind = 0;
    return content != nullptr && Z_CMS_get_info(content, ZI_ENV_INFO_KIND, &kind) == 0 &&
           static_cast<std::uint32_t>(kind) == ZI_CMS_ENVELOPED_DATA;
}

// ---- reader ----

enum class Phase { Sequence, Version, Recipients, Info, ContentType, Algorithm, Content, InfoEnd, After, Done };

struct EnvReader : Filter {
    Phase phase = Phase::Sequence;
    Header header, sequence, info;
    ElementReader element;
    OctetReader octets;
    std::vector<std::uint8_t> version, originator, recipients, contentType, algorithm;
    std::int64_t sequenceUsed = 0, infoUsed = 0;
    const ZI_CMS_RECIPIENT_SELECTION* selection = nullptr;
    std::uint32_t flags = kEnvInsideContentInfo;
    Z_BIO* cipher = nullptr;  // "z_cr cipher read", while the content passes
    Z_BIO* source = nullptr;  // below it: the encryptedContent octets from the stream below
    std::uint32_t plainType = 0;
    // Decrypted, not yet handed out: at most one chunk, its final blocks and the wrap, in a
    // block of the stream's memory that never moves and is wiped whenever it empties, on every
    // failure and when it goes.
    Z_MEM* mem = nullptr;
    std::uint8_t* plain = nullptr;
    std::size_t plainLength = 0;
    std::size_t plainAt = 0;
    bool cipherEnded = false;
    bool decided = false;  // whether to wrap has been decided
    bool wrapOwed = false;
    ~EnvReader() override {
        static_cast<void>(Z_BIO_free(cipher));
        static_cast<void>(Z_BIO_free(source));
        if (plain != nullptr) zi_mem_free_wipe(mem, plain, kPlainRoom);
    }
    void wipePlain() {
        if (plain != nullptr) zi_mem_wipe(plain, kPlainRoom);
        plainLength = 0;
        plainAt = 0;
    }
};

int fail(Z_BIO* stream) {
    stream->flags = 0;
    return -1;
}

int collect(Z_BIO* stream, EnvReader* f, std::vector<std::uint8_t>& out, std::size_t limit) {
    const int rc = f->element.read(stream, stream->next);
    if (rc < 0) return rc;
    out = std::move(f->element.bytes);
    f->element.reset(limit);
    if (out.empty()) return fail(stream);
    f->sequenceUsed += static_cast<std::int64_t>(out.size());
    return 1;
}

void putDefinite(std::vector<std::uint8_t>& out, std::uint8_t tag, const std::vector<std::uint8_t>& content) {
    OutQueue q;
    q.addHeader(tag, static_cast<std::uint32_t>(content.size()));  // bounded by kMaxRecipients
    out.insert(out.end(), q.bytes.begin(), q.bytes.end());
    out.insert(out.end(), content.begin(), content.end());
}

// The header without the content, decoded by the object.
[[nodiscard]] int decodeHeader(EnvReader* f) {
    std::vector<std::uint8_t> info = f->contentType;
    info.insert(info.end(), f->algorithm.begin(), f->algorithm.end());
    std::vector<std::uint8_t> body = f->version;
    body.insert(body.end(), f->originator.begin(), f->originator.end());
    body.insert(body.end(), f->recipients.begin(), f->recipients.end());
    putDefinite(body, kTagSequence, info);
    std::vector<std::uint8_t> der;
    putDefinite(der, kTagSequence, body);
    std::int32_t consumed = 0;
    int rc = zi_cms_enveloped_decode(f->content, 0, 0, static_cast<std::int32_t>(der.size()), der.data(), &consumed);
    std::int32_t type = 0;
    if (rc == 0) rc = Z_CMS_get_info(f->content, ZI_ENV_INFO_CONTENT_TYPE, &type);
    f->plainType = static_cast<std::uint32_t>(type);
    return rc;
}

int readHeaderPart(Z_BIO* stream, EnvReader* f) {
    for (;;) {
        switch (f->phase) {
        case Phase::Sequence: {
            const int rc = readElementHead(stream, stream->next, f->header);
            if (rc <= 0) return rc == 0 ? fail(stream) : rc;
            if (f->header.tag != kTagSequence) return fail(stream);
            f->sequence = f->header;
            f->header.reset();
            f->sequenceUsed = 0;
            f->originator.clear();
            f->element.reset(kMaxSmall);
            f->phase = Phase::Version;
            break;
        }
        case Phase::Version:
            if (collect(stream, f, f->version, kMaxRecipients) < 0) return -1;
            if (f->version[0] != kTagInteger) return fail(stream);
            f->phase = Phase::Recipients;
            break;
        case Phase::Recipients: {
            std::vector<std::uint8_t> element;
            if (collect(stream, f, element, kMaxRecipients) < 0) return -1;
            if (element[0] == kTagOriginator && f->originator.empty()) {
                f->originator = std::move(element);
                break;
            }
            if (element[0] != kTagSet) return fail(stream);
            f->recipients = std::move(element);
            f->phase = Phase::Info;
            break;
        }
        case Phase::Info: {
            const int rc = readElementHead(stream, stream->next, f->header);
            if (rc <= 0) return rc == 0 ? fail(stream) : rc;
            if (f->header.tag != kTagSequence) return fail(stream);
            f->info = f->header;
            f->sequenceUsed += f->header.size;
            f->header.reset();
            f->infoUsed = 0;
            f->element.reset(kMaxSmall);
            f->phase = Phase::ContentType;
            break;
        }
        case Phase::ContentType: {
            const std::int64_t before = f->sequenceUsed;
            if (collect(stream, f, f->contentType, kMaxAlgorithm) < 0) return -1;
            f->infoUsed += f->sequenceUsed - before;
            if (f->contentType[0] != kTagOid) return fail(stream);
            f->phase = Phase::Algorithm;
            break;
        }
        case Phase::Algorithm: {
            const std::int64_t before = f->sequenceUsed;
            if (collect(stream, f, f->algorithm, kMaxSmall) < 0) return -1;
            f->infoUsed += f->sequenceUsed - before;
            if (f->algorithm[0] != kTagSequence) return fail(stream);
            if (decodeHeader(f) != 0) return fail(stream);
            // A message without its encrypted content has nothing to stream.
            if (!f->info.indefinite && f->infoUsed == f->info.length) return fail(stream);
            f->octets.reset(kTagEncrypted);
            f->phase = Phase::Content;
            return 1;
        }
        default: return fail(stream);
        }
    }
}

// The stream the cipher stream reads the ciphertext from: the octets of encryptedContent, primitive
// or in pieces, taken from the stream below as they arrive. 0 at the end of the element.
int sourceRead(Z_BIO* stream, std::uint8_t* buffer, std::int32_t length) {
    Z_BIO_clear_retry_flags(stream);
    auto* octets = static_cast<OctetReader*>(stream->methodData);
    if (octets == nullptr || buffer == nullptr || stream->next == nullptr || length < 0) return -1;
    return octets->read(stream, stream->next, buffer, length);
}
std::int64_t sourceCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    return stream->next == nullptr ? 0 : Z_BIO_ctrl(stream->next, command, number, argument);
}
int sourceCreate(Z_BIO* stream) {
    stream->init = 1;
    stream->methodData = nullptr;
    return 1;
}
int sourceDestroy(Z_BIO* stream) {
    if (stream == nullptr) return 0;
    zi_bio_unlink(stream);
    stream->methodData = nullptr;
    return 1;
}
constexpr Z_BIO_METHOD kSource = {ZI_CMS_STREAM_TYPE_FILTER,
                                  "cms encrypted content",
                                  nullptr,
                                  sourceRead,
                                  nullptr,
                                  nullptr,
                                  sourceCtrl,
                                  sourceCreate,
                                  sourceDestroy};

void linkBelow(Z_BIO* stream, Z_BIO* inserted) {
    inserted->next = stream->next;
    if (stream->next != nullptr) stream->next->previous = inserted;
    inserted->previous = stream;
    stream->next = inserted;
}

// The decrypting cipher stream, over the ciphertext source, between this filter and the stream
// below: the object's algorithm, content key and parameters (which carry the IV).
int pushCipher(Z_BIO* stream, EnvReader* f) {
    std::int32_t algorithm = 0;
    Z_DATA params{};
    Z_SKEY* key = nullptr;
    if (Z_CMS_get_info(f->content, ZI_ENV_INFO_ALGORITHM, &algorithm) != 0 ||
        Z_CMS_get_info(f->content, ZI_ENV_INFO_PARAMS, &params) != 0 ||
        Z_CMS_get_info(f->content, ZI_ENV_INFO_KEY, &key) != 0 || key == nullptr) {
        return 0;
    }
    Z_BIO* source = Z_BIO_new(&kSource, stream->mem);
    if (source == nullptr) return 0;
    source->methodData = &f->octets;
    ZI_BIO_CIPHER_DESCRIPTION description{algorithm, key, nullptr, params.data != nullptr ? &params : nullptr};
    Z_BIO* cipher = nullptr;
    if (zi_bio_new_from_resource(f->lib, stream->mem, 0, ZI_BIO_SUBTYPE_CIPHER, ZI_BIO_CIPHER_READ_FLAGS, &description,
                                 &cipher) != 0) {
        static_cast<void>(Z_BIO_free(source));
        return 0;
    }
    cipher->callback = stream->callback;
    cipher->callbackArgument = stream->callbackArgument;
    linkBelow(stream, source);
    linkBelow(stream, cipher);
    f->source = source;
    f->cipher = cipher;
    f->flags |= kEnvCipherPushed;
    return 1;
}

void popCipher(EnvReader* f) {
    static_cast<void>(Z_BIO_free(f->cipher));  // each takes itself out of the chain
    static_cast<void>(Z_BIO_free(f->source));
    f->cipher = nullptr;
    f->source = nullptr;
    f->flags &= ~(kEnvCipherPushed | kEnvKeyObtained);
}

// Before the first plaintext: the content key through the recipient the caller's selection names,
// then the decrypting cipher stream.
[[nodiscard]] int takeKey(Z_BIO* stream, EnvReader* f) {
    if (!(f->flags & kEnvKeyObtained)) {
        if (!(f->flags & kEnvSelectionSet) || f->selection->select == nullptr) return Z_ERR_NOT_FOUND;
        void* recipient = nullptr;
        int rc = f->selection->select(f->content, f->selection->argument, &recipient);
        if (rc == 0 && recipient == nullptr) rc = Z_ERR_NOT_FOUND;
        if (rc == 0) rc = zi_cms_enveloped_ctrl(f->content, ZI_ENV_TAKE_KEY, 0, recipient);
        if (rc != 0) return rc;
        f->flags |= kEnvKeyObtained;
    }
    if (f->plain == nullptr) {
        void* block = nullptr;
        if (zi_mem_alloc_zero(stream->mem, kPlainRoom, &block) != 0) return Z_ERR_ALLOC_FAILURE;
        f->mem = stream->mem;
        f->plain = static_cast<std::uint8_t*>(block);
    }
    return pushCipher(stream, f) == 1 ? 0 : Z_ERR_FAILED;
}

// More plaintext from the cipher stream into the queue: 1 some (or the end), -1 retry or failure.
int decryptMore(Z_BIO* stream, EnvReader* f) {
    if (f->plainAt == f->plainLength) f->wipePlain();
    const std::size_t start = f->plainLength;
    const std::size_t room = kPlainRoom - start;
    const int got = Z_BIO_read(f->cipher, f->plain + start, static_cast<std::int32_t>(room < kChunk ? room : kChunk));
    if (got < 0) {
        Z_BIO_copy_next_retry(stream);
        if (Z_BIO_should_retry(f->cipher) > 0) return -1;
        f->wipePlain();
        return fail(stream);
    }
    if (got == 0) f->cipherEnded = true;
    f->plainLength = start + static_cast<std::size_t>(got);
    return 1;
}

// Whether the plaintext is one definite-length element other than a SEQUENCE (then it goes out
// wrapped). 1 decided, 0 more plaintext needed.
int decideWrap(EnvReader* f) {
    const std::size_t have = f->plainLength - f->plainAt;
    const std::uint8_t* p = f->plain + f->plainAt;
    if (f->plainType == ZI_CMS_DATA) return 1;
    if (have < 2) return f->cipherEnded ? 1 : 0;
    if ((p[0] & 0x1F) == 0x1F) return 1;  // not a header this reader parses: unchanged
    const std::uint8_t first = p[1];
    if (first == kIndefinite || first > 0x84 || p[0] == kTagSequence) return 1;
    const std::size_t size = first > 0x80 ? 2u + (first & 0x7Fu) : 2u;
    if (have < size) return f->cipherEnded ? 1 : 0;
    if (f->plainLength + 2 > kPlainRoom) return 1;  // cannot happen: one chunk leaves room
    std::memmove(f->plain + f->plainAt + 2, f->plain + f->plainAt, have);
    f->plain[f->plainAt] = kTagSequence;
    f->plain[f->plainAt + 1] = kIndefinite;
    f->plainLength += 2;
    f->wrapOwed = true;
    return 1;
}

// After the encrypted content: the end-of-contents owed, the optional attributes, the end.
int readTrailerPart(Z_BIO* stream, EnvReader* f) {
    if (f->phase == Phase::InfoEnd) {
        const std::int64_t used = f->octets.consumed();
        f->sequenceUsed += used;
        f->infoUsed += used;
        if (f->info.indefinite) {
            const int rc = readElementHead(stream, stream->next, f->header);
            if (rc <= 0) return rc == 0 ? fail(stream) : rc;
            if (!isEnd(f->header)) return fail(stream);
            f->header.reset();
            f->sequenceUsed += 2;
        } else if (f->infoUsed != f->info.length) {
            return fail(stream);
        }
        f->element.reset(kMaxRecipients, true);
        f->phase = Phase::After;
    }
    for (;;) {
        if (!f->sequence.indefinite) {
            if (f->sequenceUsed == f->sequence.length) return 1;
            if (f->sequenceUsed > f->sequence.length) return fail(stream);
        }
        if (f->element.read(stream, stream->next) < 0) return -1;
        if (f->element.ended()) return f->sequence.indefinite ? 1 : fail(stream);
        if (f->element.bytes[0] != kTagUnprotected) return fail(stream);
        f->sequenceUsed += static_cast<std::int64_t>(f->element.bytes.size());
        f->element.reset(kMaxRecipients, true);
    }
}

int readStep(Z_BIO* stream, EnvReader* f, std::uint8_t* buffer, std::int32_t length) {
    if (stream->num == ZI_CMS_STREAM_INIT) {
        if (!isEnveloped(f->content)) return fail(stream);
        f->phase = Phase::Sequence;
        f->header.reset();
        stream->num = ZI_CMS_STREAM_READ_HEADER;
    }
    if (stream->num == ZI_CMS_STREAM_READ_HEADER) {
        const int rc = readHeaderPart(stream, f);
        if (rc <= 0) return rc;
        stream->num = ZI_CMS_STREAM_READ;
    }
    if (stream->num == ZI_CMS_STREAM_READ) {
        if (f->cipher == nullptr && takeKey(stream, f) != 0) {
            f->wipePlain();
            return fail(stream);
        }
        for (;;) {
            if (!f->decided) {
                if (decideWrap(f) == 1) {
                    f->decided = true;
                    continue;
                }
            } else if (f->plainAt < f->plainLength) {
                const std::size_t n = std::min(f->plainLength - f->plainAt, static_cast<std::size_t>(length));
                std::copy_n(f->plain + f->plainAt, n, buffer);
                f->plainAt += n;
                if (f->plainAt == f->plainLength) f->wipePlain();
                stream->flags = 0;
                return static_cast<int>(n);
            } else if (f->cipherEnded) {
                if (f->wrapOwed) {
                    f->wrapOwed = false;
                    f->wipePlain();
                    f->plainLength = 2;  // the end-of-contents pair: two zero bytes
                    continue;
                }
                break;
            }
            if (f->cipherEnded) {
                if (!f->decided) f->decided = true;
                continue;
            }
            if (decryptMore(stream, f) < 0) {
                if (stream->flags == 0) f->wipePlain();
                return -1;
            }
        }
        popCipher(f);
        f->phase = Phase::InfoEnd;
        stream->num = ZI_CMS_STREAM_READ_TRAILER;
    }
    if (stream->num != ZI_CMS_STREAM_READ_TRAILER) return fail(stream);
    if (readTrailerPart(stream, f) < 0) return -1;
    stream->num = ZI_CMS_STREAM_INIT;
    f->cipherEnded = false;
    f->decided = false;
    f->wipePlain();
    stream->flags = 0;
    return 0;
}

int nonEmptyReadStep(Z_BIO* stream, EnvReader* f, std::uint8_t* buffer, std::int32_t length) {
    return length == 0 ? 0 : readStep(stream, f, buffer, length);
}

[[nodiscard]] int envRead(Z_BIO* stream, std::uint8_t* buffer, std::int32_t length) {
    return reportedRead(stream, buffer, length, nonEmptyReadStep);
}

// ---- common ----

// Set-up, the recipient-selection triple (191), 161 and the bytes consumed; the rest as every filter.
std::int64_t readerCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    if (command == Z_BIO_CTRL_FILTER_INIT) {
        return setUpFilter<EnvReader>(stream, static_cast<ZI_BIO_FILTER_INIT*>(argument), ZiCmsStateSet::Signed,
                                      kReaderItemFlags);
    }
    auto* f = static_cast<EnvReader*>(filterOf(stream));
    if (f != nullptr) {
        switch (command) {
        case ZI_CMS_STREAM_CTRL_RECIPIENTS:
            f->selection = static_cast<const ZI_CMS_RECIPIENT_SELECTION*>(argument);
            f->flags = f->selection != nullptr ? f->flags | kEnvSelectionSet : f->flags & ~kEnvSelectionSet;
            return 1;
        case ZI_CMS_STREAM_CTRL_CONTENT_INFO:
            f->flags = number != 0 ? f->flags | kEnvInsideContentInfo : f->flags & ~kEnvInsideContentInfo;
            return 1;
        case kCtrlConsumed: return f->sequence.size + f->sequenceUsed;
        default: break;
        }
    }
    std::int64_t result = 0;
    if (commonCtrl(stream, command, number, argument, &result)) return result;
    return passOn(stream, command, number, argument);
}

constexpr Z_BIO_METHOD kReader = {ZI_CMS_STREAM_TYPE_FILTER,
                                  "cms enveloped data read",
                                  nullptr,
                                  envRead,
                                  nullptr,
                                  nullptr,
                                  readerCtrl,
                                  create,
                                  destroy};

}  // namespace
}  // namespace zi_cms_stream

const Z_BIO_METHOD* zi_cms_enveloped_read_method() { return &zi_cms_stream::kReader; }
