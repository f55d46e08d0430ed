// The valid-policy tree: the new tree, adding under anyPolicy and under a named policy (the node
// set), deleting the root, pruning a level left childless, and the output tree with its readers.

#include "CertFixture.h"
#include "pkix/verify/policy_tree.h"

#include "z_data.h"

namespace zel::test {
namespace {

// 2.16.840.1.101.3.2.1.48.1 and .2, PKITS' test policies 1 and 2.
const Bytes kPolicy1 = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x02, 0x01, 0x30, 0x01};
const Bytes kPolicy2 = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x02, 0x01, 0x30, 0x02};

// The size is narrowed to 32 bits, which loses nothing for the short arrays in these tests.
ZiPolicyValue value(const Bytes& bytes) { return zi_policy_value(bytes.data(), static_cast<std::uint32_t>(bytes.size())); }

// Builds a node without qualifiers, with the policy also as its third argument, and hangs it under
// the parent. The node comes back so that a test can use it as the parent of the next level; every
// call here passes the parent's depth plus one.
ZiPolicyNode* add(ZiPolicyTree* tree, ZiPolicyNode* parent, const ZiPolicyValue& policy, std::int32_t depth) {
    ZiPolicyNode* node = zi_policy_node_new(policy, nullptr, policy);
    EXPECT_NE(node, nullptr);
    EXPECT_EQ(zi_policy_tree_add_child(tree, parent, node, depth), 0);
    return node;
}

TEST(PolicyTreeTest, AnyPolicyIsTheRfcOid) {
    // 2.5.29.32.0 as openssl encodes it: the DER after the tag and length.
    const std::string der = runOpenssl({"asn1parse", "-genstr", "OID:2.5.29.32.0", "-noout", "-out", "/dev/stdout"});
    // One tag byte, one length byte and four content bytes, since 2.5 share a byte and 29, 32 and
    // 0 take one each. The assertion must come first: begin() + 2 is not valid on an empty string.
    ASSERT_EQ(der.size(), 6U);
    EXPECT_EQ(*zi_policy_any(), Bytes(der.begin() + 2, der.end()));
    EXPECT_TRUE(zi_policy_is_any(value(Bytes(der.begin() + 2, der.end()))));
    // A named policy has to be refused, or a test that says yes to everything would pass.
    EXPECT_FALSE(zi_policy_is_any(value(kPolicy1)));
}

TEST(PolicyTreeTest, NodeSetHoldsTheChildrenOfAnyPolicyOnly) {
    ZEL::UniquePtr<ZiPolicyTree> owner;
    // The 2 is the deepest level, so the tree has depths 0 to 2 and holds only its root at the
    // start.
    ASSERT_EQ(zi_policy_tree_new(nullptr, nullptr, 2, owner.out()), 0);
    ZiPolicyTree* tree = owner.get();
    EXPECT_EQ(zi_policy_tree_count(tree, 0), 1);
    ZiPolicyNode* one = add(tree, tree->root, value(kPolicy1), 1);
    ZiPolicyNode* two = add(tree, one, value(kPolicy2), 2);
    // Node two is in the tree but hangs under a named policy, so it stays out of the set, and so
    // does the root.
    EXPECT_EQ(tree->nodeSet, (std::vector<ZiPolicyNode*>{one}));
    EXPECT_EQ(zi_policy_tree_count(tree, 1), 1);
    EXPECT_EQ(zi_policy_tree_count(tree, 2), 1);
    EXPECT_EQ(zi_policy_tree_count(tree, 3), 0);  // outside the tree
    ZiPolicyNode* outside = zi_policy_node_new(value(kPolicy1), nullptr, value(kPolicy1));
    // Depth 3 is one past the deepest level, so the add is refused even though the parent is a
    // valid node at depth 2.
    EXPECT_EQ(zi_policy_tree_add_child(tree, two, outside, 3), Z_ERR_BAD_VALUE);
    // Deleting the root empties the tree and every list.
    zi_policy_tree_delete(tree, tree->root, 0);
    // Only the nodes are gone: owner still holds the tree object, so its fields and counts can be
    // read.
    EXPECT_EQ(tree->root, nullptr);
    EXPECT_TRUE(tree->nodeSet.empty());
    for (std::int32_t d = 0; d < 3; ++d) EXPECT_EQ(zi_policy_tree_count(tree, d), 0);
}

TEST(PolicyTreeTest, PruningAnEmptyLevelTakesTheRootToo) {
    ZEL::UniquePtr<ZiPolicyTree> owner;
    ASSERT_EQ(zi_policy_tree_new(nullptr, nullptr, 2, owner.out()), 0);
    ZiPolicyTree* tree = owner.get();
    add(tree, tree->root, value(kPolicy1), 1);
    add(tree, tree->root, value(kPolicy2), 1);
    // Neither node at depth 1 has a child, so both go and the count falls from 2 to 0; that leaves
    // the root childless, and it goes as well.
    zi_policy_tree_prune(tree, 1);  // depth 2 is empty
    EXPECT_EQ(zi_policy_tree_count(tree, 1), 0);
    EXPECT_EQ(tree->root, nullptr);
}

