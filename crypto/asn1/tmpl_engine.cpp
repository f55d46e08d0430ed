// The template engine's life cycle, program loading and run loops, and the one-shot decode
// and encode entry points.

#include "asn1/tmpl_stream.h"

#include "z_err.h"

#include <cstring>

namespace {

constexpr std::uint32_t kOpcodeMask = 0xFF;
constexpr std::uint32_t kOpLabel = 0x20;
constexpr std::uint32_t kOpEnd = 0x01;     // control: end the run with a value
constexpr std::uint32_t kOpPause = 0x02;   // control: OR bits into the flags (a resumable run stops after it)
constexpr std::uint32_t kOpLoadWord = 0x92;  // load the next program word
constexpr std::uint32_t kOpSaveSlot = 0x10;

// Slot number an instruction of the position group uses, or -1.
std::int32_t slotOf(std::uint32_t word) {
    // The save instruction keeps a 16-bit slot in its upper half, while 0x11 to 0x13 keep an 8-bit
    // slot in the second byte. So 0x00030010 uses slot 3 and 0x00000512 uses slot 5.
    const std::uint32_t opcode = word & kOpcodeMask;
    if (opcode == kOpSaveSlot) return static_cast<std::int32_t>((word >> 16) & 0xFFFF);
    if (opcode >= 0x11 && opcode <= 0x13) return static_cast<std::int32_t>((word >> 8) & 0xFF);
    return -1;
}

// Pointers and counts are reset together, so the tables can be freed again or rebuilt by a later
// load.
void freeTables(Z_TMPL_ENGINE* engine) {
    if (engine->labels != nullptr) zi_mem_free(engine->mem, engine->labels);
    if (engine->slots != nullptr) zi_mem_free(engine->mem, engine->slots);
    engine->labels = nullptr;
    engine->slots = nullptr;
    engine->labelCount = 0;
    engine->slotCount = 0;
}

// One instruction: fetch, advance, dispatch. Sets *opcode for the loop's stop rules.
[[nodiscard]] int step(Z_TMPL_ENGINE* engine, std::uint32_t* opcode, bool* ended) {
    if (engine->pc < 0 || engine->pc >= engine->instructionCount) return Z_ERR_FAILED;
    // The position moves on before the handler runs, so a handler sees the word after its own. The
    // run loops rely on this when they step back by one to repeat an instruction.
    const std::uint32_t word = engine->program[engine->pc++];
    *opcode = word & kOpcodeMask;
    if (word == 0) {
        *ended = true;
        return Z_OK;
    }
    // The second-lowest four bits choose the handler and the lowest four its operation; the three
    // upper bytes are operands. For 0x00030010 that is handler 1 with operation 0 and operands 0,
    // 3 and 0.
    const ZiTmplHandler handler = engine->handlers[(word >> 4) & 0x0F];
    return handler(engine, static_cast<std::int32_t>(word & 0x0F), static_cast<std::uint8_t>(word >> 8),
                   static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24));
}

// The accessor is called with operation -1, with phase 0 before an instruction and 1 after it. Its
// answer is dropped, so tracing can't change the outcome of a run.
void trace(Z_TMPL_ENGINE* engine, std::int32_t phase, std::int32_t result) {
    if ((engine->flags & ZI_TMPL_TRACE) && engine->accessor != nullptr) {
        (void)engine->accessor(engine, -1, phase, result, engine->user);
    }
}

}  // namespace

int zi_tmpl_engine_init(Z_TMPL_ENGINE* engine, Z_MEM* mem, const ZiTmplOps* ops, const ZiTmplHandler* handlers) {
    if (engine == nullptr || ops == nullptr || handlers == nullptr) return Z_ERR_NULL_ARG;
    std::memset(engine, 0, sizeof *engine);
    engine->mem = mem;
    engine->ops = ops;
    // The node accessor recognises an encoder by comparing this pointer with
    // zi_tmpl_encoder_handlers(), so ops and handlers have to be of the same kind.
    engine->handlers = handlers;
    // Index 0 is a real element, so -1 stands for no current element.
    engine->current = -1;
    if (ops->create(engine) != 0) return Z_ERR_ALLOC_FAILURE;
    return Z_OK;
}

Z_TMPL_ENGINE* zi_tmpl_engine_new(Z_MEM* mem, const ZiTmplOps* ops, const ZiTmplHandler* handlers) {
    void* block = nullptr;
    if (zi_mem_alloc(mem, sizeof(Z_TMPL_ENGINE), &block) != 0) return nullptr;
    auto* engine = static_cast<Z_TMPL_ENGINE*>(block);
    if (zi_tmpl_engine_init(engine, mem, ops, handlers) != Z_OK) {
        zi_mem_free(mem, block);
        return nullptr;
    }
    // Set after the init, which zeroes the whole structure. It makes zi_tmpl_engine_cleanup free
    // the engine block as well, so the pointer is dead after that call.
    engine->owned = true;
    return engine;
}

