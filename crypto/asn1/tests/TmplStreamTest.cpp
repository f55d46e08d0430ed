// The template engine's incremental steps: the incremental parser over input cut at every
// position (the same tree as the one-shot decoder, refusals of malformed input), the
// incremental writer over windows of every size (the same bytes as the one-shot encoder),
// and the compaction of finished elements.

#include "asn1/tmpl_engine.h"
#include "asn1/tmpl_programs.h"
#include "asn1/tmpl_stream.h"
#include "asn1/tmpl_words.h"

#include "TestMem.h"
#include "TmplTestSupport.h"
#include "harness/Bytes.h"

#include "z_err.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace zel::test;
using namespace zi_tmpl;

class TemplateSteps : public ::testing::Test {
protected:
    TestMem mem;
    void TearDown() override { EXPECT_EQ(mem.liveBlocks(), 0u); }

    Z_TMPL_ENGINE* decoder(Z_NODE_TREE* tree) {
        Z_TMPL_ENGINE* engine = zi_tmpl_engine_new(mem.get(), zi_tmpl_decoder_ops(), zi_tmpl_decoder_handlers());
        EXPECT_NE(engine, nullptr);
        engine->accessor = zi_tmpl_node_accessor;
        engine->user = tree;
        return engine;
    }

    // Feeds `der` in pieces of `piece` bytes; the last status word and result.
    [[nodiscard]] int feed(Z_TMPL_ENGINE* engine, const std::uint32_t* program, Z_NODE_TREE* tree, const Bytes& der,
                           std::size_t piece, std::uint32_t* status) {
        int rc = Z_OK;
        bool first = true;
        for (std::size_t at = 0; at < der.size() && rc == Z_OK; at += piece) {
            const std::size_t n = std::min(piece, der.size() - at);
            rc = zi_tmpl_decode_step(&engine, first ? program : nullptr, tree, der.data() + at,
                                     static_cast<std::int32_t>(n), status, mem.get());
            first = false;
        }
        return rc;
    }
};

// The items of two trees as text, for comparison.
std::string itemsText(const Z_NODE_TREE* tree) {
    std::vector<std::string> lines;
    for (std::int32_t i = 0; i < tree->count; ++i) {
        const Z_ITEM* item = tree->items[i];
        std::string line = std::to_string(item->parentId) + "," + std::to_string(item->id) + " " +
                           std::to_string(item->tag) + " ";
        line += item->data != nullptr ? toHex(Bytes(item->data, item->data + item->length))
                                      : std::to_string(item->length);
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST_F(TemplateSteps, PiecesOfEverySizeGiveTheOneShotTree) {
    const Bytes der = fromHex(
        "3081a5020100300d06092a864886f70d01010105000481903081"
        "8d0201000281810000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000102030201000201000201000201"
        "00020100");
    const std::uint32_t* program = zi_tmpl_program_pkcs8_decode();
    NodeTree expected(mem);
    ASSERT_EQ(zi_asn1_decode(program, expected.get(), der.data(), static_cast<std::int32_t>(der.size()), nullptr,
                             mem.get()), 0);
    for (std::size_t piece = 1; piece <= der.size(); piece += piece < 20 ? 1 : 37) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        NodeTree tree(mem);
        Z_TMPL_ENGINE* engine = decoder(tree.get());
        std::uint32_t status = 0;
        EXPECT_EQ(feed(engine, program, tree.get(), der, piece, &status), Z_OK);
        EXPECT_TRUE(status & ZI_TMPL_ALL_INPUT);
        EXPECT_FALSE(status & ZI_TMPL_INPUT_WAIT);
        EXPECT_EQ(itemsText(tree.get()), itemsText(expected.get()));
        zi_tmpl_engine_cleanup(engine);
    }
}

TEST_F(TemplateSteps, MalformedInputIsRefusedWhereverItIsCut) {
    struct Case {
        const char* name;
        const char* der;
    };
    const Case cases[] = {
        {"a member longer than its SEQUENCE", "3003020401020304"},
        {"an indefinite INTEGER", "30800280010000000000"},
        {"a length of five octets", "30850100000000"},
        {"a tag number over 32 bits", "3f8f8f8f8f8f01"},
        {"an end-of-contents in a definite SEQUENCE", "30040000"},
        {"a stray end-of-contents", "0000"},
    };
    const std::uint32_t program[] = {expect(kSequence), down(), expect(kInteger), 0};
    for (const Case& c : cases) {
        const Bytes der = fromHex(c.der);
        for (std::size_t piece = 1; piece <= der.size(); ++piece) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            NodeTree tree(mem);
            Z_TMPL_ENGINE* engine = decoder(tree.get());
            std::uint32_t status = 0;
            EXPECT_EQ(feed(engine, program, tree.get(), der, piece, &status), Z_ERR_FAILED);
            zi_tmpl_engine_cleanup(engine);
        }
    }
}

