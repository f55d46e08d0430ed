// The DSA parameter-generation node: one dispatch, control and information set for both
// standards, which differ only in the (generate, validate) pair the method data names.

#include "kernel/pk/dl_nodes.h"
#include "kernel/pk/dsa_params.h"
#include "kernel/mpb/word_method.h"
#include "kernel/pk/rsa_numbers.h"

#include <cstring>

namespace {

// Runs DSA parameter generation and validation for two standards behind one node implementation.
// Each method record carries a pair of functions as its data, and the dispatcher calls the one
// that fits the operation after preparing the shared parameter state. Information calls load that
// state beforehand with sizes, digest, seed, counter or existing numbers, and read the results
// afterwards. Setting q also fixes the shortest seed accepted later, so the order of those two
// calls matters.
struct ParamFunctions {
    ZiStatus (*generate)(ZI_DSA_PARAMS* s);
    ZiStatus (*validate)(ZI_DSA_PARAMS* s, std::int32_t* result);
};

const ParamFunctions k186_2 = {zi_dsa_params_generate_186_2, zi_dsa_params_validate_186_2};
const ParamFunctions k186_3 = {zi_dsa_params_generate_186_3, zi_dsa_params_validate_186_3};

ZI_DSA_PARAMS* stateOf(Z_PK_CHAIN* node) { return static_cast<ZI_DSA_PARAMS*>(node->state); }

ZiStatus operate(Z_PK_CHAIN* node, void* argument, std::uint32_t operation) {
    // Both accepted codes, 0x8100 and 0x6100, carry this bit; another code that has it passes here
    // and is refused at the end.
    if ((operation & ZI_PK_OP_PARAM_BIT) == 0) return ZI_PK_ST_WRONG_OPERATION;
    ZI_DSA_PARAMS* s = stateOf(node);
    // The one point where the two standards part: the data pointer must refer to a ParamFunctions
    // pair, as it does in both records below.
    const auto* functions = static_cast<const ParamFunctions*>(node->method->data);
    // Each run starts clean, before the preparation: a run stopped by the progress callback
    // (or failed) leaves its status in the context, which would otherwise refuse it.
    if (operation == ZI_PK_OP_PARAM_GENERATE) {
        s->ctx.status = ZI_ST_OK;
        if (ZiStatus rc = zi_dsa_params_prepare(s)) return rc;
        if (ZiStatus rc = functions->generate(s)) return rc;
        // The context status is returned as well, so an error recorded there is reported even when
        // the generator itself returned success.
        return s->ctx.status;
    }
    if (operation == ZI_PK_OP_PARAM_VALIDATE) {
        auto* args = static_cast<ZI_PK_PARAM_VALIDATE_ARGS*>(argument);
        // Checked before the state is touched, because the validator reports its verdict through
        // this pointer, apart from the returned status.
        if (args == nullptr || args->result == nullptr) return ZI_MPB_ST_NULL;
        s->ctx.status = ZI_ST_OK;
        if (ZiStatus rc = zi_dsa_params_prepare(s)) return rc;
        return functions->validate(s, args->result);
    }
    return ZI_PK_ST_WRONG_OPERATION;
}

// The word method the selector chooses for the size of p, the modulus of every exponentiation
// here; "undef" without a selector, a chooser or a p.
const char* methodName(ZI_DSA_PARAMS* s) {
    if (s->selector == nullptr || s->selector->chooser == nullptr || s->p.used == 0) return "undef";
    const Z_WORD_METHOD* method = nullptr;
    const auto bits = static_cast<std::uint32_t>(zi_mpb_num_bits(&s->p));
    // The chooser is asked afresh on each query, with the current size of p; a non-zero return or
    // a method left null both count as no choice.
    if (s->selector->chooser(s->selector, &method, bits, ZI_WORD_SIZE_IN_BITS) || method == nullptr) return "undef";
    return method->name;
}

// Copies the integer at once, so the caller's variable need not outlive the call. Its range is not
// judged here.
ZiStatus setInt(std::int32_t* field, const void* value) {
    if (value == nullptr) return ZI_MPB_ST_NULL;
    *field = *static_cast<const std::int32_t*>(value);
    return ZI_ST_OK;
}

// The seed is copied into the state and marked as given. Null data with length 0 gets past the
// first check but then fails the minimum length.
ZiStatus setSeed(ZI_DSA_PARAMS* s, const Z_DATA* value) {
    if (value == nullptr || (value->data == nullptr && value->length != 0)) return ZI_MPB_ST_NULL;
    // With q set, the seed must be at least as long as q: 32 bytes for a 256-bit q. Without it the
    // minimum is 20, and a seed accepted then is not measured again when q arrives.
    const std::uint32_t minimum = s->qBytes != 0 ? static_cast<std::uint32_t>(s->qBytes) : 20;
    if (value->length < minimum || value->length > ZI_DSA_SEED_MAX) return ZI_MPB_ST_BAD_SIZE;
    std::memcpy(s->seed, value->data, value->length);
    s->seedLength = value->length;
    s->seedGiven = 1;
    return ZI_ST_OK;
}

ZiStatus setInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    ZI_DSA_PARAMS* s = stateOf(node);
    s->ctx.status = ZI_ST_OK;
    if (cls == ZI_PK_CLASS_ATTACH) {
        switch (id) {
        // Unlike the raw DSA nodes, a new random source clears the prepared state here, so the
        // next run prepares again with it.
        case ZI_PK_ATTACH_RANDOM: s->random = static_cast<Z_RAND_CTX*>(value); s->prepared = 0; return ZI_ST_OK;
        case ZI_PK_ATTACH_PROGRESS:
            // The prime search keeps its own copy, taken when the node was prepared: a
            // callback given later must reach it too.
            s->progress = static_cast<Z_PROGRESS_CB*>(value);
            s->ctx.progress = s->progress;
            s->gen.progress = s->progress;
            return ZI_ST_OK;
        case ZI_PK_ATTACH_SELECTOR: s->selector = static_cast<Z_WORD_SELECTOR*>(value); s->prepared = 0; return ZI_ST_OK;
        default: break;
        }
    } else if (cls == ZI_PK_CLASS_DSA) {
        const auto* data = static_cast<const Z_DATA*>(value);
        switch (id) {
        case ZI_DSA_ITEM_P: return zi_rsa_number_set(&s->p, data, &s->ctx);
        case ZI_DSA_ITEM_Q: {
            ZiStatus rc = zi_rsa_number_set(&s->q, data, &s->ctx);
            // Updated only when q was stored successfully; setSeed reads it as its minimum length.
            if (!rc) s->qBytes = (zi_mpb_num_bits(&s->q) + 7) / 8;
            return rc;
        }
        case ZI_DSA_ITEM_G: return zi_rsa_number_set(&s->g, data, &s->ctx);
        case ZI_DSA_ITEM_SEED: return setSeed(s, data);
        case ZI_DSA_ITEM_COUNTER: return setInt(&s->counter, value);
        default: break;
        }
    } else if (cls == ZI_PK_CLASS_DSA_PARAMGEN) {
        switch (id) {
        case ZI_DSA_PARAM_L: return setInt(&s->L, value);
        // Just the pointer is kept, so the digest method must stay alive for as long as the node
        // may use it.
        case ZI_DSA_PARAM_DIGEST: s->digest = static_cast<const Z_DIGEST_METHOD*>(value); return ZI_ST_OK;
        case ZI_DSA_PARAM_N: return setInt(&s->N, value);
        case ZI_DSA_PARAM_INDEX: return setInt(&s->index, value);
        default: break;
        }
    }
    return ZI_MPB_ST_UNKNOWN_INFO;
}

