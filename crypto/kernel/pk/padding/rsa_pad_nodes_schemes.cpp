// OAEP, PSS and X9.31 nodes.

#include "kernel/pk/padding/rsa_pad_nodes.h"
#include "kernel/pk/padding/rsa_pad_node_support.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "kernel/digest.h"
#include "kernel/mpb/mpb.h"
#include "kernel/rand/rand_ctx.h"

#include <cstring>

namespace {

// Encrypts and decrypts with OAEP, and signs and verifies with PSS and X9.31. Information calls
// fill each node's state first and are then passed down; an operation reads that state and refuses
// to run if a needed part is missing. Encoding builds a block and sends it down as a number, while
// decoding and verifying send the input down first and examine the block that comes back. Labels,
// seeds, salts, the X9.31 modulus and the digest contexts belong to the node and are released by
// its cleanup; the random context is only borrowed.
bool isCrypt(std::uint32_t operation) { return zi_pk_op_kind(operation) == ZI_PK_KIND_CRYPT; }

// Replaces a copy of bytes kept by a node (null data clears it).
ZiStatus keepBytes(Z_PK_CHAIN* node, std::uint8_t** bytes, std::uint32_t* length, const Z_DATA* value) {
    // The copy is made before the old bytes go, so a failed allocation leaves the node's setting
    // as it was.
    std::uint8_t* copy = nullptr;
    if (value != nullptr && value->data != nullptr && value->length != 0) {
        void* block = nullptr;
        if (zi_mem_dup(node->mem, value->data, value->length, &block) != 0) return ZI_ST_NO_MEMORY;
        copy = static_cast<std::uint8_t*>(block);
    }
    // *length must still describe the old bytes here, since it sets how much is wiped.
    if (*bytes != nullptr) zi_mem_free_wipe(node->mem, *bytes, *length);
    *bytes = copy;
    *length = copy != nullptr ? value->length : 0;
    return ZI_ST_OK;
}

ZiStatus forwardGetInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    return zi_pk_node_get_info_next(node, cls, id, value);
}

// ---- OAEP ------------------------------------------------------------------------------------------

struct OaepState {
    // Borrowed from the caller; oaepCleanup does not release it.
    Z_RAND_CTX* random;
    std::uint32_t k;
    std::uint8_t* label;
    std::uint32_t labelLength;
    // A fixed seed used in place of random bytes, provided it has at least as many bytes as the
    // hash.
    std::uint8_t* seed;
    std::uint32_t seedLength;
    Z_DIGEST_CTX* hash;
    // Separate from `hash` because the mask generation may run a different digest from the one
    // that hashes the label.
    Z_DIGEST_CTX* mgf;
};

ZiStatus oaepEncrypt(Z_PK_CHAIN* node, OaepState* state, ZI_PK_CRYPT_ARGS* args, std::uint32_t operation) {
    const std::uint32_t h = zi_rsa_pad_digest_length(state->hash);
    // The length is 0 when no hash context is set, so this one test covers both a missing and an
    // unusable hash.
    if (h == 0 || state->mgf == nullptr) return ZI_ST_MISSING_PART;
    const std::uint32_t k = state->k;
    // The first test keeps the subtraction in the second from wrapping. With k = 256 and a 32-byte
    // hash the overhead is 66 bytes, which leaves up to 190 for the message.
    if (k < 2 * h + 2 || k - 2 * h - 2 < args->inLength) return ZI_PK_ST_BAD_LENGTH;
    // Of a longer seed the first h bytes are used. A shorter one does not count as fixed, and
    // random bytes are drawn instead.
    const bool fixedSeed = state->seed != nullptr && state->seedLength >= h;
    // Needed because fill is called directly below, and it is a null pointer when there is no
    // random context.
    if (!fixedSeed && state->random == nullptr) return ZI_ST_BAD_STATE;
    if (args->capacity < k) return ZI_ST_BUFFER_TOO_SMALL;
    ZiPadBuffer seed(node->mem, h);
    ZiPadBuffer em(node->mem, k);
    if (!seed.ok() || !em.ok()) return ZI_ST_NO_MEMORY;
    if (fixedSeed) {
        std::memcpy(seed.get(), state->seed, h);
    } else {
        const ZI_RSA_PAD_RANDOM random = zi_rsa_pad_random(state->random);
        ZiStatus st = random.fill(random.argument, seed.get(), h);
        if (st != ZI_ST_OK) return st;
    }
    ZiStatus st = zi_rsa_oaep_encode(em.get(), k, args->in, args->inLength, state->label, state->labelLength, state->hash,
                                     state->mgf, seed.get());
    if (st != ZI_ST_OK) return st;
    // maskedSeed || maskedDB, k - 1 bytes, goes down; the result is written in k bytes.
    st = zi_rsa_pad_raw_fixed(node, em.get() + 1, k - 1, zi_pk_op_to_raw(operation), args->out, k);
    // The length is published on success only, so a failure leaves the caller's value untouched.
    if (st == ZI_ST_OK) *args->outLength = k;
    return st;
}