// The parser stops at the end of the root element: bytes after it are not consumed, whether the
// input comes whole or a byte at a time, and inside a declared element the raw content (nested
// headers and end-of-contents included) is not taken for elements of the structure.
TEST_F(TemplateSteps, TheParserStopsAtTheEndOfTheRootElement) {
    const Bytes first = fromHex("3080" "020105" "a080" "3080" "0500" "0000" "0000" "0000");
    const Bytes after = fromHex("020107" "3000");
    Bytes input = first;
    input.insert(input.end(), after.begin(), after.end());
    const std::uint32_t program[] = {streamContent(1, kContextClass, 0, ZI_TMPL_STREAM_RAW), expect(kSequence), 0};
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, input.size()}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        NodeTree tree(mem);
        Z_TMPL_ENGINE* engine = decoder(tree.get());
        std::uint32_t status = 0;
        std::size_t consumed = 0;
        for (std::size_t at = 0; at < input.size(); at += piece) {
            const std::size_t n = std::min(piece, input.size() - at);
            ASSERT_EQ(zi_tmpl_decode_step(&engine, at == 0 ? program : nullptr, tree.get(), input.data() + at,
                                          static_cast<std::int32_t>(n), &status, mem.get()),
                      Z_OK);
            consumed += static_cast<std::size_t>(zi_tmpl_stream_consumed(engine));
        }
        EXPECT_EQ(consumed, first.size());
        EXPECT_TRUE(status & ZI_TMPL_ALL_INPUT);
        // The SEQUENCE, the INTEGER and [0]: nothing inside [0] became an element.
        EXPECT_EQ(engine->ops->count(engine), 3);
        zi_tmpl_engine_cleanup(engine);
    }
}

TEST_F(TemplateSteps, AClaimedLengthAloneAllocatesNothingOfItsSize) {
    // A 4-gigabyte OCTET STRING announced and three bytes of it given.
    const Bytes der = fromHex("3080" "0484fffffff0" "616263");
    const std::uint32_t program[] = {expect(kSequence), down(), expect(kOctetString), storeContent(1, 1), 0};
    NodeTree tree(mem);
    Z_TMPL_ENGINE* engine = decoder(tree.get());
    std::uint32_t status = 0;
    EXPECT_EQ(feed(engine, program, tree.get(), der, der.size(), &status), Z_OK);
    EXPECT_TRUE(status & ZI_TMPL_INPUT_WAIT);  // waits for the content, stores nothing yet
    EXPECT_FALSE(tree.has(1, 1));
    // The content block holds what arrived, not what the length claims.
    EXPECT_LT(mem.sizeOf(engine->elements->items[1].node.content), 4096u);
    zi_tmpl_engine_cleanup(engine);
}