void zi_tmpl_engine_cleanup(Z_TMPL_ENGINE* engine) {
    if (engine == nullptr) return;
    // The list, tables, stack and stream state go before the engine block itself, because
    // releasing them still reads engine->mem and engine->ops.
    if (engine->elements != nullptr) engine->ops->release(engine);
    engine->elements = nullptr;
    freeTables(engine);
    if (engine->stack != nullptr) zi_mem_free(engine->mem, engine->stack);
    engine->stack = nullptr;
    zi_tmpl_stream_free(engine);
    if (engine->owned) zi_mem_free(engine->mem, engine);
}

int zi_tmpl_load(Z_TMPL_ENGINE* engine, const std::uint32_t* program) {
    if (engine == nullptr || program == nullptr) return Z_ERR_NULL_ARG;
    freeTables(engine);
    // One pass: the length, the highest label and the highest slot.
    std::int32_t count = 0;
    // Starting at -1 separates a program without labels from one whose highest label is 0; the
    // first gets no table, the second a table of one entry.
    std::int32_t highestLabel = -1;
    std::int32_t highestSlot = -1;
    for (;;) {
        if (count == 0x7FFFFFFE) return Z_ERR_BAD_LENGTH;
        const std::uint32_t word = program[count++];
        if (word == 0) break;
        const std::uint32_t opcode = word & kOpcodeMask;
        if (opcode == kOpLabel) {
            const auto label = static_cast<std::int32_t>(word >> 16);
            if (label > highestLabel) highestLabel = label;
        } else if (opcode == kOpLoadWord) {
            ++count;  // the literal belongs to the instruction, even when it is zero
            continue;
        }
        const std::int32_t slot = slotOf(word);
        if (slot > highestSlot) highestSlot = slot;
    }
    if (highestLabel >= 0) {
        engine->labelCount = highestLabel + 1;
        void* block = nullptr;
        if (zi_mem_alloc(engine->mem, static_cast<std::uint32_t>(engine->labelCount) * sizeof(std::uint16_t), &block) != 0) {
            engine->labelCount = 0;
            return Z_ERR_ALLOC_FAILURE;
        }
        engine->labels = static_cast<std::uint16_t*>(block);
        // Label numbers may have gaps, and the entries for unused numbers keep this marker.
        for (std::int32_t i = 0; i < engine->labelCount; ++i) engine->labels[i] = ZI_TMPL_NO_LABEL;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::uint32_t word = program[i];
            if ((word & kOpcodeMask) == kOpLoadWord) {
                // Literals are stepped over here as in the first pass. A literal whose low byte
                // happens to be 0x20 would otherwise be entered as a label.
                ++i;
            } else if ((word & kOpcodeMask) == kOpLabel && i < ZI_TMPL_NO_LABEL) {
                engine->labels[word >> 16] = static_cast<std::uint16_t>(i);
            }
        }
    }
    if (highestSlot >= 0) {
        engine->slotCount = highestSlot + 1;
        void* block = nullptr;
        if (zi_mem_alloc(engine->mem, static_cast<std::uint32_t>(engine->slotCount) * sizeof(std::int32_t), &block) != 0) {
            // Drops the label table built just above as well, so a failed load leaves neither
            // table behind.
            freeTables(engine);
            return Z_ERR_ALLOC_FAILURE;
        }
        engine->slots = static_cast<std::int32_t*>(block);
        for (std::int32_t i = 0; i < engine->slotCount; ++i) engine->slots[i] = -1;
    }
    // The program is not copied, so the caller's words must stay in place for as long as the
    // engine runs them. The count includes literals and the closing zero word.
    engine->program = program;
    engine->instructionCount = count;
    engine->pc = 0;
    return Z_OK;
}

// Runs from the current position until the closing zero word, an end instruction or a positive
// result. Negative results don't stop it, and neither does a pause instruction, unlike in
// zi_tmpl_run_resumable.
int zi_tmpl_run(Z_TMPL_ENGINE* engine, Z_NODE_TREE* tree) {
    if (engine == nullptr || engine->program == nullptr) return Z_ERR_NULL_ARG;
    if (tree != nullptr) engine->user = tree;
    int result = Z_OK;
    for (;;) {
        if (engine->pc < 0 || engine->pc >= engine->instructionCount) return Z_ERR_FAILED;
        trace(engine, 0, 0);
        std::uint32_t opcode = 0;
        bool ended = false;
        result = step(engine, &opcode, &ended);
        trace(engine, 1, result);
        if (ended) return result;
        if (result > 0 || opcode == kOpEnd) {
            // With the position stepped back, another call repeats the instruction that lacked
            // room. After other positive results the position stays past the instruction.
            if (result == Z_ERR_BUFFER_TOO_SMALL) --engine->pc;
            return result;
        }
        if (engine->pc >= engine->instructionCount) return result;
    }
}