ZiStatus oaepDecrypt(Z_PK_CHAIN* node, OaepState* state, ZI_PK_CRYPT_ARGS* args, std::uint32_t operation) {
    const std::uint32_t k = state->k;
    // A shorter input is the same number without its leading zeros, so only a longer one is
    // refused.
    if (args->inLength > k) return ZI_PK_ST_BAD_LENGTH;
    const std::uint32_t h = zi_rsa_pad_digest_length(state->hash);
    if (h == 0 || state->mgf == nullptr) return ZI_ST_MISSING_PART;
    // The smallest block holds a zero byte, the masked seed, the label hash and the separator
    // byte: 42 bytes for a 20-byte hash.
    if (k < 2 * h + 2) return ZI_PK_ST_BAD_LENGTH;
    ZiPadBuffer em(node->mem, k);
    if (!em.ok()) return ZI_ST_NO_MEMORY;
    // The result fills all k bytes, so the block's leading byte is in place for the decoder to
    // examine.
    ZiStatus st = zi_rsa_pad_raw_fixed(node, args->in, args->inLength, zi_pk_op_to_raw(operation), em.get(), k);
    if (st != ZI_ST_OK) return st;
    return zi_rsa_oaep_decode(em.get(), k, state->label, state->labelLength, state->hash, state->mgf,
                              {args->out, args->capacity, args->outLength});
}

ZiStatus oaepOperate(Z_PK_CHAIN* node, void* argument, std::uint32_t operation) {
    if (!isCrypt(operation) || argument == nullptr) return ZI_PK_ST_WRONG_OPERATION;
    auto* args = static_cast<ZI_PK_CRYPT_ARGS*>(argument);
    auto* state = static_cast<OaepState*>(node->state);
    // An empty message may come with a null input; the output pointers are required in both
    // directions.
    if (args->outLength == nullptr || args->out == nullptr || (args->inLength != 0 && args->in == nullptr)) {
        return ZI_ST_NULL_ARG;
    }
    if ((operation & ZI_PK_ACTION_APPLY) != 0) return oaepEncrypt(node, state, args, operation);
    if ((operation & ZI_PK_ACTION_REMOVE) != 0) return oaepDecrypt(node, state, args, operation);
    return ZI_PK_ST_WRONG_OPERATION;
}

