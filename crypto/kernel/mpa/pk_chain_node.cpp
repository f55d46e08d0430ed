// Public-key chain nodes: creation, linking, method installation and the crypt request.

#include "kernel/mpa/pk_chain_node.h"

#include "base/mem.h"

namespace {

// Lifecycle of a chain node and the request sent through it. Setting a method runs the old
// method's cleanup and releases its state before the pointer changes, because the state's size is
// read from that method. The state is then allocated zeroed, and init runs last. A crypt request
// goes to the head's operate alone, which receives the head node.
inline constexpr ZiStatus kNullOut{10017};

bool hasControl(const Z_PK_METHOD* method) { return method->init != nullptr || method->cleanup != nullptr; }

// Control 2: the method's cleanup, then its state wiped and released.
void cleanUp(Z_PK_CHAIN* node) {
    if (node->method == nullptr) return;
    if (node->method->cleanup != nullptr) node->method->cleanup(node);
    // Runs after the hook, so cleanup still finds the state in place.
    if (node->state != nullptr) zi_mem_free_wipe(node->mem, node->state, node->method->stateSize);
    // A later cleanUp then releases nothing twice, though it does call the hook again while the
    // method stays set.
    node->state = nullptr;
}

}  // namespace

ZiStatus zi_pk_chain_node_new(Z_PK_CHAIN** out, Z_MEM* mem) {
    if (out == nullptr) return kNullOut;
    if (mem == nullptr) return ZI_ST_NO_ALLOCATOR;
    void* block = nullptr;
    if (ZiStatus rc = zi_mem_call_alloc(&block, sizeof(Z_PK_CHAIN), mem, ZI_MEM_ZERO)) return rc;
    auto* node = static_cast<Z_PK_CHAIN*>(block);
    node->mem = mem;
    node->owned = 1;
    *out = node;
    return ZI_ST_OK;
}

void zi_pk_chain_node_free(Z_PK_CHAIN* node) {
    if (node == nullptr) return;
    cleanUp(node);
    if (node->owned != 0) zi_mem_free(node->mem, node);
}

ZiStatus zi_pk_chain_set_next(Z_PK_CHAIN* node, Z_PK_CHAIN* chain) {
    for (Z_PK_CHAIN* old = node->next; old != nullptr;) {
        // The link is read first because freeing an owned node releases the memory that holds it.
        Z_PK_CHAIN* below = old->next;
        zi_pk_chain_node_free(old);
        old = below;
    }
    node->next = chain;
    return ZI_ST_OK;
}

ZiStatus zi_pk_chain_set_method(Z_PK_CHAIN* node, const Z_PK_METHOD* method) {
    if (node == nullptr) return ZI_PK_ST_NULL_CHAIN;
    cleanUp(node);
    // Stored before the check below, so a node that gets 10019 still keeps the new pointer, with
    // no state.
    node->method = method;
    if (method == nullptr || !hasControl(method)) return ZI_PK_ST_NO_DISPATCH;
    if (method->stateSize != 0) {
        if (ZiStatus rc = zi_mem_call_alloc(&node->state, method->stateSize, node->mem, ZI_MEM_ZERO)) {
            node->state = nullptr;
            return rc;
        }
    }
    return method->init != nullptr ? method->init(node) : ZI_ST_OK;
}

ZiStatus zi_pk_chain_crypt(Z_PK_CHAIN* head, const std::uint8_t* in, std::uint32_t* outLength, std::uint32_t inLength,
                           std::uint8_t* out, std::uint32_t capacity, std::uint32_t passThrough, int flag) {
    if (head == nullptr) return ZI_PK_ST_NULL_CHAIN;
    if (head->method == nullptr || head->method->operate == nullptr) return ZI_PK_ST_NO_DISPATCH;
    // Collected locally, so a failed operate leaves the caller's *outLength as it was.
    std::uint32_t produced = 0;
    ZI_PK_CRYPT_ARGS args{out, capacity, &produced, in, inLength, passThrough};
    const ZiStatus rc = head->method->operate(head, &args, flag != 0 ? ZI_PK_OP_ENCRYPT : ZI_PK_OP_DECRYPT);
    if (!rc && outLength != nullptr) *outLength = produced;
    return rc;
}
