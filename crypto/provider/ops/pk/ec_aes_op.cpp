// The ECAES object (kind 1): encryption to the key's public point, decryption with its private
// value, over the ECAES contexts of the curve code. Encryption draws the ephemeral value's
// bytes from the object's random and draws again while they give no usable value.

#include "ec_op.h"

#include "base/mem.h"
#include "dispatch/providers.h"
#include "ecc/ec_status.h"
#include "ecc/ecaes.h"
#include "provider/item_data.h"
#include "provider/ops/op_common.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_err.h"

#include <iterator>

namespace {

// The point's format byte and the tag ride on top of the two coordinates.
constexpr std::uint32_t kOverhead = 1 + ZI_ECAES_TAG_BYTES;
// Id under which getInfo reports how many bytes encryption adds to a message.
constexpr std::int32_t kExpansionInfo = 40206;

// Both free functions take void* so that init can hand either one to zi_ec_op_hold_context
// together with the context it belongs to.
void freeEncrypt(void* context) { zi_ecaes_enc_free(static_cast<ZI_ECAES_ENC_CTX*>(context)); }
void freeDecrypt(void* context) { zi_ecaes_dec_free(static_cast<ZI_ECAES_DEC_CTX*>(context)); }

// Rounds a size in bits up to whole bytes: m = 233 gives 240 / 8 = 30, and m = 256 gives 263 / 8 =
// 32.
std::uint32_t elementBytes(std::int32_t m) { return static_cast<std::uint32_t>(m + 7) / 8; }

[[nodiscard]] int attach(Z_CR* object, const Z_RES_ITEM*) { return zi_ec_op_attach(object); }

// Allocates a zeroed context from the object's memory and records it in the state as well as in
// *out, so the state knows the block before the curve code fills it.
[[nodiscard]] int newContext(Z_CR* object, ZI_EC_OP_STATE* state, std::uint32_t size, void** out) {
    if (zi_mem_alloc_zero(object->mem, size, out) != 0) return Z_ERR_ALLOC_FAILURE;
    state->context = *out;
    return 0;
}

// Direction 1 encrypts to the key's public point, 0 decrypts with its private value.
[[nodiscard]] int init(Z_CR* object, Z_PKEY* key, std::int32_t direction) {
    if (key == nullptr) return Z_ERR_NULL_ARG;
    // A null key has already returned, so it leaves an earlier set-up untouched. From here on the
    // old state is given up, and a failure in the steps below does not bring it back.
    zi_ec_op_reset(object);
    ZI_EC_OP_STATE* state = zi_ec_op_state(object);
    const std::uint32_t mask = zi_ec_op_load_mask(state, key);
    void* block = nullptr;
    int rc = 0;
    if (direction != 0) {
        if (zi_ec_op_params_new(object, &state->publicParams) != 0) return Z_ERR_FAILED;
        rc = zi_ec_params_load_public(object, key, &state->publicParams, mask);
        if (rc == 0) rc = newContext(object, state, sizeof(ZI_ECAES_ENC_CTX), &block);
        if (rc == 0) {
            // The context and its free function are handed to the state before zi_ecaes_enc_init
            // runs, so when that call fails the block is already held and the reset at the end can
            // deal with it.
            zi_ec_op_hold_context(state, ZiEcContextKind::Encrypt, block, freeEncrypt);
            rc = zi_ecaes_enc_init(static_cast<ZI_ECAES_ENC_CTX*>(block), object->mem, &state->publicParams, nullptr);
        }
        // Set last, once the parameters are loaded and the context is initialised: encrypt takes
        // this flag as its proof that the context can be used. The other branch sets the private
        // flag, which decrypt tests.
        if (rc == 0) state->flags |= ZI_EC_OP_PUBLIC_LOADED;
    } else {
        if (zi_ec_op_params_new(object, &state->privateParams) != 0) return Z_ERR_FAILED;
        rc = zi_ec_params_load_private(object, key, mask, &state->privateParams);
        if (rc == 0) rc = newContext(object, state, sizeof(ZI_ECAES_DEC_CTX), &block);
        if (rc == 0) {
            zi_ec_op_hold_context(state, ZiEcContextKind::Decrypt, block, freeDecrypt);
            rc = zi_ecaes_dec_init(static_cast<ZI_ECAES_DEC_CTX*>(block), object->mem, &state->privateParams);
        }
        if (rc == 0) state->flags |= ZI_EC_OP_PRIVATE_LOADED;
    }
    if (rc != 0) {
        zi_ec_op_reset(object);
        // Running out of memory is reported as it is; other failures go through zi_ec_op_code,
        // which turns the curve code's status into the object's error code.
        return rc == Z_ERR_ALLOC_FAILURE ? rc : zi_ec_op_code(rc);
    }
    return 0;
}

// A fresh ephemeral value for every message; random bytes that give none are drawn again, 64
// rounds at most.
[[nodiscard]] int makeEphemeral(Z_CR* object, ZI_ECAES_ENC_CTX* ctx) {
    Z_CR* random = nullptr;
    int rc = zi_cr_ec_random_get(object, ctx->m, &random);
    if (rc != 0) return rc;
    // The length follows the order of the base point, not the field, because the ephemeral value
    // is a scalar: an order of 232 bits takes 239 / 8 = 29 bytes even where a coordinate takes 30.
    const std::uint32_t length = static_cast<std::uint32_t>(ctx->orderBits + 7) / 8;
    ZiMemBlock bytes(object->mem, ZiMemBlock::Contents::Secret);
    if (bytes.allocate(length) != 0) return Z_ERR_ALLOC_FAILURE;
    // Starting from the degenerate status makes the loop run its first round. Later rounds follow
    // only while zi_ecaes_gen_ephemeral reports that same status; success or a different error
    // ends the loop.
    rc = ZI_EC_ST_DEGENERATE;
    for (int round = 0; rc == ZI_EC_ST_DEGENERATE && round < ZI_EC_MAX_DRAW_ROUNDS; ++round) {
        rc = zi_cr_ec_random_fill(random, bytes.get<std::uint8_t>(), length);
        // A failing random source is not retried: its code goes back to the caller at once and
        // untranslated.
        if (rc != 0) return rc;
        rc = zi_ecaes_gen_ephemeral(ctx, bytes.get<std::uint8_t>(), length, nullptr);
    }
    // If the last permitted round is still degenerate, that status is translated here and encrypt
    // stops before it writes anything.
    return zi_ec_op_code(rc);
}

[[nodiscard]] int encrypt(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                          const std::uint8_t* in, std::uint32_t inLength) {
    ZI_EC_OP_STATE* state = zi_ec_op_state(object);
    if (outLength == nullptr) return Z_ERR_NULL_ARG;
    if ((state->flags & ZI_EC_OP_PUBLIC_LOADED) == 0) return Z_ERR_INIT_NOT_CALLED;
    auto* ctx = static_cast<ZI_ECAES_ENC_CTX*>(state->keyData.context);
    // Two coordinates, the format byte, the tag and the message itself. With m = 233 and a message
    // of 100 bytes this is 2 * 30 + kOverhead + 100.
    const std::uint32_t needed = 2 * elementBytes(ctx->m) + kOverhead + inLength;
    // A null output asks only for the size. It is answered before makeEphemeral, so the query
    // draws no random bytes.
    if (out == nullptr) {
        *outLength = needed;
        return 0;
    }
    // Tested before the ephemeral value is made, so a short buffer fails without using up random
    // bytes.
    if (capacity < needed) return Z_ERR_BUFFER_TOO_SMALL;
    if (int rc = makeEphemeral(object, ctx)) return rc;
    return zi_ec_op_code(zi_ecaes_encrypt(ctx, out, outLength, capacity, in, inLength));
}

[[nodiscard]] int decrypt(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                          const std::uint8_t* in, std::uint32_t inLength) {
    ZI_EC_OP_STATE* state = zi_ec_op_state(object);
    if (outLength == nullptr) return Z_ERR_NULL_ARG;
    if ((state->flags & ZI_EC_OP_PRIVATE_LOADED) == 0) return Z_ERR_INIT_NOT_CALLED;
    auto* ctx = static_cast<ZI_ECAES_DEC_CTX*>(state->keyData.context);
    // The same fixed part that encrypt adds, here taken off the input length to get the message
    // length.
    const std::uint32_t overhead = 2 * elementBytes(ctx->m) + kOverhead;
    // The comparison keeps the unsigned subtraction from wrapping: an input no longer than the
    // overhead reports 0. The query looks at the length alone, so it says nothing about whether
    // the input will decrypt.
    if (out == nullptr) {
        *outLength = inLength > overhead ? inLength - overhead : 0;
        return 0;
    }
    return zi_ec_op_code(zi_ecaes_decrypt(ctx, out, outLength, capacity, in, inLength, nullptr));
}

[[nodiscard]] int getInfo(Z_CR* object, std::int32_t id, void* out) {
    ZI_EC_OP_STATE* state = zi_ec_op_state(object);
    if (out == nullptr) return Z_ERR_NULL_ARG;
    if (id == ZI_EC_OP_LENGTH || id == kExpansionInfo) {
        std::int32_t element = 0;
        // The element size comes from the loaded key data, so a failure here is reported as a
        // missing init.
        if (zi_ec_key_data_get_info(&state->keyData, ZI_EC_KD_ECAES_ELEMENT, &element) != 0) {
            return Z_ERR_INIT_NOT_CALLED;
        }
        *static_cast<std::int32_t*>(out) = id == ZI_EC_OP_LENGTH ? element : 2 * element + static_cast<std::int32_t>(kOverhead);
        return 0;
    }
    return zi_ec_op_get_common(object, id, out);
}

[[nodiscard]] int setInfo(Z_CR* object, std::int32_t id, void* value) { return zi_ec_op_set_common(object, id, value); }

// Each role has its own resource item, but both items lead to the same implementation; the
// direction given to init decides which half is set up.
constexpr std::uint64_t kPublicEncrypt = 0x800, kPrivateDecrypt = 0x4000;
// The second member stays null because attach ignores its item: this algorithm has no variants to
// describe.
const ZI_PROV_ITEM_DATA kData = {&zi_ecaes_impl.base, nullptr};
const Z_RES_ITEM kResourceItems[] = {
    {ZI_RES_CR_IMPL, Z_ALG_ECAES, kPublicEncrypt, &ZI_PROVIDER_SOFTWARE, zi_prov_get_pkey, nullptr, &kData},
    {ZI_RES_CR_IMPL, Z_ALG_ECAES, kPrivateDecrypt, &ZI_PROVIDER_SOFTWARE, zi_prov_get_pkey, nullptr, &kData},
};

}  // namespace

const ZI_CR_ASYM_IMPL zi_ecaes_impl = {
    {{1, Z_CR_KIND_ASYM}, attach, zi_ec_op_detach, nullptr, getInfo, setInfo}, init, encrypt, decrypt};

// Indexes 0 and 1 give an item and other values, negative ones included, give null, so a caller
// can count up from 0 until null ends the list.
const Z_RES_ITEM* zi_prov_ecaes_item(int index) {
    return index >= 0 && index < static_cast<int>(std::size(kResourceItems)) ? &kResourceItems[index] : nullptr;
}