ZiStatus oaepSetInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    auto* state = static_cast<OaepState*>(node->state);
    ZiStatus st = ZI_ST_OK;
    // This cast means something only in the branches whose class and id carry a digest; the other
    // branches read `value` as their own type.
    const auto* digest = static_cast<const Z_DIGEST_METHOD*>(value);
    if (cls == ZI_PK_CLASS_ATTACH && id == ZI_PK_ATTACH_RANDOM) state->random = static_cast<Z_RAND_CTX*>(value);
    if (cls == ZI_PK_CLASS_RSA_KEY && id == ZI_RSA_ITEM_MODULUS) {
        state->k = zi_rsa_pad_modulus_size(static_cast<const Z_DATA*>(value)).k;
    }
    // Sets both digests at once and so overwrites an earlier MGF1 choice. A different MGF1 digest
    // has to be set after the common one.
    if ((cls == ZI_PK_CLASS_DIGEST && id == ZI_PK_DIGEST_OBJECT) || (cls == ZI_PK_CLASS_OAEP && id == ZI_RSA_OAEP_BOTH)) {
        st = zi_rsa_pad_digest_set(node, &state->hash, digest);
        if (st == ZI_ST_OK) st = zi_rsa_pad_digest_set(node, &state->mgf, digest);
    }
    if (cls == ZI_PK_CLASS_OAEP) {
        switch (id) {
        case ZI_RSA_OAEP_LABEL: st = keepBytes(node, &state->label, &state->labelLength, static_cast<const Z_DATA*>(value)); break;
        case ZI_RSA_OAEP_SEED: st = keepBytes(node, &state->seed, &state->seedLength, static_cast<const Z_DATA*>(value)); break;
        case ZI_RSA_OAEP_MGF: st = zi_rsa_pad_digest_set(node, &state->mgf, digest); break;
        case ZI_RSA_OAEP_HASH: st = zi_rsa_pad_digest_set(node, &state->hash, digest); break;
        default: break;
        }
    }
    // An item this node could not take is not shown to the nodes below. Ids it does not know leave
    // `st` at ZI_ST_OK and pass through.
    if (st != ZI_ST_OK) return st;
    return zi_pk_node_set_info_next(node, cls, id, value);
}

void oaepCleanup(Z_PK_CHAIN* node) {
    auto* state = static_cast<OaepState*>(node->state);
    if (state == nullptr) return;
    // With no new value keepBytes allocates nothing and cannot fail, so its status can be dropped.
    static_cast<void>(keepBytes(node, &state->label, &state->labelLength, nullptr));
    static_cast<void>(keepBytes(node, &state->seed, &state->seedLength, nullptr));
    zi_rsa_pad_digest_free(&state->hash);
    zi_rsa_pad_digest_free(&state->mgf);
}

constexpr Z_PK_METHOD kOaep = {oaepOperate, nullptr, oaepSetInfo, forwardGetInfo, nullptr, oaepCleanup, sizeof(OaepState)};

// ---- PSS -------------------------------------------------------------------------------------------

struct PssState {
    Z_RAND_CTX* random;
    std::uint32_t k;
    // Needed beside k because the PSS encoding is one bit shorter than the modulus, which can make
    // it a byte shorter too.
    std::uint32_t topBits;
    std::uint8_t* salt;
    std::uint32_t saltLength;
    // Zero means the default, a random salt as long as the hash. When set, `salt` holds the bytes
    // to use, or is null for a random salt of saltLength bytes.
    std::uint32_t saltSet;
    Z_DIGEST_CTX* hash;
};

ZiStatus pssSign(Z_PK_CHAIN* node, PssState* state, ZI_PK_CRYPT_ARGS* args, std::uint32_t operation) {
    const std::uint32_t k = state->k;
    if (args->capacity < k) return ZI_ST_BUFFER_TOO_SMALL;
    const std::uint32_t h = zi_rsa_pad_digest_length(state->hash);
    if (h == 0) return ZI_ST_MISSING_PART;
    if (args->inLength != h) return ZI_PK_ST_BAD_LENGTH;
    // The standard's length is the modulus bits less one, rounded up to bytes. That is k, or k - 1
    // when the modulus's top byte has a single significant bit.
    const std::uint32_t emLength = zi_rsa_pss_em_length(k, state->topBits);
    std::uint32_t saltLength = state->saltSet != 0 ? state->saltLength : h;
    // Must precede the subtractions below, which would wrap for a block too small for the hash and
    // its two fixed bytes.
    if (emLength < h + 2) return ZI_PK_ST_BAD_LENGTH;
    // The default salt shrinks to fit, while one that was asked for is refused. With a 1024-bit
    // modulus and a 64-byte hash, 128 - 64 - 2 leaves 62 bytes: the default drops from 64 to 62,
    // but an explicit 64 ends in ZI_PK_ST_BAD_LENGTH.
    if (emLength - h - 2 < saltLength) {
        if (state->saltSet != 0) return ZI_PK_ST_BAD_LENGTH;
        saltLength = emLength - h - 2;
    }
    // The salt may be empty; ZiPadBuffer then allocates one byte, so ok() still tells whether
    // memory was available.
    ZiPadBuffer salt(node->mem, saltLength);
    ZiPadBuffer block(node->mem, k);
    if (!salt.ok() || !block.ok()) return ZI_ST_NO_MEMORY;
    // An explicit salt was not shortened above, so saltLength is still the length of the stored
    // copy.
    if (state->saltSet != 0 && state->salt != nullptr) {
        std::memcpy(salt.get(), state->salt, saltLength);
    } else if (saltLength != 0) {
        // Asked for only when there are bytes to draw, so an empty salt signs without a random
        // context.
        if (state->random == nullptr) return ZI_ST_BAD_STATE;
        const ZI_RSA_PAD_RANDOM random = zi_rsa_pad_random(state->random);
        ZiStatus st = random.fill(random.argument, salt.get(), saltLength);
        if (st != ZI_ST_OK) return st;
    }
    ZiStatus st = zi_rsa_pss_encode(block.get(), k, state->topBits, args->in, h, salt.get(), saltLength, state->hash);
    if (st != ZI_ST_OK) return st;
    // Unlike a PKCS #1 signature, this one keeps its leading zeros and is k bytes long.
    st = zi_rsa_pad_raw_fixed(node, block.get(), k, zi_pk_op_to_raw(operation), args->out, k);
    if (st == ZI_ST_OK) *args->outLength = k;
    return st;
}