TEST_F(TemplateSteps, CompactionFoldsFinishedMembersAndKeepsTheWalkGoing) {
    // SEQUENCE { SEQUENCE { twelve INTEGERs }, INTEGER 7, INTEGER 8 }: the inner SEQUENCE is
    // complete and more than nine elements back once the INTEGER 7 has arrived.
    std::string hex = "3080" "3024";
    for (int i = 0; i < 12; ++i) hex += "02010" + std::to_string(i % 10);
    hex += "020107" "020108" "0000";
    const Bytes der = fromHex(hex);
    const std::size_t firstPart = 2 + 2 + 36 + 3;  // up to INTEGER 7
    // Wait at INTEGER 7 (register 1 counts the moves), then step to INTEGER 8.
    const std::uint32_t program[] = {
        expect(kSequence), down(), next(), expect(kInteger), storeContent(1, 7),
        partDoneStop(), next(), expect(kInteger), storeContent(1, 8), 0,
    };
    NodeTree tree(mem);
    Z_TMPL_ENGINE* engine = decoder(tree.get());
    std::uint32_t status = 0;
    ASSERT_EQ(zi_tmpl_decode_step(&engine, program, tree.get(), der.data(), static_cast<std::int32_t>(firstPart),
                                  &status, mem.get()), Z_OK);
    ASSERT_TRUE(status & ZI_TMPL_PART_DONE);
    ASSERT_EQ(engine->elements->count, 15);
    ASSERT_EQ(engine->current, 14);
    ASSERT_EQ(zi_tmpl_compact(engine), Z_OK);
    ASSERT_EQ(engine->elements->count, 3);
    const Z_BER_ENTRY* items = engine->elements->items;
    EXPECT_EQ(items[0].child, &items[1]);
    EXPECT_EQ(items[1].child, nullptr);
    EXPECT_EQ(items[1].next, &items[2]);
    EXPECT_EQ(items[2].parent, &items[0]);
    EXPECT_EQ(engine->current, 2);
    EXPECT_EQ(toHex(tree.bytes(1, 7)), "07");
    engine->flags &= ~ZI_TMPL_PART_DONE;
    ASSERT_EQ(zi_tmpl_decode_step(&engine, nullptr, tree.get(), der.data() + firstPart,
                                  static_cast<std::int32_t>(der.size() - firstPart), &status, mem.get()), Z_OK);
    EXPECT_TRUE(status & ZI_TMPL_ALL_INPUT);
    EXPECT_EQ(toHex(tree.bytes(1, 8)), "08");
    EXPECT_EQ(items, engine->elements->items);
    zi_tmpl_engine_cleanup(engine);
}

