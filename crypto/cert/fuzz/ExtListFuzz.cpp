// Fuzz target: extension lists (Extensions SEQUENCEs) decoded into their items, packed or not,
// written back and decoded again, which must give the same bytes; the same input read as an
// AlgorithmIdentifier.

#include "CertFuzzContext.h"

#include "cert/extensions/cert_ext.h"
#include "cert/extensions/cert_ext_programs.h"

#include <cstdint>
#include <vector>

namespace {

using zel::fuzz::Seed;
using Bytes = std::vector<std::uint8_t>;

// Checks that writing an extension list is stable: what is decoded is encoded, decoded again and
// encoded once more, and the two encodings must agree. The whole cycle runs once for each value of
// the keep flag, with fresh trees each time. The seeds are bare DER with no selecting byte,
// because every input goes through both readers.
std::vector<Seed> seeds() {
    return {zel::fuzz::hexSeed("301b300d06032a03010101ff04030401dd300a06032a030304030401cc"),
            zel::fuzz::hexSeed("3025300c06032a030401010004020500300c06032a030501010104023000300706032a03060400"),
            zel::fuzz::hexSeed("300d06092a864886f70d01010b0500"), zel::fuzz::hexSeed("3000")};
}

// Measures, then writes, and fails unless both calls report the same length.
Bytes encode(Z_NODE_TREE* tree) {
    std::uint32_t length = 0;
    if (zi_ext_list_encode(tree, 0, nullptr, &length) != 0) zel::fuzz::fail("a decoded list has no length");
    Bytes out(length);
    if (zi_ext_list_encode(tree, length, out.data(), &length) != 0 || length != out.size()) {
        zel::fuzz::fail("a decoded list is not written");
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static_cast<void>(zelFuzzCertContext());
    // A copy of exactly the input, so that reading past it is caught.
    const Bytes input(data, data + size);
    const auto length = static_cast<std::uint32_t>(input.size());
    const std::uint8_t* oid = nullptr;
    std::uint32_t oidLength = 0;
    // The result does not matter; the call is there to catch reads beyond the input.
    static_cast<void>(zi_cert_alg_identifier_oid(nullptr, input.data(), length, &oid, &oidLength));
    for (std::int32_t keep : {0, 1}) {
        Z_NODE_TREE* tree = nullptr;
        std::uint32_t consumed = 0;
        // Refusing the input is a proper outcome, and the other keep value is still tried.
        if (zi_node_tree_decode(&tree, nullptr, keep, length, input.data(), &consumed) != 0) continue;
        if (consumed > length) zel::fuzz::fail("consumed more than the input");
        const Bytes first = encode(tree);
        // The encoding lives in its own vector, so the tree can go before the second decoding.
        zi_node_tree_free(tree);
        Z_NODE_TREE* again = nullptr;
        if (zi_node_tree_decode(&again, nullptr, keep, static_cast<std::uint32_t>(first.size()), first.data(),
                                &consumed) != 0 ||
            consumed != first.size()) {
            zel::fuzz::fail("a written list does not decode");
        }
        // Compared with the first encoding and not with the input, so an input encoded differently
        // from how the list writes it is still accepted.
        if (encode(again) != first) zel::fuzz::fail("a written list does not come back");
        zi_node_tree_free(again);
    }
    return 0;
}