ZiStatus pssVerify(Z_PK_CHAIN* node, PssState* state, ZI_PK_VERIFY_ARGS* args) {
    const std::uint32_t k = state->k;
    // A signature with its leading zeros removed is still accepted, because it goes down as a
    // number.
    if (args->signatureLength > k) return ZI_PK_ST_BAD_LENGTH;
    const std::uint32_t h = zi_rsa_pad_digest_length(state->hash);
    if (h == 0) return ZI_ST_MISSING_PART;
    if (args->dataLength != h) return ZI_PK_ST_BAD_LENGTH;
    ZiPadBuffer block(node->mem, k);
    if (!block.ok()) return ZI_ST_NO_MEMORY;
    ZiStatus st = zi_rsa_pad_raw_fixed(node, args->signature, args->signatureLength, ZI_PK_OP_RAW_PRIVATE, block.get(), k);
    if (st != ZI_ST_OK) return st;
    bool valid = false;
    // No salt length is passed, so the node's salt setting has no influence on verification.
    st = zi_rsa_pss_verify(block.get(), k, state->topBits, args->data, h, state->hash, &valid);
    // A wrong signature gives ZI_ST_OK with a result of 0. On any other status *result is not
    // written here, so callers must look at the status first.
    if (st == ZI_ST_OK) *args->result = valid ? 1 : 0;
    return st;
}

ZiStatus pssOperate(Z_PK_CHAIN* node, void* argument, std::uint32_t operation) {
    if (argument == nullptr) return ZI_PK_ST_WRONG_OPERATION;
    auto* state = static_cast<PssState*>(node->state);
    // Verification and signing take different records, so the operation is settled before
    // `argument` is cast.
    if (operation == ZI_PK_OP_VERIFY) {
        auto* args = static_cast<ZI_PK_VERIFY_ARGS*>(argument);
        if (args->result == nullptr || args->signature == nullptr || args->data == nullptr) return ZI_ST_NULL_ARG;
        return pssVerify(node, state, args);
    }
    if (isCrypt(operation) && (operation & ZI_PK_ACTION_APPLY) != 0) {
        auto* args = static_cast<ZI_PK_CRYPT_ARGS*>(argument);
        if (args->outLength == nullptr || args->out == nullptr || args->in == nullptr) return ZI_ST_NULL_ARG;
        return pssSign(node, state, args, operation);
    }
    return ZI_PK_ST_WRONG_OPERATION;
}

