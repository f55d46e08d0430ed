/*
 * Wraps a node tree for tests and supplies the two byte sources they can compare: a pyasn1 decode
 * run in a Python process, and an encoder driven in two passes. An integer item carries its value
 * in the length field with null data, and the readers and writers here share that layout. A failed
 * lookup in the readers is recorded as a gtest failure and a fallback value is returned, so the
 * test goes on.
 */
#include "TmplTestSupport.h"

#include "harness/Process.h"

#include "z_err.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zel::test {

// EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
// constructor.
NodeTree::NodeTree(TestMem& mem) { EXPECT_EQ(zi_node_tree_init(tree_.get(), mem.get()), 0); }

bool NodeTree::has(int parent, int id) const {
    Z_ITEM* item = nullptr;
    return zi_node_tree_find(tree_.get(), parent, id, nullptr, &item, 0) == 0;
}

Bytes NodeTree::bytes(int parent, int id) const {
    Z_ITEM* item = nullptr;
    if (zi_node_tree_find(tree_.get(), parent, id, nullptr, &item, 0) != 0) {
        ADD_FAILURE() << "no item (" << parent << ", " << id << ")";
        return {};
    }
    // An integer item also has null data, so it reads as empty here without a failure.
    if (item->data == nullptr) return {};
    return Bytes(item->data, item->data + item->length);
}

int NodeTree::number(int parent, int id) const {
    Z_ITEM* item = nullptr;
    if (zi_node_tree_find(tree_.get(), parent, id, nullptr, &item, 0) != 0) {
        ADD_FAILURE() << "no item (" << parent << ", " << id << ")";
        return -1;
    }
    EXPECT_EQ(item->data, nullptr) << "(" << parent << ", " << id << ") is not an integer item";
    return item->length;
}

void NodeTree::add(int parent, int id, const Bytes& data, int tag) {
    // A failed ASSERT leaves only this helper; the calling test continues.
    ASSERT_EQ(zi_node_tree_add(tree_.get(), parent, id, tag, data.data(), static_cast<std::int32_t>(data.size()),
                               ZI_ITEM_COPY | ZI_ITEM_REPLACE),
              0);
}

void NodeTree::addNumber(int parent, int id, int value) {
    ASSERT_EQ(zi_node_tree_add(tree_.get(), parent, id, 2, nullptr, value, ZI_ITEM_REPLACE), 0);
}

std::vector<Asn1View> pyasn1Views(const std::vector<Bytes>& inputs) {
    std::string lines;
    for (const Bytes& b : inputs) lines += toHex(b) + "\n";
    // The script prints one line per element and "end" after each input. Its header() assumes a
    // one-byte tag: 30 81 80 has a header of 3 bytes. Empty content is printed as "-" so that
    // reading three words at a time stays in step.
    const std::string out = runPython(R"(
import sys
from pyasn1.codec.der import decoder, encoder
from pyasn1.type import univ
def header(der):
    n = der[1]
    return 2 if n < 0x80 else 2 + (n & 0x7f)
def walk(value, path):
    whole = encoder.encode(value)
    print(path, whole.hex(), whole[header(whole):].hex() or '-')
    if isinstance(value, (univ.SequenceOf, univ.SetOf, univ.Sequence, univ.Set)):
        for i in range(len(value)):
            walk(value[i], path + '.' + str(i))
for line in sys.stdin.read().split():
    value, rest = decoder.decode(bytes.fromhex(line))
    walk(value, 'r')
    print('end')
)", lines);
    std::vector<Asn1View> views(1);
    std::istringstream in(out);
    std::string path, whole, content;
    while (in >> path) {
        if (path == "end") {
            views.emplace_back();
            continue;
        }
        in >> whole >> content;
        views.back().whole[path] = fromHex(whole);
        views.back().content[path] = content == "-" ? Bytes{} : fromHex(content);
    }
    // Each "end" opened a new view, so the last one is unused; with no inputs the result is empty.
    views.pop_back();
    return views;
}

int encodeWith(Encoder encoder, Z_NODE_TREE* tree, Bytes* out) {
    std::int32_t length = 0;
    int rc = encoder(tree, nullptr, &length, 0);
    // A nonzero code below Z_ERR_FAILED does not stop the length query; the write still follows
    // and its code is the one returned.
    if (rc != 0 && rc >= Z_ERR_FAILED) return rc;
    out->assign(static_cast<std::size_t>(length), 0);
    std::int32_t written = length;
    rc = encoder(tree, out->data(), &written, length);
    out->resize(static_cast<std::size_t>(written));
    return rc;
}

}  // namespace zel::test
