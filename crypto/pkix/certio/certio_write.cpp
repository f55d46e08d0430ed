// Writing certificate-world objects and revocation lists to a stream as DER, base64 text or a
// PEM block in clear, the PEM labels of the object kinds, and an object's DER in new memory.

#include "z_cert_io.h"

#include "base/mem.h"
#include "streams/z_bio.h"
#include "cert/cert_internal.h"
#include "codec/base64.h"
#include "codec/pem.h"
#include "z_crl.h"
#include "z_err.h"

#include <cstring>
#include <vector>

namespace {

// Encodes an object or a revocation list to DER in memory and sends it to a stream as it is, as
// base64 text or inside a PEM block. Certificate-kind objects can also be listed as text, which
// skips the DER step and goes to an operation looked up on the object. Encoders are called twice,
// first without a buffer to learn the size and then to fill one of that size. The DER is complete
// before the stream is touched, so an encoding failure writes nothing. The PEM label lookup also
// serves the reading side, so both directions agree on which kinds have a PEM form.
constexpr std::uint32_t kLabelSize = 40;
constexpr std::int32_t kDefaultLineMode = 2;
constexpr const char* kCertificateLabel = "CERTIFICATE";
constexpr const char* kCrlLabel = "X509 CRL";
// Method 9 of the certificate module: the text listings.
constexpr std::int32_t kTextMethod = 9;

[[nodiscard]] int writeAll(Z_BIO* stream, const std::uint8_t* data, std::uint32_t length) {
    // Nothing to write counts as success, and the stream is not called at all.
    if (length == 0) return 0;
    const int written = Z_BIO_write(stream, data, static_cast<std::int32_t>(length));
    // A partial write is an error and is not retried, so the bytes already accepted stay in the
    // stream.
    return written == static_cast<std::int32_t>(length) ? 0 : Z_ERR_IO;
}

[[nodiscard]] int writePem(Z_LIB_CTX* lib, Z_MEM* mem, Z_BIO* stream, const char* label, const std::uint8_t* der,
                           std::uint32_t length) {
    Z_PEM_CTX* pem = nullptr;
    int rc = Z_PEM_CTX_new(lib, mem, 0, &pem);
    if (rc != 0) return rc;
    // A block in clear: no cipher protects certificates.
    rc = zi_pem_write_block(pem, stream, label, der, static_cast<std::int32_t>(length), nullptr);
    // The context is released whether or not the block was written, and rc still carries the
    // result of the write.
    static_cast<void>(Z_PEM_CTX_free(pem));
    return rc;
}

[[nodiscard]] int writeBase64(Z_MEM* mem, Z_BIO* stream, const std::uint8_t* der, std::uint32_t length,
                              std::int32_t lineMode) {
    std::int32_t size = 0;
    int rc = zi_b64_encode_buffer(static_cast<std::int32_t>(length), der, lineMode, nullptr, &size, mem);
    if (rc != 0) return rc;
    // Empty output is a success with nothing written, whereas the base64 reader treats a decoded
    // size of 0 as bad data.
    if (size <= 0) return 0;
    std::vector<std::uint8_t> text(static_cast<std::size_t>(size) + 1);
    rc = zi_b64_encode_buffer(static_cast<std::int32_t>(length), der, lineMode, text.data(), &size, mem);
    if (rc != 0) return rc;
    return writeAll(stream, text.data(), static_cast<std::uint32_t>(size));
}

}  // namespace

// The label needs 12 bytes, 11 letters and the terminating zero. A smaller buffer still receives a
// terminated prefix along with Z_ERR_BUFFER_TOO_SMALL: size 5 gives "CERT". For size 0 or an
// unknown kind the buffer is left unwritten.
int zi_pem_label_for_kind(std::int32_t kind, std::uint32_t size, char* buffer) {
    if (buffer == nullptr) return Z_ERR_NULL_ARG;
    if (size == 0) return Z_ERR_BUFFER_TOO_SMALL;
    if (kind != Z_CERT_TYPE_X509) return Z_ERR_BAD_VALUE;
    const std::size_t length = std::strlen(kCertificateLabel);
    if (size < length + 1) {
        std::memcpy(buffer, kCertificateLabel, size - 1);
        buffer[size - 1] = '\0';
        return Z_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, kCertificateLabel, length + 1);
    return 0;
}

