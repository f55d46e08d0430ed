// The valid-policy tree: the working form the policy module edits and the output form the
// validation context keeps.

#include "policy_tree.h"

#include "z_data.h"
#include "z_err.h"

#include <algorithm>
#include <new>

namespace {

// 2.5.29.32.0
constexpr std::uint8_t kAnyPolicy[] = {0x55, 0x1D, 0x20, 0x00};

// Needs static lifetime because zi_policy_tree_level returns a reference to it when the depth is
// outside the tree.
const std::vector<ZiPolicyNode*> kNoNodes;

// Valid depths run from 0 to depths - 1. A tree made for n = 3 has depths = 4, so 3 is accepted
// and 4 is refused.
bool inTree(const ZiPolicyTree* tree, std::int32_t depth) {
    return tree != nullptr && depth >= 0 && depth < tree->depths;
}

// A node that is not in the list is ignored. Deletion relies on this, since nodeSet holds just
// some of the nodes.
void eraseFrom(std::vector<ZiPolicyNode*>& list, const ZiPolicyNode* node) {
    const auto at = std::find(list.begin(), list.end(), node);
    if (at != list.end()) list.erase(at);
}

// Converts a working node and its subtree, children first; null when memory runs out.
Zi_POLICY_NODE* convert(const ZiPolicyTree* tree, const ZiPolicyNode* node) {
    std::vector<Zi_POLICY_NODE*> children;
    try {
        children.reserve(node->children.size());
    } catch (...) {
        return nullptr;
    }
    for (const ZiPolicyNode* child : node->children) {
        Zi_POLICY_NODE* made = convert(tree, child);
        if (made == nullptr) {
            for (Zi_POLICY_NODE* done : children) zi_policy_node_free(done);
            return nullptr;
        }
        children.push_back(made);
    }
    Zi_POLICY_NODE* out = nullptr;
    if (zi_policy_output_node_new(tree->lib, tree->mem, &out, node->valid, node->qualifiers,
                                  static_cast<std::int32_t>(children.size()), children.data()) != 0) {
        for (Zi_POLICY_NODE* done : children) zi_policy_node_free(done);
        return nullptr;
    }
    return out;
}

// Gathers childless descendants depth first, left to right, at whatever depth they sit. The
// starting node itself is never added, so the caller handles a root without children. Growing the
// list may throw, and the caller catches that.
void collectLeaves(Zi_POLICY_NODE* node, std::vector<Zi_POLICY_NODE*>& leaves) {
    for (Zi_POLICY_NODE* child : node->children) {
        if (child->children.empty()) {
            leaves.push_back(child);
        } else {
            collectLeaves(child, leaves);
        }
    }
}

void freeOutputTree(void* tree) { zi_policy_tree_release(static_cast<Zi_POLICY_TREE*>(tree)); }

const ZI_POLICY_READERS kReaders = {1, zi_policy_tree_get_info, zi_policy_node_get_info};

}  // namespace

// Copies the bytes into an immutable shared value, so nodes can hold the same policy without
// copying it again. Null means memory ran out; a length of 0 gives a non-null empty value.
ZiPolicyValue zi_policy_value(const std::uint8_t* data, std::uint32_t length) {
    try {
        return std::make_shared<const std::vector<std::uint8_t>>(data, data + length);
    } catch (...) {
        return nullptr;
    }
}

// The value is built once, on first use. If that allocation fails, the null result is kept for
// good and no value compares as anyPolicy afterwards, which is why zi_policy_tree_new checks it
// before building anything.
const ZiPolicyValue& zi_policy_any() {
    static const ZiPolicyValue kAny = zi_policy_value(kAnyPolicy, sizeof kAnyPolicy);
    return kAny;
}

bool zi_policy_is_any(const ZiPolicyValue& value) { return zi_policy_equal(value, zi_policy_any()); }

// Compares contents, not pointers. Null equals nothing, not even another null.
bool zi_policy_equal(const ZiPolicyValue& a, const ZiPolicyValue& b) {
    return a != nullptr && b != nullptr && *a == *b;
}

// The new node has no parent and is in no level; zi_policy_tree_add_child does the linking. A null
// firstExpected leaves the expected set empty.
ZiPolicyNode* zi_policy_node_new(const ZiPolicyValue& valid, const ZiPolicyValue& qualifiers,
                                 const ZiPolicyValue& firstExpected) {
    auto* node = new (std::nothrow) ZiPolicyNode;
    if (node == nullptr) return nullptr;
    try {
        node->valid = valid;
        node->qualifiers = qualifiers;
        if (firstExpected != nullptr) node->expected.push_back(firstExpected);
    } catch (...) {
        delete node;
        return nullptr;
    }
    return node;
}