// A walk along the members of a SET OF leaves it as soon as its end is visible: its definite
// length used up, or its end-of-contents read. A last member that is constructed says nothing
// about siblings to come, so the step must not wait for the rest of the input to learn that the
// SET is over. The long OCTET STRING after the SET stands for the content of a large message.
TEST_F(TemplateSteps, ASetWhoseLastMemberIsConstructedEndsWithoutTheInputAfterIt) {
    struct Case {
        const char* name;
        const char* set;
        std::vector<const char*> members;
    };
    const Case cases[] = {
        {"definite SET, definite last member",
         "3119300b06092a864886f70d010101300a06082a864886f70d0205",
         {"300b06092a864886f70d010101", "300a06082a864886f70d0205"}},
        {"definite SET, indefinite last member",
         "31120500308006082a864886f70d020505000000",
         {"0500", "308006082a864886f70d020505000000"}},
        {"indefinite SET, definite last member", "318002010130030201020000", {"020101", "3003020102"}},
        {"indefinite SET, indefinite last member", "318030803080000000000000", {"3080308000000000"}},
    };
    // Register 2 the next item id; the SET's members go to (50, 10), (50, 11), ...
    const std::uint32_t program[] = {expect(kSequence),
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
                                     partDoneStop(),
                                     next(),
                                     expect(kOctetString),
                                     storeContent(50, 1),
                                     0};
    const Bytes tail = randomBytes(20000, 7);
    for (const Case& c : cases) {
        const Bytes set = fromHex(c.set);
        Bytes input = fromHex("3080");
        input.insert(input.end(), set.begin(), set.end());
        const std::size_t setEnd = input.size();
        const Bytes tailHeader = fromHex("04824e20");
        input.insert(input.end(), tailHeader.begin(), tailHeader.end());
        input.insert(input.end(), tail.begin(), tail.end());
        const Bytes eoc = fromHex("0000");
        input.insert(input.end(), eoc.begin(), eoc.end());
        std::string wholeItems;
        for (std::size_t piece : {input.size(), std::size_t{1}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            NodeTree tree(mem);
            Z_TMPL_ENGINE* engine = decoder(tree.get());
            std::uint32_t status = 0;
            std::size_t fedAtPartEnd = 0;
            for (std::size_t at = 0; at < input.size(); at += piece) {
                const std::size_t n = std::min(piece, input.size() - at);
                ASSERT_EQ(zi_tmpl_decode_step(&engine, at == 0 ? program : nullptr, tree.get(), input.data() + at,
                                              static_cast<std::int32_t>(n), &status, mem.get()),
                          Z_OK);
                if (status & ZI_TMPL_PART_DONE) {
                    ASSERT_EQ(fedAtPartEnd, 0u);
                    fedAtPartEnd = at + n;
                    for (std::size_t m = 0; m < c.members.size(); ++m) {
                        EXPECT_EQ(toHex(tree.bytes(50, static_cast<int>(10 + m))), c.members[m]);
                    }
                    EXPECT_FALSE(tree.has(50, static_cast<int>(10 + c.members.size())));
                    // The rest of the program runs on what has arrived.
                    engine->flags &= ~ZI_TMPL_PART_DONE;
                    ASSERT_EQ(zi_tmpl_decode_step(&engine, nullptr, tree.get(), nullptr, 0, &status, mem.get()), Z_OK);
                }
            }
            EXPECT_TRUE(status & ZI_TMPL_ALL_INPUT);
            EXPECT_FALSE(status & ZI_TMPL_INPUT_WAIT);
            EXPECT_EQ(tree.bytes(50, 1), tail);
            // A byte at a time, the walk left the SET with the byte that ended it.
            if (piece == 1) {
                EXPECT_EQ(fedAtPartEnd, setEnd);
            }
            if (piece == input.size()) {
                EXPECT_EQ(fedAtPartEnd, input.size());
                wholeItems = itemsText(tree.get());
            } else {
                EXPECT_EQ(itemsText(tree.get()), wholeItems);
            }
            zi_tmpl_engine_cleanup(engine);
        }
    }
}

// SEQUENCE { OID, [0] EXPLICIT content }: the member of [0] chooses how its content comes out,
// and the program leaves item (50, 25) when it comes raw, before the content starts.
constexpr std::uint32_t kHeldContent[] = {streamContent(1, kContextClass, 0, ZI_TMPL_STREAM_BY_TAG),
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
                                          partDoneStop(),
                                          word(0x40, 71, 0, 0),
                                          partDoneStop(),
                                          up(),
                                          0};

struct HeldRead {
    int rc = Z_OK;
    Bytes content;
    int parts = 0;  // part ends seen
    bool markerAtFirstPart = false;
    bool marker = false;
    bool done = false;  // the program ran to its end
    std::size_t consumed = 0;
};

// Runs kHeldContent over `input` in pieces of `piece` bytes with `room` bytes of chunk per step.
HeldRead readHeld(TestMem& mem, const Bytes& input, std::size_t piece, std::int32_t room) {
    HeldRead out;
    NodeTree tree(mem);
    Z_TMPL_ENGINE* engine = zi_tmpl_engine_new(mem.get(), zi_tmpl_decoder_ops(), zi_tmpl_decoder_handlers());
    EXPECT_NE(engine, nullptr);
    if (engine == nullptr) return out;
    engine->accessor = zi_tmpl_node_accessor;
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(room));
    std::size_t at = 0;
    for (int round = 0; round < 100000; ++round) {
        const std::size_t n = std::min(piece, input.size() - at);
        EXPECT_EQ(zi_node_tree_add(tree.get(), 1, 16, 4, chunk.data(), 0, ZI_ITEM_REPLACE), 0);
        EXPECT_EQ(zi_node_tree_add(tree.get(), 1, 17, 2, nullptr, room, ZI_ITEM_REPLACE), 0);
        const std::int32_t pcBefore = engine->pc;
        std::uint32_t status = 0;
        out.rc = zi_tmpl_decode_step(&engine, round == 0 ? kHeldContent : nullptr, tree.get(), input.data() + at,
                                     static_cast<std::int32_t>(n), &status, mem.get());
        Z_ITEM* item = nullptr;
        std::int32_t handedOut = 0;
        if (zi_node_tree_find(tree.get(), 1, 16, nullptr, &item, 0) == 0 && item != nullptr) {
            handedOut = item->length;
            out.content.insert(out.content.end(), chunk.begin(), chunk.begin() + handedOut);
        }
        static_cast<void>(zi_node_tree_remove(tree.get(), 1, 16));
        static_cast<void>(zi_node_tree_remove(tree.get(), 1, 17));
        if (status & ZI_TMPL_PART_DONE) {
            if (out.parts++ == 0) out.markerAtFirstPart = tree.has(50, 25);
            engine->flags &= ~ZI_TMPL_PART_DONE;
        }
        if (out.rc != Z_OK && out.rc != Z_ERR_BUFFER_TOO_SMALL) break;
        const auto used = static_cast<std::size_t>(zi_tmpl_stream_consumed(engine));
        at += used;
        if (out.rc == Z_OK && engine->pc >= engine->instructionCount) {
            out.done = true;
            break;
        }
        if (out.rc == Z_OK && used == 0 && handedOut == 0 && engine->pc == pcBefore) break;
    }
    out.marker = tree.has(50, 25);
    out.consumed = at;
    zi_tmpl_engine_cleanup(engine);
    return out;
}

