// The node protocol's forwarding helpers and the three chain entry points.

#include "kernel/pk/pk_node.h"

#include "kernel/mpb/mpb.h"

namespace {

// Calls the first node only; whether later nodes run is up to that node, which forwards through
// zi_pk_node_dispatch_next. A null chain and a node that cannot operate give different codes.
ZiStatus dispatchHead(Z_PK_CHAIN* chain, void* argument, std::uint32_t operation) {
    if (chain == nullptr) return ZI_PK_ST_NULL_CHAIN;
    if (chain->method == nullptr || chain->method->operate == nullptr) return ZI_PK_ST_NO_DISPATCH;
    return chain->method->operate(chain, argument, operation);
}

}  // namespace

ZiStatus zi_pk_node_dispatch_next(Z_PK_CHAIN* node, void* argument, std::uint32_t operation) {
    // Running off the end is an error here, unlike in the two info helpers: an operation that
    // reaches no node has not been carried out.
    if (node == nullptr || node->next == nullptr) return ZI_PK_ST_NO_DISPATCH;
    return dispatchHead(node->next, argument, operation);
}

ZiStatus zi_pk_node_set_info_next(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    Z_PK_CHAIN* next = node != nullptr ? node->next : nullptr;
    // The end of the chain counts as success, so a node can forward a setting without knowing
    // whether it is the last.
    if (next == nullptr || next->method == nullptr || next->method->setInfo == nullptr) return ZI_ST_OK;
    return next->method->setInfo(next, cls, id, value);
}

ZiStatus zi_pk_node_get_info_next(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value) {
    Z_PK_CHAIN* next = node != nullptr ? node->next : nullptr;
    // ZI_ST_OK may also mean that no node was there to answer, in which case value is left
    // untouched.
    if (next == nullptr || next->method == nullptr || next->method->getInfo == nullptr) return ZI_ST_OK;
    return next->method->getInfo(next, cls, id, value);
}

// Serves a two-call pattern: with data null it reports the length needed, otherwise length is the
// buffer's capacity on entry and the bytes written on return. If that second conversion fails,
// length keeps the capacity.
ZiStatus zi_pk_answer_number(void* value, const Z_MPB_INT* number, Z_MPB_CTX* ctx) {
    auto* answer = static_cast<Z_DATA*>(value);
    if (answer == nullptr) return ZI_MPB_ST_NULL;
    std::uint32_t length = 0;
    if (answer->data == nullptr) {
        ZiStatus rc = zi_mpb_to_bytes(&length, nullptr, 0, number, ctx);  // the length alone
        answer->length = length;
        return rc;
    }
    ZiStatus rc = zi_mpb_to_bytes(&length, answer->data, answer->length, number, ctx);
    if (rc) return rc;
    answer->length = length;
    return ZI_ST_OK;
}

// A caller has to look at both the status and *result: a malformed signature returns ZI_ST_OK with
// *result set to 0. Other statuses pass through unchanged, and *result is then whatever the nodes
// left there.
ZiStatus zi_pk_chain_verify(Z_PK_CHAIN* chain, std::int32_t* result, const std::uint8_t* signature,
                            std::uint32_t signatureLength, const std::uint8_t* data, std::uint32_t dataLength,
                            std::uint32_t flags) {
    ZI_PK_VERIFY_ARGS args{signature, signatureLength, data, dataLength, result, flags};
    ZiStatus rc = dispatchHead(chain, &args, ZI_PK_OP_VERIFY);
    if (rc == ZI_PK_ST_MALFORMED || rc == ZI_PK_ST_BAD_LENGTH) {
        // A signature that does not decode is an invalid signature, not an operational failure.
        if (result != nullptr) *result = 0;
        return ZI_ST_OK;
    }
    return rc;
}

ZiStatus zi_pk_chain_sign(Z_PK_CHAIN* chain, const std::uint8_t* data, std::uint32_t* outLength,
                          std::uint32_t dataLength, std::uint8_t* out, std::uint32_t capacity, std::uint32_t flags) {
    // The nodes write the length into this local, so *outLength changes only on success.
    std::uint32_t produced = 0;
    ZI_PK_CRYPT_ARGS args{out, capacity, &produced, data, dataLength, flags};
    ZiStatus rc = dispatchHead(chain, &args, ZI_PK_OP_SIGN);
    if (!rc && outLength != nullptr) *outLength = produced;
    return rc;
}

// Passes no argument block, so a node serving this operation must not read its argument.
ZiStatus zi_pk_chain_generate_key(Z_PK_CHAIN* chain) { return dispatchHead(chain, nullptr, ZI_PK_OP_GENERATE_KEY); }