int zi_policy_tree_new(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t n, ZiPolicyTree** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    if (n < 0 || zi_policy_any() == nullptr) return n < 0 ? Z_ERR_BAD_VALUE : Z_ERR_ALLOC_FAILURE;
    auto* tree = new (std::nothrow) ZiPolicyTree;
    if (tree == nullptr) return Z_ERR_ALLOC_FAILURE;
    tree->lib = lib;
    tree->mem = mem;
    // One level per certificate plus level 0 for the root: n = 3 gives levels 0 to 3.
    tree->depths = n + 1;
    // The root stands for anyPolicy and expects anyPolicy. It never enters nodeSet, because that
    // list takes only nodes added under a parent.
    tree->root = zi_policy_node_new(zi_policy_any(), nullptr, zi_policy_any());
    try {
        tree->levels.resize(static_cast<std::size_t>(tree->depths));
        if (tree->root != nullptr) tree->levels[0].push_back(tree->root);
    } catch (...) {
        zi_policy_tree_free(tree);
        return Z_ERR_ALLOC_FAILURE;
    }
    if (tree->root == nullptr) {
        zi_policy_tree_free(tree);
        return Z_ERR_ALLOC_FAILURE;
    }
    *out = tree;
    return 0;
}

// The tree owns the node after success. A bad depth or a failed allocation deletes it here, so the
// caller must not touch it again, while a null argument leaves it with the caller. The parent's
// own depth is not checked: it must be depth - 1, or later deletions will look in the wrong level.
int zi_policy_tree_add_child(ZiPolicyTree* tree, ZiPolicyNode* parent, ZiPolicyNode* node, std::int32_t depth) {
    if (tree == nullptr || parent == nullptr || node == nullptr) return Z_ERR_NULL_ARG;
    if (!inTree(tree, depth) || depth == 0) {
        delete node;
        return Z_ERR_BAD_VALUE;
    }
    // nodeSet collects the nodes whose parent's valid policy is anyPolicy, so membership is
    // decided by the parent, not by the node being added.
    const bool underAny = zi_policy_is_any(parent->valid);
    try {
        // Every list gets its room before any link is made, so a failure leaves the tree's
        // contents unchanged instead of a node known to only some of the lists.
        parent->children.reserve(parent->children.size() + 1);
        tree->levels[static_cast<std::size_t>(depth)].reserve(tree->levels[static_cast<std::size_t>(depth)].size() + 1);
        if (underAny) tree->nodeSet.reserve(tree->nodeSet.size() + 1);
    } catch (...) {
        delete node;
        return Z_ERR_ALLOC_FAILURE;
    }
    // Room is reserved: these cannot fail.
    parent->children.push_back(node);
    node->parent = parent;
    tree->levels[static_cast<std::size_t>(depth)].push_back(node);
    if (underAny) tree->nodeSet.push_back(node);
    return 0;
}

// Removes the node with its whole subtree. The depth must be the node's real one; otherwise its
// level keeps a pointer to freed memory. Deleting the root leaves the tree object alive with a
// null root, which is how an emptied tree is recognised.
void zi_policy_tree_delete(ZiPolicyTree* tree, ZiPolicyNode* node, std::int32_t depth) {
    if (tree == nullptr || node == nullptr) return;
    if (node->parent != nullptr) {
        eraseFrom(node->parent->children, node);
    } else if (tree->root == node) {
        tree->root = nullptr;
    }
    if (inTree(tree, depth)) eraseFrom(tree->levels[static_cast<std::size_t>(depth)], node);
    eraseFrom(tree->nodeSet, node);
    // Each recursive call takes the child out of this list, so the loop ends when the list is
    // empty. Iterating over the list directly would break as it shrinks.
    while (!node->children.empty()) {
        ZiPolicyNode* child = node->children.back();
        zi_policy_tree_delete(tree, child, depth + 1);
    }
    delete node;
}

