// The in-memory provider: stored objects in a list, newest first, for the life of the store.

#include "store_internal.h"

#include "z_err.h"

namespace {

struct Node {
    std::uint64_t serial = 0;  // grows with every add; the list runs from the highest down
    Z_CERT* certificate = nullptr;
    std::int32_t trustFlags = 0;
    std::int32_t categoryMask = 0;
};

struct MemoryResume : ZiStoreResume {
    std::uint64_t below = UINT64_MAX;  // the next node to examine is the first with a lower serial
};

void fill(const Node& node, Z_CERT_STORE_RESULT* result) {
    result->trustFlags = node.trustFlags;
    result->categoryMask = node.categoryMask;
    result->certificate = nullptr;
    if (node.certificate != nullptr && Z_CERT_reference(node.certificate) == 0) result->certificate = node.certificate;
}

class MemoryProvider final : public Z_CERT_STORE_PROVIDER {
public:
    ~MemoryProvider() override {
        for (Node* node : nodes_) drop(node);
    }

    int load(void* entryData, Z_CERT_STORE_RESULT* result) override {
        Node* node = known(entryData);
        if (node == nullptr || result == nullptr) return Z_ERR_NOT_FOUND;
        fill(*node, result);
        return 0;
    }

    int find(const ZiStoreCriterion& criterion, Z_CERT_STORE_RESULT* result, void** entryData,
             std::unique_ptr<ZiStoreResume>& resume) override {
        if (!resume) {
            resume = std::make_unique<MemoryResume>();
            resume->kind = ZI_RESUME_MEMORY;
        }
        if (resume->kind != ZI_RESUME_MEMORY) return Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED;
        auto& state = static_cast<MemoryResume&>(*resume);
        if (!zi_store_has_match(criterion)) return Z_ERR_NOT_FOUND;
        for (Node* node : nodes_) {
            if (node->serial >= state.below) continue;
            state.below = node->serial;
            const Z_CERT_STORE_RESULT candidate{node->certificate, nullptr, node->trustFlags, node->categoryMask};
            if (zi_store_match(criterion, candidate) != 0) continue;
            fill(*node, result);
            if (entryData != nullptr) *entryData = node;
            return 0;
        }
        return Z_ERR_NOT_FOUND;
    }

    int add(const Z_CERT_STORE_RESULT& result, void** entryData) override {
        if (result.certificate == nullptr) return Z_ERR_BAD_DATA;
        auto* node = new (std::nothrow) Node;
        if (node == nullptr) return Z_ERR_ALLOC_FAILURE;
        int rc = Z_CERT_reference(result.certificate);
        if (rc != 0) {
            delete node;
            return rc;
        }
        node->certificate = result.certificate;
        node->trustFlags = result.trustFlags;
        node->categoryMask = result.categoryMask;
        node->serial = ++lastSerial_;
        try {
            nodes_.push_front(node);
        } catch (...) {
            drop(node);
            return Z_ERR_ALLOC_FAILURE;
        }
        if (entryData != nullptr) *entryData = node;
        return 0;
    }

    int update(void* entryData, const Z_CERT_STORE_RESULT& result) override {
        Node* node = known(entryData);
        if (node == nullptr) return Z_ERR_NOT_FOUND;
        if (result.certificate != nullptr) {
            const int rc = Z_CERT_reference(result.certificate);
            if (rc != 0) return rc;
        }
        if (node->certificate != nullptr) static_cast<void>(Z_CERT_free(node->certificate));
        node->certificate = result.certificate;
        node->trustFlags = result.trustFlags;
        node->categoryMask = result.categoryMask;
        return 0;
    }

    int remove(void* entryData) override {
        Node* node = known(entryData);
        if (node == nullptr) return 0;  // an unknown node is ignored
        nodes_.remove(node);
        drop(node);
        return 0;
    }

    int getInfo(std::int32_t id, void* out) override {
        if (id != 1) return Z_ERR_NOT_SUPPORTED;
        if (out == nullptr) return Z_ERR_NULL_ARG;
        *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(nodes_.size());
        return 0;
    }

private:
    Node* known(void* entryData) const {
        for (Node* node : nodes_) {
            if (node == entryData) return node;
        }
        return nullptr;
    }
    static void drop(Node* node) {
        if (node->certificate != nullptr) static_cast<void>(Z_CERT_free(node->certificate));
        delete node;
    }

    std::list<Node*> nodes_;
    std::uint64_t lastSerial_ = 0;
};

}  // namespace

int zi_store_memory_provider_new(Z_CERT_CTX*, Z_CERT_STORE_PROVIDER** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    *out = new (std::nothrow) MemoryProvider;
    return *out == nullptr ? Z_ERR_ALLOC_FAILURE : 0;
}