// On success the caller owns the block and must return it to the object's own memory object, the
// one Z_CERT_INFO_MEM answers. On failure after the argument check, data is null and length is
// left unwritten.
int zi_obj_to_binary_alloc(Z_CERT* object, std::uint8_t** data, std::uint32_t* length) {
    if (object == nullptr || data == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    *data = nullptr;
    Z_MEM* mem = nullptr;
    int rc = Z_CERT_get_info(object, Z_CERT_INFO_MEM, &mem);
    if (rc != 0) return rc;
    std::uint32_t size = 0;
    rc = Z_CERT_to_binary(object, 0, nullptr, &size);
    if (rc != 0) return rc;
    void* block = nullptr;
    // An encoding of size 0 still asks for one byte, so the allocator is never asked for an empty
    // block.
    rc = zi_mem_alloc(mem, size == 0 ? 1 : size, &block);
    if (rc != 0) return rc;
    rc = Z_CERT_to_binary(object, size, static_cast<std::uint8_t*>(block), &size);
    if (rc != 0) {
        zi_mem_free(mem, block);
        return rc;
    }
    *data = static_cast<std::uint8_t*>(block);
    *length = size;
    return 0;
}

int zi_cert_write_bio(Z_CERT* object, std::int32_t format, const char* text, Z_BIO* stream) {
    if (object == nullptr || stream == nullptr) return Z_ERR_NULL_ARG;
    using TextFn = int (*)(Z_BIO*, Z_CERT*, std::int32_t, const char*);
    TextFn entry = nullptr;
    const int rc = zi_cert_find_op(object, kTextMethod, 0, &entry);
    // An object whose module has no text listing is reported as a format that is not supported,
    // not as a failed lookup. Other lookup errors pass through unchanged.
    if (rc == Z_ERR_NOT_AVAILABLE) return Z_ERR_NOT_SUPPORTED;
    if (rc != 0) return rc;
    return entry(stream, object, format, text);
}

int zi_item_write_bio(Z_CERT* object, Z_BIO* stream, std::int32_t format, const std::int32_t* option) {
    if (object == nullptr || stream == nullptr) return Z_ERR_NULL_ARG;
    Z_MEM* mem = nullptr;
    int rc = Z_CERT_get_info(object, Z_CERT_INFO_MEM, &mem);
    if (rc != 0) return rc;
    // Text formats form a range and leave before any DER is made. No extra text is passed on this
    // route.
    if (format >= Z_CERT_FORMAT_TEXT && format <= Z_CERT_FORMAT_TEXT_LAST) {
        return zi_cert_write_bio(object, format, nullptr, stream);
    }
    if (format != Z_CERT_FORMAT_DER && format != Z_CERT_FORMAT_BASE64 && format != Z_CERT_FORMAT_PEM) {
        return Z_ERR_NOT_IMPLEMENTED;
    }
    std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    rc = zi_obj_to_binary_alloc(object, &bytes, &length);
    // The guard takes the block before rc is examined, so every return below releases it. After a
    // failure bytes is still null and length 0.
    const ZiMemBlock der(mem, bytes, length);
    if (rc != 0) return rc;
    if (format == Z_CERT_FORMAT_DER) return writeAll(stream, der.get<std::uint8_t>(), length);
    if (format == Z_CERT_FORMAT_BASE64) {
        // The option is read for base64 alone, where it sets the line mode. Without one, mode 2
        // applies.
        return writeBase64(mem, stream, der.get<std::uint8_t>(), length,
                           option != nullptr ? *option : kDefaultLineMode);
    }
    Z_CERT_CTX* ctx = nullptr;
    Z_LIB_CTX* lib = nullptr;
    std::int32_t kind = 0;
    rc = Z_CERT_get_info(object, Z_CERT_INFO_CTX, &ctx);
    // The library context is reached in two steps, from the object to its certificate context and
    // from there to the library. Each step runs only if the one before succeeded, and the first
    // error is the one returned.
    if (rc == 0) rc = Z_CERT_get_info(ctx, Z_CERT_CTX_INFO_LIB_CTX, &lib);
    if (rc == 0) rc = Z_CERT_get_info(object, Z_CERT_INFO_TYPE, &kind);
    char label[kLabelSize];
    if (rc == 0) rc = zi_pem_label_for_kind(kind, kLabelSize, label);
    if (rc != 0) return rc;
    return writePem(lib, mem, stream, label, der.get<std::uint8_t>(), length);
}

int zi_crl_write_bio(Z_CRL* crl, Z_BIO* stream, std::int32_t format) {
    if (crl == nullptr || stream == nullptr) return Z_ERR_NULL_ARG;
    if (format != Z_CERT_FORMAT_DER && format != Z_CERT_FORMAT_PEM) return Z_ERR_NOT_IMPLEMENTED;
    std::uint32_t length = 0;
    int rc = zi_crl_encode(crl, 0, nullptr, &length);
    if (rc != 0) return rc;
    std::vector<std::uint8_t> der(length);
    // length goes in as the room available and comes back as the size used by the writes below.
    rc = zi_crl_encode(crl, length, der.data(), &length);
    if (rc != 0) return rc;
    if (format == Z_CERT_FORMAT_DER) return writeAll(stream, der.data(), length);
    Z_LIB_CTX* lib = nullptr;
    Z_MEM* mem = nullptr;
    rc = Z_CRL_get_info(crl, Z_CRL_INFO_LIB_CTX, &lib);
    if (rc == 0) rc = Z_CRL_get_info(crl, Z_CRL_INFO_MEM, &mem);
    if (rc != 0) return rc;
    return writePem(lib, mem, stream, kCrlLabel, der.data(), length);
}
