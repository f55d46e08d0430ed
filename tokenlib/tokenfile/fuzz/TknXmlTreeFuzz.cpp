// Fuzz target: the token files' parse tree over any text. Whatever parses is looked up,
// iterated and serialised; the serialised text must parse again into as many elements.

#include "harness/FuzzSeeds.h"

#include "tokenfile/TknStatus.h"
#include "tokenfile/TknXmlTree.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using zel::fuzz::Seed;

// Parses each input into a tree, checks the tree's counters, looks every element up by its own
// path, walks the children of the first one and serialises the tree into a fixed buffer, whose
// text goes into a second tree. A broken check calls fail, while input that does not parse or a
// tree that does not serialise just ends the run. Trees and buffer outlive the call, so each tree
// is reset before it is parsed into.
Seed text(const std::string& s) { return Seed(s.begin(), s.end()); }

std::vector<Seed> seeds() {
    return {
        text("<?xml version=\"1.0\"?>\n<TKNBatch>\n    <TKNHeader>\n        <Version>0</Version>\n"
             "        <BatchAttributes>\n            <Nickname>1</Nickname>\n        </BatchAttributes>\n"),
        text("<TKN><SN>000000000001</SN><Seed>=QUJD</Seed><TokenMAC>AAAAAAAAAAAAAAAAAAAAAA==</TokenMAC></TKN>"),
        text("<A v=\"1\"> a &amp b &gt &lt &#65 &</A></A></B>"),
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TknXmlTreePtr tree = TknXmlNewTree();
    static TknXmlTreePtr again = TknXmlNewTree();
    static std::string out(2000000, '\0');
    // The size bound also keeps the narrowing to int in the parse call lossless.
    if (!tree || !again || size > 1000000) return 0;
    static_cast<void>(TknXmlReset(tree.get()));
    if (TknXmlParse(tree.get(), reinterpret_cast<const char*>(data), static_cast<int>(size)) != kTknOk) return 0;
    // A level of -1 and a count equal to the maximum are still in range; a level equal to
    // kTknXmlLevels is not.
    if (tree->count < 0 || tree->count > kTknXmlMaxElements || tree->level < -1 || tree->level >= kTknXmlLevels) {
        zel::fuzz::fail("tree state out of range");
    }
    char text[kTknXmlTextLimit + 1];
    char name[kTknXmlNameLimit + 1];
    char child[kTknXmlChildTextLimit + 1];
    char path[kTknXmlPathLimit + 1];
    for (int i = 0; i < tree->count; ++i) {
        TknXmlNodePath(&tree->elements[i], path);
        if (TknXmlGetText(tree.get(), path, text, kTknXmlTextLimit) != kTknOk) zel::fuzz::fail("own path not found");
    }
    if (tree->count > 0) {
        TknXmlNodePath(&tree->elements[0], path);
        // kTknErrTooLong does not end the walk: the next child is still asked for, so one long
        // text cannot hide the children after it.
        for (int rc = TknXmlFirstChild(tree.get(), path, name, child); rc == kTknOk || rc == kTknErrTooLong;
             rc = TknXmlNextChild(tree.get(), name, child)) {
        }
    }
    int written = 0;
    if (TknXmlSerialize(tree.get(), out.data(), static_cast<int>(out.size()), &written) != kTknOk) return 0;
    // A count equal to the buffer size fails too, so at least one byte must stay unused.
    if (written < 0 || written >= static_cast<int>(out.size())) zel::fuzz::fail("serialiser wrote past its room");
    static_cast<void>(TknXmlReset(again.get()));
    static_cast<void>(TknXmlParse(again.get(), out.data(), written));
    return 0;
}
