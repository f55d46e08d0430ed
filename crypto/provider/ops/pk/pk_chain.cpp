// Public-key method chains and the rules beside them.

#include "pk_chain.h"

#include "base/mem.h"
#include "base/secure_mem.h"

#include <bit>

namespace {

// Makes one zeroed node with its private state and runs the method's init. The node is handed out
// only when all of that succeeded; otherwise it is released here and *out stays null.
ZiStatus newNode(Z_MEM* mem, const Z_PK_METHOD* method, Z_PK_CHAIN** out) {
    *out = nullptr;
    if (mem == nullptr) return ZI_PK_ST_NO_MEMORY;
    void* block = nullptr;
    // The memory layer's own call: its status is of this family, a library code is not.
    if (ZiStatus rc = zi_mem_call_alloc(&block, sizeof(Z_PK_CHAIN), mem, ZI_MEM_ZERO)) return rc;
    auto* node = static_cast<Z_PK_CHAIN*>(block);
    node->mem = mem;
    node->owned = 1;
    if (method->stateSize != 0) {
        if (ZiStatus rc = zi_mem_call_alloc(&node->state, method->stateSize, mem, ZI_MEM_ZERO)) {
            zi_mem_free(mem, node);
            return rc;
        }
    }
    // Set before init, because freeNode needs the method to find cleanup and the size of the state
    // to wipe.
    node->method = method;
    if (method->init != nullptr) {
        if (ZiStatus rc = method->init(node)) {
            // init was given the node and could have changed next; cutting it keeps the free below
            // to this one node. cleanup runs although init failed, so it must cope with a
            // half-made state.
            node->next = nullptr;
            zi_pk_chain_free(node);
            return rc;
        }
    }
    *out = node;
    return ZI_ST_OK;
}

void freeNode(Z_PK_CHAIN* node) {
    // cleanup comes first, while the state it may need still exists.
    if (node->method != nullptr && node->method->cleanup != nullptr) node->method->cleanup(node);
    if (node->state != nullptr) zi_mem_free_wipe(node->mem, node->state, node->method->stateSize);
    if (node->owned) zi_mem_free(node->mem, node);
}

ZiStatus operate(Z_PK_CHAIN* head, void* argument, std::uint32_t operation) {
    if (head == nullptr) return ZI_PK_ST_NO_CHAIN;
    if (head->method == nullptr || head->method->operate == nullptr) return ZI_PK_ST_NO_ENTRY;
    return head->method->operate(head, argument, operation);
}

}  // namespace

// Adds the listed methods in front of the chain *head already holds, so *head must be null or a
// valid chain on entry. With accessors A, B and *head at X, B is added first, then A, giving A, B,
// X. On failure *head is unchanged.
ZiStatus zi_pk_chain_build(Z_PK_CHAIN** head, const ZI_PK_METHOD_FN* accessors, Z_MEM* mem) {
    if (head == nullptr || accessors == nullptr) return ZI_PK_ST_NO_CHAIN;
    std::size_t count = 0;
    while (accessors[count] != nullptr) ++count;
    Z_PK_CHAIN* built = *head;
    // From the last to the first, so the first listed ends at the head.
    for (std::size_t i = count; i-- > 0;) {
        const Z_PK_METHOD* method = accessors[i]();
        // Such a method is left out without an error, so the chain can be shorter than the list.
        if (method == nullptr || method->operate == nullptr) continue;
        Z_PK_CHAIN* node = nullptr;
        if (ZiStatus rc = newNode(mem, method, &node)) {
            if (built != *head) {
                // Free only what this call added.
                Z_PK_CHAIN* at = built;
                while (at != *head) {
                    Z_PK_CHAIN* below = at->next;
                    freeNode(at);
                    at = below;
                }
            }
            return rc;
        }
        node->next = built;
        built = node;
    }
    *head = built;
    return ZI_ST_OK;
}

void zi_pk_chain_free(Z_PK_CHAIN* head) {
    while (head != nullptr) {
        Z_PK_CHAIN* below = head->next;
        freeNode(head);
        head = below;
    }
}

