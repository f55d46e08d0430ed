#pragma once

// The stream the CMS fuzz targets read a message from: it hands the bytes out in pieces of the
// size the input chose, so that readers meet every way a message can be cut.

#include "streams/z_bio.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz_source {

struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
    std::size_t piece;
};

inline int sourceRead(Z_BIO* stream, std::uint8_t* out, std::int32_t length) {
    auto* s = static_cast<Source*>(stream->methodData);
    Z_BIO_clear_retry_flags(stream);
    const std::size_t n = std::min({s->piece, s->size - s->at, static_cast<std::size_t>(length)});
    if (n > 0) std::memcpy(out, s->data + s->at, n);
    s->at += n;
    return static_cast<int>(n);
}
inline std::int64_t sourceCtrl(Z_BIO*, std::int32_t, std::int64_t, void*) { return 0; }
inline int sourceCreate(Z_BIO* stream) {
    stream->init = 1;
    return 1;
}
inline int sourceDestroy(Z_BIO*) { return 1; }
inline constexpr Z_BIO_METHOD kSource = {1,       "fuzz source", nullptr,      sourceRead,   nullptr,
                                         nullptr, sourceCtrl,    sourceCreate, sourceDestroy};

}  // namespace fuzz_source
