// Reading and writing PKCS #12 files: the whole file is read in pieces and decoded, and
// must be one PFX exactly; writing puts out the (cached) encoding, retrying short writes.

#include "p12_codec.h"

#include "ZEL/Scoped.h"
#include "z_err.h"

#include <cstdio>

namespace {

constexpr std::size_t kPiece = 512;
// No PKCS #12 file of keys and certificates comes near this; larger input is refused unread.
constexpr std::size_t kLargestFile = 64u << 20;

using File = ZEL::UniquePtr<std::FILE>;

}  // namespace

int zi_p12_read_file(Z_P12_OBJ* object, std::uint32_t options, const char* path) {
    if (object == nullptr || path == nullptr) return Z_ERR_NULL_ARG;
    File file(std::fopen(path, "rb"));
    if (!file) return Z_ERR_NOT_FOUND;
    ZiP12Bytes bytes;
    std::uint8_t piece[kPiece];
    for (;;) {
        const std::size_t n = std::fread(piece, 1, kPiece, file.get());
        bytes.insert(bytes.end(), piece, piece + n);
        if (bytes.size() > kLargestFile) return Z_ERR_BAD_FORMAT;
        if (n < kPiece) break;
    }
    if (std::ferror(file.get()) != 0) return Z_ERR_FAILED;
    std::uint32_t consumed = 0;
    int rc = zi_p12_decode(object, 0, options, static_cast<std::uint32_t>(bytes.size()), bytes.data(), &consumed);
    if (rc == 0 && consumed != bytes.size()) rc = Z_ERR_BAD_FORMAT;
    return rc;
}

int zi_p12_write_file(Z_P12_OBJ* object, const char* path) {
    if (object == nullptr || path == nullptr) return Z_ERR_NULL_ARG;
    std::uint32_t length = 0;
    int rc = zi_p12_encode(object, 0, nullptr, &length);
    if (rc != 0) return rc;
    File file(std::fopen(path, "wb"));
    if (!file) return Z_ERR_FAILED;
    std::size_t done = 0;
    while (done < object->cache.size()) {
        const std::size_t n = std::fwrite(object->cache.data() + done, 1, object->cache.size() - done, file.get());
        if (n == 0) return Z_ERR_FAILED;
        done += n;
    }
    return std::fflush(file.get()) == 0 ? 0 : Z_ERR_FAILED;
}
