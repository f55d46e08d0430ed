#pragma once

// The ASN.1 template engine: a small interpreter that runs a template program against an
// element array. Decoding parses the input into elements and the program copies their
// values into a node tree; encoding runs the program against a node tree to build elements
// that are then written as DER. Programs are arrays of 32-bit instruction words ended by a
// zero word: bits 0-7 opcode (high nibble the group, low nibble the sub-operation), then
// operands 1, 2 and 3. An operand byte with bit 7 set names register (byte & 0x0F),
// otherwise it is an immediate 0-127. The functions return library codes.

#include "asn1/ber.h"
#include "asn1/node_tree.h"
#include "base/mem.h"

#include <cstdint>

struct Z_TMPL_ENGINE;
struct ZiTmplStream;  // the incremental parser's and writer's state (asn1/tmpl_stream.h)

// Accessor: (engine, operation, parent id, id, user data). Operation -1 is the trace hook,
// called with (phase, result) in place of the ids.
using ZiTmplAccessor = int (*)(Z_TMPL_ENGINE* engine, std::int32_t operation, std::int32_t parentId,
                               std::int32_t id, void* user);
using ZiTmplHandler = int (*)(Z_TMPL_ENGINE* engine, std::int32_t subOp, std::uint8_t op1, std::uint8_t op2,
                              std::uint8_t op3);

// Element operations, in slot order.
struct ZiTmplOps {
    int (*create)(Z_TMPL_ENGINE* engine);                                   // 0
    int (*init)(Z_TMPL_ENGINE* engine);                                     // 1
    void (*release)(Z_TMPL_ENGINE* engine);                                 // 2
    int (*write)(Z_TMPL_ENGINE* engine, std::uint8_t* buffer, std::int32_t* length,
                 std::int32_t capacity);                                    // 3
    int (*writeNext)(Z_TMPL_ENGINE* engine, std::uint8_t* buffer, std::int32_t* length,
                     std::int32_t capacity);                                // 4
    int (*parse)(Z_TMPL_ENGINE* engine, const std::uint8_t* data, std::int32_t length,
                 std::int32_t* consumed);                                   // 5
    int (*parseNext)(Z_TMPL_ENGINE* engine, const std::uint8_t* data, std::int32_t length,
                     std::int32_t* consumed);                               // 6
    int (*encodedLength)(Z_TMPL_ENGINE* engine, std::int32_t index, std::int32_t* length);  // 7
    std::int32_t (*count)(Z_TMPL_ENGINE* engine);                           // 8
    Z_BER_ENTRY* (*element)(Z_TMPL_ENGINE* engine, std::int32_t index);     // 9
    std::int32_t (*indexOf)(Z_TMPL_ENGINE* engine, const Z_BER_ENTRY* element);  // 10
};

inline constexpr int ZI_TMPL_GROUPS = 16;
inline constexpr int ZI_TMPL_REGISTERS = 16;

// Engine flags.
inline constexpr std::uint32_t ZI_TMPL_TRACE = 0x02;        // trace callbacks on
inline constexpr std::uint32_t ZI_TMPL_ALL_INPUT = 0x04;    // all input is present
inline constexpr std::uint32_t ZI_TMPL_SKIP_RUN = 0x08;     // skip the run in the next encoding step
inline constexpr std::uint32_t ZI_TMPL_TREE_EMPTY = 0x10;   // the target tree was empty
inline constexpr std::uint32_t ZI_TMPL_PART_DONE = 0x1000;  // streaming: a part is complete
inline constexpr std::uint32_t ZI_TMPL_HEADER_WAIT = 0x2000;  // streaming: a header has not fully arrived
inline constexpr std::uint32_t ZI_TMPL_INPUT_WAIT = 0x4000;   // streaming: the run waits for more input

inline constexpr std::uint16_t ZI_TMPL_NO_LABEL = 0xFFFF;

