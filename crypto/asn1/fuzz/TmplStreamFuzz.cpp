// Fuzz target: the template engine's incremental decoding. The first byte chooses the piece
// size; the rest is fed in pieces to every streaming-capable decode program, the compaction
// running between pieces. What decodes whole in one shot must decode to the same items when
// streamed.

#include "base/fuzz/FuzzMemory.h"
#include "harness/FuzzSeeds.h"

#include "asn1/tmpl_engine.h"
#include "asn1/tmpl_programs.h"
#include "base/mem.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using zel::fuzz::Seed;

const std::uint32_t* (*const kPrograms[])() = {
    zi_tmpl_program_pkcs8_decode,  zi_tmpl_program_spki_decode,     zi_tmpl_program_rsa_private_key,
    zi_tmpl_program_rsa_public_key, zi_tmpl_program_dsa_private_key, zi_tmpl_program_dh_private_key,
};

std::vector<Seed> seeds() {
    return {
        zel::fuzz::hexSeed("033016020100300d06092a864886f70d01010105000402aabb"),
        zel::fuzz::hexSeed("013019300d06092a864886f70d010101050003080030050201030201"),
        zel::fuzz::hexSeed("05301002010002010102010102010102010102"),
        zel::fuzz::hexSeed("023080308006092a864886f70d0107012480040161040162000000000000"),
    };
}

bool sameItems(const Z_NODE_TREE& a, const Z_NODE_TREE& b) {
    if (a.count != b.count) return false;
    for (std::int32_t i = 0; i < a.count; ++i) {
        Z_ITEM* other = nullptr;
        const Z_ITEM* item = a.items[i];
        if (zi_node_tree_find(&b, item->parentId, item->id, nullptr, &other, 0) != 0 || other == nullptr) return false;
        if (other->length != item->length || (item->data == nullptr) != (other->data == nullptr)) return false;
        if (item->data != nullptr && std::memcmp(item->data, other->data, static_cast<std::size_t>(item->length)) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    const std::size_t piece = 1 + data[0] % 32;
    const std::uint8_t* input = data + 1;
    const std::size_t length = size - 1;
    Z_MEM* mem = zel::fuzz::defaultMemory();
    for (const auto program : kPrograms) {
        Z_NODE_TREE streamed;
        if (zi_node_tree_init(&streamed, mem) != 0) return 0;
        Z_TMPL_ENGINE* engine = zi_tmpl_engine_new(mem, zi_tmpl_decoder_ops(), zi_tmpl_decoder_handlers());
        if (engine == nullptr) zel::fuzz::fail("no engine");
        int rc = 0;
        std::uint32_t status = 0;
        for (std::size_t at = 0; at < length && rc == 0; at += piece) {
            const std::size_t n = length - at < piece ? length - at : piece;
            rc = zi_tmpl_decode_step(&engine, at == 0 ? program() : nullptr, &streamed, input + at,
                                     static_cast<std::int32_t>(n), &status, mem);
            if (rc == 0 && zi_tmpl_compact(engine) != 0) zel::fuzz::fail("compaction failed");
        }
        const bool streamedWhole = rc == 0 && (status & ZI_TMPL_ALL_INPUT) && !(status & ZI_TMPL_INPUT_WAIT);
        zi_tmpl_engine_cleanup(engine);

        Z_NODE_TREE whole;
        if (zi_node_tree_init(&whole, mem) != 0) return 0;
        std::int32_t consumed = 0;
        const int oneShot = zi_asn1_decode(program(), &whole, input, static_cast<std::int32_t>(length), &consumed, mem);
        // A whole, definite structure that decodes in one shot decodes the same way streamed.
        if (oneShot == 0 && streamedWhole && consumed == static_cast<std::int32_t>(length) && !sameItems(whole, streamed)) {
            zel::fuzz::fail("streamed and one-shot decoding differ");
        }
        zi_node_tree_free(&whole);
        zi_node_tree_free(&streamed);
    }
    return 0;
}
