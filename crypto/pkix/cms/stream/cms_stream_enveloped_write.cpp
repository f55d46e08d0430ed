// "cms enveloped data write": the EnvelopedData object writes the header (content key, recipient
// infos, algorithm) into a node tree; the structure filter "OP encode" below this one writes the
// header from it, then each piece of ciphertext it is given as one OCTET STRING segment of
// encryptedContent [0], then the end. While the content passes, a cipher stream sits between this
// filter and the structure filter and encrypts it. The caller's bytes are gathered into pieces of
// a fixed size before they are encrypted, so the segments, and with them the message, do not
// depend on how the caller cut its writes.

#include "cms_stream_enveloped_internal.h"

#include "asn1/tmpl_words.h"
#include "base/secure_mem.h"
#include "cert/codec/cert_program_words.h"
#include "pkix/cms/cms_codec.h"
#include "pkix/cms/cms_enveloped.h"
#include "lookup/bio_resource.h"
#include "objects/bio_cipher.h"
#include "objects/bio_template.h"
#include "z_err.h"

#include "ZEL/Scoped.h"
#include "ZEL/SecretMemory.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace zi_cms_stream {
namespace {

using namespace zi_tmpl;
using zi_cert_words::siblingMode;

constexpr std::uint8_t kC = ZI_CMS_NODES;
constexpr std::uint32_t kIndefinite = kConstructed | 0x02;

// EnvelopedData with indefinite lengths: the header, then encryptedContent [0] IMPLICIT as a
// constructed string of one segment per piece of ciphertext, then the ends. The program stops
// after the header and after the content, so that the filter knows where it is.
constexpr std::uint32_t kStreamEncode[] = {word(0x32, 0, kSequence, kIndefinite),
                                           childMode(),
                                           itemValue(kC, ZI_ENV_NODE_VERSION),
                                           buildIntegerValue(R(0)),
                                           buildEmpty(kSet),
                                           childMode(),
                                           load(R(4), ZI_ENV_NODE_FIRST_RECIPIENT),
                                           load(R(6), 0),
                                           label(1),
                                           itemExists(kC, R(4)),
                                           jumpIfZero(R(0), 2),
                                           buildAsIs(kC, R(4)),
                                           load(R(6), 1),
                                           addRegisters(R(4), R(4), 1),
                                           jump(1),
                                           label(2),
                                           jumpIfNotZero(R(6), 3),
                                           siblingMode(),
                                           jump(4),
                                           label(3),
                                           up(),
                                           label(4),
                                           word(0x32, 0, kSequence, kIndefinite),
                                           childMode(),
                                           buildFromItem(kOid, kC, ZI_CMS_NODE_TYPE),
                                           buildEmpty(kSequence),
                                           childMode(),
                                           buildFromItem(kOid, kC, ZI_ENV_NODE_ALGORITHM),
                                           itemExists(kC, ZI_ENV_NODE_PARAMS),
                                           jumpIfZero(R(0), 5),
                                           buildAsIs(kC, ZI_ENV_NODE_PARAMS),
                                           label(5),
                                           up(),
                                           word(0x36, 0, kIndefinite),
                                           partDoneStop(),
                                           childMode(),
                                           word(0x32, 0, kOctetString, 0),
                                           word(0x3A),
                                           up(),
                                           partDoneStop(),
                                           0};

constexpr std::int32_t kCipherWriteFlags = ZI_BIO_CIPHER_WRITE_FLAGS;
constexpr std::uint32_t kWriterItemFlags = ZI_CMS_STREAM_WRITING | ZI_CMS_ENVELOPED_DATA;

struct EnvWriter : Filter {
    ZEL::UniquePtr<Z_BIO> cipher;  // while the content passes
    std::uint32_t flags = kEnvInsideContentInfo;
    ZEL::FixedSecret<std::uint8_t[kPieceSize]> piece;  // plaintext gathered, not yet encrypted
    std::size_t pieceLength = 0;
};

// The encrypting cipher stream between this filter and the coding filter: the object's
// algorithm, key and parameters (which carry the IV the header announced).
int pushCipher(Z_BIO* stream, EnvWriter* f) {
    std::int32_t algorithm = 0;
    Z_DATA params{};
    Z_SKEY* key = nullptr;
    if (Z_CMS_get_info(f->content, ZI_ENV_INFO_ALGORITHM, &algorithm) != 0 ||
        Z_CMS_get_info(f->content, ZI_ENV_INFO_PARAMS, &params) != 0 ||
        Z_CMS_get_info(f->content, ZI_ENV_INFO_KEY, &key) != 0 || key == nullptr) {
        return 0;
    }
    ZI_BIO_CIPHER_DESCRIPTION description{algorithm, key, nullptr, params.data != nullptr ? &params : nullptr};
    Z_BIO* cipher = nullptr;
    if (zi_bio_new_from_resource(f->lib, stream->mem, 0, ZI_BIO_SUBTYPE_CIPHER, kCipherWriteFlags, &description,
                                 &cipher) != 0) {
        return 0;
    }
    cipher->callback = stream->callback;
    cipher->callbackArgument = stream->callbackArgument;
    cipher->next = stream->next;
    if (stream->next != nullptr) stream->next->previous = cipher;
    cipher->previous = stream;
    stream->next = cipher;
    f->cipher.reset(cipher);
    f->flags |= kEnvCipherPushed;
    // The cipher starts now, so that a message without content still gets its padding block.
    static constexpr std::uint8_t kNothing = 0;
    return Z_BIO_write(cipher, &kNothing, 0) == 0 ? 1 : 0;
}

void popCipher(EnvWriter* f) {
    f->cipher.reset();  // it takes itself out of the chain
    f->flags &= ~(kEnvCipherPushed | kEnvKeyObtained);
}

int failed(Z_BIO* stream) {
    stream->flags = 0;
    stream->num = ZI_CMS_STREAM_INIT;
    return -1;
}

// The gathered piece into the cipher stream. 1 gone; -1 retry (flags copied) or failure (flags 0).
int sendPiece(Z_BIO* stream, EnvWriter* f) {
    while (f->pieceLength > 0) {
        const int n = Z_BIO_write(f->cipher.get(), f->piece.data(), static_cast<std::int32_t>(f->pieceLength));
        if (n <= 0) {
            Z_BIO_copy_next_retry(stream);
            if (Z_BIO_should_retry(f->cipher.get()) > 0) return -1;
            return failed(stream);
        }
        // A short answer counts output the stream below took; the same piece is offered again
        // until the cipher stream takes it whole.
        if (static_cast<std::size_t>(n) == f->pieceLength) {
            zi_mem_wipe(f->piece.data(), f->pieceLength);
            f->pieceLength = 0;
        }
    }
    return 1;
}

// INIT and WRITE_HEADER: the header into the tree and through the coding filter. 1 in WRITE, or
// the answer to give.
int writeHeader(Z_BIO* stream, EnvWriter* f, int* answer) {
    if (stream->num == ZI_CMS_STREAM_INIT) {
        if (Z_BIO_ctrl(f->coder.get(), ZI_BIO_CTRL_SET_PROGRAM, 0, const_cast<std::uint32_t*>(kStreamEncode)) == 0 ||
            zi_cms_enveloped_ctrl(f->content, ZI_ENV_WRITE_HEADER, 0, f->tree) != 0) {
            *answer = failed(stream);
            return 0;
        }
        stream->num = ZI_CMS_STREAM_WRITE_HEADER;
    }
    if (stream->num == ZI_CMS_STREAM_WRITE_HEADER) {
        static constexpr std::uint8_t kNothing = 0;
        const int n = Z_BIO_write(f->coder.get(), &kNothing, 0);
        Z_BIO_copy_next_retry(stream);
        if (f->coder->flags & ZI_BIO_FLAG_PART_DONE) {
            stream->num = ZI_CMS_STREAM_WRITE;
            stream->flags |= Z_BIO_FLAG_WRITE | Z_BIO_FLAG_SHOULD_RETRY;  // the caller's bytes go next time
            *answer = -1;
            return 0;
        }
        if (n < 0 && Z_BIO_should_retry(f->coder.get()) <= 0) stream->num = ZI_CMS_STREAM_INIT;
        *answer = n < 0 ? n : -1;
        if (n >= 0) stream->flags |= Z_BIO_FLAG_WRITE | Z_BIO_FLAG_SHOULD_RETRY;
        return 0;
    }
    return stream->num == ZI_CMS_STREAM_WRITE ? 1 : 0;
}

int writeStep(Z_BIO* stream, EnvWriter* f, const std::uint8_t* data, std::int32_t length) {
    int answer = -1;
    if (stream->num != ZI_CMS_STREAM_WRITE) {
        if (stream->num != ZI_CMS_STREAM_INIT && stream->num != ZI_CMS_STREAM_WRITE_HEADER) {
            stream->flags = 0;
            return -1;
        }
        if (writeHeader(stream, f, &answer) != 1) return answer;
    }
    if (f->cipher == nullptr && pushCipher(stream, f) != 1) return failed(stream);
    std::size_t taken = 0;
    const auto total = static_cast<std::size_t>(length);
    while (taken < total) {
        if (f->pieceLength == f->piece.size()) {
            if (sendPiece(stream, f) < 0) {
                if (stream->flags == 0) return -1;
                if (taken == 0) return -1;
                break;
            }
        }
        const std::size_t n = std::min(total - taken, f->piece.size() - f->pieceLength);
        std::memcpy(f->piece.data() + f->pieceLength, data + taken, n);
        f->pieceLength += n;
        taken += n;
    }
    Z_BIO_clear_retry_flags(stream);
    return static_cast<int>(taken);
}

[[nodiscard]] int envWrite(Z_BIO* stream, const std::uint8_t* data, std::int32_t length) {
    return reportedWrite(stream, data, length, writeStep);
}

// The end of the structure from the coding filter: 0 done, -1 retry or failure.
std::int64_t finishTrailer(Z_BIO* stream, EnvWriter* f) {
    for (;;) {
        Z_BIO_clear_retry_flags(stream);
        const std::int64_t n = Z_BIO_ctrl(f->coder.get(), ZI_CMS_STREAM_CTRL_FINISH, 0, nullptr);
        stream->flags = f->coder->flags & ~ZI_BIO_FLAG_PART_DONE;
        if (n >= 0) {
            // The structure is complete: what a filter above writes after it (the end of an
            // enclosing ContentInfo) goes straight to the stream below.
            zi_bio_unlink(f->coder.get());
            return 0;
        }
        if (f->coder->flags & ZI_BIO_FLAG_PART_DONE) continue;  // the content part closed: on to the end
        if (Z_BIO_should_retry(f->coder.get()) <= 0) stream->flags = 0;
        return -1;
    }
}

// Finish: the last piece, the cipher's last block, then the rest of the structure.
std::int64_t finishStep(Z_BIO* stream, EnvWriter* f) {
    if (stream->num == ZI_CMS_STREAM_INIT || stream->num == ZI_CMS_STREAM_WRITE_HEADER) {
        int answer = -1;
        if (writeHeader(stream, f, &answer) != 1) {
            if (stream->num != ZI_CMS_STREAM_WRITE) return answer;
        }
    }
    if (stream->num == ZI_CMS_STREAM_WRITE) {
        if (f->cipher == nullptr && pushCipher(stream, f) != 1) return failed(stream);
        if (sendPiece(stream, f) < 0) return -1;
        const std::int64_t closed = Z_BIO_ctrl(f->cipher.get(), ZI_CMS_STREAM_CTRL_FINISH, 0, nullptr);
        if (closed != 1) {
            Z_BIO_copy_next_retry(stream);
            if (Z_BIO_should_retry(f->cipher.get()) > 0) return -1;
            return failed(stream);
        }
        popCipher(f);
        stream->num = ZI_CMS_STREAM_WRITE_TRAILER;
    }
    if (stream->num != ZI_CMS_STREAM_WRITE_TRAILER) {
        stream->flags = 0;
        return -1;
    }
    return finishTrailer(stream, f);
}

std::int64_t writerCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    if (command == Z_BIO_CTRL_FILTER_INIT) {
        return setUpFilter<EnvWriter>(stream, static_cast<ZI_BIO_FILTER_INIT*>(argument), ZiCmsStateSet::Signed,
                                      kWriterItemFlags, Coder::Encode);
    }
    auto* f = static_cast<EnvWriter*>(filterOf(stream));
    if (f != nullptr && command == ZI_CMS_STREAM_CTRL_FINISH) return reportedFinish(stream, f, finishStep);
    if (f != nullptr && command == ZI_CMS_STREAM_CTRL_CONTENT_INFO) {
        f->flags = number != 0 ? f->flags | kEnvInsideContentInfo : f->flags & ~kEnvInsideContentInfo;
        return 1;
    }
    std::int64_t result = 0;
    if (commonCtrl(stream, command, number, argument, &result)) return result;
    return passOn(stream, command, number, argument);
}

constexpr Z_BIO_METHOD kWriter = {ZI_CMS_STREAM_TYPE_FILTER,
                                  "cms enveloped data write",
                                  envWrite,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  writerCtrl,
                                  create,
                                  destroy};

}  // namespace
}  // namespace zi_cms_stream

const Z_BIO_METHOD* zi_cms_enveloped_write_method() { return &zi_cms_stream::kWriter; }
