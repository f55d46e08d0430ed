// Writing the PEM armour: BEGIN line, the header text and a blank line when there are
// headers, the body as base64 in lines of 64 characters, END line. The body goes through the
// encoder in pieces of at most 5120 bytes and one 8192-byte buffer, whatever its size.

#include "keys/pem_internal.h"

#include "base/mem.h"
#include "streams/z_bio.h"
#include "codec/base64.h"
#include "z_err.h"

#include <cstring>
#include <string>

namespace {

constexpr std::int32_t kPiece = 5120;
constexpr std::uint32_t kOutput = 8192;

bool writeAll(Z_BIO* stream, const char* text, std::size_t length) {
    return Z_BIO_write(stream, reinterpret_cast<const std::uint8_t*>(text), static_cast<std::int32_t>(length)) ==
           static_cast<int>(length);
}

}  // namespace

int zi_pem_write_armor(Z_MEM* mem, Z_BIO* stream, const char* label, const char* headers, const std::uint8_t* body,
                       std::int32_t length) {
    const std::string begin = std::string("-----BEGIN ") + label + "-----\n";
    if (!writeAll(stream, begin.data(), begin.size())) return Z_ERR_BAD_DATA;
    if (headers != nullptr && headers[0] != '\0') {
        if (!writeAll(stream, headers, std::strlen(headers)) || !writeAll(stream, "\n", 1)) return Z_ERR_IO;
    }
    ZI_B64_CTX* encoder = zi_b64_ctx_new(mem);
    if (encoder == nullptr) return Z_ERR_ALLOC_FAILURE;
    void* room = nullptr;
    int rc = zi_mem_alloc(mem, kOutput, &room);
    if (rc != 0) {
        zi_b64_ctx_free(encoder);
        return rc;
    }
    auto* out = static_cast<std::uint8_t*>(room);
    zi_b64_encode_init(encoder);
    for (std::int32_t done = 0; rc == 0 && done < length; done += kPiece) {
        const std::int32_t piece = length - done < kPiece ? length - done : kPiece;
        std::int32_t count = 0;
        zi_b64_encode_update(encoder, out, &count, body + done, piece);
        if (count > 0 && !writeAll(stream, reinterpret_cast<const char*>(out), static_cast<std::size_t>(count))) rc = Z_ERR_IO;
    }
    if (rc == 0) {
        std::int32_t count = 0;
        zi_b64_encode_final(encoder, out, &count);
        if (count > 0 && !writeAll(stream, reinterpret_cast<const char*>(out), static_cast<std::size_t>(count))) rc = Z_ERR_IO;
    }
    zi_mem_free_wipe(mem, out, kOutput);
    zi_b64_ctx_free(encoder);
    if (rc != 0) return rc;
    const std::string end = std::string("-----END ") + label + "-----\n";
    return writeAll(stream, end.data(), end.size()) ? 0 : Z_ERR_IO;
}
