// The cipher filters. The write filter encrypts each write and passes the output on,
// keeping what the next stream did not take until the caller offers the data again; the
// read filter decrypts what it reads, handing out what does not fit in the caller's buffer
// on later reads. Both start their cipher on first use, with the IV from the encoded
// parameters when given, else the remembered settings and a fresh or given IV.

#include "objects/bio_cipher.h"

#include "streams/bio_filters.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "objects/cr_internal.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_pkey.h"

#include <climits>
#include <cstring>

namespace {

constexpr std::int32_t kInfoBlockSize = 41009;
constexpr std::int32_t kRc2FortyBitKey = 5;
constexpr std::uint32_t kIvRoom = 32;  // the IV buffer when the parameters give the IV

enum : std::int32_t {
    kEncrypting = 0x1,
    kDecrypting = 0x2,
    kOwnIvBorrowed = 0x20,
    kParamsBorrowed = 0x40,
};

// The remembered settings: command, setting id, flag; applied in this order.
struct Setting {
    std::int32_t command;
    std::int32_t id;
    std::int32_t flag;
};
constexpr Setting kSettings[] = {
    {ZI_BIO_CTRL_SETTING_30002, 30002, 0x4},
    {ZI_BIO_CTRL_SETTING_41001, 41001, 0x8},
    {ZI_BIO_CTRL_SETTING_41007, 41007, 0x10},
    {ZI_BIO_CTRL_SETTING_41002, 41002, 0x80},
};

enum : std::int32_t { kReadNotStarted = 0, kReadRunning = 1, kReadFinalPending = 2 };

struct CipherFilter {
    Z_LIB_CTX* lib;
    std::int32_t value;
    Z_CR_CTX* ctx;
    Z_CR* cipher;
    std::int32_t algorithm;
    Z_SKEY* key;
    Z_DATA iv;
    std::uint8_t* out;        // output buffer
    std::int32_t outSize;
    std::int32_t pending;     // output still to pass on (write) or hand out (read)
    std::int32_t pendingPosition;
    std::int32_t carried;     // read: output bytes kept behind the pending position
    std::int32_t blockSize;
    std::int32_t flags;
    Z_DATA params;
    std::int32_t settings[4];
};

CipherFilter* filterOf(const Z_BIO* stream) { return static_cast<CipherFilter*>(stream->methodData); }

void freeOutput(Z_BIO* stream, CipherFilter* f) {
    if (f->out != nullptr) zi_mem_free_wipe(stream->mem, f->out, static_cast<std::size_t>(f->outSize));
    f->out = nullptr;
    f->outSize = 0;
    f->pending = 0;
    f->pendingPosition = 0;
    f->carried = 0;
}

void freeCipher(CipherFilter* f) {
    Z_CR_free(f->cipher);
    f->cipher = nullptr;
    f->flags &= ~(kEncrypting | kDecrypting);
}

// An output buffer of `size` bytes, zeroed; its earlier content is wiped.
bool sizeOutput(Z_BIO* stream, CipherFilter* f, std::int64_t size) {
    if (size <= 0 || size > INT32_MAX) return false;
    if (f->out != nullptr) zi_mem_free_wipe(stream->mem, f->out, static_cast<std::size_t>(f->outSize));
    f->out = nullptr;
    f->outSize = 0;
    if (zi_mem_alloc_zero(stream->mem, static_cast<std::uint32_t>(size), reinterpret_cast<void**>(&f->out)) != 0) {
        return false;
    }
    f->outSize = static_cast<std::int32_t>(size);
    return true;
}

// Makes and starts the cipher in the given direction.
[[nodiscard]] int startCipher(Z_BIO* stream, CipherFilter* f, bool encrypt) {
    int rc = Z_CR_new_mem(f->ctx, stream->mem, Z_CR_KIND_CIPHER, f->algorithm, 0, &f->cipher);
    std::uint8_t ivRoom[kIvRoom] = {};
    Z_DATA iv = f->iv;
    if (rc == 0 && f->params.data != nullptr) {
        if (iv.data == nullptr) iv = {kIvRoom, ivRoom};
        rc = zi_cr_cipher_params_from_der(f->cipher, &f->params, &iv);
    } else if (rc == 0) {
        for (std::size_t i = 0; i < 4 && rc == 0; ++i) {
            if (f->flags & kSettings[i].flag) rc = Z_CR_set_info(f->cipher, kSettings[i].id, &f->settings[i]);
        }
        if (rc == 0 && encrypt) {
            Z_DATA fresh = f->iv;
            Z_DATA encoded{0, nullptr};
            rc = zi_cr_cipher_params_to_der(f->cipher, stream->mem, &fresh, &encoded);
            if (rc == Z_ERR_NOT_SUPPORTED) {
                rc = 0;
            } else if (rc == 0) {
                f->params = encoded;
                f->flags &= ~kParamsBorrowed;
                if (f->iv.data == nullptr && fresh.data != nullptr) {
                    f->iv = fresh;  // made here: the filter owns it
                    f->flags &= ~kOwnIvBorrowed;
                }
                iv = fresh;
            }
        }
    }
    if (rc == 0) {
        const Z_DATA* ivArgument = iv.data != nullptr ? &iv : nullptr;
        rc = encrypt ? Z_CR_cipher_encrypt_init(f->cipher, f->key, ivArgument)
                     : Z_CR_cipher_decrypt_init(f->cipher, f->key, ivArgument);
    }
    if (rc == 0) rc = Z_CR_get_info(f->cipher, kInfoBlockSize, &f->blockSize);
    if (rc == 0 && (f->blockSize <= 0 || f->blockSize > 4096)) rc = Z_ERR_BAD_VALUE;
    zi_mem_wipe(ivRoom, sizeof ivRoom);
    if (rc != 0) {
        freeCipher(f);
        return rc;
    }
    f->flags |= encrypt ? kEncrypting : kDecrypting;
    return 0;
}

// Passes the pending output to the next stream. 1 all written, 0 short or retry, -1 failure.
int passOn(Z_BIO* stream, CipherFilter* f, std::int32_t* took) {
    *took = 0;
    while (f->pending > 0) {
        const int n = Z_BIO_write(stream->next, f->out + f->pendingPosition, f->pending);
        Z_BIO_copy_next_retry(stream);
        if (n <= 0) {
            if (Z_BIO_should_retry(stream->next)) return 0;
            f->pending = 0;
            return -1;
        }
        f->pendingPosition += n;
        f->pending -= n;
        *took += n;
        if (f->pending > 0) return 0;  // a short write: the rest waits for the next call
    }
    return 1;
}

int cipherWrite(Z_BIO* stream, const std::uint8_t* data, std::int32_t length) {
    Z_BIO_clear_retry_flags(stream);
    CipherFilter* f = filterOf(stream);
    if (data == nullptr || length < 0 || stream->next == nullptr || stream->init == 0 || f == nullptr) return -1;
    if (f->flags & kDecrypting) freeCipher(f);
    if (f->cipher == nullptr && startCipher(stream, f, true) != 0) return -1;
    if (f->pending == 0) {
        if (!sizeOutput(stream, f, std::int64_t{length} + f->blockSize)) return -1;
        std::uint32_t produced = static_cast<std::uint32_t>(f->outSize);
        if (Z_CR_cipher_process(f->cipher, data, static_cast<std::uint32_t>(length), f->out, &produced) != 0 ||
            produced > static_cast<std::uint32_t>(f->outSize)) {
            return -1;
        }
        f->pending = static_cast<std::int32_t>(produced);
        f->pendingPosition = 0;
    }
    std::int32_t took = 0;
    const int state = passOn(stream, f, &took);
    if (state == 1) {
        freeOutput(stream, f);
        return length;
    }
    if (state < 0) return -1;
    // A short write answers the count the next stream took, and the caller offers the rest
    // of the data again, which then only completes the output. The count is of output bytes,
    // which can reach the data's own length while output still waits; it is kept below that
    // length, so that the caller always offers the data again until the output is complete
    // (else the pending output would swallow the caller's next data unprocessed).
    const std::int32_t answer = took < length - 1 ? took : length - 1;
    if (answer > 0) {
        Z_BIO_clear_retry_flags(stream);
        return answer;
    }
    stream->flags |= Z_BIO_FLAG_WRITE | Z_BIO_FLAG_SHOULD_RETRY;
    return -1;
}

// Command 11 and 151: the cipher's last block to the next stream.
std::int64_t finish(Z_BIO* stream, CipherFilter* f) {
    if (f->cipher == nullptr || f->blockSize <= 0 || stream->next == nullptr) return 0;
    if (f->pending == 0) {
        if (!sizeOutput(stream, f, f->blockSize)) return 0;
        std::uint32_t produced = static_cast<std::uint32_t>(f->outSize);
        if (Z_CR_cipher_final(f->cipher, f->out, &produced) != 0 || produced > static_cast<std::uint32_t>(f->outSize)) {
            freeOutput(stream, f);
            return 0;
        }
        f->pending = static_cast<std::int32_t>(produced);
        f->pendingPosition = 0;
    }
    std::int32_t took = 0;
    const int state = passOn(stream, f, &took);
    if (state == 0) {
        if (took > 0) stream->flags |= Z_BIO_FLAG_SHOULD_RETRY;
        return 0;
    }
    freeOutput(stream, f);
    if (state < 0) return 0;
    return Z_BIO_ctrl(stream->next, Z_BIO_CTRL_FLUSH, 0, nullptr) > 0 ? 1 : 0;
}

// Kept output to the caller; the rest moves to the front.
std::int32_t handOut(CipherFilter* f, std::uint8_t* buffer, std::int32_t length) {
    const std::int32_t n = f->pending < length ? f->pending : length;
    if (n <= 0) return 0;
    std::memcpy(buffer, f->out + f->pendingPosition, static_cast<std::size_t>(n));
    f->pendingPosition += n;
    f->pending -= n;
    if (f->pending == 0) f->pendingPosition = 0;
    return n;
}

int cipherRead(Z_BIO* stream, std::uint8_t* buffer, std::int32_t length) {
    Z_BIO_clear_retry_flags(stream);
    CipherFilter* f = filterOf(stream);
    if (buffer == nullptr || length < 0 || stream->next == nullptr || f == nullptr || stream->init == 0) return -1;
    if (stream->num == kReadNotStarted) {
        if (f->flags & kEncrypting) freeCipher(f);
        if (f->cipher == nullptr && startCipher(stream, f, false) != 0) {
            stream->flags = 0;
            return -1;
        }
        stream->num = kReadRunning;
    }
    if (stream->num == kReadFinalPending) {
        const std::int32_t n = handOut(f, buffer, length);
        if (n == 0) {
            freeOutput(stream, f);
            stream->num = kReadNotStarted;
        }
        return n;
    }
    // Running: what is owed first, then new input, decrypted into the filter's buffer.
    std::int32_t handed = handOut(f, buffer, length);
    if (handed > 0 || length == 0) return handed;
    std::uint8_t input[512];
    const std::int32_t want = length < static_cast<std::int32_t>(sizeof input) ? length : static_cast<std::int32_t>(sizeof input);
    const int got = Z_BIO_read(stream->next, input, want);
    if (got < 0) {
        Z_BIO_copy_next_retry(stream);
        return -1;
    }
    if (!sizeOutput(stream, f, std::int64_t{got} + 2 * f->blockSize)) {
        stream->flags = 0;
        return -1;
    }
    std::uint32_t produced = static_cast<std::uint32_t>(f->outSize);
    const int rc = got == 0 ? Z_CR_cipher_final(f->cipher, f->out, &produced)
                            : Z_CR_cipher_process(f->cipher, input, static_cast<std::uint32_t>(got), f->out, &produced);
    zi_mem_wipe(input, sizeof input);
    if (rc != 0 || produced > static_cast<std::uint32_t>(f->outSize)) {
        freeOutput(stream, f);
        stream->flags = 0;
        return -1;
    }
    f->pending = static_cast<std::int32_t>(produced);
    f->pendingPosition = 0;
    if (got == 0) stream->num = kReadFinalPending;
    handed = handOut(f, buffer, length);
    if (handed > 0) return handed;
    if (got == 0) {
        freeOutput(stream, f);
        stream->num = kReadNotStarted;
        return 0;
    }
    stream->flags |= Z_BIO_FLAG_SHOULD_RETRY | Z_BIO_FLAG_READ;
    return -1;
}

int cipherCreate(Z_BIO* stream) {
    void* block = nullptr;
    if (zi_mem_alloc_zero(stream->mem, sizeof(CipherFilter), &block) != 0) return 0;
    stream->methodData = block;
    stream->init = 0;
    return 1;
}

void releaseAll(Z_BIO* stream, CipherFilter* f) {
    freeCipher(f);
    Z_CR_CTX_free(f->ctx);
    f->ctx = nullptr;
    freeOutput(stream, f);
    if (f->iv.data != nullptr && !(f->flags & kOwnIvBorrowed)) zi_mem_free_wipe(stream->mem, f->iv.data, f->iv.length);
    if (f->params.data != nullptr && !(f->flags & kParamsBorrowed)) zi_mem_free(stream->mem, f->params.data);
    f->iv = {0, nullptr};
    f->params = {0, nullptr};
}

int cipherDestroy(Z_BIO* stream) {
    if (stream == nullptr) return 0;
    if (stream->shutdown == 0) return 1;
    CipherFilter* f = filterOf(stream);
    if (f != nullptr) {
        releaseAll(stream, f);
        zi_mem_free(stream->mem, f);
        stream->methodData = nullptr;
    }
    zi_bio_unlink(stream);
    stream->init = 0;
    return 1;
}

std::int64_t cipherCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    CipherFilter* f = filterOf(stream);
    if (f == nullptr) return 0;
    switch (command) {
    case Z_BIO_CTRL_FILTER_INIT: {
        const auto* block = static_cast<const ZI_BIO_FILTER_INIT*>(argument);
        if (block == nullptr || block->data == nullptr) return 0;
        const auto* d = static_cast<const ZI_BIO_CIPHER_DESCRIPTION*>(block->data);
        releaseAll(stream, f);
        std::memset(f, 0, sizeof *f);
        f->key = d->key;
        f->lib = block->lib;
        Z_DATA keyBytes{0, nullptr};
        if (Z_SKEY_get_info(d->key, Z_SKEY_INFO_BYTES, &keyBytes) != 0) return 1;  // data calls stay refused
        f->algorithm = d->algorithm == Z_ALG_RC2_CBC && keyBytes.length == kRc2FortyBitKey ? Z_ALG_RC2_40_CBC
                                                                                          : d->algorithm;
        if (d->iv != nullptr) {
            f->iv = *d->iv;
            f->flags |= kOwnIvBorrowed;
        }
        if (d->params != nullptr) {
            f->params = *d->params;
            f->flags |= kParamsBorrowed;
        }
        if (Z_CR_CTX_new_mem(block->lib, stream->mem, &f->ctx) != 0) {
            f->ctx = nullptr;
            return 0;
        }
        f->value = block->value;
        stream->num = kReadNotStarted;
        stream->init = 1;
        return 1;
    }
    case Z_BIO_CTRL_CRYPTO_CONTEXT:
        if (argument == nullptr) return 0;
        freeCipher(f);
        Z_CR_CTX_free(f->ctx);
        f->ctx = static_cast<Z_CR_CTX*>(argument);
        return 1;
    case ZI_BIO_CTRL_SETTING_30002:
    case ZI_BIO_CTRL_SETTING_41001:
    case ZI_BIO_CTRL_SETTING_41007:
    case ZI_BIO_CTRL_SETTING_41002:
        for (std::size_t i = 0; i < 4; ++i) {
            if (kSettings[i].command == command) {
                f->settings[i] = static_cast<std::int32_t>(number);
                f->flags |= kSettings[i].flag;
            }
        }
        return 1;
    case ZI_BIO_CTRL_CIPHER_PARAMS:
        if (argument == nullptr || stream->init == 0) return 0;
        if (f->cipher == nullptr && startCipher(stream, f, true) != 0) return 0;
        *static_cast<Z_DATA*>(argument) = f->params;
        return 1;
    case Z_BIO_CTRL_FLUSH:
    case ZI_BIO_CTRL_FINISH:
        return finish(stream, f);
    default: {
        if (stream->next == nullptr) return 0;
        const std::int64_t answer = Z_BIO_ctrl(stream->next, command, number, argument);
        Z_BIO_copy_next_retry(stream);
        return answer;
    }
    }
}

constexpr Z_BIO_METHOD kCipherWrite = {Z_BIO_TYPE_CIPHER, "z_cr cipher write", cipherWrite, nullptr, nullptr,
                                       nullptr, cipherCtrl, cipherCreate, cipherDestroy};
constexpr Z_BIO_METHOD kCipherRead = {Z_BIO_TYPE_CIPHER, "z_cr cipher read", nullptr, cipherRead, nullptr,
                                      nullptr, cipherCtrl, cipherCreate, cipherDestroy};

}  // namespace

const Z_BIO_METHOD* zi_bio_cipher_write_method() { return &kCipherWrite; }
const Z_BIO_METHOD* zi_bio_cipher_read_method() { return &kCipherRead; }
