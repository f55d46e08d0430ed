// The template engine's instruction groups, run loops and failure codes, on small programs.

#include "asn1/tmpl_engine.h"
#include "asn1/tmpl_words.h"

#include "TestMem.h"
#include "TmplTestSupport.h"
#include "harness/Bytes.h"

#include "z_err.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace zel::test;
using namespace zi_tmpl;

using Program = std::vector<std::uint32_t>;

[[nodiscard]] int decode(TestMem& mem, NodeTree& tree, Program program, const Bytes& der) {
    program.push_back(0);
    return zi_asn1_decode(program.data(), tree.get(), der.data(), static_cast<std::int32_t>(der.size()), nullptr,
                          mem.get());
}

[[nodiscard]] int encode(TestMem& mem, NodeTree& tree, Program program, Bytes* out) {
    program.push_back(0);
    std::int32_t length = 0;
    int rc = zi_asn1_encode(program.data(), tree.get(), nullptr, &length, 0, mem.get());
    if (rc != 0) return rc;
    out->assign(static_cast<std::size_t>(length), 0);
    std::int32_t written = 0;
    rc = zi_asn1_encode(program.data(), tree.get(), out->data(), &written, length, mem.get());
    out->resize(static_cast<std::size_t>(written));
    return rc;
}

class TemplateEngine : public ::testing::Test {
protected:
    TestMem mem;
    void TearDown() override { EXPECT_EQ(mem.liveBlocks(), 0u); }
};

TEST_F(TemplateEngine, TagTestFailsOrLeavesTheMismatchInRegisterZero) {
    const Bytes context0 = fromHex("a0020500");
    NodeTree strict(mem);
    EXPECT_EQ(decode(mem, strict, {expect(kSequence)}, context0), Z_ERR_FAILED);
    NodeTree soft(mem);
    ASSERT_EQ(decode(mem, soft, {probe(kSequence), storeRegister0(1, 5), expectContext(0)}, context0), 0);
    EXPECT_EQ(soft.number(1, 5), 3);  // tag number and class differ, the form matches

    struct Case {
        std::uint32_t test;
        const char* der;
        int mismatch;
    };
    const Case cases[] = {
        // Tag-set tests; register 1 holds the class bits 0x80, which no immediate can.
        {word(0x6C, R(1), 1u << 5), "a0020500", 2},  // tag 0 is not in the set {5}
        {word(0x6C, R(1), 1u << 5), "0500", 1},      // NULL is in the set, the class differs
        {word(0x6C, 0x00, 0x7F), "0500", 0},
        {word(0x6D, 0, 0x20, 0x20), "a0020500", 0},  // context-specific [0] constructed
        {word(0x6D, 1, 0x20, 0x20), "0500", 7},
        {word(0x6E, 16), "30800500 0000", 0},        // indefinite SEQUENCE
        {word(0x6E, 16), "30020500", 1},
        {word(0x6F), "0500", 0},
    };
    for (const Case& c : cases) {
        NodeTree tree(mem);
        ASSERT_EQ(decode(mem, tree, {load(R(1), 0x80), c.test, storeRegister0(1, 5)}, fromHex(c.der)), 0) << c.der;
        EXPECT_EQ(tree.number(1, 5), c.mismatch) << c.der;
    }
}

TEST_F(TemplateEngine, IntegerValuesAreBuiltInMinimalTwosComplement) {
    struct Case {
        Program load;
        const char* der;
    };
    const Case cases[] = {
        {{load(R(1), 0)}, "020100"},
        {{load(R(1), 127)}, "02017f"},
        {{load(R(1), 128)}, "02020080"},
        {{word(0x92, R(1)), 0xFFFFFFFFu}, "0201ff"},
        {{word(0x92, R(1)), 0xFFFFFF7Fu}, "0202ff7f"},
        {{word(0x92, R(1)), 0x80000000u}, "020480000000"},
        {{load(R(1), 0xFFFF), word(0x91, R(1), 0xFF, 0x7F)}, "02047fffffff"},
    };
    for (const Case& c : cases) {
        NodeTree tree(mem);
        Program p = c.load;
        p.push_back(buildIntegerValue(R(1)));
        Bytes out;
        ASSERT_EQ(encode(mem, tree, p, &out), 0) << c.der;
        EXPECT_EQ(toHex(out), c.der);
    }
}