ZiStatus zi_pk_chain_set_info(Z_PK_CHAIN* head, std::int32_t id, std::int32_t argument, void* pointer) {
    if (head == nullptr) return ZI_PK_ST_NO_CHAIN;
    if (head->method == nullptr || head->method->setInfo == nullptr) return ZI_PK_ST_NO_ENTRY;
    return head->method->setInfo(head, id, argument, pointer);
}

ZiStatus zi_pk_chain_get_info(Z_PK_CHAIN* head, std::int32_t id, std::int32_t argument, void* pointer) {
    if (head == nullptr) return ZI_PK_ST_NO_CHAIN;
    // The first node with a getInfo entry decides: its status is returned even when it is an
    // error, and the nodes below it are not asked.
    for (Z_PK_CHAIN* node = head; node != nullptr; node = node->next) {
        if (node->method != nullptr && node->method->getInfo != nullptr) {
            return node->method->getInfo(node, id, argument, pointer);
        }
    }
    return ZI_PK_ST_NO_ENTRY;
}

ZiStatus zi_pk_chain_paramgen(Z_PK_CHAIN* head, std::int32_t value) {
    // args lives on this stack frame, so a method must not keep the pointer after operate returns.
    ZI_PK_GENERATE_ARGS args{value, {0, 0, 0}};
    return operate(head, &args, ZI_PK_OP_PARAMGEN);
}

ZiStatus zi_pk_chain_paramcheck(Z_PK_CHAIN* head, std::int32_t* verdict, std::int32_t value) {
    ZI_PK_CHECK_ARGS args{verdict, value};
    return operate(head, &args, ZI_PK_OP_PARAMCHECK);
}

ZiStatus zi_pk_chain_keygen(Z_PK_CHAIN* head, std::int32_t value) {
    ZI_PK_GENERATE_ARGS args{value, {0, 0, 0}};
    return operate(head, &args, ZI_PK_OP_KEYGEN);
}

ZiStatus zi_pk_chain_compute(Z_PK_CHAIN* head, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                             const std::uint8_t* peer, std::uint32_t peerLength, std::int32_t value) {
    ZI_PK_COMPUTE_ARGS args{out, capacity, peer, peerLength, value, 0};
    ZiStatus rc = operate(head, &args, ZI_PK_OP_COMPUTE);
    if (rc == ZI_ST_OK && outLength != nullptr) *outLength = args.produced;
    return rc;
}

int zi_dh_exponent_bits(std::uint32_t primeBits, std::uint32_t* bits) {
    if (bits == nullptr) return 0;
    if (primeBits <= 256) {
        *bits = 32;
        return 0;
    }
    // primeBits is above 256 here, so n is at least 9 and n - 9 cannot wrap. e is the largest
    // power of two not above primeBits. For 2048, n is 12 and the result is 64 * 3 + 32 = 224. For
    // 3072, e is still 2048 and e + e / 2 is not below 3072, so it is 224 + 32 = 256; 3073 gives
    // 288.
    const std::uint32_t n = static_cast<std::uint32_t>(std::bit_width(primeBits));
    const std::uint32_t e = 1u << (n - 1);
    const std::uint32_t base = 64 * (n - 9) + 32;
    if (primeBits == e) *bits = base;
    else *bits = e + e / 2 < primeBits ? base + 64 : base + 32;
    return 0;
}

// A status outside the listed cases and ranges comes back unchanged. 260 gives 5, 263 is caught by
// the switch and gives 7, and 300 stays 300.
int zi_mpa_status_map(int status) {
    switch (status) {
    case 0: return 0;
    case 100: case 101: case 500: case 501: case 503: case 504: case 507: case 1002: case 1007:
    case 1009: case 1010: case 1011: case 1012: case 1201: case 1202: case 1203:
        return 5;
    case 256: case 1001: return 16;
    case 263: return 7;
    case 268: case 505: case 1008: return 10;
    default: break;
    }
    if ((status >= 257 && status <= 262) || (status >= 264 && status <= 267)) return 5;
    return status;
}