// Continues where the last call stopped. Waiting for input or for output room keeps the position
// on the same instruction, so such an instruction must be able to run again; any other nonzero
// result ends the call with the position already moved on.
int zi_tmpl_run_resumable(Z_TMPL_ENGINE* engine, Z_NODE_TREE* tree) {
    if (engine == nullptr || engine->program == nullptr) return Z_ERR_NULL_ARG;
    if (tree != nullptr) engine->user = tree;
    for (;;) {
        if (engine->pc < 0 || engine->pc >= engine->instructionCount) return Z_ERR_FAILED;
        trace(engine, 0, 0);
        std::uint32_t opcode = 0;
        bool ended = false;
        const int result = step(engine, &opcode, &ended);
        trace(engine, 1, result);
        if (ended) return result;
        if (result == Z_ERR_IO || result == Z_ERR_BUFFER_TOO_SMALL) {
            --engine->pc;  // the same instruction runs again when the step resumes
            return result;
        }
        if (result != 0) return result;
        if (opcode == kOpEnd) {
            // The position stays on the end instruction, so a further call meets it again instead
            // of running into the words behind it.
            --engine->pc;
            return Z_OK;
        }
        if (opcode == kOpPause) return Z_OK;
    }
}

int zi_tmpl_set_flags(Z_TMPL_ENGINE* engine, std::uint32_t* oldFlags, std::uint32_t bits) {
    if (engine == nullptr) return Z_ERR_NULL_ARG;
    if (oldFlags != nullptr) *oldFlags = engine->flags;
    // The bits are toggled: one that is already on goes off, and passing the same bits twice
    // restores the old state. Passing 0 just reads the flags through oldFlags.
    engine->flags ^= bits;
    return Z_OK;
}

Z_BER_ENTRY* zi_tmpl_current(Z_TMPL_ENGINE* engine) {
    if (engine == nullptr || engine->current < 0) return nullptr;
    return engine->ops->element(engine, engine->current);
}

int zi_asn1_decode(const std::uint32_t* program, Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length,
                   std::int32_t* consumed, Z_MEM* mem) {
    if (program == nullptr || tree == nullptr || (data == nullptr && length != 0)) return Z_ERR_NULL_ARG;
    Z_TMPL_ENGINE engine;
    if (zi_tmpl_engine_init(&engine, mem, zi_tmpl_decoder_ops(), zi_tmpl_decoder_handlers()) != Z_OK) {
        return Z_ERR_ALLOC_FAILURE;
    }
    engine.accessor = zi_tmpl_node_accessor;
    engine.user = tree;
    engine.flags |= ZI_TMPL_ALL_INPUT;
    // Decided once, before the run, so items stored by this run don't change it. The accessor then
    // adds items without replacing earlier ones of the same ids.
    if (tree->count == 0) engine.flags |= ZI_TMPL_TREE_EMPTY;
    int rc = zi_tmpl_load(&engine, program);
    std::int32_t used = 0;
    if (rc == Z_OK && (data == nullptr || engine.ops->parse(&engine, data, length, &used) != Z_OK)) rc = Z_ERR_FAILED;
    if (rc == Z_OK) {
        // Reported before the program runs, so the caller gets the parsed length even when the
        // program then fails.
        if (consumed != nullptr) *consumed = used;
        // The program starts on the first parsed element. The encoder leaves this at -1, since
        // nothing has been built yet.
        engine.current = 0;
        rc = zi_tmpl_run(&engine, tree);
    }
    zi_tmpl_engine_cleanup(&engine);
    return rc;
}

int zi_asn1_encode(const std::uint32_t* program, Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t* length,
                   std::int32_t capacity, Z_MEM* mem) {
    if (program == nullptr || tree == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    Z_TMPL_ENGINE engine;
    if (zi_tmpl_engine_init(&engine, mem, zi_tmpl_encoder_ops(), zi_tmpl_encoder_handlers()) != Z_OK) {
        return Z_ERR_ALLOC_FAILURE;
    }
    engine.accessor = zi_tmpl_node_accessor;
    engine.user = tree;
    int rc = zi_tmpl_load(&engine, program);
    if (rc == Z_OK) rc = zi_tmpl_run(&engine, tree);
    // Small positive results are a program's own answers (a missing optional part, say):
    // what was built before them is still written.
    if (rc == Z_OK || (rc > 0 && rc < Z_ERR_FAILED)) {
        std::int32_t total = 0;
        int written = engine.ops->encodedLength(&engine, 0, &total);
        if (written == Z_OK) {
            *length = total;
            if (buffer != nullptr) {
                std::int32_t out = capacity;
                written = engine.ops->write(&engine, buffer, &out, capacity);
                if (written == Z_OK) *length = out;
            }
        }
        if (written != Z_OK) rc = Z_ERR_FAILED;
    }
    zi_tmpl_engine_cleanup(&engine);
    return rc;
}
