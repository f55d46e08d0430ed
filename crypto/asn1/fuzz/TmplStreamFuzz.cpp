// Fuzz target: the template engine's incremental decoding. The first byte chooses the piece
// size; the rest is fed in pieces to every streaming-capable decode program, the compaction
// running between pieces. What decodes whole in one shot must decode to the same items when
// streamed. Programs that declare a streamed element (raw, octets, chosen by tag) and keep
// members of a SET OF run with a small chunk for the streamed content: fed in pieces and fed
// whole, they must hand out the same content and fill the same items, and consume the same
// bytes when the root ended.

#include "base/fuzz/FuzzMemory.h"
#include "harness/FuzzSeeds.h"

#include "asn1/tmpl_engine.h"
#include "asn1/tmpl_programs.h"
#include "asn1/tmpl_stream.h"
#include "asn1/tmpl_words.h"
#include "base/mem.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using zel::fuzz::Seed;
using namespace zi_tmpl;

constexpr std::uint32_t partDone() { return word(0x02, 0, 0, 0x10); }
constexpr std::uint32_t kRawExplicit[] = {
    streamContent(1, kContextClass, 0, ZI_TMPL_STREAM_RAW),
    expect(kSequence), down(), expect(kOid), storeContent(50, 1), next(),
    expectContext(0), partDone(), word(0x40, 71, 0, 0), partDone(), up(), 0,
};
constexpr std::uint32_t kOctetsExplicit[] = {
    streamContent(1, kContextClass, 0, ZI_TMPL_STREAM_OCTETS),
    expect(kSequence), down(), expect(kOid), storeContent(50, 1), next(),
    expectContext(0), partDone(), word(0x40, 71, 0, 0), partDone(), up(), 0,
};
constexpr std::uint32_t kOctetsRoot[] = {
    streamContent(0, 0, kOctetString, ZI_TMPL_STREAM_OCTETS),
    word(0x60, kOctetString, 0, 0), partDone(), word(0x40, 71, 0, 0), partDone(), 0,
};
constexpr std::uint32_t kMembers[] = {
    expect(kSequence), down(), expect(kInteger), storeContent(50, 1), next(),
    expectContext(0), storeContent(50, 31), down(), storeWhole(50, 10), next(),
    storeWhole(50, 11), up(), next(), expect(kSet), storeWhole(50, 30), 0,
};
// The member of [0] chooses octets or raw by its tag; item (50, 25) says raw.
constexpr std::uint32_t kHeldExplicit[] = {streamContent(1, kContextClass, 0, ZI_TMPL_STREAM_BY_TAG),
                                           expect(kSequence),
                                           down(),
                                           expect(kOid),
                                           storeContent(50, 1),
                                           next(),
                                           expectContext(0),
                                           streamMode(),
                                           jumpIfZero(R(0), 1),
                                           storeRegister0(50, 25),
                                           label(1),
                                           partDone(),
                                           word(0x40, 71, 0, 0),
                                           partDone(),
                                           up(),
                                           0};
// Each member of a SET OF stored on its own, the walk leaving the SET as soon as its end is
// known, before the element after it (and the end of the root) has arrived.
constexpr std::uint32_t kSetWalk[] = {expect(kSequence),
                                      down(),
                                      expect(kSet),
                                      load(R(2), 10),
                                      down(R(1)),
                                      jumpIfZero(R(1), 2),
                                      label(1),
                                      storeWhole(50, R(2)),
                                      addRegisters(R(2), R(2), 1),
                                      next(R(1)),
                                      jumpIfNotZero(R(1), 1),
                                      up(),
                                      label(2),
                                      partDone(),
                                      next(R(1)),
                                      jumpIfZero(R(1), 3),
                                      storeWhole(50, 1),
                                      label(3),
                                      0};
const std::uint32_t* const kDeclaring[] = {kRawExplicit, kOctetsExplicit, kOctetsRoot,
                                           kMembers,     kSetWalk,        kHeldExplicit};

struct Streamed {
    int rc = 0;
    std::vector<std::uint8_t> content;
    std::size_t consumed = 0;
    bool done = false;   // the program ran to its end
    bool whole = false;  // and the root element ended too
};

