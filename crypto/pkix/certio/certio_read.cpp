// Reading one certificate, attribute certificate or request, or one revocation list, from a
// stream in DER, base64 or PEM form, and from a file. Only the first object is read; what
// follows it in the stream is not looked at.

#include "z_cert_io.h"

#include "base/mem.h"
#include "streams/z_bio.h"
#include "codec/base64.h"
#include "codec/pem.h"
#include "lookup/buf.h"
#include "lookup/lib_ctx_internal.h"
#include "z_crl.h"
#include "z_err.h"
#include "z_lib_ctx.h"

namespace {

// Turns a stream or a named file into one decoded certificate-kind object or one revocation list.
// The file readers open a stream and pass it to the stream readers, which check arguments and
// format, settle the memory object and then split by format. PEM goes through a block reader that
// yields DER, while DER and base64 first gather the stream in a growing buffer. Both routes end in
// the DER decoder for the object kind, which fills the caller's out. Temporary buffers belong to
// guards in the calling function, so they live until the decoder has returned and are released on
// every path.
constexpr std::int32_t kChunk = 256;
constexpr std::uint32_t kLabelSize = 256;
constexpr const char* kCrlLabel = "X509 CRL";

// Keeps a decoded block together with the memory object that must free it and the PEM context it
// came through. Copying is deleted because two guards holding the same pointers would free them
// twice.
struct PemGuard {
    Z_PEM_CTX* ctx = nullptr;
    Z_MEM* mem = nullptr;
    std::uint8_t* der = nullptr;
    PemGuard() = default;
    PemGuard(const PemGuard&) = delete;
    PemGuard& operator=(const PemGuard&) = delete;
    ~PemGuard() {
        // The block goes back first, while the context that supplied mem still exists. If no block
        // was made, der is still null and there is nothing to return.
        if (der != nullptr) zi_mem_free(mem, der);
        static_cast<void>(Z_PEM_CTX_free(ctx));
    }
};

// The whole stream, read in chunks until a read answers 0 or less.
[[nodiscard]] int collect(Z_LIB_CTX* lib, Z_MEM* mem, Z_BIO* stream, ZEL::UniquePtr<Z_BUF>& out) {
    int rc = zi_buf_new(lib, mem, 0, out.out());
    if (rc != 0) return rc;
    std::uint8_t chunk[kChunk];
    for (;;) {
        // With full reads, a 600-byte stream arrives as 256, 256 and 88 bytes, and one more read
        // ends the loop. A 512-byte stream also needs that extra read, since a full chunk does not
        // show that the stream is finished. Only got bytes are appended, because the rest of chunk
        // may hold bytes of an earlier read.
        const int got = Z_BIO_read(stream, chunk, kChunk);
        if (got <= 0) return 0;
        rc = zi_buf_append(out.get(), chunk, got);
        if (rc != 0) return rc;
    }
}

// The first PEM block with the label, its DER owned by the guard.
[[nodiscard]] int readPem(Z_LIB_CTX* lib, Z_MEM* mem, Z_BIO* stream, const char* label, PemGuard& pem,
                          std::int32_t* length) {
    int rc = Z_PEM_CTX_new(lib, mem, 0, &pem.ctx);
    if (rc != 0) return rc;
    // The memory object is asked of the context, not taken from the parameter, and is stored
    // before the read so that the guard can free whatever block the read leaves in der.
    rc = pem.ctx->method->getInfo(pem.ctx, 3, &pem.mem);
    if (rc != 0) return rc;
    return zi_pem_read_block(pem.ctx, stream, label, &pem.der, length);
}

[[nodiscard]] int decodeObject(Z_CERT_CTX* ctx, Z_MEM* mem, std::int32_t type, const std::uint8_t* der,
                               std::uint32_t length, Z_CERT** out) {
    // The count of bytes used stays local, so a caller is not told whether anything followed the
    // object.
    std::uint32_t consumed = 0;
    return Z_CERT_from_binary_mem(ctx, mem, 0, type, length, der, &consumed, out);
}

}  // namespace