struct Z_TMPL_ENGINE {
    const ZiTmplOps* ops;
    const ZiTmplHandler* handlers;
    Z_BER_NODES* elements;
    const std::uint32_t* program;
    std::int32_t instructionCount;  // words, the terminator included
    std::int32_t pc;
    std::uint16_t* labels;  // label number -> instruction index
    std::int32_t labelCount;
    std::int32_t* slots;  // saved element positions
    std::int32_t slotCount;
    std::int32_t current;  // element index, -1 for none
    bool attachChild;
    std::int32_t reg[ZI_TMPL_REGISTERS];
    std::int32_t* stack;
    std::int32_t stackCount;
    std::int32_t stackCapacity;
    std::uint32_t flags;
    ZiTmplAccessor accessor;
    void* user;
    std::int32_t tracePosition;
    Z_MEM* mem;
    bool owned;
    ZiTmplStream* stream;  // made by the first incremental parse or write; null otherwise
};

[[nodiscard]] int zi_tmpl_engine_init(Z_TMPL_ENGINE* engine, Z_MEM* mem, const ZiTmplOps* ops,
                                      const ZiTmplHandler* handlers);
Z_TMPL_ENGINE* zi_tmpl_engine_new(Z_MEM* mem, const ZiTmplOps* ops, const ZiTmplHandler* handlers);
void zi_tmpl_engine_cleanup(Z_TMPL_ENGINE* engine);

const ZiTmplHandler* zi_tmpl_decoder_handlers();
const ZiTmplOps* zi_tmpl_decoder_ops();
const ZiTmplHandler* zi_tmpl_encoder_handlers();
const ZiTmplOps* zi_tmpl_encoder_ops();

[[nodiscard]] int zi_tmpl_load(Z_TMPL_ENGINE* engine, const std::uint32_t* program);
[[nodiscard]] int zi_tmpl_run(Z_TMPL_ENGINE* engine, Z_NODE_TREE* tree);
[[nodiscard]] int zi_tmpl_run_resumable(Z_TMPL_ENGINE* engine, Z_NODE_TREE* tree);
[[nodiscard]] int zi_tmpl_set_flags(Z_TMPL_ENGINE* engine, std::uint32_t* oldFlags, std::uint32_t bits);

// The accessor that reads and fills node-tree items; user data is the node tree.
int zi_tmpl_node_accessor(Z_TMPL_ENGINE* engine, std::int32_t operation, std::int32_t parentId, std::int32_t id,
                          void* user);

// Incremental drivers of the stream filters. A null engine pointer (or a pointer to null)
// runs a temporary engine for one call. The encoding step runs the program (unless flag
// 0x08 is set) and writes what is finished into the window: 0 done, 10002 waiting for more
// content, 10016 the window is full. The decoding step feeds the window to the parser and
// runs the program; a run that waits for input answers 0 with status bit 0x4000. `status`
// receives the engine's flags.
[[nodiscard]] int zi_tmpl_encode_step(Z_TMPL_ENGINE** engine, const std::uint32_t* program, Z_NODE_TREE* tree,
                                      std::uint8_t* window, std::int32_t* produced, std::int32_t capacity,
                                      Z_MEM* mem);
[[nodiscard]] int zi_tmpl_decode_step(Z_TMPL_ENGINE** engine, const std::uint32_t* program, Z_NODE_TREE* tree,
                                      const std::uint8_t* window, std::int32_t count, std::uint32_t* status,
                                      Z_MEM* mem);
// Folds the finished members of complete constructed elements more than 9 elements back
// into them, moving the later elements down; links, slots and the current index follow.
[[nodiscard]] int zi_tmpl_compact(Z_TMPL_ENGINE* engine);

// The engine's current element, or null.
Z_BER_ENTRY* zi_tmpl_current(Z_TMPL_ENGINE* engine);

[[nodiscard]] int zi_asn1_decode(const std::uint32_t* program, Z_NODE_TREE* tree, const std::uint8_t* data,
                                 std::int32_t length, std::int32_t* consumed, Z_MEM* mem);
[[nodiscard]] int zi_asn1_encode(const std::uint32_t* program, Z_NODE_TREE* tree, std::uint8_t* buffer,
                                 std::int32_t* length, std::int32_t capacity, Z_MEM* mem);
