// PKCS #1 v1.5 nodes (block types 1 and 2, with the SSL variant), the raw node, the raw
// verification node and the DigestInfo nodes.

#include "kernel/pk/padding/rsa_pad_nodes.h"
#include "kernel/pk/padding/rsa_pad_node_support.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "kernel/digest.h"
#include "kernel/pk/pkcs1_blocks.h"

#include <cstring>
#include <memory>

namespace {

// Builds and strips PKCS #1 v1.5 blocks, passes raw numbers through, and checks signatures against
// the data itself or against its DigestInfo. Information calls come first: they leave the random,
// the modulus length or the digest in the node's state and go on down the chain, and later
// operations read them there. Signing works downwards, each layer wrapping its input before it
// dispatches to the next node. Verification first gets the recovered bytes back from below and
// then compares them with what it expects.
bool isCrypt(std::uint32_t operation) { return zi_pk_op_kind(operation) == ZI_PK_KIND_CRYPT; }

// ---- PKCS #1 v1.5 ------------------------------------------------------------------------------

struct Pkcs1Data {
    // Selects the block format and, with it, the length rules: type 2 uses exactly k bytes of
    // ciphertext, while a type 1 signature may be shorter.
    std::uint8_t type;
};
constexpr Pkcs1Data kType1 = {ZI_RSA_PKCS1_TYPE_SIGN};
constexpr Pkcs1Data kType2 = {ZI_RSA_PKCS1_TYPE_CRYPT};

struct Pkcs1State {
    Z_RAND_CTX* random;
    // Modulus length in bytes, taken from the modulus information; an empty modulus sets it to 0,
    // which both directions refuse as a bad length.
    std::uint32_t k;
    std::uint32_t rollback;  // bit 0: the SSL mark was seen on the last decryption
};

// Both PKCS #1 nodes run the same functions, and the method's data pointer is what tells them
// apart.
std::uint8_t blockType(Z_PK_CHAIN* node) { return static_cast<const Pkcs1Data*>(node->method->data)->type; }

ZiStatus pkcs1Encode(Z_PK_CHAIN* node, ZI_PK_CRYPT_ARGS* args, std::uint32_t operation) {
    auto* state = static_cast<Pkcs1State*>(node->state);
    const std::uint8_t type = blockType(node);
    const std::uint32_t k = state->k;
    // The first test keeps the unsigned subtraction in the second from wrapping. With an overhead
    // of 11 bytes, k = 128 leaves room for up to 117 bytes of input.
    if (k < ZI_RSA_PKCS1_OVERHEAD || k - ZI_RSA_PKCS1_OVERHEAD < args->inLength) return ZI_PK_ST_BAD_LENGTH;
    // Asked of both types, so a signature needs k bytes of room even if its minimal form turns out
    // shorter.
    if (args->capacity < k) return ZI_ST_BUFFER_TOO_SMALL;
    ZiPadBuffer block(node->mem, k);
    if (!block.ok()) return ZI_ST_NO_MEMORY;
    const ZI_RSA_PAD_RANDOM random = zi_rsa_pad_random(state->random);
    ZiStatus st = zi_rsa_pkcs1_encode(block.get(), k, type, args->in, args->inLength, &random,
                                      (args->flags & ZI_PK_CRYPT_SSL) != 0);
    if (st != ZI_ST_OK) return st;
    // Ciphertext keeps its leading zeros, because pkcs1Decode refuses a type 2 input that is not
    // exactly k bytes long.
    if (type == ZI_RSA_PKCS1_TYPE_CRYPT) {
        st = zi_rsa_pad_raw_fixed(node, block.get(), k, zi_pk_op_to_raw(operation), args->out, k);
        if (st == ZI_ST_OK) *args->outLength = k;
        return st;
    }
    // A signature is written in its minimal length: its value compares as a number.
    return zi_rsa_pad_raw_minimal(node, block.get(), k, zi_pk_op_to_raw(operation), args->out, args->capacity,
                                  args->outLength);
}

ZiStatus pkcs1Decode(Z_PK_CHAIN* node, ZI_PK_CRYPT_ARGS* args, std::uint32_t operation) {
    auto* state = static_cast<Pkcs1State*>(node->state);
    const std::uint8_t type = blockType(node);
    const std::uint32_t k = state->k;
    if (k < ZI_RSA_PKCS1_OVERHEAD) return ZI_PK_ST_BAD_LENGTH;
    // Signatures are written without leading zeros, so a type 1 input may be shorter than k; as a
    // number it has the same value.
    if (type == ZI_RSA_PKCS1_TYPE_CRYPT ? args->inLength != k : args->inLength > k) return ZI_PK_ST_BAD_LENGTH;
    ZiPadBuffer block(node->mem, k);
    if (!block.ok()) return ZI_ST_NO_MEMORY;
    // A number drops the zero byte that starts the block. Writing the result into exactly k bytes
    // puts it back where the decoder expects it.
    ZiStatus st = zi_rsa_pad_raw_fixed(node, args->in, args->inLength, zi_pk_op_to_raw(operation), block.get(), k);
    if (st != ZI_ST_OK) return st;
    std::uint32_t rollback = 0;
    st = zi_rsa_pkcs1_decode(block.get(), k, type, (args->flags & ZI_PK_CRYPT_SSL) != 0,
                             {args->out, args->capacity, args->outLength}, &rollback);
    // Stored whether or not the decode succeeded, so the mark of an earlier decryption does not
    // outlast a failed one that got this far.
    state->rollback = rollback;
    return st;
}

ZiStatus pkcs1Operate(Z_PK_CHAIN* node, void* argument, std::uint32_t operation) {
    if (!isCrypt(operation) || argument == nullptr) return ZI_PK_ST_WRONG_OPERATION;
    auto* args = static_cast<ZI_PK_CRYPT_ARGS*>(argument);
    // A null input is accepted with length 0 only. The two helpers rely on these checks and use
    // the pointers without testing them again.
    if (args->outLength == nullptr || (args->inLength != 0 && args->in == nullptr) || args->out == nullptr) {
        return ZI_ST_NULL_ARG;
    }
    if ((operation & ZI_PK_ACTION_APPLY) != 0) return pkcs1Encode(node, args, operation);
    if ((operation & ZI_PK_ACTION_REMOVE) != 0) return pkcs1Decode(node, args, operation);
    return ZI_PK_ST_WRONG_OPERATION;
}

// Records what this node needs and still passes each item on, since nodes below may need the same
// modulus. The random context is kept as a bare pointer and the node has no cleanup, so the caller
// must keep it alive as long as the node may use it.
ZiStatus pkcs1SetInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    auto* state = static_cast<Pkcs1State*>(node->state);
    if (cls == ZI_PK_CLASS_ATTACH && id == ZI_PK_ATTACH_RANDOM) state->random = static_cast<Z_RAND_CTX*>(value);
    if (cls == ZI_PK_CLASS_RSA_KEY && id == ZI_RSA_ITEM_MODULUS) {
        // Just the length is kept, so the caller's modulus bytes are not needed after this call.
        state->k = zi_rsa_pad_modulus_size(static_cast<const Z_DATA*>(value)).k;
    }
    return zi_pk_node_set_info_next(node, cls, id, value);
}

