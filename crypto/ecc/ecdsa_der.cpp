// The DER form of ECDSA signatures.

#include "ecc/ecdsa_der.h"

#include "asn1/der_cursor.h"
#include "base/mem.h"
#include "base/secure_mem.h"

#include <cstring>

namespace {

// An unsigned half without leading zero bytes, and whether it needs a 0x00 in front.
struct Half {
    const std::uint8_t* data;
    std::uint32_t length;
    bool pad;
    // The 0x00 in front counts as content. A one-byte half of 0x80 has a content of 2 and, with
    // its two-byte header, a whole of 4.
    std::uint32_t content() const { return length + (pad ? 1 : 0); }
    std::uint32_t whole() const { return zi_der_header_length(content()) + content(); }
};

// The result points into `data` and copies nothing, so the bytes must outlive it. For 00 00 8F 01
// it gives 8F 01 with length 2 and pad set.
Half halfOf(const std::uint8_t* data, std::uint32_t length) {
    while (length > 0 && data[0] == 0) {
        ++data;
        --length;
    }
    // Zero is one content byte of 0x00.
    if (length == 0) return {data, 0, true};
    // INTEGER is two's complement, so a set top bit would read as a negative number without the
    // extra byte.
    return {data, length, (data[0] & 0x80) != 0};
}

std::uint8_t* putInteger(std::uint8_t* out, const Half& h) {
    out += zi_der_write_header(ZI_DER_INTEGER, h.content(), out);
    if (h.pad) *out++ = 0;
    // For a zero half this copies nothing, and the 0x00 just written is the whole content.
    std::memcpy(out, h.data, h.length);
    return out + h.length;
}

}  // namespace

int zi_ecdsa_sig_to_der(Z_MEM* mem, std::uint8_t* buffer, std::uint32_t* length, std::uint32_t size) {
    if (buffer == nullptr || length == nullptr || *length > size || (*length & 1) != 0) return ZI_ECDSA_ST_DER_BUFFER;
    const std::uint32_t half = *length / 2;
    void* block = nullptr;
    // The DER form is written over the input, so r and s are read from a copy; the headers would
    // otherwise overwrite bytes still to be moved.
    if (*length == 0 || zi_mem_dup(mem, buffer, *length, &block) != 0 || block == nullptr) return ZI_ECDSA_ST_DER_BUFFER;
    auto* raw = static_cast<std::uint8_t*>(block);
    const Half r = halfOf(raw, half), s = halfOf(raw + half, half);
    const std::uint32_t content = r.whole() + s.whole();
    // The DER form can outgrow the raw one. With two 32-byte halves whose top bits are set, each
    // INTEGER takes 35 bytes, the content is 70 and the total 72 against 64. When that does not
    // fit, buffer and length stay as they came.
    const std::uint32_t total = zi_der_header_length(content) + content;
    int rc = ZI_ECDSA_ST_DER_BUFFER;
    if (total <= size) {
        std::uint8_t* out = buffer + zi_der_write_header(ZI_DER_SEQUENCE, content, buffer);
        out = putInteger(out, r);
        putInteger(out, s);
        *length = total;
        rc = 0;
    }
    // Sized from `half`, because *length may already hold the DER length.
    zi_mem_free_wipe(mem, raw, 2 * half);
    return rc;
}

int zi_ecdsa_sig_from_der(Z_MEM* mem, const std::uint8_t* der, std::uint32_t length, std::uint32_t n,
                          std::uint8_t** out, std::uint32_t* outLength) {
    if (der == nullptr || out == nullptr || outLength == nullptr || n == 0) return ZI_ECDSA_ST_DER_MALFORMED;
    // SEQUENCE { r, s } as the whole input, each a minimal non-negative INTEGER.
    ZiDerElement sequence;
    if (zi_der_read(der, length, &sequence) != 0 || sequence.identifier != ZI_DER_SEQUENCE || sequence.total() != length) {
        return ZI_ECDSA_ST_DER_MALFORMED;
    }
    ZiDerCursor integers(sequence);
    const std::uint8_t *r = nullptr, *s = nullptr;
    std::uint32_t rLength = 0, sLength = 0;
    if (integers.expectUnsigned(&r, &rLength) != 0 || integers.expectUnsigned(&s, &sLength) != 0 ||
        integers.finish() != 0) {
        return ZI_ECDSA_ST_DER_MALFORMED;
    }
    // This check keeps the offsets below from going under zero, which would put the copies outside
    // the block.
    if (rLength > n || sLength > n) return ZI_ECDSA_ST_DER_TOO_WIDE;
    void* block = nullptr;
    if (zi_mem_alloc_zero(mem, 2 * n, &block) != 0 || block == nullptr) return ZI_ECDSA_ST_DER_NO_MEMORY;
    auto* fixed = static_cast<std::uint8_t*>(block);
    // Both values are right-aligned in the zeroed block: with n = 32 a 31-byte r starts at offset
    // 1 and keeps a leading zero. Zero or a value not below the order passes here;
    // zi_ecdsa_verify_core checks that range.
    std::memcpy(fixed + n - rLength, r, rLength);
    std::memcpy(fixed + 2 * n - sLength, s, sLength);
    *out = fixed;
    *outLength = 2 * n;
    return 0;
}
