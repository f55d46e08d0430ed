// The DER signature nodes in front of the raw DSA nodes, and the encoding they share.

#include "kernel/pk/dsa_der.h"
#include "kernel/pk/dl_nodes.h"

#include "asn1/der_cursor.h"
#include "kernel/digest.h"
#include "kernel/mpb/mpb.h"

#include <cstring>

namespace {

constexpr std::uint32_t kShortFormLimit = 128;
constexpr std::uint32_t kShortHeader = 2;  // identifier and a one-octet length

// One INTEGER from a big-endian half: leading zero bytes dropped, one 0x00 put back in front
// of a set top bit.
std::uint32_t writeInteger(std::uint8_t* out, const std::uint8_t* half, std::uint32_t length) {
    std::uint32_t start = 0;
    while (start < length && half[start] == 0) ++start;
    const std::uint32_t body = length - start;
    const bool pad = body != 0 && (half[start] & 0x80) != 0;
    std::uint32_t at = zi_der_write_header(ZI_DER_INTEGER, body + (pad ? 1 : 0), out);
    if (pad) out[at++] = 0x00;
    std::memcpy(out + at, half + start, body);
    return at + body;
}

std::uint32_t integerLength(const std::uint8_t* half, std::uint32_t length) {
    std::uint32_t start = 0;
    while (start < length && half[start] == 0) ++start;
    const bool pad = start < length && (half[start] & 0x80) != 0;
    return zi_der_header_length(length - start + (pad ? 1 : 0)) + (length - start) + (pad ? 1 : 0);
}

struct DerState {
    std::uint8_t work[ZI_DSA_DER_RAW_MAX];
    std::uint32_t digestLength;
};

DerState* stateOf(Z_PK_CHAIN* node) { return static_cast<DerState*>(node->state); }

ZiStatus operateSign(Z_PK_CHAIN* node, void* argument, std::uint32_t operation) {
    if ((operation & ZI_PK_ACTION_SIGN) == 0 || argument == nullptr) return ZI_PK_ST_WRONG_OPERATION;
    auto* args = static_cast<ZI_PK_CRYPT_ARGS*>(argument);
    DerState* s = stateOf(node);
    std::uint32_t rawLength = 0;
    ZI_PK_CRYPT_ARGS raw{s->work, sizeof s->work, &rawLength, args->in, args->inLength, args->flags};
    ZiStatus rc = zi_pk_node_dispatch_next(node, &raw, ZI_PK_OP_SIGN_BLOCK);
    if (!rc) rc = zi_dsa_der_encode(args->out, args->capacity, args->outLength, s->work, rawLength);
    return rc;
}

ZiStatus operateVerify(Z_PK_CHAIN* node, void* argument, std::uint32_t operation) {
    if (operation != ZI_PK_OP_VERIFY || argument == nullptr) return ZI_PK_ST_WRONG_OPERATION;
    auto* args = static_cast<ZI_PK_VERIFY_ARGS*>(argument);
    DerState* s = stateOf(node);
    std::uint32_t rawLength = 0;
    if (ZiStatus rc = zi_dsa_der_decode(s->work, &rawLength, args->signature, args->signatureLength)) return rc;
    ZI_PK_VERIFY_ARGS raw{s->work, rawLength, args->data, args->dataLength, args->result, args->flags};
    return zi_pk_node_dispatch_next(node, &raw, ZI_PK_OP_VERIFY);
}

ZiStatus setInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    if ((cls == ZI_PK_CLASS_DIGEST || cls == ZI_PK_CLASS_DIGEST_ALT) && id == ZI_PK_DIGEST_OBJECT && value != nullptr)
        stateOf(node)->digestLength = static_cast<const Z_DIGEST_METHOD*>(value)->digestLength;
    return zi_pk_node_set_info_next(node, cls, id, value);
}

ZiStatus getInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    ZiStatus rc = zi_pk_node_get_info_next(node, cls, id, value);
    if (!rc && cls == ZI_PK_CLASS_ATTACH && id == ZI_PK_ATTACH_LENGTH && value != nullptr)
        *static_cast<std::int32_t*>(value) += 8;
    return rc;
}

const Z_PK_METHOD kSign = {operateSign, nullptr, setInfo, getInfo, nullptr, nullptr, sizeof(DerState)};
const Z_PK_METHOD kVerify = {operateVerify, nullptr, setInfo, getInfo, nullptr, nullptr, sizeof(DerState)};

}  // namespace

ZiStatus zi_dsa_der_encode(std::uint8_t* out, std::uint32_t capacity, std::uint32_t* outLength,
                           const std::uint8_t* raw, std::uint32_t rawLength) {
    if (rawLength % 2 != 0 || rawLength > ZI_DSA_DER_RAW_MAX) return ZI_MPB_ST_BAD_SIZE;
    if (out == nullptr || capacity < rawLength + 6) return ZI_MPB_ST_BUFFER_TOO_SMALL;
    const std::uint32_t half = rawLength / 2;
    const std::uint32_t content = integerLength(raw, half) + integerLength(raw + half, half);
    // A content of 128 bytes or more would need the long length form, which this encoding
    // does not write: refuse it rather than write a length byte that reads as another form.
    if (content >= kShortFormLimit) return ZI_MPB_ST_BAD_SIZE;
    // Two halves with their top bits set take a 0x00 each: 8 bytes beyond the raw length,
    // which the check above, 6 bytes, would let run past the buffer.
    if (capacity < 2 + content) return ZI_MPB_ST_BUFFER_TOO_SMALL;
    std::uint32_t at = zi_der_write_header(ZI_DER_SEQUENCE, content, out);
    at += writeInteger(out + at, raw, half);
    at += writeInteger(out + at, raw + half, half);
    if (outLength != nullptr) *outLength = at;
    return ZI_ST_OK;
}

ZiStatus zi_dsa_der_decode(std::uint8_t* raw, std::uint32_t* rawLength, const std::uint8_t* der,
                           std::uint32_t derLength) {
    if (der == nullptr || derLength < 6) return ZI_MPB_ST_BAD_SIZE;
    // SEQUENCE { r, s } with one-octet lengths, the whole input and nothing after s.
    ZiDerElement sequence;
    if (zi_der_read(der, derLength, &sequence) != 0 || sequence.identifier != ZI_DER_SEQUENCE ||
        sequence.headerLength != kShortHeader || sequence.total() != derLength) {
        return ZI_MPB_ST_BAD_ENCODING;
    }
    ZiDerCursor integers(sequence);
    const std::uint8_t* element[2];
    std::uint32_t length[2];
    for (int i = 0; i < 2; ++i) {
        ZiDerElement integer;
        if (integers.expect(ZI_DER_INTEGER, &integer) != 0 || integer.contentLength > ZI_DSA_DER_HALF_MAX) {
            return ZI_MPB_ST_BAD_ENCODING;
        }
        element[i] = integer.content;
        length[i] = integer.contentLength;
    }
    if (integers.finish() != 0) return ZI_MPB_ST_BAD_ENCODING;
    const std::uint32_t half = length[0] > length[1] ? length[0] : length[1];
    std::memset(raw, 0, 2 * half);
    std::memcpy(raw + (half - length[0]), element[0], length[0]);
    std::memcpy(raw + half + (half - length[1]), element[1], length[1]);
    *rawLength = 2 * half;
    return ZI_ST_OK;
}

const Z_PK_METHOD* zi_pk_dsa_der_sign_method() { return &kSign; }
const Z_PK_METHOD* zi_pk_dsa_der_verify_method() { return &kVerify; }