// Removes childless nodes from the given depth up to the root. Working upwards makes one pass
// enough: if the last child at level 2 goes, its parent at level 1 is already childless when its
// turn comes. The depth should lie above the deepest filled level, since nodes there have no
// children and including them empties the tree.
void zi_policy_tree_prune(ZiPolicyTree* tree, std::int32_t depth) {
    if (tree == nullptr) return;
    for (std::int32_t d = std::min(depth, tree->depths - 1); d >= 0; --d) {
        std::vector<ZiPolicyNode*>& level = tree->levels[static_cast<std::size_t>(d)];
        // Deleting shortens this same level, so the index runs backwards and the entries still to
        // be visited keep their positions.
        for (std::size_t i = level.size(); i-- > 0;) {
            if (i < level.size() && level[i]->children.empty()) zi_policy_tree_delete(tree, level[i], d);
        }
    }
}

void zi_policy_tree_clear_expected(ZiPolicyTree* tree, std::int32_t depth) {
    if (!inTree(tree, depth)) return;
    for (ZiPolicyNode* node : tree->levels[static_cast<std::size_t>(depth)]) node->expected.clear();
}

std::int32_t zi_policy_tree_count(const ZiPolicyTree* tree, std::int32_t depth) {
    return inTree(tree, depth) ? static_cast<std::int32_t>(tree->levels[static_cast<std::size_t>(depth)].size()) : 0;
}

// The reference is to the live list. Adding or deleting nodes at this depth while iterating over
// it invalidates the iteration, so such callers need a copy.
const std::vector<ZiPolicyNode*>& zi_policy_tree_level(const ZiPolicyTree* tree, std::int32_t depth) {
    return inTree(tree, depth) ? tree->levels[static_cast<std::size_t>(depth)] : kNoNodes;
}

// Every linked node hangs below the root, so deleting the root frees them all; after pruning has
// emptied the tree only the object itself remains.
void zi_policy_tree_free(ZiPolicyTree* tree) {
    if (tree == nullptr) return;
    if (tree->root != nullptr) zi_policy_tree_delete(tree, tree->root, 0);
    delete tree;
}

// ---- the output tree ------------------------------------------------------------------------

int zi_policy_output_node_new(Z_LIB_CTX* lib, Z_MEM* mem, Zi_POLICY_NODE** out, const ZiPolicyValue& policy,
                              const ZiPolicyValue& qualifiers, std::int32_t childCount,
                              Zi_POLICY_NODE* const* children) {
    // A null policy is refused, but null qualifiers are accepted and mean there are none.
    if (out == nullptr || policy == nullptr || childCount < 0 || (childCount > 0 && children == nullptr))
        return Z_ERR_NULL_ARG;
    auto* node = new (std::nothrow) Zi_POLICY_NODE;
    if (node == nullptr) return Z_ERR_ALLOC_FAILURE;
    node->lib = lib;
    node->mem = mem;
    try {
        node->oid = *policy;
    } catch (...) {
        delete node;
        return Z_ERR_ALLOC_FAILURE;
    }
    try {
        if (qualifiers != nullptr) node->qualifierBytes = *qualifiers;
        node->children.assign(children, children + childCount);
    } catch (...) {
        delete node;
        return Z_ERR_ALLOC_FAILURE;
    }
    if (qualifiers != nullptr) {
        // This view points into the node's own qualifierBytes, so it is set after the copy, and
        // those bytes must not be resized later.
        node->qualifiers = {static_cast<std::int32_t>(node->qualifierBytes.size()), node->qualifierBytes.data()};
    }
    // Parent links are written only once nothing more can fail. On an error the children are
    // untouched and still belong to the caller; on success they are freed with this node.
    for (Zi_POLICY_NODE* child : node->children) child->parent = node;
    *out = node;
    return 0;
}

// On success the tree owns the root, while leaves merely borrows pointers into the root's subtree.
// On failure the caller keeps the root.
int zi_policy_output_tree_new(Z_LIB_CTX* lib, Z_MEM* mem, Zi_POLICY_TREE** out, Zi_POLICY_NODE* root,
                              std::int32_t leafCount, Zi_POLICY_NODE* const* leaves) {
    if (out == nullptr || leafCount < 0 || (leafCount > 0 && leaves == nullptr)) return Z_ERR_NULL_ARG;
    auto* tree = new (std::nothrow) Zi_POLICY_TREE;
    if (tree == nullptr) return Z_ERR_ALLOC_FAILURE;
    try {
        tree->leaves.assign(leaves, leaves + leafCount);
    } catch (...) {
        delete tree;
        return Z_ERR_ALLOC_FAILURE;
    }
    tree->lib = lib;
    tree->mem = mem;
    tree->root = root;
    *out = tree;
    return 0;
}

