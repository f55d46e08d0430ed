#pragma once

// The valid-policy tree of certificate-policy processing, in two forms. The working tree lives
// for one run of the policy module: nodes carry a valid policy, the qualifiers that came with
// it and the expected policy set; the tree keeps a node list per depth and the set of nodes
// whose parent's valid policy is anyPolicy. What is left at the end is converted into the
// compact output tree that the validation context keeps and callers read through the readers
// of the 2200/4 item. Policies are the DER content octets of the OID; qualifiers the whole
// policyQualifiers element.

#include "pkix/verify/verify.h"
#include "ZEL/Scoped.h"

#include <cstdint>
#include <memory>
#include <vector>

struct Z_LIB_CTX;
struct Z_MEM;

// Shared, reference-counted values (the last holder frees them).
using ZiPolicyValue = std::shared_ptr<const std::vector<std::uint8_t>>;

[[nodiscard]] ZiPolicyValue zi_policy_value(const std::uint8_t* data, std::uint32_t length);
// The content octets of anyPolicy, 2.5.29.32.0.
[[nodiscard]] const ZiPolicyValue& zi_policy_any();
[[nodiscard]] bool zi_policy_is_any(const ZiPolicyValue& value);
[[nodiscard]] bool zi_policy_equal(const ZiPolicyValue& a, const ZiPolicyValue& b);

struct ZiPolicyNode {
    ZiPolicyValue valid;
    ZiPolicyValue qualifiers;  // none when null
    std::vector<ZiPolicyValue> expected;
    ZiPolicyNode* parent = nullptr;
    std::vector<ZiPolicyNode*> children;
};

struct ZiPolicyTree {
    ZiPolicyNode* root = nullptr;  // null once the tree is empty
    std::int32_t depths = 0;       // n + 1
    std::vector<std::vector<ZiPolicyNode*>> levels;
    std::vector<ZiPolicyNode*> nodeSet;  // nodes whose parent's valid policy is anyPolicy
    Z_LIB_CTX* lib = nullptr;
    Z_MEM* mem = nullptr;
};

// A tree for n + 1 depths whose root is {anyPolicy, no qualifiers, {anyPolicy}}; 10005 when
// memory runs out, 10018 for n below 0.
[[nodiscard]] int zi_policy_tree_new(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t n, ZiPolicyTree** out);
// A node with one reference on each value; null when memory runs out.
[[nodiscard]] ZiPolicyNode* zi_policy_node_new(const ZiPolicyValue& valid, const ZiPolicyValue& qualifiers,
                                               const ZiPolicyValue& firstExpected);
// Hangs the node under the parent at the depth (1 to n); 10005 when a list cannot grow (the node
// is freed), 10018 for a depth outside the tree.
[[nodiscard]] int zi_policy_tree_add_child(ZiPolicyTree* tree, ZiPolicyNode* parent, ZiPolicyNode* node,
                                           std::int32_t depth);
// Removes the node and its subtree from every list and frees them.
void zi_policy_tree_delete(ZiPolicyTree* tree, ZiPolicyNode* node, std::int32_t depth);
// Deletes every childless node of depth `depth` or less, deepest first.
void zi_policy_tree_prune(ZiPolicyTree* tree, std::int32_t depth);
void zi_policy_tree_clear_expected(ZiPolicyTree* tree, std::int32_t depth);
[[nodiscard]] std::int32_t zi_policy_tree_count(const ZiPolicyTree* tree, std::int32_t depth);
// The nodes of a depth (empty outside the tree).
[[nodiscard]] const std::vector<ZiPolicyNode*>& zi_policy_tree_level(const ZiPolicyTree* tree, std::int32_t depth);
void zi_policy_tree_free(ZiPolicyTree* tree);
ZEL_DELETER(ZiPolicyTree, zi_policy_tree_free);

// ---- the output tree ------------------------------------------------------------------------

struct Zi_POLICY_QUALIFIERS {
    std::int32_t length;
    const std::uint8_t* bytes;  // null when the node has none
};

struct Zi_POLICY_NODE {
    std::vector<std::uint8_t> oid;
    Zi_POLICY_QUALIFIERS qualifiers{0, nullptr};
    std::vector<std::uint8_t> qualifierBytes;
    Zi_POLICY_NODE* parent = nullptr;
    std::vector<Zi_POLICY_NODE*> children;  // owned
    Z_MEM* mem = nullptr;
    Z_LIB_CTX* lib = nullptr;
};

struct Zi_POLICY_TREE {
    Z_LIB_CTX* lib = nullptr;
    Zi_POLICY_NODE* root = nullptr;  // owned
    std::vector<Zi_POLICY_NODE*> leaves;  // borrowed from the tree
    std::int32_t references = 1;
    Z_MEM* mem = nullptr;
};

// Get-info ids of the readers.
enum : std::int32_t {
    ZI_POLICY_TREE_ROOT = 0,
    ZI_POLICY_TREE_LEAF_COUNT = 1,
    ZI_POLICY_TREE_LEAF = 2,  // a ZI_POLICY_AT
    ZI_POLICY_NODE_OID = 0,   // a Z_DATA pointing into the node
    ZI_POLICY_NODE_QUALIFIERS = 1,  // the address of the node's Zi_POLICY_QUALIFIERS
    ZI_POLICY_NODE_PARENT = 2,
    ZI_POLICY_NODE_CHILD_COUNT = 3,
    ZI_POLICY_NODE_CHILD = 4,  // a ZI_POLICY_AT
};

struct ZI_POLICY_AT {
    std::int32_t index;
    Zi_POLICY_NODE* node;
};

// The data of the 2200/4 item.
struct ZI_POLICY_READERS {
    std::int32_t version;  // 1
    int (*tree)(Zi_POLICY_TREE* tree, std::int32_t id, void* out);
    int (*node)(Zi_POLICY_NODE* node, std::int32_t id, void* out);
};
inline constexpr std::int32_t ZI_RES_VERIFY_POLICY_READERS = 4;

[[nodiscard]] int zi_policy_output_node_new(Z_LIB_CTX* lib, Z_MEM* mem, Zi_POLICY_NODE** out,
                                            const ZiPolicyValue& policy, const ZiPolicyValue& qualifiers,
                                            std::int32_t childCount, Zi_POLICY_NODE* const* children);
[[nodiscard]] int zi_policy_output_tree_new(Z_LIB_CTX* lib, Z_MEM* mem, Zi_POLICY_TREE** out, Zi_POLICY_NODE* root,
                                            std::int32_t leafCount, Zi_POLICY_NODE* const* leaves);
void zi_policy_node_free(Zi_POLICY_NODE* node);
void zi_policy_tree_release(Zi_POLICY_TREE* tree);
[[nodiscard]] int zi_policy_tree_get_info(Zi_POLICY_TREE* tree, std::int32_t id, void* out);
[[nodiscard]] int zi_policy_node_get_info(Zi_POLICY_NODE* node, std::int32_t id, void* out);
// Converts the working tree and hands the result to the context (info 15); an empty tree stores
// nothing.
[[nodiscard]] int zi_policy_tree_output(Z_VERIFY_CTX* ctx, const ZiPolicyTree* tree);
const ZI_POLICY_READERS* zi_policy_readers();