ZiStatus pssSetInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    auto* state = static_cast<PssState*>(node->state);
    ZiStatus st = ZI_ST_OK;
    if (cls == ZI_PK_CLASS_ATTACH && id == ZI_PK_ATTACH_RANDOM) state->random = static_cast<Z_RAND_CTX*>(value);
    if (cls == ZI_PK_CLASS_RSA_KEY && id == ZI_RSA_ITEM_MODULUS) {
        const ZI_RSA_MODULUS_SIZE size = zi_rsa_pad_modulus_size(static_cast<const Z_DATA*>(value));
        state->k = size.k;
        state->topBits = size.topBits;
    }
    // The general digest items count only while no digest is set, so they do not displace an
    // earlier choice. A chain can therefore pass its common digest through without undoing the one
    // picked for PSS.
    if (cls == ZI_PK_CLASS_DIGEST && (id == ZI_PK_DIGEST_OBJECT || id == ZI_RSA_PSS_DIGEST) && state->hash == nullptr) {
        st = zi_rsa_pad_digest_set(node, &state->hash, static_cast<const Z_DIGEST_METHOD*>(value));
    }
    // The PSS digest item replaces whatever is set, and a null method clears it, after which the
    // general items count again.
    if (cls == ZI_PK_CLASS_RSA_KEYGEN && id == ZI_RSA_PSS_DIGEST) {
        st = zi_rsa_pad_digest_set(node, &state->hash, static_cast<const Z_DIGEST_METHOD*>(value));
    }
    if (cls == ZI_PK_CLASS_RSA_KEYGEN && id == ZI_RSA_PSS_SALT) {
        // Bytes, or a null pointer with a length for a random salt of that length; no value
        // clears the setting.
        const auto* salt = static_cast<const Z_DATA*>(value);
        st = keepBytes(node, &state->salt, &state->saltLength, salt);
        if (st == ZI_ST_OK) {
            state->saltSet = salt != nullptr ? 1 : 0;
            // keepBytes stores 0 when there are no bytes, so the requested length is put back
            // here. A value with null data and length 20 ends as a null salt, saltLength 20 and
            // saltSet 1, and pssSign then draws 20 random bytes.
            state->saltLength = salt != nullptr ? salt->length : 0;
        }
    }
    if (st != ZI_ST_OK) return st;
    return zi_pk_node_set_info_next(node, cls, id, value);
}

void pssCleanup(Z_PK_CHAIN* node) {
    auto* state = static_cast<PssState*>(node->state);
    if (state == nullptr) return;
    // saltLength can be nonzero with no salt stored, so the pointer decides whether there is
    // something to wipe.
    if (state->salt != nullptr) zi_mem_free_wipe(node->mem, state->salt, state->saltLength);
    state->salt = nullptr;
    zi_rsa_pad_digest_free(&state->hash);
}

constexpr Z_PK_METHOD kPss = {pssOperate, nullptr, pssSetInfo, forwardGetInfo, nullptr, pssCleanup, sizeof(PssState)};

// ---- X9.31 -----------------------------------------------------------------------------------------

struct X931State {
    // Zero means that no usable digest has been set; signing and verifying then refuse to run.
    std::uint8_t hashId;
    std::uint32_t k;
    std::uint8_t* modulus;  // big-endian, k bytes
};

constexpr std::uint32_t kX931MinBits = 1024;
// Together with the minimum this admits 1024, 1280, 1536 bits and so on.
constexpr std::uint32_t kX931BitStep = 256;

// n - s for a k-byte s below n, in place.
void subtractFromModulus(const std::uint8_t* n, std::uint8_t* s, std::uint32_t k) {
    int borrow = 0;
    // Runs from the last byte to the first, as the borrow does. For 0x10 - 0x20, d is -16, the
    // borrow becomes 1 and 240 (0xF0) is stored. With s below n no borrow is left at the end.
    for (std::uint32_t i = k; i-- > 0;) {
        const int d = static_cast<int>(n[i]) - static_cast<int>(s[i]) - borrow;
        borrow = d < 0 ? 1 : 0;
        s[i] = static_cast<std::uint8_t>(d + (borrow << 8));
    }
}

// 2s >= n, both k bytes.
bool twiceAtLeast(const std::uint8_t* s, const std::uint8_t* n, std::uint32_t k) {
    // Compare 2s with n from the top: 2s has one more bit, carried in from the next byte.
    std::uint32_t carry = s[0] >> 7;
    // The top bit of s is set, so 2s needs more than k bytes and is larger than n.
    if (carry != 0) return true;
    for (std::uint32_t i = 0; i < k; ++i) {
        // Byte i of 2s is made of the low seven bits of s[i] and the top bit of the next byte: 00
        // 80 doubles to 01 00.
        const std::uint32_t doubled = ((s[i] << 1) & 0xFF) | (i + 1 < k ? s[i + 1] >> 7 : 0);
        if (doubled != n[i]) return doubled > n[i];
    }
    // All bytes were equal, so 2s is exactly n, which counts as "at least".
    return true;
}

