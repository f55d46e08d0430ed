// The in-memory provider: stored objects in a list, newest first, for the life of the store.

#include "store_internal.h"

#include "z_err.h"

#include <list>
#include <unordered_set>

namespace {

// One stored object. The address of a node is also the entry data handed to callers, so a node
// stays at one address from add until remove or the end of the provider, and update changes it in
// place.
struct Node {
    std::uint64_t serial = 0;  // grows with every add; the list runs from the highest down
    Z_CERT_STORE_RESULT held{};  // own references; key data is not kept
    Z_CERT_NAME* name = nullptr;  // the entry name, owned
};

// Remembers a position by serial instead of by iterator, so nodes may be added or removed between
// two calls of a search without leaving the state pointing at a freed node.
struct MemoryResume : ZiStoreResume {
    std::uint64_t below = UINT64_MAX;  // the next node to examine is the first with a lower serial
};

struct MemoryProvider : Z_CERT_STORE_PROVIDER {
    Z_CERT_CTX* ctx = nullptr;  // referenced
    std::list<Node*> nodes;
    std::unordered_set<const Node*> live;  // the nodes of the list, to check a handle in one step
    std::uint64_t lastSerial = 0;
};

MemoryProvider* self(Z_CERT_STORE_PROVIDER* provider) { return static_cast<MemoryProvider*>(provider); }

// Looks the pointer up in `live` before anyone dereferences it, so a handle whose node has been
// removed gives null instead of a read of freed memory. Every change to `nodes` must be made to
// `live` as well.
Node* known(MemoryProvider* list, void* entryData) {
    auto* node = static_cast<Node*>(entryData);
    return list->live.count(node) != 0 ? node : nullptr;
}

// Also takes a half-built node from add: members that are still null are skipped. It leaves the
// list and the set alone, so the caller unlinks the node first or is discarding both.
void drop(Node* node) {
    zi_store_result_release(&node->held);
    if (node->name != nullptr) static_cast<void>(Z_CERT_free(node->name));
    delete node;
}

// Builds the answer in a local record, so a failed reference leaves the caller's result untouched.
// On success the caller owns one reference to each object in it.
[[nodiscard]] int fill(const Node& node, Z_CERT_STORE_RESULT* result) {
    Z_CERT_STORE_RESULT copy{};
    const int rc = zi_store_result_reference(node.held, &copy);
    if (rc != 0) return rc;
    copy.keyData = nullptr;
    *result = copy;
    return 0;
}

[[nodiscard]] int load(Z_CERT_STORE_PROVIDER* provider, void* entryData, const ZiStoreCriterion*,
                       Z_CERT_STORE_RESULT* result) {
    Node* node = known(self(provider), entryData);
    if (node == nullptr || result == nullptr) return Z_ERR_NOT_FOUND;
    return fill(*node, result);
}

// Differs from load only in demanding a CRL: a node that holds just a certificate answers
// Z_ERR_NOT_FOUND here.
[[nodiscard]] int loadCrlFirst(Z_CERT_STORE_PROVIDER* provider, void* entryData, const ZiStoreCriterion*,
                               Z_CERT_STORE_RESULT* result) {
    Node* node = known(self(provider), entryData);
    if (node == nullptr || result == nullptr || node->held.crl == nullptr) return Z_ERR_NOT_FOUND;
    return fill(*node, result);
}

[[nodiscard]] int find(Z_CERT_STORE_PROVIDER* provider, const ZiStoreCriterion* criterion, Z_CERT_STORE_RESULT* result,
                       void** entryData, std::unique_ptr<ZiStoreResume>* resume) {
    if (criterion == nullptr || result == nullptr || resume == nullptr) return Z_ERR_NULL_ARG;
    if (!*resume) {
        *resume = std::make_unique<MemoryResume>();
        (*resume)->kind = ZI_RESUME_MEMORY;
    }
    // The state is cast to MemoryResume below, so one left by another kind of provider must be
    // turned away first.
    if ((*resume)->kind != ZI_RESUME_MEMORY) return Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED;
    auto& state = static_cast<MemoryResume&>(**resume);
    if (!zi_store_has_match(*criterion)) return Z_ERR_NOT_FOUND;
    for (Node* node : self(provider)->nodes) {
        // With serials 5, 4, 3 and a match at 4, the first call leaves `below` at 4 and the next
        // one starts at 3. A node added in between gets serial 6 and is passed over, so a running
        // search does not see it.
        if (node->serial >= state.below) continue;
        // Moved before the match and the fill, so a node is examined once per search whether it
        // matches, fails to match or cannot be referenced.
        state.below = node->serial;
        if (zi_store_match(*criterion, node->held) != 0) continue;
        const int rc = fill(*node, result);
        if (rc != 0) return rc;
        if (entryData != nullptr) *entryData = node;
        return 0;
    }
    return Z_ERR_NOT_FOUND;
}

[[nodiscard]] int add(Z_CERT_STORE_PROVIDER* provider, const Z_CERT_STORE_RESULT* result, void** entryData) {
    MemoryProvider* list = self(provider);
    auto* node = new (std::nothrow) Node;
    if (node == nullptr) return Z_ERR_ALLOC_FAILURE;
    int rc = zi_store_entry_name(list->ctx, *result, &node->name);
    if (rc == 0) rc = zi_store_result_reference(*result, &node->held);
    if (rc != 0) {
        drop(node);
        return rc;
    }
    // The reference copy also copied the caller's key data pointer. For a search that points into
    // the search object, which may go away before this node does.
    node->held.keyData = nullptr;
    node->serial = ++list->lastSerial;
    try {
        list->live.insert(node);
        list->nodes.push_front(node);
    } catch (...) {
        // Either insertion may have thrown. Erasing a node that never got into the set does
        // nothing, so one handler covers both cases, and the node is unlinked before it is
        // deleted.
        list->live.erase(node);
        drop(node);
        return Z_ERR_ALLOC_FAILURE;
    }
    if (entryData != nullptr) *entryData = node;
    return 0;
}

[[nodiscard]] int update(Z_CERT_STORE_PROVIDER* provider, void* entryData, const Z_CERT_STORE_RESULT* result) {
    MemoryProvider* list = self(provider);
    Node* node = known(list, entryData);
    if (node == nullptr) return Z_ERR_NOT_FOUND;
    // The new name and references first: a failure leaves the node as it was.
    Z_CERT_NAME* name = nullptr;
    int rc = zi_store_entry_name(list->ctx, *result, &name);
    Z_CERT_STORE_RESULT held{};
    if (rc == 0) rc = zi_store_result_reference(*result, &held);
    if (rc != 0) {
        if (name != nullptr) static_cast<void>(Z_CERT_free(name));
        return rc;
    }
    // Nothing from here on can fail. The old references go only now, when the new ones are already
    // held, so an object present in both records keeps at least one reference throughout.
    zi_store_result_release(&node->held);
    static_cast<void>(Z_CERT_free(node->name));
    node->held = held;
    node->held.keyData = nullptr;
    node->name = name;
    return 0;
}

[[nodiscard]] int remove(Z_CERT_STORE_PROVIDER* provider, void* entryData) {
    MemoryProvider* list = self(provider);
    Node* node = known(list, entryData);
    if (node == nullptr) return 0;  // an unknown node is ignored
    // Compares pointers along the whole list, so removal takes time linear in the number of nodes.
    list->nodes.remove(node);
    list->live.erase(node);
    drop(node);
    return 0;
}

[[nodiscard]] int getInfo(Z_CERT_STORE_PROVIDER* provider, std::int32_t id, void* out) {
    if (id != Z_STORE_PROVIDER_INFO_COUNT) return Z_ERR_NOT_SUPPORTED;
    if (out == nullptr) return Z_ERR_NULL_ARG;
    *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(self(provider)->nodes.size());
    return 0;
}

[[nodiscard]] int freeProvider(Z_CERT_STORE_PROVIDER* provider) {
    MemoryProvider* list = self(provider);
    // The nodes go before the context reference, and the list itself last. The stale pointers left
    // in `nodes` and `live` are not followed again.
    for (Node* node : list->nodes) drop(node);
    if (list->ctx != nullptr) static_cast<void>(Z_CERT_CTX_free(list->ctx));
    delete list;
    return 0;
}

[[nodiscard]] int create(Z_MEM*, const ZI_STORE_PROVIDER_METHOD* table, Z_CERT_CTX* ctx, Z_CERT_STORE_PROVIDER_PARAMS*,
                         Z_CERT_STORE_PROVIDER** out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    auto* list = new (std::nothrow) MemoryProvider;
    if (list == nullptr) return Z_ERR_ALLOC_FAILURE;
    list->method = table;
    // The provider keeps its own reference to the context, given back in freeProvider. `*out` is
    // written only once that reference is held.
    const int rc = zi_store_ctx_reference(ctx);
    if (rc != 0) {
        delete list;
        return rc;
    }
    list->ctx = ctx;
    *out = list;
    return 0;
}

// Entry data is the node itself: nothing to release, and no control.
const ZI_STORE_PROVIDER_METHOD kMethod = {
    ZI_STORE_PROVIDER_HEADER, create, freeProvider, load,    loadCrlFirst, update,
    find,                     add,    remove,       nullptr, nullptr,      getInfo,
};

}  // namespace

const ZI_STORE_PROVIDER_METHOD* zi_store_memory_provider_method() { return &kMethod; }