TEST_F(TemplateSteps, TheMemberOfAHolderChoosesOctetsOrRawByItsTag) {
    struct Case {
        const char* name;
        const char* holder;   // [0] and what it holds
        const char* content;  // what comes out
        bool raw;
    };
    const Case cases[] = {
        {"primitive OCTET STRING", "a0050403616263", "616263", false},
        {"constructed indefinite OCTET STRING", "a08024800401610402626300000000", "616263", false},
        {"constructed definite OCTET STRING", "a009240704016104026263", "616263", false},
        {"definite SEQUENCE", "a00830060201050101ff", "0201050101ff", true},
        {"indefinite SEQUENCE with an indefinite member", "a080308002010530800500000000000000", "020105308005000000",
         true},
        {"indefinite SEQUENCE in a definite holder", "a00730800201050000", "020105", true},
        {"empty SEQUENCE", "a0023000", "", true},
        {"primitive UTF8String", "a0050c03616263", "616263", true},
        {"OCTET STRING under a context tag", "a007a1050403616263", "0403616263", true},
        {"empty definite holder", "a000", "", false},
        {"empty indefinite holder", "a0800000", "", false},
    };
    for (const Case& c : cases) {
        const Bytes holder = fromHex(c.holder);
        Bytes input = fromHex("308006032a0304");
        input.insert(input.end(), holder.begin(), holder.end());
        const Bytes end = fromHex("0000020107");  // the SEQUENCE's end, then what follows it
        input.insert(input.end(), end.begin(), end.end());
        for (std::size_t piece : {input.size(), std::size_t{1}, std::size_t{4}}) {
            for (std::int32_t room : {64, 1}) {
                SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece) + ", room " +
                             std::to_string(room));
                const HeldRead read = readHeld(mem, input, piece, room);
                EXPECT_EQ(read.rc, Z_OK);
                EXPECT_TRUE(read.done);
                EXPECT_EQ(toHex(read.content), c.content);
                // The mode is known when the first part ends, before any content is handed out.
                EXPECT_EQ(read.parts, 2);
                EXPECT_EQ(read.markerAtFirstPart, c.raw);
                EXPECT_EQ(read.marker, c.raw);
                // Given whole, the parser stops at the end of the SEQUENCE; in pieces the program
                // may end before the SEQUENCE does.
                if (piece == input.size()) {
                    EXPECT_EQ(read.consumed, input.size() - 3);
                }
            }
        }
    }
}