// Decodes `input` in pieces with a chunk of `room` bytes for streamed content; the unconsumed
// rest of a piece is offered again with the next.
Streamed streamDeclared(const std::uint32_t* program, Z_NODE_TREE* tree, const std::uint8_t* input,
                        std::size_t length, std::size_t piece, Z_MEM* mem) {
    Streamed out;
    Z_TMPL_ENGINE* engine = zi_tmpl_engine_new(mem, zi_tmpl_decoder_ops(), zi_tmpl_decoder_handlers());
    if (engine == nullptr) zel::fuzz::fail("no engine");
    std::uint8_t chunk[7];
    std::uint32_t status = 0;
    bool first = true;
    std::size_t at = 0;
    for (int rounds = 0; rounds < 1 << 20; ++rounds) {
        const std::size_t n = length - at < piece ? length - at : piece;
        if (zi_node_tree_add(tree, 1, 16, 4, chunk, 0, ZI_ITEM_REPLACE) != 0 ||
            zi_node_tree_add(tree, 1, 17, 2, nullptr, sizeof chunk, ZI_ITEM_REPLACE) != 0) {
            out.rc = -1;
            break;
        }
        const std::int32_t pcBefore = engine->pc;
        out.rc = zi_tmpl_decode_step(&engine, first ? program : nullptr, tree, input + at,
                                     static_cast<std::int32_t>(n), &status, mem);
        first = false;
        Z_ITEM* item = nullptr;
        std::int32_t handedOut = 0;
        if (zi_node_tree_find(tree, 1, 16, nullptr, &item, 0) == 0 && item != nullptr) {
            handedOut = item->length;
            out.content.insert(out.content.end(), chunk, chunk + item->length);
        }
        static_cast<void>(zi_node_tree_remove(tree, 1, 16));
        static_cast<void>(zi_node_tree_remove(tree, 1, 17));
        if (out.rc != 0 && out.rc != 10016) break;
        const std::size_t used = static_cast<std::size_t>(zi_tmpl_stream_consumed(engine));
        if (used > n) zel::fuzz::fail("consumed more than it was given");
        at += used;
        const bool waitsForRoom = out.rc == 10016;
        if (out.rc == 10016) out.rc = 0;
        if (!waitsForRoom && engine->pc >= engine->instructionCount) break;  // the program ran to its end
        // A step that took no input, handed nothing out and did not move the program (past a
        // part's end, say) cannot be followed by one that does: the input or the root ended.
        if (!waitsForRoom && used == 0 && handedOut == 0 && engine->pc == pcBefore) break;
    }
    out.consumed = at;
    out.done = out.rc == 0 && engine->pc >= engine->instructionCount;
    out.whole = out.done && (status & ZI_TMPL_ALL_INPUT);
    zi_tmpl_engine_cleanup(engine);
    return out;
}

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
        zel::fuzz::hexSeed("03308006032a0304a0803080020105248004016100000000000000000203"),
        zel::fuzz::hexSeed("0130800201"
                           "09a0803003020107308004020102000000003102050000000203"),
        zel::fuzz::hexSeed("022480040261620401630000"),
        zel::fuzz::hexSeed("01308031803003020101308005000000000004036162630000"),
        zel::fuzz::hexSeed("043012310b30030201013004300205000403616263"),
        zel::fuzz::hexSeed("02308006032a0304a080308002010530800500000000000000"),
        zel::fuzz::hexSeed("01308006032a0304a00924070401610402626300000203"),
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
    for (const std::uint32_t* program : kDeclaring) {
        Z_NODE_TREE cut;
        Z_NODE_TREE whole;
        if (zi_node_tree_init(&cut, mem) != 0) return 0;
        if (zi_node_tree_init(&whole, mem) != 0) {
            zi_node_tree_free(&cut);
            return 0;
        }
        const Streamed a = streamDeclared(program, &cut, input, length, piece, mem);
        const Streamed b = streamDeclared(program, &whole, input, length, length == 0 ? 1 : length, mem);
        // A program that ends before its root does stops reading there when fed in pieces, so
        // only whole roots are read to the same end; what the programs found must agree always.
        if (a.done && b.done &&
            (a.content != b.content || (a.whole && b.whole && a.consumed != b.consumed) || !sameItems(cut, whole) ||
             !sameItems(whole, cut))) {
            zel::fuzz::fail("a declared structure decodes differently fed in pieces and whole");
        }
        zi_node_tree_free(&cut);
        zi_node_tree_free(&whole);
    }
    return 0;
}
