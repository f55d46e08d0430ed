#pragma once

// What the recipient parts share: making one (zero-filled in the given memory, or the CMS
// context's, with a reference on the context) and a node tree that lives for one encode or
// decode.

#include "asn1/node_tree.h"
#include "cms.h"
#include "cms_ctx.h"

#include "z_err.h"

#include <new>

// A part of type Part (fields method, mem, ctx and an atomic references) made for `ctx`.
template <typename Part>
[[nodiscard]] int zi_cms_part_make(void* ctx, Z_MEM* mem, const Z_CMS_METHOD* method, void** out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    auto* cms = static_cast<Z_CMS_CTX*>(ctx);
    if (mem == nullptr) mem = cms->mem;
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(mem, sizeof(Part), &block);
    if (rc != 0) return rc;
    rc = zi_cms_ctx_ctrl(cms, ZI_CMS_CTX_REFERENCE, 0, nullptr);
    if (rc != 0) {
        zi_mem_free(mem, block);
        return rc;
    }
    auto* part = new (block) Part{};
    part->method = method;
    part->mem = mem;
    part->ctx = cms;
    part->references.store(1);
    *out = part;
    return 0;
}

// A node tree for one encode or decode of a part's nodes (group `nodes`).
struct ZiPartTree : ZiScopedTree {
    std::int32_t nodes;
    ZiPartTree(Z_MEM* mem, std::int32_t group) : ZiScopedTree(mem), nodes(group) {}
    Z_ITEM* find(std::int32_t id) {
        Z_ITEM* item = nullptr;
        return zi_node_tree_find(get(), nodes, id, nullptr, &item, 0) == 0 ? item : nullptr;
    }
};
