// "cms enveloped data read": EnvelopedData read from the stream below and its content handed out
// decrypted. The stream layer's "OP decode" filter runs the EnvelopedData decoding program over
// the node tree: the header (recipient infos, content type, algorithm), which the object takes
// over (operation 111); then the encrypted content, which the decoder hands up as it arrives. The
// reader asks the recipient-selection triple for the recipient, lets the object take the content
// key through it, and reads the plaintext from a decrypting cipher stream it pushes between
// itself and the decoder. A content whose type is not Data and whose plaintext is one
// definite-length element other than a SEQUENCE is handed out wrapped as 0x30 0x80 ... 0x00 0x00,
// so that what comes out is always one BER element, whatever the caller's buffer size.

#include "cms_stream_enveloped_internal.h"

#include "pkix/cms/cms.h"
#include "pkix/cms/cms_codec.h"
#include "pkix/cms/cms_enveloped.h"
#include "asn1/ber.h"
#include "asn1/tmpl_stream.h"
#include "asn1/tmpl_words.h"
#include "base/mem.h"
#include "cert/codec/cert_program_words.h"
#include "base/secure_mem.h"
#include "lookup/bio_resource.h"
#include "objects/bio_cipher.h"
#include "objects/bio_template.h"
#include "z_err.h"

#include "ZEL/Scoped.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace zi_cms_stream {
namespace {

using namespace zi_tmpl;
using zi_cert_words::toRegister0;

constexpr std::uint8_t kC = ZI_CMS_NODES;
constexpr std::uint32_t kFail = 90;

// The EnvelopedData as the reader streams it: the header into the node tree (the recipient infos,
// the content type, the algorithm and its parameters), then the encrypted content [0] handed out as it arrives, then the optional
// unprotected attributes, which are not kept. A message without encrypted content has nothing
// to stream and is refused.
constexpr std::uint32_t kStreamDecode[] = {
    // encryptedContent [0] IMPLICIT: its octets, primitive or in pieces, as they arrive.
    streamContent(2, kContextClass, 0, ZI_TMPL_STREAM_OCTETS), expect(kSequence), down(), expect(kInteger),
    readInteger(R(0)), storeRegister0(kC, ZI_ENV_NODE_VERSION), next(), probeContext(0), jumpIfNotZero(R(0), 1),
    next(),  // originatorInfo is not kept
    // The recipient infos, each whole at 512 + i, and their count (registers 4 the node id, 5
    // the recipients counted).
    label(1), expect(kSet), load(R(4), ZI_ENV_NODE_FIRST_RECIPIENT), load(R(5), 0), down(R(1)), jumpIfZero(R(1), 3),
    label(2), storeWhole(kC, R(4)), addRegisters(R(4), R(4), 1), addRegisters(R(5), R(5), 1), next(R(1)),
    jumpIfNotZero(R(1), 2), up(), label(3), toRegister0(R(5)), storeRegister0(kC, ZI_ENV_NODE_COUNT), next(),
    expect(kSequence), down(), expect(kOid), storeContent(kC, ZI_CMS_NODE_TYPE), next(), expect(kSequence), down(),
    expect(kOid), storeContent(kC, ZI_ENV_NODE_ALGORITHM), next(R(1)), jumpIfZero(R(1), 4),
    storeWhole(kC, ZI_ENV_NODE_PARAMS), label(4), up(), partDoneStop(), next(R(1)), jumpIfZero(R(1), kFail),
    word(0x40, 71, 0, 0), partDoneStop(), up(), next(R(1)), jumpIfZero(R(1), 5), probeContext(1),
    jumpIfNotZero(R(0), kFail), label(5), endWith(0), label(kFail), endWith(Z_ERR_FAILED), 0};

constexpr std::int32_t kChunk = 4096;
// The wrap around a plaintext that is not one SEQUENCE: a SEQUENCE of indefinite length.
constexpr std::uint8_t kWrapTag = 0x30;
constexpr std::uint8_t kWrapLength = 0x80;
constexpr std::size_t kPlainRoom = 2 * kChunk;
constexpr std::uint32_t kReaderItemFlags = ZI_CMS_STREAM_READING | ZI_CMS_ENVELOPED_DATA;

bool isEnveloped(void* content) {
    std::int32_t kind = 0;
    return content != nullptr && Z_CMS_get_info(content, ZI_ENV_INFO_KIND, &kind) == 0 &&
           static_cast<std::uint32_t>(kind) == ZI_CMS_ENVELOPED_DATA;
}

// ---- reader ----

struct EnvReader : Filter {
    const ZI_CMS_RECIPIENT_SELECTION* selection = nullptr;
    std::uint32_t flags = kEnvInsideContentInfo;
    ZEL::UniquePtr<Z_BIO> cipher;  // "z_cr cipher read" over the decoder, while the content passes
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
    stream->num = ZI_CMS_STREAM_INIT;
    return -1;
}

// The header through the decoder; the object takes it over. 1 when the content may pass;
// otherwise the answer to return.
int readHeader(Z_BIO* stream, EnvReader* f) {
    // A stream that ends before the EnvelopedData begins holds no message: a failure, not an end.
    const int header = readCoderHeader(stream, f);
    if (header != 1) return header == 0 || Z_BIO_should_retry(stream) <= 0 ? fail(stream) : -1;
    std::int32_t type = 0;
    if (zi_cms_enveloped_ctrl(f->content, ZI_ENV_READ_HEADER, 0, f->tree) != 0 ||
        Z_CMS_get_info(f->content, ZI_ENV_INFO_CONTENT_TYPE, &type) != 0) {
        return fail(stream);
    }
    f->plainType = static_cast<std::uint32_t>(type);
    stream->flags = kStageComplete;
    return 1;
}

// The decrypting cipher stream between this filter and the decoder: the object's algorithm,
// content key and parameters (which carry the IV).
int pushCipher(Z_BIO* stream, EnvReader* f) {
    std::int32_t algorithm = 0;
    Z_DATA params{};
    Z_SKEY* key = nullptr;
    if (Z_CMS_get_info(f->content, ZI_ENV_INFO_ALGORITHM, &algorithm) != 0 ||
        Z_CMS_get_info(f->content, ZI_ENV_INFO_PARAMS, &params) != 0 ||
        Z_CMS_get_info(f->content, ZI_ENV_INFO_KEY, &key) != 0 || key == nullptr) {
        return 0;
    }
    ZI_BIO_CIPHER_DESCRIPTION description{algorithm, key, nullptr, params.data != nullptr ? &params : nullptr};
    if (zi_bio_new_from_resource(f->lib, stream->mem, 0, ZI_BIO_SUBTYPE_CIPHER, ZI_BIO_CIPHER_READ_FLAGS, &description,
                                 f->cipher.out()) != 0) {
        return 0;
    }
    Z_BIO* cipher = f->cipher.get();
    cipher->callback = stream->callback;
    cipher->callbackArgument = stream->callbackArgument;
    cipher->next = stream->next;
    if (stream->next != nullptr) stream->next->previous = cipher;
    cipher->previous = stream;
    stream->next = cipher;
    f->flags |= kEnvCipherPushed;
    return 1;
}

void popCipher(EnvReader* f) {
    f->cipher.reset();  // it takes itself out of the chain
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
    const auto want = static_cast<std::int32_t>(room < kChunk ? room : kChunk);
    // Repeated at once while only the decoder under the cipher stream asks for it.
    const int got = readSettled(f->cipher.get(), f, f->plain + start, want);
    if (got < 0) {
        Z_BIO_copy_next_retry(stream);
        if (Z_BIO_should_retry(f->cipher.get()) > 0) return -1;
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
    if (f->plainType == ZI_CMS_DATA) return 1;
    const std::size_t have = f->plainLength - f->plainAt;
    // The header through the toolkit's BER reader, from a copy with a spare zero behind it: the
    // reader wants a byte after a long-form length, and a header that needs more than the bytes
    // held (the spare counted in) is not complete yet.
    std::uint8_t head[ZI_BER_MAX_HEADER + 1]{};
    const std::size_t copied = std::min(have, sizeof head - 1);
    std::memcpy(head, f->plain + f->plainAt, copied);
    Z_BER_NODE element{};
    const ZiBerStatus parsed = zi_ber_read_header(&element, head, static_cast<std::int32_t>(copied + 1));
    const bool complete = parsed == ZI_BER_OK && element.headerLength <= have;
    if (!complete && (parsed == ZI_BER_OK || parsed == ZI_BER_TOO_SHORT)) return f->cipherEnded ? 1 : 0;
    if (parsed != ZI_BER_OK) return 1;  // not a header: unchanged
    const bool sequence = element.tag == ZI_BER_TAG_SEQUENCE && (element.identifier & ZI_BER_CLASS_MASK) == 0 &&
                          (element.identifier & ZI_BER_CONSTRUCTED) != 0;
    if (sequence || (element.identifier & ZI_BER_INDEFINITE) != 0) return 1;
    if (f->plainLength + 2 > kPlainRoom) return 1;  // cannot happen: one chunk leaves room
    std::memmove(f->plain + f->plainAt + 2, f->plain + f->plainAt, have);
    f->plain[f->plainAt] = kWrapTag;
    f->plain[f->plainAt + 1] = kWrapLength;
    f->plainLength += 2;
    f->wrapOwed = true;
    return 1;
}

int readStep(Z_BIO* stream, EnvReader* f, std::uint8_t* buffer, std::int32_t length) {
    if (stream->num == ZI_CMS_STREAM_INIT) {
        if (!isEnveloped(f->content) || !loadProgram(f, kStreamDecode)) return fail(stream);
        // Each message starts from nothing of the one read before it on this tree: its recipient
        // infos and optional fields (the algorithm's parameters) are the only ones taken over.
        clearMessageNodes(f);
        f->flags &= ~kEnvKeyObtained;
        stream->num = ZI_CMS_STREAM_READ_HEADER;
    }
    if (stream->num == ZI_CMS_STREAM_READ_HEADER) {
        const int header = readHeader(stream, f);
        if (header != 1) return header;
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
                if (stream->flags == 0) {
                    f->wipePlain();
                    stream->num = ZI_CMS_STREAM_INIT;
                }
                return -1;
            }
        }
        popCipher(f);
        stream->num = ZI_CMS_STREAM_READ_TRAILER;
    }
    if (stream->num != ZI_CMS_STREAM_READ_TRAILER) return fail(stream);
    const int got = readSettled(stream->next, f, buffer, length);
    if (got != 0) {
        // Nothing of the message follows its end.
        Z_BIO_copy_next_retry(stream);
        if (got > 0 || Z_BIO_should_retry(stream) <= 0) return fail(stream);
        return -1;
    }
    stream->num = ZI_CMS_STREAM_INIT;
    f->cipherEnded = false;
    f->decided = false;
    f->wipePlain();
    stream->flags = 0;
    return 0;
}

[[nodiscard]] int envRead(Z_BIO* stream, std::uint8_t* buffer, std::int32_t length) {
    return reportedRead(stream, buffer, length, nonEmptyStep<EnvReader, readStep>);
}

// ---- common ----

// Set-up, the recipient-selection triple (191), 161 and the bytes consumed; the rest as every filter.
std::int64_t readerCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    if (command == Z_BIO_CTRL_FILTER_INIT) {
        return setUpFilter<EnvReader>(stream, static_cast<ZI_BIO_FILTER_INIT*>(argument), ZiCmsStateSet::Signed,
                                      kReaderItemFlags, Coder::Decode);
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