TEST_F(TemplateSteps, AHolderRefusesASecondMember) {
    const char* const holders[] = {
        "a080300030000000",            // two SEQUENCEs
        "a00430000500",                // a SEQUENCE and a NULL
        "a0803080000004036162630000",  // an indefinite SEQUENCE and an OCTET STRING
        "a0800401610401620000",        // two OCTET STRINGs
        "a009248004016100000500",      // a constructed OCTET STRING and a NULL
    };
    for (const char* hex : holders) {
        const Bytes holder = fromHex(hex);
        Bytes input = fromHex("308006032a0304");
        input.insert(input.end(), holder.begin(), holder.end());
        const Bytes end = fromHex("0000");
        input.insert(input.end(), end.begin(), end.end());
        for (std::size_t piece : {input.size(), std::size_t{1}}) {
            SCOPED_TRACE(std::string(hex) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(readHeld(mem, input, piece, 64).rc, Z_ERR_FAILED);
        }
    }
}

// Until the member's header is whole the mode is not known: the run waits, leaves no marker
// and hands out nothing; the rest of the input then decides it.
TEST_F(TemplateSteps, TheModeWaitsForTheWholeHeaderOfTheMember) {
    // [0] { [PRIVATE 200] ... }: a tag of two octets, so that a cut inside it leaves the tag
    // unknown.
    const Bytes input = fromHex("308006032a0304a080ff81480361626300000000");
    const std::size_t cuts[] = {9, 10, 11, 12};  // after the holder, inside the member's tag, before its length
    for (std::size_t cut : cuts) {
        SCOPED_TRACE("cut after " + std::to_string(cut));
        NodeTree tree(mem);
        Z_TMPL_ENGINE* engine = decoder(tree.get());
        std::uint32_t status = 0;
        ASSERT_EQ(zi_tmpl_decode_step(&engine, kHeldContent, tree.get(), input.data(), static_cast<std::int32_t>(cut),
                                      &status, mem.get()),
                  Z_OK);
        EXPECT_TRUE(status & ZI_TMPL_INPUT_WAIT);
        EXPECT_FALSE(status & ZI_TMPL_PART_DONE);
        EXPECT_FALSE(tree.has(50, 25));
        ASSERT_EQ(zi_tmpl_decode_step(&engine, nullptr, tree.get(), input.data() + cut,
                                      static_cast<std::int32_t>(input.size() - cut), &status, mem.get()),
                  Z_OK);
        EXPECT_TRUE(status & ZI_TMPL_PART_DONE);
        EXPECT_TRUE(tree.has(50, 25));
        zi_tmpl_engine_cleanup(engine);
    }
}

TEST_F(TemplateSteps, WindowsOfEverySizeGiveTheOneShotEncoding) {
    NodeTree tree(mem);
    tree.add(32, 1, fromHex("2a864886f70d010101"));
    tree.add(32, 2, fromHex("0500"));
    tree.add(32, 3, randomBytes(300, 3));
    const std::uint32_t* program = zi_tmpl_program_pkcs8_encode();
    std::int32_t length = 0;
    ASSERT_EQ(zi_asn1_encode(program, tree.get(), nullptr, &length, 0, mem.get()), 0);
    Bytes oneShot(static_cast<std::size_t>(length));
    ASSERT_EQ(zi_asn1_encode(program, tree.get(), oneShot.data(), &length, length, mem.get()), 0);
    for (std::int32_t window = 1; window <= 40; ++window) {
        SCOPED_TRACE("window of " + std::to_string(window));
        Z_TMPL_ENGINE* engine = zi_tmpl_engine_new(mem.get(), zi_tmpl_encoder_ops(), zi_tmpl_encoder_handlers());
        ASSERT_NE(engine, nullptr);
        Bytes out;
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(window));
        int rc = Z_ERR_BUFFER_TOO_SMALL;
        for (int guard = 0; rc == Z_ERR_BUFFER_TOO_SMALL && guard < 10000; ++guard) {
            std::int32_t produced = 0;
            rc = zi_tmpl_encode_step(&engine, guard == 0 ? program : nullptr, tree.get(), buffer.data(), &produced,
                                     window, mem.get());
            out.insert(out.end(), buffer.begin(), buffer.begin() + produced);
        }
        EXPECT_EQ(rc, Z_OK);
        EXPECT_EQ(toHex(out), toHex(oneShot));
        zi_tmpl_engine_cleanup(engine);
    }
    // A null engine pointer runs a temporary engine for the call.
    Bytes whole(oneShot.size());
    std::int32_t produced = 0;
    EXPECT_EQ(zi_tmpl_encode_step(nullptr, program, tree.get(), whole.data(), &produced,
                                  static_cast<std::int32_t>(whole.size()), mem.get()), Z_OK);
    EXPECT_EQ(toHex(Bytes(whole.begin(), whole.begin() + produced)), toHex(oneShot));
}

}  // namespace