// Frees the subtree without unlinking it from a parent, so it suits a root or a node not yet
// attached.
void zi_policy_node_free(Zi_POLICY_NODE* node) {
    if (node == nullptr) return;
    for (Zi_POLICY_NODE* child : node->children) zi_policy_node_free(child);
    delete node;
}

// Drops one reference; the last one frees the nodes through the root. Leaves are not freed
// separately, as they are part of that subtree.
void zi_policy_tree_release(Zi_POLICY_TREE* tree) {
    if (tree == nullptr || --tree->references > 0) return;
    zi_policy_node_free(tree->root);
    delete tree;
}

// The id decides what out must point to. Returned nodes are borrowed and no reference is added, so
// they last only as long as the tree.
int zi_policy_tree_get_info(Zi_POLICY_TREE* tree, std::int32_t id, void* out) {
    if (tree == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case ZI_POLICY_TREE_ROOT: *static_cast<Zi_POLICY_NODE**>(out) = tree->root; return 0;
    case ZI_POLICY_TREE_LEAF_COUNT: *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(tree->leaves.size()); return 0;
    case ZI_POLICY_TREE_LEAF: {
        // The structure works both ways: the caller fills in index and receives node. With 2
        // leaves, indexes 0 and 1 are accepted.
        auto* at = static_cast<ZI_POLICY_AT*>(out);
        if (at->index < 0 || static_cast<std::size_t>(at->index) >= tree->leaves.size()) return Z_ERR_BAD_VALUE;
        at->node = tree->leaves[static_cast<std::size_t>(at->index)];
        return 0;
    }
    default: return Z_ERR_BAD_VALUE;
    }
}

int zi_policy_node_get_info(Zi_POLICY_NODE* node, std::int32_t id, void* out) {
    if (node == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    // The result is a view of the node's bytes, not a copy.
    case ZI_POLICY_NODE_OID:
        *static_cast<Z_DATA*>(out) = {static_cast<std::uint32_t>(node->oid.size()), node->oid.data()};
        return 0;
    case ZI_POLICY_NODE_QUALIFIERS: *static_cast<Zi_POLICY_QUALIFIERS**>(out) = &node->qualifiers; return 0;
    case ZI_POLICY_NODE_PARENT: *static_cast<Zi_POLICY_NODE**>(out) = node->parent; return 0;
    case ZI_POLICY_NODE_CHILD_COUNT:
        *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(node->children.size());
        return 0;
    case ZI_POLICY_NODE_CHILD: {
        auto* at = static_cast<ZI_POLICY_AT*>(out);
        if (at->index < 0 || static_cast<std::size_t>(at->index) >= node->children.size()) return Z_ERR_BAD_VALUE;
        at->node = node->children[static_cast<std::size_t>(at->index)];
        return 0;
    }
    default: return Z_ERR_BAD_VALUE;
    }
}

int zi_policy_tree_output(Z_VERIFY_CTX* ctx, const ZiPolicyTree* tree) {
    if (ctx == nullptr || tree == nullptr) return Z_ERR_NULL_ARG;
    // An emptied tree is a success that hands nothing to the context.
    if (tree->root == nullptr) return 0;
    Zi_POLICY_NODE* root = convert(tree, tree->root);
    if (root == nullptr) return Z_ERR_ALLOC_FAILURE;
    std::vector<Zi_POLICY_NODE*> leaves;
    Zi_POLICY_TREE* out = nullptr;
    int rc = 0;
    try {
        // Leaves are listed only when some policy reached the last level; otherwise the tree is
        // output with a leaf count of 0. For n = 0 the root is itself the last level and becomes
        // the single leaf.
        if (zi_policy_tree_count(tree, tree->depths - 1) > 0) {
            collectLeaves(root, leaves);
            if (root->children.empty()) leaves.push_back(root);
        }
    } catch (...) {
        rc = Z_ERR_ALLOC_FAILURE;
    }
    if (rc == 0)
        rc = zi_policy_output_tree_new(tree->lib, tree->mem, &out, root, static_cast<std::int32_t>(leaves.size()),
                                       leaves.data());
    if (rc != 0) {
        // No output tree exists yet on this path, so the root must be freed directly. Once the
        // tree is made, releasing it frees the root too.
        zi_policy_node_free(root);
        return rc;
    }
    rc = zi_verify_ctx_set_policy_tree(ctx, out, freeOutputTree);
    if (rc != 0) zi_policy_tree_release(out);
    return rc;
}

const ZI_POLICY_READERS* zi_policy_readers() { return &kReaders; }