TEST_F(TemplateEngine, BuildInstructions) {
    NodeTree tree(mem);
    tree.add(7, 1, fromHex("8001"));
    tree.add(7, 2, fromHex("3003020105"), 16);
    tree.add(7, 3, fromHex("abcd"), 4);
    Bytes out;
    ASSERT_EQ(encode(mem, tree, {buildInteger(7, 1)}, &out), 0);
    EXPECT_EQ(toHex(out), "0203008001");
    ASSERT_EQ(encode(mem, tree,
                     {buildEmpty(kSequence), childMode(), word(0x34, 1), word(0x34, 0), buildAsIs(7, 2),
                      buildTakeItem(7, 3), buildFromItem(kBitString, 7, 3), prefixOctet(0), buildContext(1),
                      childMode(), buildFromItem(kOctetString, 7, 3), load(R(2), 0x80), word(0x38, 3, R(2), 0)},
                     &out),
              0);
    EXPECT_EQ(toHex(out), toHex(fromHex("301a 0101ff 010100 3003020105 0402abcd 030300abcd a104 8302abcd")));
    // Encoding with no buffer reports the length only.
    std::int32_t length = 0;
    const std::uint32_t program[] = {buildInteger(7, 1), 0};
    ASSERT_EQ(zi_asn1_encode(program, tree.get(), nullptr, &length, 0, mem.get()), 0);
    EXPECT_EQ(length, 5);
    std::uint8_t small[4];
    EXPECT_EQ(zi_asn1_encode(program, tree.get(), small, &length, sizeof small, mem.get()), Z_ERR_FAILED);
    // A required item missing.
    EXPECT_EQ(encode(mem, tree, {buildInteger(7, 9)}, &out), Z_ERR_NOT_FOUND);
}

TEST_F(TemplateEngine, FailureCodes) {
    struct Case {
        const char* what;
        Program program;
        int rc;
    };
    const Case decoderCases[] = {
        {"jump to an unknown label", {label(19), jump(300)}, Z_ERR_NOT_FOUND},
        {"jump to a label that is not defined", {label(19), jump(4)}, Z_ERR_NOT_FOUND},
        {"division by zero", {load(R(1), 5), word(0x83, R(2), R(1), 0)}, Z_ERR_BAD_VALUE},
        {"destination not a register", {word(0x80, 3, 1, 1)}, Z_ERR_BAD_VALUE},
        {"unknown group", {word(0xB0)}, Z_ERR_NOT_SUPPORTED},
        {"build in the decoder", {buildEmpty(kSequence)}, Z_ERR_NOT_SUPPORTED},
        {"stack in the decoder", {word(0xA0, R(1))}, Z_ERR_NOT_SUPPORTED},
        // The one-shot loop ends when the counter leaves the program, with the last result.
        {"a return past the program", {load(R(1), 500), word(0x77, R(1))}, 0},
        {"the value of an end", {endWith(10001)}, Z_ERR_FAILED},
        {"no child", {down(), down()}, Z_ERR_NOT_FOUND},
        {"no sibling", {next()}, Z_ERR_NOT_FOUND},
        {"a five-octet integer", {down(), word(0x51, R(1), 1)}, Z_ERR_FAILED},
        {"skip on an empty element", {down(), next(), word(0x41, 66, 1, 1)}, Z_ERR_BAD_DATA},
    };
    const Bytes der = fromHex("3009 02050100000000 0500");
    for (const Case& c : decoderCases) {
        NodeTree tree(mem);
        EXPECT_EQ(decode(mem, tree, c.program, der), c.rc) << c.what;
    }
    const Case encoderCases[] = {
        {"stack underflow", {load(R(1), 1), word(0xA0, R(1)), word(0xA1, R(1), R(2))}, Z_ERR_INVALID_STATE},
        {"an element operation without element", {word(0x38, 2, 0, 0)}, Z_ERR_NOT_FOUND},
    };
    for (const Case& c : encoderCases) {
        NodeTree tree(mem);
        Bytes out;
        EXPECT_EQ(encode(mem, tree, c.program, &out), c.rc) << c.what;
    }
}

