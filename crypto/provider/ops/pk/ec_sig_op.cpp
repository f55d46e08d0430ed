// The ECDSA signature object (kind 6) and its digest pairs SHA1_ECDSA to SHA512_ECDSA. Signing
// loads the key's private value into a private-key context, verification its public point
// into a public-key context; both forward to the ECDSA cores. The input is the digest value.

#include "ec_op.h"

#include "base/mem.h"
#include "dispatch/providers.h"
#include "ecc/ec_status.h"
#include "ecc/ecdsa.h"
#include "provider/item_data.h"
#include "provider/ops/op_common.h"
#include "provider/ops/op_records.h"
#include "sig_digest_items.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_err.h"

#include <iterator>

namespace {

// The key-data record calls its clean-up with an untyped pointer, so each adapter restores the
// type of the context it was registered with. The pairing in initSign and initVerify must hold, or
// a context would be released as the wrong type.
void freePrivate(void* context) { zi_ec_priv_ctx_free(static_cast<ZI_EC_PRIV_CTX*>(context)); }
void freePublic(void* context) { zi_ec_pub_ctx_free(static_cast<ZI_EC_PUB_CTX*>(context)); }

[[nodiscard]] int attach(Z_CR* object, const Z_RES_ITEM*) { return zi_ec_op_attach(object); }

// Loads the private parameters, then builds the signing context on top of them. The zeroed context
// is handed to the state with its release function before it is initialised, so a failure in its
// initialisation leaves it owned by the state for the reset in init.
[[nodiscard]] int initSign(Z_CR* object, ZI_EC_OP_STATE* state, Z_PKEY* key) {
    if (zi_ec_op_params_new(object, &state->privateParams) != 0) return Z_ERR_ALLOC_FAILURE;
    // The load mask comes before the parameters here, but after them in the public counterpart.
    int rc = zi_ec_params_load_private(object, key, zi_ec_op_load_mask(state, key), &state->privateParams);
    if (rc != 0) return zi_ec_op_code(rc);
    void* block = nullptr;
    if (zi_mem_alloc_zero(object->mem, sizeof(ZI_EC_PRIV_CTX), &block) != 0) return Z_ERR_ALLOC_FAILURE;
    state->context = block;
    auto* ctx = static_cast<ZI_EC_PRIV_CTX*>(block);
    zi_ec_op_hold_context(state, ZiEcContextKind::Sign, ctx, freePrivate);
    rc = zi_ec_priv_ctx_init(object->mem, ctx, &state->privateParams, nullptr);
    if (rc != 0) return zi_ec_op_code(rc);
    // Set last, because sign takes this flag as proof that the context in keyData is complete.
    state->flags |= ZI_EC_OP_PRIVATE_LOADED;
    return 0;
}

[[nodiscard]] int initVerify(Z_CR* object, ZI_EC_OP_STATE* state, Z_PKEY* key) {
    if (zi_ec_op_params_new(object, &state->publicParams) != 0) return Z_ERR_FAILED;
    const bool check = (state->flags & ZI_EC_OP_CHECK_KEY) != 0;
    const std::uint32_t mask = zi_ec_op_load_mask(state, key);
    int rc = zi_ec_params_load_public(object, key, &state->publicParams, mask);
    // A curve whose points cannot be checked (a normal basis) fails the check it was asked for.
    if (rc == ZI_EC_ST_WRONG_FIELD && check) return Z_ERR_BAD_DATA;
    if (rc != 0) return zi_ec_op_code(rc);
    // Only a result of 1 passes, so an error inside the check also rejects the key. The check runs
    // before a table is read or built for the point.
    if (check && zi_ec_public_key_check(object->mem, &state->publicParams) != 1) return Z_ERR_BAD_DATA;
    Z_DATA publicTable{};
    // The load can succeed and still leave publicTable empty, when the key has no table and the
    // mask does not ask for one to be built. A table that is found views the copy in the object's
    // item list, not the caller's key.
    if ((mask & ZI_EC_LOAD_NO_TABLE) == 0) {
        rc = zi_ec_public_table_load(object, &state->publicParams, key, mask, &publicTable);
        if (rc != 0) return zi_ec_op_code(rc);
    }
    void* block = nullptr;
    if (zi_mem_alloc_zero(object->mem, sizeof(ZI_EC_PUB_CTX), &block) != 0) return Z_ERR_ALLOC_FAILURE;
    state->context = block;
    auto* ctx = static_cast<ZI_EC_PUB_CTX*>(block);
    zi_ec_op_hold_context(state, ZiEcContextKind::Verify, ctx, freePublic);
    const ZI_EC_TABLE_ITEM stored{publicTable.data, publicTable.length};
    // A missing table is passed as a null pointer, not as an item of length 0.
    rc = zi_ec_pub_ctx_init(object->mem, ctx, &state->publicParams, publicTable.data != nullptr ? &stored : nullptr);
    if (rc != 0) return zi_ec_op_code(rc);
    state->flags |= ZI_EC_OP_PUBLIC_LOADED;
    return 0;
}

// Direction 1 signs with the key's private value, 0 verifies with its public point.
[[nodiscard]] int init(Z_CR* object, Z_PKEY* key, std::int32_t direction) {
    if (key == nullptr) return Z_ERR_NULL_ARG;
    // The reset lets an object be initialised again with another key or direction. The second one,
    // on failure, drops whatever the half-finished setup had loaded, while the caller still gets
    // the original error.
    zi_ec_op_reset(object);
    ZI_EC_OP_STATE* state = zi_ec_op_state(object);
    const int rc = direction != 0 ? initSign(object, state, key) : initVerify(object, state, key);
    if (rc != 0) zi_ec_op_reset(object);
    return rc;
}

[[nodiscard]] int sign(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                       std::uint32_t* outLength) {
    ZI_EC_OP_STATE* state = zi_ec_op_state(object);
    if (outLength == nullptr) return Z_ERR_NULL_ARG;
    // This test comes before the length query, since the lengths are read from the loaded key,
    // while the query itself needs no input digest.
    if ((state->flags & ZI_EC_OP_PRIVATE_LOADED) == 0) return Z_ERR_INIT_NOT_CALLED;
    auto* ctx = static_cast<ZI_EC_PRIV_CTX*>(state->keyData.context);
    const bool der = (state->flags & ZI_EC_OP_RAW_FORM) == 0;
    if (out == nullptr) {
        // The raw form is r and s at equal width, so a width of 32 answers 64. DER integers vary
        // in length, so that form answers with a bound and the finished signature may be shorter.
        const std::int32_t id = der ? ZI_EC_KD_ECDSA_DER_BOUND : ZI_EC_KD_ECDSA_R_WIDTH;
        std::int32_t length = 0;
        if (zi_ec_key_data_get_info(&state->keyData, id, &length) != 0) return Z_ERR_FAILED;
        *outLength = static_cast<std::uint32_t>(der ? length : 2 * length);
        return 0;
    }
    if (in == nullptr) return Z_ERR_NULL_ARG;
    Z_CR* random = nullptr;
    int rc = zi_cr_ec_random_get(object, ctx->orderBits, &random);
    if (rc != 0) return rc;
    // outLength is both input and output, so the caller's capacity is saved before a round can
    // overwrite it and is restored for each new round.
    const std::uint32_t capacity = *outLength;
    // The core already draws new nonces for r or s = 0; a source that keeps failing it is
    // given up after as many rounds again.
    rc = ZI_EC_ST_DEGENERATE;
    // The preset status lets the first round run. Success or any other error ends the loop at
    // once; a status still degenerate after the last round is returned as an error.
    for (int round = 0; rc == ZI_EC_ST_DEGENERATE && round < ZI_EC_MAX_DRAW_ROUNDS; ++round) {
        *outLength = capacity;
        rc = zi_ecdsa_sign_core(ctx, zi_cr_ec_random_fill, random, in, inLength, out, outLength, capacity, der);
    }
    if (rc == ZI_EC_ST_TOO_SMALL) return Z_ERR_BUFFER_TOO_SMALL;
    return zi_ec_op_code(rc);
}

// A signature that does not verify (format, range or comparison) is result 10001 with success.
[[nodiscard]] int verify(Z_CR* object, const std::uint8_t* data, std::uint32_t length, const std::uint8_t* signature,
                         std::uint32_t signatureLength, std::int32_t* result) {
    ZI_EC_OP_STATE* state = zi_ec_op_state(object);
    if (result == nullptr) return Z_ERR_NULL_ARG;
    if ((state->flags & ZI_EC_OP_PUBLIC_LOADED) == 0) return Z_ERR_INIT_NOT_CALLED;
    if (data == nullptr || signature == nullptr) return Z_ERR_NULL_ARG;
    auto* ctx = static_cast<ZI_EC_PUB_CTX*>(state->keyData.context);
    int valid = 0;
    const bool der = (state->flags & ZI_EC_OP_RAW_FORM) == 0;  // 50001 = 1 reads r || s, and only that
    const int rc = zi_ecdsa_verify_core(ctx, data, length, signature, signatureLength, &valid, der);
    // An invalid signature is a verdict, not a failure: it returns 0 with the result set to
    // Z_ERR_FAILED. Other errors return before the result is written, so a caller must test the
    // return code first.
    if (rc != 0 && rc != ZI_EC_ST_INVALID) return zi_ec_op_code(rc);
    *result = rc == 0 && valid == 1 ? 0 : Z_ERR_FAILED;
    return 0;
}

// The raw switch is read at each sign and verify, so a change applies to the next call. The key
// check is read in initVerify, so a change applies from the next init. Other ids go to the shared
// handler before the null test here.
[[nodiscard]] int setInfo(Z_CR* object, std::int32_t id, void* value) {
    ZI_EC_OP_STATE* state = zi_ec_op_state(object);
    std::uint32_t bit = 0;
    if (id == ZI_EC_OP_RAW) bit = ZI_EC_OP_RAW_FORM;
    else if (id == ZI_EC_OP_CHECK_PUBLIC) bit = ZI_EC_OP_CHECK_KEY;
    else return zi_ec_op_set_common(object, id, value);
    if (value == nullptr) return Z_ERR_NULL_ARG;
    if (*static_cast<const std::int32_t*>(value) != 0) state->flags |= bit;
    else state->flags &= ~bit;
    return 0;
}

[[nodiscard]] int getInfo(Z_CR* object, std::int32_t id, void* out) {
    ZI_EC_OP_STATE* state = zi_ec_op_state(object);
    if (out == nullptr) return Z_ERR_NULL_ARG;
    auto* value = static_cast<std::int32_t*>(out);
    switch (id) {
    case ZI_EC_OP_RAW: *value = (state->flags & ZI_EC_OP_RAW_FORM) != 0 ? 1 : 0; return 0;
    case ZI_EC_OP_CHECK_PUBLIC: *value = (state->flags & ZI_EC_OP_CHECK_KEY) != 0 ? 1 : 0; return 0;
    case ZI_EC_OP_LENGTH:
        return zi_ec_key_data_get_info(&state->keyData, ZI_EC_KD_ECDSA_S_WIDTH, out) == 0 ? 0 : Z_ERR_INIT_NOT_CALLED;
    // This is the DER bound even when the raw form is on; the length query in sign follows the
    // chosen form.
    case ZI_EC_OP_SIGNATURE_LENGTH:
        return zi_ec_key_data_get_info(&state->keyData, ZI_EC_KD_ECDSA_DER_BOUND, out) == 0 ? 0 : Z_ERR_INIT_NOT_CALLED;
    default: return zi_ec_op_get_common(object, id, out);
    }
}

// ---- items ------------------------------------------------------------------------------------------

constexpr std::uint64_t kSignBit = 0x2, kVerifyBit = 0x4;

const ZI_PROV_ITEM_DATA kEcdsaData = {&zi_ecdsa_signature_impl.base, nullptr};

// For example, SHA-256 gives {Z_ALG_SHA256, Z_ALG_ECDSA, 0, Z_ALG_SHA256_ECDSA}.
constexpr ZI_PROV_SIG_DIGEST_DATA pair(std::int32_t digest, std::int32_t combined) {
    return {digest, Z_ALG_ECDSA, 0, combined};
}
constexpr ZI_PROV_SIG_DIGEST_DATA kPairs[] = {
    pair(Z_ALG_SHA1, Z_ALG_SHA1_ECDSA),     pair(Z_ALG_SHA224, Z_ALG_SHA224_ECDSA), pair(Z_ALG_SHA256, Z_ALG_SHA256_ECDSA),
    pair(Z_ALG_SHA384, Z_ALG_SHA384_ECDSA), pair(Z_ALG_SHA512, Z_ALG_SHA512_ECDSA),
};
using Pairs = zi::prov::SigDigestItems<kPairs>;

// Signing and verification share one implementation and differ in the flag bit and the getter. The
// array order is the order in which buildList lists the items. A new digest pair needs its entry
// in kPairs, its Pairs::item line here and room in ZI_PROV_EC_ITEM_COUNT, which sizes the list.
const Z_RES_ITEM kResourceItems[] = {
    {ZI_RES_CR_IMPL, Z_ALG_ECDSA, kSignBit, &ZI_PROVIDER_SOFTWARE, zi_prov_get_pkey, nullptr, &kEcdsaData},
    {ZI_RES_CR_IMPL, Z_ALG_ECDSA, kVerifyBit, &ZI_PROVIDER_SOFTWARE, zi_prov_get_ecdsa_verify, nullptr, &kEcdsaData},
    Pairs::item(0), Pairs::item(1), Pairs::item(2), Pairs::item(3), Pairs::item(4),
};

}  // namespace

// One table serves both directions: init picks one, and sign and verify each test their own loaded
// flag.
const ZI_CR_SIGNATURE_IMPL zi_ecdsa_signature_impl = {
    {{1, Z_CR_KIND_SIGNATURE}, attach, zi_ec_op_detach, nullptr, getInfo, setInfo},
    init, sign, nullptr, nullptr, verify, nullptr, nullptr};

// Indexes 0 to 6 give items; 7 gives null, which ends the loops in buildList.
const Z_RES_ITEM* zi_prov_ecdsa_item(int index) {
    return index >= 0 && index < static_cast<int>(std::size(kResourceItems)) ? &kResourceItems[index] : nullptr;
}