ZiStatus forwardGetInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    return zi_pk_node_get_info_next(node, cls, id, value);
}

// The two tables differ in the data pointer alone, which blockType reads back.
constexpr Z_PK_METHOD kPkcs1Type1 = {pkcs1Operate, &kType1, pkcs1SetInfo, forwardGetInfo, nullptr, nullptr,
                                     sizeof(Pkcs1State)};
constexpr Z_PK_METHOD kPkcs1Type2 = {pkcs1Operate, &kType2, pkcs1SetInfo, forwardGetInfo, nullptr, nullptr,
                                     sizeof(Pkcs1State)};

// ---- raw -----------------------------------------------------------------------------------------

ZiStatus rawOperate(Z_PK_CHAIN* node, void* argument, std::uint32_t operation) {
    if (!isCrypt(operation) || argument == nullptr) return ZI_PK_ST_WRONG_OPERATION;
    auto* args = static_cast<ZI_PK_CRYPT_ARGS*>(argument);
    // Unlike the PKCS #1 nodes, this one refuses a null input even when its length is 0.
    if (args->outLength == nullptr || args->in == nullptr || args->out == nullptr) return ZI_ST_NULL_ARG;
    // With no padding layer, the input's leading zeros carry no meaning and those of the result
    // are not written: a result of value 5 comes out as one byte, whatever the modulus length.
    return zi_rsa_pad_raw_minimal(node, args->in, args->inLength, zi_pk_op_to_raw(operation), args->out, args->capacity,
                                  args->outLength);
}