ZiStatus x931Sign(Z_PK_CHAIN* node, X931State* state, ZI_PK_CRYPT_ARGS* args, std::uint32_t operation) {
    const std::uint32_t k = state->k;
    // 128 bytes are the 1024-bit minimum. x931SetInfo leaves k at 0 after refusing a modulus, so
    // that case ends here as well.
    if (k < 128 || k < args->inLength + 3) return ZI_PK_ST_BAD_LENGTH;
    if (args->capacity < k) return ZI_ST_BUFFER_TOO_SMALL;
    if (state->hashId == 0 || state->modulus == nullptr) return ZI_ST_BAD_PARAMETER;
    ZiPadBuffer block(node->mem, k);
    ZiPadBuffer s(node->mem, k);
    if (!block.ok() || !s.ok()) return ZI_ST_NO_MEMORY;
    ZiStatus st = zi_rsa_x931_encode(block.get(), k, state->hashId, args->in, args->inLength);
    if (st == ZI_ST_OK) st = zi_rsa_pad_raw_fixed(node, block.get(), k, zi_pk_op_to_raw(operation), s.get(), k);
    if (st != ZI_ST_OK) return st;
    // The signature is min(s, n - s).
    if (twiceAtLeast(s.get(), state->modulus, k)) subtractFromModulus(state->modulus, s.get(), k);
    // The smaller value is written without leading zeros: with k = 128 and two zero bytes in
    // front, 126 bytes go out. The capacity test against k covers the longest case.
    const std::uint32_t skip = zi_rsa_pad_leading_zeros(s.get(), k);
    std::memcpy(args->out, s.get() + skip, k - skip);
    *args->outLength = k - skip;
    return ZI_ST_OK;
}

// For an odd exponent, raising n - s gives n minus what s gives, so the block comes back either as
// it was built or subtracted from n. The last four bits tell which: n is odd, so if a block ends
// in 0xC, n minus that block ends in an odd digit and cannot be mistaken for it.
ZiStatus x931Verify(Z_PK_CHAIN* node, X931State* state, ZI_PK_VERIFY_ARGS* args) {
    const std::uint32_t k = state->k;
    if (state->hashId == 0 || state->modulus == nullptr) return ZI_ST_BAD_PARAMETER;
    if (args->signatureLength > k) return ZI_PK_ST_BAD_LENGTH;
    ZiPadBuffer block(node->mem, k);
    if (!block.ok()) return ZI_ST_NO_MEMORY;
    ZiStatus st = zi_rsa_pad_raw_fixed(node, args->signature, args->signatureLength, ZI_PK_OP_RAW_PRIVATE, block.get(), k);
    if (st != ZI_ST_OK) return st;
    // A block ends in 0xC; otherwise the signature was n - s.
    if ((block.get()[k - 1] & 0x0F) != 0x0C) subtractFromModulus(state->modulus, block.get(), k);
    bool valid = false;
    st = zi_rsa_x931_verify(block.get(), k, state->hashId, args->data, args->dataLength, &valid);
    // An error also sets the result to 0, so a value from an earlier call cannot be read as
    // success.
    if (st != ZI_ST_OK) {
        *args->result = 0;
        return st;
    }
    *args->result = valid ? 1 : 0;
    return ZI_ST_OK;
}