// Answers from the current state without running anything, so generated numbers, seed and counter
// are to be read after the operation. The y and x ids have no answer here, as this node makes a
// domain and no key.
ZiStatus getInfo(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    ZI_DSA_PARAMS* s = stateOf(node);
    s->ctx.status = ZI_ST_OK;
    if (value == nullptr) return ZI_MPB_ST_NULL;
    if (cls == ZI_PK_CLASS_DSA) {
        switch (id) {
        case ZI_DSA_ITEM_P: return zi_pk_answer_number(value, &s->p, &s->ctx);
        case ZI_DSA_ITEM_Q: return zi_pk_answer_number(value, &s->q, &s->ctx);
        case ZI_DSA_ITEM_G: return zi_pk_answer_number(value, &s->g, &s->ctx);
        case ZI_DSA_ITEM_H: return zi_pk_answer_number(value, &s->h, &s->ctx);
        case ZI_DSA_ITEM_COUNTER: *static_cast<std::int32_t*>(value) = s->counter; return ZI_ST_OK;
        case ZI_DSA_ITEM_SEED: {
            auto* answer = static_cast<Z_DATA*>(value);
            // Null data asks for the length alone. Otherwise the length field is the capacity on
            // entry and the seed's size on return: with a 20-byte seed, a capacity of 16 is
            // refused and the field stays 16.
            if (answer->data != nullptr) {
                if (answer->length < s->seedLength) return ZI_MPB_ST_BUFFER_TOO_SMALL;
                std::memcpy(answer->data, s->seed, s->seedLength);
            }
            answer->length = s->seedLength;
            return ZI_ST_OK;
        }
        default: break;
        }
    } else if (cls == ZI_PK_CLASS_DSA_PARAMGEN && id == ZI_DSA_PARAM_INDEX) {
        *static_cast<std::int32_t*>(value) = s->index;
        return ZI_ST_OK;
    } else if (cls == ZI_PK_CLASS_QUERY && id == ZI_PK_QUERY_METHOD_NAME) {
        auto* query = static_cast<ZI_PK_METHOD_NAME_QUERY*>(value);
        // Index 1 is the one that names a word method; others get "NA", which differs from the
        // "undef" of a method that cannot be chosen yet.
        query->name = query->index != 1 ? "NA" : methodName(s);
        return ZI_ST_OK;
    }
    return ZI_MPB_ST_UNKNOWN_INFO;
}

ZiStatus init(Z_PK_CHAIN* node) {
    zi_dsa_params_init(stateOf(node), node->mem);
    return ZI_ST_OK;
}

void cleanup(Z_PK_CHAIN* node) { zi_dsa_params_free(stateOf(node)); }

// The two records share every function and the state size and differ in the data pointer alone, so
// a change to the dispatch or information calls affects both standards.
const Z_PK_METHOD k186_2Method = {operate, &k186_2, setInfo, getInfo, init, cleanup, sizeof(ZI_DSA_PARAMS)};
const Z_PK_METHOD k186_3Method = {operate, &k186_3, setInfo, getInfo, init, cleanup, sizeof(ZI_DSA_PARAMS)};

}  // namespace

const Z_PK_METHOD* zi_pk_dsa_paramgen_186_2_method() { return &k186_2Method; }
const Z_PK_METHOD* zi_pk_dsa_paramgen_186_3_method() { return &k186_3Method; }