ZiStatus forwardSetInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    return zi_pk_node_set_info_next(node, cls, id, value);
}

constexpr Z_PK_METHOD kRaw = {rawOperate, nullptr, forwardSetInfo, forwardGetInfo, nullptr, nullptr, 0};

// ---- raw verification ----------------------------------------------------------------------------

ZiStatus rawVerifyOperate(Z_PK_CHAIN* node, void* argument, std::uint32_t operation) {
    if (operation != ZI_PK_OP_VERIFY || argument == nullptr) return ZI_PK_ST_WRONG_OPERATION;
    auto* args = static_cast<ZI_PK_VERIFY_ARGS*>(argument);
    ZiPadBuffer recovered(node->mem, args->signatureLength);
    std::uint32_t length = 0;
    // This call also checks the record's pointers and the buffer's allocation, so neither is
    // tested here.
    ZiStatus st = zi_rsa_pad_recover_block(node, args, recovered, &length);
    if (st != ZI_ST_OK) return st;
    *args->result = length == args->dataLength && (length == 0 || std::memcmp(recovered.get(), args->data, length) == 0);
    // A mismatch is a normal outcome: the status is ZI_ST_OK and the answer is in *result. Other
    // statuses mean that the check could not be made.
    return ZI_ST_OK;
}

constexpr Z_PK_METHOD kRawVerify = {rawVerifyOperate, nullptr, forwardSetInfo, forwardGetInfo, nullptr, nullptr, 0};

// ---- DigestInfo ------------------------------------------------------------------------------------

struct DigestInfoState {
    // Points at the caller's method and is not owned. While it is null, signing and verifying end
    // with ZI_ST_NOT_FOUND.
    const Z_DIGEST_METHOD* digest;
};

ZiStatus digestInfoSetInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    if (cls == ZI_PK_CLASS_DIGEST && id == ZI_PK_DIGEST_OBJECT) {
        static_cast<DigestInfoState*>(node->state)->digest = static_cast<const Z_DIGEST_METHOD*>(value);
    }
    return zi_pk_node_set_info_next(node, cls, id, value);
}

// The DigestInfo of a digest in a buffer of the node's memory.
struct Encoded {
    Encoded(Z_MEM* mem, std::uint32_t size) : buffer(mem, size) {}
    ZiPadBuffer buffer;
    std::uint32_t length = 0;
};

// `capacity` must be the size `out` was built with, because Encoded does not remember it.
ZiStatus encodeDigestInfo(const Z_DIGEST_METHOD* digest, const std::uint8_t* hash, std::uint32_t hashLength,
                          std::int32_t mode, Encoded& out, std::uint32_t capacity) {
    if (!out.buffer.ok()) return ZI_ST_NO_MEMORY;
    return zi_pkcs1_digest_info_encode(&out.length, out.buffer.get(), capacity, digest, hash, hashLength, mode);
}

// The largest DigestInfo: two headers of four bytes each around the longest identifier and digest.
constexpr std::uint32_t kDigestInfoRoom = 64 + 128 + 16;

