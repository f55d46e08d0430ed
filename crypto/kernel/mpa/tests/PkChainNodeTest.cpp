// Public-key chain nodes: the order of a method's clean-up (control 2) and the next method's
// initialisation (control 1), the freeing of a replaced chain, the crypt request's operation
// codes and its output length on success and failure.

#include "kernel/mpa/pk_chain_node.h"
#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::test {
namespace {

// Shared by the callbacks below, which have no other way to report to a test. It outlives a single
// test, hence the clearing in SetUp.
std::vector<std::string> journal;

ZiStatus operate(Z_PK_CHAIN* node, void* argument, std::uint32_t operation) {
    auto* args = static_cast<ZI_PK_CRYPT_ARGS*>(argument);
    journal.push_back(std::string(static_cast<const char*>(node->method->data)) + " op " + std::to_string(operation) +
                      " value " + std::to_string(args->flags));
    // Returns before outLength is written, so the decrypt case can check that the caller's length
    // keeps its old value.
    if (operation == ZI_PK_OP_DECRYPT) return ZI_ST_BAD_DATA;  // a failing method
    *args->outLength = args->inLength + 1;
    return ZI_ST_OK;
}
ZiStatus initFirst(Z_PK_CHAIN*) {
    journal.push_back("first control 1");
    return ZI_ST_OK;
}
void cleanFirst(Z_PK_CHAIN*) { journal.push_back("first control 2"); }
// Expects the node's state to exist by the time control 1 runs. kSecond is the one method here
// whose last field is non-zero.
ZiStatus initSecond(Z_PK_CHAIN* node) {
    journal.push_back("second control 1");
    EXPECT_NE(node->state, nullptr);
    return ZI_ST_OK;
}
void cleanSecond(Z_PK_CHAIN*) { journal.push_back("second control 2"); }

const Z_PK_METHOD kFirst{operate, "first", nullptr, nullptr, initFirst, cleanFirst, 0};
const Z_PK_METHOD kSecond{operate, "second", nullptr, nullptr, initSecond, cleanSecond, 24};
const Z_PK_METHOD kNoControl{operate, "bare", nullptr, nullptr, nullptr, nullptr, 0};

class PkChainNode : public ::testing::Test {
protected:
    void SetUp() override { journal.clear(); }
    void TearDown() override {
        EXPECT_EQ(ledger.live(), 0u);  // every node and state released
    }
    // A null method gives a node that has none, for the refusal cases. The caller must free the
    // node, or TearDown finds live blocks.
    Z_PK_CHAIN* node(const Z_PK_METHOD* method) {
        Z_PK_CHAIN* made = nullptr;
        EXPECT_EQ(zi_pk_chain_node_new(&made, ledger.get()), ZI_ST_OK);
        EXPECT_EQ(made->owned, 1u);
        if (method != nullptr) {
            EXPECT_EQ(zi_pk_chain_set_method(made, method), ZI_ST_OK);
        }
        return made;
    }
    LedgerMem ledger;
};

TEST_F(PkChainNode, ANewMethodCleansUpTheOldOneFirst) {
    Z_PK_CHAIN* n = node(&kFirst);
    ASSERT_EQ(zi_pk_chain_set_method(n, &kSecond), ZI_ST_OK);
    EXPECT_EQ(journal, (std::vector<std::string>{"first control 1", "first control 2", "second control 1"}));
    // A null method cleans up the old one, is refused, and leaves the node without a method.
    EXPECT_EQ(zi_pk_chain_set_method(n, nullptr), ZI_PK_ST_NO_DISPATCH);
    EXPECT_EQ(journal.back(), "second control 2");
    EXPECT_EQ(n->method, nullptr);
    // kNoControl has an operate function, yet it is refused because it lacks the two control
    // functions.
    EXPECT_EQ(zi_pk_chain_set_method(n, &kNoControl), ZI_PK_ST_NO_DISPATCH);
    EXPECT_EQ(zi_pk_chain_set_method(nullptr, &kFirst), ZI_PK_ST_NULL_CHAIN);
    zi_pk_chain_node_free(n);
    EXPECT_EQ(zi_pk_chain_node_new(nullptr, ledger.get()), ZiStatus(10017));
}

TEST_F(PkChainNode, LinkingAnotherChainFreesEveryNodeOfTheFirst) {
    Z_PK_CHAIN* head = node(&kFirst);
    Z_PK_CHAIN* middle = node(&kSecond);
    Z_PK_CHAIN* tail = node(&kSecond);
    ASSERT_EQ(zi_pk_chain_set_next(middle, tail), ZI_ST_OK);
    ASSERT_EQ(zi_pk_chain_set_next(head, middle), ZI_ST_OK);
    // Drops the entries made while the chain was built, so the journal below starts with the
    // creation of the replacement node.
    journal.clear();
    Z_PK_CHAIN* other = node(&kFirst);
    ASSERT_EQ(zi_pk_chain_set_next(head, other), ZI_ST_OK);
    EXPECT_EQ(journal, (std::vector<std::string>{"first control 1", "second control 2", "second control 2"}));
    EXPECT_EQ(head->next, other);
    // A kFirst node takes a single block, so a count of 2 leaves no room for anything of middle or
    // tail.
    EXPECT_EQ(ledger.live(), 2u);  // head and other; the two second nodes and their states are gone
    // Replacing the chain with null releases other too, which leaves just head to free.
    ASSERT_EQ(zi_pk_chain_set_next(head, nullptr), ZI_ST_OK);
    zi_pk_chain_node_free(head);
}

TEST_F(PkChainNode, CryptSendsEncryptOrDecryptAndReportsTheLengthOnlyOnSuccess) {
    Z_PK_CHAIN* n = node(&kFirst);
    const std::uint8_t in[4] = {1, 2, 3, 4};
    std::uint8_t out[8];
    // 99 differs from the expected 5, so both a missing write and an unwanted one show up.
    std::uint32_t length = 99;
    // operate reports the input length plus one, 4 + 1 = 5, and journals the 7 it receives as
    // flags. The last argument picks encryption (1) or decryption (0).
    ASSERT_EQ(zi_pk_chain_crypt(n, in, &length, 4, out, 8, 7, 1), ZI_ST_OK);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(journal.back(), "first op 16385 value 7");  // 0x4001
    length = 99;
    EXPECT_EQ(zi_pk_chain_crypt(n, in, &length, 4, out, 8, 7, 0), ZI_ST_BAD_DATA);
    EXPECT_EQ(journal.back(), "first op 16386 value 7");  // 0x4002
    EXPECT_EQ(length, 99u);
    EXPECT_EQ(zi_pk_chain_crypt(nullptr, in, &length, 4, out, 8, 7, 1), ZI_PK_ST_NULL_CHAIN);
    // A node without a method is told apart from a null node by its status.
    Z_PK_CHAIN* empty = node(nullptr);
    EXPECT_EQ(zi_pk_chain_crypt(empty, in, &length, 4, out, 8, 7, 1), ZI_PK_ST_NO_DISPATCH);
    zi_pk_chain_node_free(empty);
    zi_pk_chain_node_free(n);
    zi_pk_chain_node_free(nullptr);
}

}  // namespace
}  // namespace zel::test