ZiStatus x931Operate(Z_PK_CHAIN* node, void* argument, std::uint32_t operation) {
    if (argument == nullptr) return ZI_PK_ST_WRONG_OPERATION;
    auto* state = static_cast<X931State*>(node->state);
    if (operation == ZI_PK_OP_VERIFY) {
        auto* args = static_cast<ZI_PK_VERIFY_ARGS*>(argument);
        // Empty data may come with a null pointer; the result and signature pointers are required.
        if (args->result == nullptr || args->signature == nullptr || (args->dataLength != 0 && args->data == nullptr)) {
            return ZI_ST_NULL_ARG;
        }
        return x931Verify(node, state, args);
    }
    if (isCrypt(operation) && (operation & ZI_PK_ACTION_APPLY) != 0) {
        auto* args = static_cast<ZI_PK_CRYPT_ARGS*>(argument);
        if (args->outLength == nullptr || args->out == nullptr || (args->inLength != 0 && args->in == nullptr)) {
            return ZI_ST_NULL_ARG;
        }
        return x931Sign(node, state, args, operation);
    }
    return ZI_PK_ST_WRONG_OPERATION;
}

ZiStatus x931SetInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    auto* state = static_cast<X931State*>(node->state);
    if ((cls == ZI_PK_CLASS_DIGEST || cls == ZI_PK_CLASS_DIGEST_ALT) && id == ZI_PK_DIGEST_OBJECT) {
        const auto* digest = static_cast<const Z_DIGEST_METHOD*>(value);
        // The id is looked up by the digest's object identifier. A null or unsupported digest
        // stores 0 and is refused, which also drops the digest set before.
        state->hashId = digest != nullptr ? zi_rsa_x931_hash_id(digest->oid, digest->oidLength) : 0;
        if (state->hashId == 0) return ZI_ST_BAD_PARAMETER;
    }
    if (cls == ZI_PK_CLASS_RSA_KEY && id == ZI_RSA_ITEM_MODULUS) {
        const auto* modulus = static_cast<const Z_DATA*>(value);
        const ZI_RSA_MODULUS_SIZE size = zi_rsa_pad_modulus_size(modulus);
        // For 128 bytes with a full top byte this is 8 * 127 + 8 = 1024. With seven bits in the
        // top byte it is 1023, and the modulus is refused.
        const std::uint32_t bits = size.k == 0 ? 0 : 8 * (size.k - 1) + size.topBits;
        // The old modulus goes before the new one is checked, so after a refusal the node holds
        // none and cannot go on working with the previous key.
        if (state->modulus != nullptr) zi_mem_free(node->mem, state->modulus);
        state->modulus = nullptr;
        state->k = 0;
        if (bits < kX931MinBits || bits % kX931BitStep != 0) return ZI_PK_ST_BAD_LENGTH;
        void* copy = nullptr;
        // Copies from the first significant byte, since the comparison and subtraction expect
        // exactly k bytes. The size test above has already ruled out a null modulus, whose size
        // would be 0.
        if (zi_mem_dup(node->mem, modulus->data + (modulus->length - size.k), size.k, &copy) != 0) return ZI_ST_NO_MEMORY;
        state->modulus = static_cast<std::uint8_t*>(copy);
        state->k = size.k;
    }
    if (cls == ZI_PK_CLASS_RSA_KEY && id == ZI_RSA_ITEM_PUBLIC_EXPONENT) {
        const auto* e = static_cast<const Z_DATA*>(value);
        // The exponent is checked but not kept. It must be odd for the sign choice that x931Verify
        // undoes, and in big-endian order the last byte holds the lowest bit.
        if (e == nullptr || e->data == nullptr || e->length == 0 || (e->data[e->length - 1] & 1) == 0) {
            return ZI_ST_BAD_PARAMETER;
        }
    }
    return zi_pk_node_set_info_next(node, cls, id, value);
}

void x931Cleanup(Z_PK_CHAIN* node) {
    auto* state = static_cast<X931State*>(node->state);
    // The modulus copy is the one allocation this node owns. It is public key material, so it is
    // freed without a wipe.
    if (state != nullptr && state->modulus != nullptr) zi_mem_free(node->mem, state->modulus);
}

constexpr Z_PK_METHOD kX931 = {x931Operate, nullptr, x931SetInfo, forwardGetInfo, nullptr, x931Cleanup, sizeof(X931State)};

}  // namespace

const Z_PK_METHOD* zi_rsa_node_oaep() { return &kOaep; }
const Z_PK_METHOD* zi_rsa_node_pss() { return &kPss; }
const Z_PK_METHOD* zi_rsa_node_x931() { return &kX931; }