ZiStatus digestInfoSign(Z_PK_CHAIN* node, ZI_PK_CRYPT_ARGS* args, std::uint32_t operation) {
    const Z_DIGEST_METHOD* digest = static_cast<DigestInfoState*>(node->state)->digest;
    if (digest == nullptr) return ZI_ST_NOT_FOUND;
    // The input is a finished hash, not a message, so its length must match the method's: 32 bytes
    // for SHA-256, for example.
    if (args->inLength != digest->digestLength) return ZI_PK_ST_BAD_LENGTH;
    Encoded info(node->mem, kDigestInfoRoom);
    ZiStatus st = encodeDigestInfo(digest, args->in, args->inLength, ZI_DIGEST_INFO_WITH_NULL, info, kDigestInfoRoom);
    if (st != ZI_ST_OK) return st;
    // Works on a copy so that the caller's record keeps its own input. The output pointers are
    // shared, so the node below writes straight into the caller's buffer and length.
    ZI_PK_CRYPT_ARGS forwarded = *args;
    forwarded.in = info.buffer.get();
    forwarded.inLength = info.length;
    // `info` owns the bytes the copied record points at and must stay alive until this returns.
    return zi_pk_node_dispatch_next(node, &forwarded, operation);
}

ZiStatus digestInfoVerify(Z_PK_CHAIN* node, ZI_PK_VERIFY_ARGS* args) {
    const Z_DIGEST_METHOD* digest = static_cast<DigestInfoState*>(node->state)->digest;
    if (digest == nullptr) return ZI_ST_NOT_FOUND;
    ZiPadBuffer recovered(node->mem, args->signatureLength);
    std::uint32_t length = 0;
    // Comes before the first write to *result, since this is the call that checks that pointer.
    ZiStatus st = zi_rsa_pad_recover_block(node, args, recovered, &length);
    if (st != ZI_ST_OK) return st;
    *args->result = 0;
    // The algorithm identifier may carry a NULL parameter or leave it out, and both forms are
    // accepted here, while digestInfoSign writes only the first. The expected encoding is rebuilt
    // and compared as a whole instead of parsing the recovered bytes, so an extra or changed byte
    // anywhere makes the signature fail.
    for (std::int32_t mode : {ZI_DIGEST_INFO_WITH_NULL, ZI_DIGEST_INFO_WITHOUT_NULL}) {
        Encoded info(node->mem, kDigestInfoRoom);
        st = encodeDigestInfo(digest, args->data, args->dataLength, mode, info, kDigestInfoRoom);
        if (st != ZI_ST_OK) return st;
        // The length test comes first, which keeps memcmp within the bytes that both buffers hold.
        if (info.length == length && std::memcmp(info.buffer.get(), recovered.get(), length) == 0) {
            *args->result = 1;
            break;
        }
    }
    return ZI_ST_OK;
}

ZiStatus digestInfoOperate(Z_PK_CHAIN* node, void* argument, std::uint32_t operation) {
    if (argument == nullptr) return ZI_PK_ST_WRONG_OPERATION;
    // The operation decides which record `argument` points at, so it is tested before each cast.
    if (operation == ZI_PK_OP_VERIFY) return digestInfoVerify(node, static_cast<ZI_PK_VERIFY_ARGS*>(argument));
    if (isCrypt(operation) && (operation & ZI_PK_ACTION_SIGN) != 0) {
        return digestInfoSign(node, static_cast<ZI_PK_CRYPT_ARGS*>(argument), operation);
    }
    return ZI_PK_ST_WRONG_OPERATION;
}

constexpr Z_PK_METHOD kDigestInfo = {digestInfoOperate, nullptr, digestInfoSetInfo, forwardGetInfo, nullptr, nullptr,
                                     sizeof(DigestInfoState)};

}  // namespace

// The tables are constants shared between chains; what differs from chain to chain lives in the
// node's state.
const Z_PK_METHOD* zi_rsa_node_pkcs1_type1() { return &kPkcs1Type1; }
const Z_PK_METHOD* zi_rsa_node_pkcs1_type2() { return &kPkcs1Type2; }
const Z_PK_METHOD* zi_rsa_node_raw() { return &kRaw; }
const Z_PK_METHOD* zi_rsa_node_raw_verify() { return &kRawVerify; }
const Z_PK_METHOD* zi_rsa_node_digest_info() { return &kDigestInfo; }