TEST_F(TemplateEngine, RegistersStackCallsAndMovesWithACount) {
    NodeTree tree(mem);
    const Program program = {
        load(R(1), 7), load(R(2), 3), word(0x82, R(3), R(1), R(2)),  // 21
        word(0x84, R(4), R(1), R(2)),                                 // 1
        word(0x81, R(5), R(2), R(1)),                                 // -4
        word(0x87, R(6), R(1), R(2)),                                 // 4
        word(0xA0, R(1), R(2), R(3)), word(0xA1, R(7), R(8), R(9)),
        word(0x76, R(10), 1, 0), jump(2),                             // call label 1
        label(1), load(R(11), 99), word(0x77, R(10)),                 // return
        label(2), buildEmpty(kSequence), childMode(), buildIntegerValue(0), word(0x18, R(12), 5),
        addRegisters(R(0), R(3), 0), storeRegister0(1, 1), addRegisters(R(0), R(4), 0), storeRegister0(1, 2),
        addRegisters(R(0), R(5), 0), storeRegister0(1, 3), addRegisters(R(0), R(6), 0), storeRegister0(1, 4),
        addRegisters(R(0), R(7), 0), storeRegister0(1, 5), addRegisters(R(0), R(9), 0), storeRegister0(1, 6),
        addRegisters(R(0), R(11), 0), storeRegister0(1, 7), addRegisters(R(0), R(12), 0), storeRegister0(1, 8),
    };
    Bytes out;
    ASSERT_EQ(encode(mem, tree, program, &out), 0);
    EXPECT_EQ(tree.number(1, 1), 21);
    EXPECT_EQ(tree.number(1, 2), 1);
    EXPECT_EQ(tree.number(1, 3), -4);
    EXPECT_EQ(tree.number(1, 4), 4);
    // Pushed in the order 3, 2, 1; popped into 7, 8, 9: register 7 gets register 1's value.
    EXPECT_EQ(tree.number(1, 5), 7);
    EXPECT_EQ(tree.number(1, 6), 21);
    EXPECT_EQ(tree.number(1, 7), 99);  // the call ran the subroutine and came back
    EXPECT_EQ(tree.number(1, 8), 0);   // the INTEGER has no child: no move made
    EXPECT_EQ(toHex(out), "3003020100");
}

int traceCalls = 0;
int countingAccessor(Z_TMPL_ENGINE* engine, std::int32_t operation, std::int32_t a, std::int32_t b, void* user) {
    if (operation == -1) ++traceCalls;
    return zi_tmpl_node_accessor(engine, operation, a, b, user);
}

TEST_F(TemplateEngine, ResumableRunsStopAndStepBackAndTraceCallsTheAccessor) {
    NodeTree tree(mem);
    Z_TMPL_ENGINE engine;
    ASSERT_EQ(zi_tmpl_engine_init(&engine, mem.get(), zi_tmpl_encoder_ops(), zi_tmpl_encoder_handlers()), 0);
    engine.accessor = countingAccessor;
    const std::uint32_t program[] = {load(R(1), 1), endWith(0), load(R(1), 2), word(0x02, 0, 0x40), load(R(1), 3), 0};
    ASSERT_EQ(zi_tmpl_load(&engine, program), 0);
    EXPECT_EQ(zi_tmpl_run_resumable(&engine, tree.get()), 0);
    EXPECT_EQ(engine.pc, 1);  // stepped back onto the end instruction
    engine.pc = 2;
    std::uint32_t old = 0;
    ASSERT_EQ(zi_tmpl_set_flags(&engine, &old, ZI_TMPL_TRACE), 0);
    EXPECT_EQ(old, 0u);
    EXPECT_EQ(zi_tmpl_run_resumable(&engine, tree.get()), 0);  // stops after the flag instruction
    EXPECT_EQ(engine.pc, 4);
    EXPECT_EQ(engine.reg[1], 2);
    EXPECT_EQ(engine.flags, ZI_TMPL_TRACE | 0x40u);
    EXPECT_EQ(traceCalls, 4);  // before and after each of the two instructions
    EXPECT_EQ(zi_tmpl_run_resumable(&engine, tree.get()), 0);
    EXPECT_EQ(engine.reg[1], 3);
    zi_tmpl_engine_cleanup(&engine);

    Z_TMPL_ENGINE* heap = zi_tmpl_engine_new(mem.get(), zi_tmpl_decoder_ops(), zi_tmpl_decoder_handlers());
    ASSERT_NE(heap, nullptr);
    ASSERT_EQ(zi_tmpl_load(heap, program), 0);
    zi_tmpl_engine_cleanup(heap);
}

TEST_F(TemplateEngine, MemoryFailuresAreReported) {
    const std::uint32_t program[] = {expect(kSequence), down(), storeContent(1, 1), 0};
    const Bytes der = fromHex("3003020105");
    for (int n = 0; n < 8; ++n) {
        NodeTree tree(mem);
        mem.failFrom(n);
        const int rc = zi_asn1_decode(program, tree.get(), der.data(), 5, nullptr, mem.get());
        mem.neverFail();
        if (rc == 0) break;
        EXPECT_TRUE(rc == Z_ERR_ALLOC_FAILURE || rc == Z_ERR_FAILED || rc == Z_ERR_NO_MEMORY_ALLOCATOR) << n << " " << rc;
    }
}

}  // namespace
