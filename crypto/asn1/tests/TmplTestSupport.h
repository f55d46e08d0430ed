#pragma once

// Support of the template codec tests: a node tree owned by the test, item reading, and
// pyasn1's view of a DER structure (every element's whole encoding and content by path).

#include "asn1/node_tree.h"

#include "TestMem.h"
#include "harness/Bytes.h"
#include "ZEL/Scoped.h"

#include <map>
#include <string>
#include <vector>

namespace zel::test {

class NodeTree {
public:
    explicit NodeTree(TestMem& mem);
    NodeTree(const NodeTree&) = delete;
    NodeTree& operator=(const NodeTree&) = delete;

    Z_NODE_TREE* get() { return tree_.get(); }
    bool has(int parent, int id) const;
    Bytes bytes(int parent, int id) const;  // the item's data; fails the test when absent
    int number(int parent, int id) const;   // an integer item's value
    void add(int parent, int id, const Bytes& data, int tag = 0);
    void addNumber(int parent, int id, int value);

private:
    ZEL::Scoped<Z_NODE_TREE> tree_;
};

struct Asn1View {
    std::map<std::string, Bytes> whole;    // path ("r", "r.0", "r.1.2") to the element's encoding
    std::map<std::string, Bytes> content;  // path to its content octets
};

// pyasn1 decodes each DER input without a schema and reports every element.
std::vector<Asn1View> pyasn1Views(const std::vector<Bytes>& inputs);

// Encodes items through an encoder wrapper: the length query first, then the write.
using Encoder = int (*)(Z_NODE_TREE*, std::uint8_t*, std::int32_t*, std::int32_t);
int encodeWith(Encoder encoder, Z_NODE_TREE* tree, Bytes* out);

}  // namespace zel::test
