/*
 * Reads and writes single DER element headers without copying any content. zi_der_read parses one
 * header, checks that the content fits the input and returns pointers into the caller's bytes.
 * ZiDerCursor uses it to step from sibling to sibling: next takes whatever follows, nextIs tests
 * for an optional element and expect demands a given identifier octet. The position moves only
 * after a complete element was read, so a failed step leaves the cursor in place.
 */
#include "cert_der.h"

#include "z_err.h"

namespace {

constexpr std::uint8_t kHighTagNumber = 0x1F;
constexpr std::uint8_t kMoreOctets = 0x80;
constexpr std::uint8_t kLongLength = 0x80;
constexpr int kMostLengthOctets = 4;
constexpr int kMostTagOctets = 4;  // tag numbers up to 28 bits

}  // namespace

int zi_der_read(const std::uint8_t* data, std::uint32_t length, ZiDerElement* out) {
    if (data == nullptr || out == nullptr || length < 2) return Z_ERR_BAD_DATA;
    std::uint32_t pos = 0;
    const std::uint8_t identifier = data[pos++];
    std::uint32_t tag = identifier & kHighTagNumber;
    if (tag == kHighTagNumber) {
        tag = 0;
        for (int octets = 0;; ++octets) {
            // Seven bits arrive per octet, so 81 01 gives (1 << 7) | 1 = 129; four octets fill 28
            // bits and the shift cannot overflow.
            if (octets == kMostTagOctets || pos >= length) return Z_ERR_BAD_DATA;
            const std::uint8_t b = data[pos++];
            tag = (tag << 7) | (b & 0x7F);
            if (!(b & kMoreOctets)) break;
        }
    }
    if (pos >= length) return Z_ERR_BAD_DATA;
    const std::uint8_t first = data[pos++];
    std::uint32_t contentLength = first;
    if (first == kLongLength) return Z_ERR_BAD_DATA;  // indefinite: not DER
    if (first > kLongLength) {
        const int n = first & 0x7F;
        if (n > kMostLengthOctets || length - pos < static_cast<std::uint32_t>(n)) return Z_ERR_BAD_DATA;
        contentLength = 0;
        for (int i = 0; i < n; ++i) contentLength = (contentLength << 8) | data[pos++];
        // DER writes every length in its shortest form: a longer one could not be written back
        // as it was read.
        if (data[pos - static_cast<std::uint32_t>(n)] == 0 || contentLength < kLongLength) return Z_ERR_BAD_DATA;
    }
    // Compared with what is left rather than added to `pos`, because a sum with a length near 2^32
    // would wrap.
    if (contentLength > length - pos) return Z_ERR_BAD_DATA;
    out->start = data;
    out->content = data + pos;
    out->headerLength = pos;
    out->contentLength = contentLength;
    out->identifier = identifier;
    out->tag = tag;
    return 0;
}

int ZiDerCursor::next(ZiDerElement* out) {
    if (atEnd()) return Z_ERR_BAD_DATA;
    int rc = zi_der_read(data_ + position_, length_ - position_, out);
    if (rc != 0) return rc;
    position_ += out->total();
    return 0;
}

// Reads into a local element so that `out` is untouched when the answer is false.
bool ZiDerCursor::nextIs(std::uint8_t identifier, ZiDerElement* out) {
    if (atEnd() || data_[position_] != identifier) return false;
    ZiDerElement element;
    if (zi_der_read(data_ + position_, length_ - position_, &element) != 0) return false;
    position_ += element.total();
    *out = element;
    return true;
}

int ZiDerCursor::expect(std::uint8_t identifier, ZiDerElement* out) {
    if (atEnd() || data_[position_] != identifier) return Z_ERR_BAD_DATA;
    return next(out);
}

std::uint32_t zi_der_header_length(std::uint32_t contentLength) {
    std::uint32_t octets = 0;
    if (contentLength >= kLongLength) {
        for (std::uint32_t rest = contentLength; rest != 0; rest >>= 8) ++octets;
    }
    return 2 + octets;
}

// `out` needs room for zi_der_header_length octets. With identifier 0x30, a length of 127 gives 30
// 7F, 128 gives 30 81 80 and 300 gives 30 82 01 2C.
std::uint32_t zi_der_write_header(std::uint8_t identifier, std::uint32_t contentLength, std::uint8_t* out) {
    const std::uint32_t header = zi_der_header_length(contentLength);
    out[0] = identifier;
    if (header == 2) {
        out[1] = static_cast<std::uint8_t>(contentLength);
        return header;
    }
    const std::uint32_t octets = header - 2;
    out[1] = static_cast<std::uint8_t>(kLongLength | octets);
    for (std::uint32_t i = 0; i < octets; ++i) {
        out[2 + i] = static_cast<std::uint8_t>(contentLength >> (8 * (octets - 1 - i)));
    }
    return header;
}