int zi_cert_read_bio(Z_CERT_CTX* ctx, Z_MEM* mem, Z_BIO* stream, std::int32_t type, std::int32_t format, Z_CERT** out) {
    if (ctx == nullptr || stream == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    // An unsupported format is refused before any read, which leaves the stream's position as it
    // was.
    if (format != Z_CERT_FORMAT_DER && format != Z_CERT_FORMAT_BASE64 && format != Z_CERT_FORMAT_PEM) {
        return Z_ERR_NOT_IMPLEMENTED;
    }
    int rc = 0;
    if (mem == nullptr) rc = Z_CERT_get_info(ctx, Z_CERT_CTX_INFO_MEM, &mem);
    if (rc != 0) return rc;
    Z_LIB_CTX* lib = nullptr;
    rc = Z_CERT_get_info(ctx, Z_CERT_CTX_INFO_LIB_CTX, &lib);
    if (rc != 0) return rc;
    if (format == Z_CERT_FORMAT_PEM) {
        char label[kLabelSize];
        // The label comes before the first read, so a type that has none fails with the stream
        // untouched. A request asked for in PEM ends here with Z_ERR_BAD_VALUE.
        rc = zi_pem_label_for_kind(type, kLabelSize, label);
        if (rc != 0) return rc;
        PemGuard pem;
        std::int32_t length = 0;
        rc = readPem(lib, mem, stream, label, pem, &length);
        if (rc != 0) return rc;
        return decodeObject(ctx, mem, type, pem.der, static_cast<std::uint32_t>(length), out);
    }
    ZEL::UniquePtr<Z_BUF> collected;
    rc = collect(lib, mem, stream, collected);
    if (rc != 0) return rc;
    std::uint8_t* bytes = nullptr;
    std::int32_t length = 0;
    // bytes points into collected, which therefore has to stay alive until the decoding below is
    // done.
    zi_buf_get(collected.get(), &bytes, &length);
    if (format == Z_CERT_FORMAT_DER) return decodeObject(ctx, mem, type, bytes, static_cast<std::uint32_t>(length), out);
    // Base64: the decoded size first, then the bytes into a buffer of that size.
    std::int32_t lineFlags = 0;
    std::int32_t size = 0;
    rc = zi_b64_decode_buffer(length, bytes, &lineFlags, nullptr, &size, mem);
    if (rc != 0) return rc;
    // Text that decodes to nothing is refused here, before a block of size zero could be
    // requested.
    if (size <= 0) return Z_ERR_BAD_DATA;
    void* block = nullptr;
    rc = zi_mem_alloc(mem, static_cast<std::uint32_t>(size), &block);
    if (rc != 0) return rc;
    const ZiMemBlock decoded(mem, block, static_cast<std::size_t>(size));
    // The sizing pass received lineFlags by pointer, so it is set back to 0 to start the second
    // pass from the same state.
    lineFlags = 0;
    rc = zi_b64_decode_buffer(length, bytes, &lineFlags, decoded.get<std::uint8_t>(), &size, mem);
    if (rc != 0) return rc;
    return decodeObject(ctx, mem, type, decoded.get<std::uint8_t>(), static_cast<std::uint32_t>(size), out);
}

// The fifth parameter is unnamed because it has no effect here. Base64 is not accepted for lists,
// unlike for certificates.
int zi_crl_read_bio(Z_LIB_CTX* lib, Z_MEM* mem, Z_BIO* stream, std::int32_t format, std::int32_t, Z_CRL** out) {
    if (lib == nullptr || stream == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (format != Z_CERT_FORMAT_DER && format != Z_CERT_FORMAT_PEM) return Z_ERR_NOT_IMPLEMENTED;
    int rc = 0;
    if (mem == nullptr) rc = zi_lib_ctx_default_mem(lib, &mem);
    if (rc != 0) return rc;
    std::uint32_t consumed = 0;
    if (format == Z_CERT_FORMAT_PEM) {
        PemGuard pem;
        std::int32_t length = 0;
        rc = readPem(lib, mem, stream, kCrlLabel, pem, &length);
        if (rc != 0) return rc;
        return zi_crl_from_der(lib, mem, 0, static_cast<std::uint32_t>(length), pem.der, &consumed, out);
    }
    ZEL::UniquePtr<Z_BUF> collected;
    rc = collect(lib, mem, stream, collected);
    if (rc != 0) return rc;
    std::uint8_t* bytes = nullptr;
    std::int32_t length = 0;
    zi_buf_get(collected.get(), &bytes, &length);
    // An empty stream gives length 0 and is refused before the list decoder is called.
    if (bytes == nullptr || length <= 0) return Z_ERR_BAD_DATA;
    return zi_crl_from_der(lib, mem, 0, static_cast<std::uint32_t>(length), bytes, &consumed, out);
}

int Z_CERT_read_file(Z_CERT_CTX* ctx, Z_MEM* mem, const char* path, std::int32_t type, std::int32_t format,
                     Z_CERT** out) {
    if (ctx == nullptr || path == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    int rc = 0;
    if (mem == nullptr) rc = Z_CERT_get_info(ctx, Z_CERT_CTX_INFO_MEM, &mem);
    if (rc != 0) return rc;
    const ZEL::UniquePtr<Z_BIO> file(Z_BIO_new_file(mem, path, "rb"));
    // A file that cannot be opened is Z_ERR_NOT_FOUND here but Z_ERR_BAD_DATA in Z_CRL_read_file,
    // so callers cannot test both readers for one code.
    if (file == nullptr) return Z_ERR_NOT_FOUND;
    return zi_cert_read_bio(ctx, mem, file.get(), type, format, out);
}

int Z_CRL_read_file(Z_LIB_CTX* lib, Z_MEM* mem, const char* path, std::int32_t format, std::int32_t flags,
                    Z_CRL** out) {
    if (lib == nullptr || path == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    int rc = 0;
    if (mem == nullptr) rc = zi_lib_ctx_default_mem(lib, &mem);
    if (rc != 0) return rc;
    const ZEL::UniquePtr<Z_BIO> file(Z_BIO_new_file(mem, path, "rb"));
    if (file == nullptr) return Z_ERR_BAD_DATA;
    return zi_crl_read_bio(lib, mem, file.get(), format, flags, out);
}