TEST(PolicyTreeTest, OutputTreeAndReaders) {
    Z_VERIFY_PARAMS* params = nullptr;
    Z_VERIFY_CTX* ctx = nullptr;
    Z_LIB_CTX* lib = nullptr;
    // Each object is made from the one before it: the library context, then the parameters, then
    // the verify context.
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    ASSERT_EQ(Z_LIB_CTX_new(nullptr, 0, &lib), 0);
    ASSERT_EQ(zi_verify_params_new(lib, nullptr, &params), 0);
    ASSERT_EQ(zi_verify_ctx_new(params, nullptr, &ctx), 0);
    {
        // n = 0: the root alone is the only leaf.
        ZEL::UniquePtr<ZiPolicyTree> owner;
        ASSERT_EQ(zi_policy_tree_new(lib, nullptr, 0, owner.out()), 0);
        ASSERT_EQ(zi_policy_tree_output(ctx, owner.get()), 0);
        Zi_POLICY_TREE* out = nullptr;
        // The output call returns only a status; the tree it made is fetched from the context.
        ASSERT_EQ(zi_verify_ctx_get_info(ctx, Z_VERIFY_CTX_POLICY_TREE, &out), 0);
        ASSERT_NE(out, nullptr);
        std::int32_t leaves = 0;
        ASSERT_EQ(zi_policy_readers()->tree(out, ZI_POLICY_TREE_LEAF_COUNT, &leaves), 0);
        EXPECT_EQ(leaves, 1);
        // The caller sets the index, counted from 0, and the reader fills in the node.
        ZI_POLICY_AT at{0, nullptr};
        ASSERT_EQ(zi_policy_readers()->tree(out, ZI_POLICY_TREE_LEAF, &at), 0);
        Zi_POLICY_NODE* root = nullptr;
        ASSERT_EQ(zi_policy_readers()->tree(out, ZI_POLICY_TREE_ROOT, &root), 0);
        // The pointers are compared, so leaf and root must be the same node and not two equal
        // ones.
        EXPECT_EQ(at.node, root);
        // With one leaf, index 1 is the first outside the range.
        at.index = 1;
        EXPECT_EQ(zi_policy_readers()->tree(out, ZI_POLICY_TREE_LEAF, &at), Z_ERR_BAD_VALUE);
    }
    {
        // anyPolicy -> P1 (with qualifiers) -> P1, and anyPolicy -> P2 pruned away first.
        ZEL::UniquePtr<ZiPolicyTree> owner;
        ASSERT_EQ(zi_policy_tree_new(lib, nullptr, 2, owner.out()), 0);
        ZiPolicyTree* tree = owner.get();
        const Bytes qualifiers = {0x30, 0x00};
        // Made by hand because add() passes no qualifiers.
        ZiPolicyNode* one = zi_policy_node_new(value(kPolicy1), value(qualifiers), value(kPolicy1));
        ASSERT_EQ(zi_policy_tree_add_child(tree, tree->root, one, 1), 0);
        add(tree, tree->root, value(kPolicy2), 1);
        add(tree, one, value(kPolicy1), 2);
        // P1 has a child at depth 2 and stays; P2 has none and goes.
        zi_policy_tree_prune(tree, 1);
        ASSERT_EQ(zi_policy_tree_output(ctx, tree), 0);
        Zi_POLICY_TREE* out = nullptr;
        ASSERT_EQ(zi_verify_ctx_get_info(ctx, Z_VERIFY_CTX_POLICY_TREE, &out), 0);
        std::int32_t leaves = 0;
        ASSERT_EQ(zi_policy_readers()->tree(out, ZI_POLICY_TREE_LEAF_COUNT, &leaves), 0);
        EXPECT_EQ(leaves, 1);
        ZI_POLICY_AT leaf{0, nullptr};
        ASSERT_EQ(zi_policy_readers()->tree(out, ZI_POLICY_TREE_LEAF, &leaf), 0);
        Z_DATA oid{};
        ASSERT_EQ(zi_policy_readers()->node(leaf.node, ZI_POLICY_NODE_OID, &oid), 0);
        EXPECT_EQ(Bytes(oid.data, oid.data + oid.length), kPolicy1);
        // Leaf and parent carry the same policy, so the OID cannot tell them apart. The qualifiers
        // can: only the node at depth 1 was given them.
        Zi_POLICY_NODE* parent = nullptr;
        ASSERT_EQ(zi_policy_readers()->node(leaf.node, ZI_POLICY_NODE_PARENT, &parent), 0);
        Zi_POLICY_QUALIFIERS* pair = nullptr;
        ASSERT_EQ(zi_policy_readers()->node(parent, ZI_POLICY_NODE_QUALIFIERS, &pair), 0);
        EXPECT_EQ(Bytes(pair->bytes, pair->bytes + pair->length), qualifiers);
        Zi_POLICY_NODE* root = nullptr;
        ASSERT_EQ(zi_policy_readers()->node(parent, ZI_POLICY_NODE_PARENT, &root), 0);
        std::int32_t children = 0;
        ASSERT_EQ(zi_policy_readers()->node(root, ZI_POLICY_NODE_CHILD_COUNT, &children), 0);
        // The root had two children before the pruning; P1 is the one left.
        EXPECT_EQ(children, 1);
        // The output pointer is a good one, so the refusal is due to the unknown selector 99.
        EXPECT_EQ(zi_policy_readers()->node(root, 99, &children), Z_ERR_BAD_VALUE);
    }
    // Released in the reverse order of creation. The blocks above have ended by now, so the trees
    // made with lib are gone before it is.
    static_cast<void>(zi_verify_ctx_free(ctx));
    static_cast<void>(zi_verify_params_free(params));
    static_cast<void>(Z_LIB_CTX_free(lib));
    Z_GLOBAL_cleanup();
}

}  // namespace
}  // namespace zel::test
