// The DER form of ECDSA signatures.

#include "ecc/ecdsa_der.h"

#include "base/mem.h"
#include "base/secure_mem.h"

#include <cstring>

namespace {

constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kLongForm = 0x80;
constexpr std::uint32_t kMaxLengthBytes = 4;
constexpr std::uint32_t kShortLengthLimit = 0x80;

std::uint32_t lengthOctets(std::uint32_t length) {
    std::uint32_t n = 1;
    if (length >= kShortLengthLimit)
        for (std::uint32_t v = length; v != 0; v >>= 8) ++n;
    return n;
}

std::uint8_t* putLength(std::uint8_t* out, std::uint32_t length) {
    if (length < kShortLengthLimit) {
        *out++ = static_cast<std::uint8_t>(length);
        return out;
    }
    const std::uint32_t n = lengthOctets(length) - 1;
    *out++ = static_cast<std::uint8_t>(kLongForm | n);
    for (std::uint32_t i = n; i-- > 0;) *out++ = static_cast<std::uint8_t>(length >> (8 * i));
    return out;
}

// An unsigned half without leading zero bytes, and whether it needs a 0x00 in front.
struct Half {
    const std::uint8_t* data;
    std::uint32_t length;
    bool pad;
    std::uint32_t content() const { return length + (pad ? 1 : 0); }
    std::uint32_t whole() const { return 1 + lengthOctets(content()) + content(); }
};

Half halfOf(const std::uint8_t* data, std::uint32_t length) {
    while (length > 0 && data[0] == 0) {
        ++data;
        --length;
    }
    // Zero is one content byte of 0x00.
    if (length == 0) return {data, 0, true};
    return {data, length, (data[0] & 0x80) != 0};
}

std::uint8_t* putInteger(std::uint8_t* out, const Half& h) {
    *out++ = kInteger;
    out = putLength(out, h.content());
    if (h.pad) *out++ = 0;
    std::memcpy(out, h.data, h.length);
    return out + h.length;
}

// One element header at `pos` within [pos, end): tag, then a definite length in its shortest
// form. False for anything else.
bool readHeader(const std::uint8_t*& pos, const std::uint8_t* end, std::uint8_t tag, std::uint32_t* length) {
    if (end - pos < 2 || pos[0] != tag) return false;
    const std::uint8_t first = pos[1];
    pos += 2;
    if ((first & kLongForm) == 0) {
        *length = first;
    } else {
        const std::uint32_t n = first & 0x7F;
        if (n == 0 || n > kMaxLengthBytes || static_cast<std::uint32_t>(end - pos) < n || pos[0] == 0) return false;
        std::uint32_t value = 0;
        for (std::uint32_t i = 0; i < n; ++i) value = value << 8 | *pos++;
        if (value < kShortLengthLimit) return false;  // the short form was due
        *length = value;
    }
    return *length <= static_cast<std::uint32_t>(end - pos);
}

// A minimal non-negative INTEGER: its significant bytes.
bool readInteger(const std::uint8_t*& pos, const std::uint8_t* end, const std::uint8_t** data, std::uint32_t* length) {
    std::uint32_t content = 0;
    if (!readHeader(pos, end, kInteger, &content) || content == 0) return false;
    const std::uint8_t* c = pos;
    pos += content;
    if (c[0] & 0x80) return false;                                  // negative
    if (content > 1 && c[0] == 0 && (c[1] & 0x80) == 0) return false;  // a redundant leading zero
    if (c[0] == 0) {
        ++c;
        --content;
    }
    *data = c;
    *length = content;
    return true;
}

}  // namespace

int zi_ecdsa_sig_to_der(Z_MEM* mem, std::uint8_t* buffer, std::uint32_t* length, std::uint32_t size) {
    if (buffer == nullptr || length == nullptr || *length > size || (*length & 1) != 0) return ZI_ECDSA_ST_DER_BUFFER;
    const std::uint32_t half = *length / 2;
    void* block = nullptr;
    if (*length == 0 || zi_mem_dup(mem, buffer, *length, &block) != 0 || block == nullptr) return ZI_ECDSA_ST_DER_BUFFER;
    auto* raw = static_cast<std::uint8_t*>(block);
    const Half r = halfOf(raw, half), s = halfOf(raw + half, half);
    const std::uint32_t content = r.whole() + s.whole();
    const std::uint32_t total = 1 + lengthOctets(content) + content;
    int rc = ZI_ECDSA_ST_DER_BUFFER;
    if (total <= size) {
        std::uint8_t* out = buffer;
        *out++ = kSequence;
        out = putLength(out, content);
        out = putInteger(out, r);
        putInteger(out, s);
        *length = total;
        rc = 0;
    }
    zi_mem_free_wipe(mem, raw, 2 * half);
    return rc;
}

int zi_ecdsa_sig_from_der(Z_MEM* mem, const std::uint8_t* der, std::uint32_t length, std::uint32_t n,
                          std::uint8_t** out, std::uint32_t* outLength) {
    if (der == nullptr || out == nullptr || outLength == nullptr || n == 0) return ZI_ECDSA_ST_DER_MALFORMED;
    const std::uint8_t* pos = der;
    const std::uint8_t* end = der + length;
    std::uint32_t content = 0;
    if (!readHeader(pos, end, kSequence, &content) || pos + content != end) return ZI_ECDSA_ST_DER_MALFORMED;
    const std::uint8_t *r = nullptr, *s = nullptr;
    std::uint32_t rLength = 0, sLength = 0;
    if (!readInteger(pos, end, &r, &rLength) || !readInteger(pos, end, &s, &sLength) || pos != end) {
        return ZI_ECDSA_ST_DER_MALFORMED;
    }
    if (rLength > n || sLength > n) return ZI_ECDSA_ST_DER_TOO_WIDE;
    void* block = nullptr;
    if (zi_mem_alloc_zero(mem, 2 * n, &block) != 0 || block == nullptr) return ZI_ECDSA_ST_DER_NO_MEMORY;
    auto* fixed = static_cast<std::uint8_t*>(block);
    std::memcpy(fixed + n - rLength, r, rLength);
    std::memcpy(fixed + 2 * n - sLength, s, sLength);
    *out = fixed;
    *outLength = 2 * n;
    return 0;
}
