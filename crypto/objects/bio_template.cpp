// "OP encode" and "OP decode": the template engine run step by step under a stream. Both
// work through a 128-byte window. The encoder runs the program as data arrives (written data
// becomes item (1, 16), the program's streamed content) and passes the window to the next
// stream; the decoder fills the window from the next stream, lets the engine consume it and
// hands out the streamed content the program puts into the caller's buffer (item (1, 16),
// its room in item (1, 17)). A program marks the end of a part by raising the engine's part
// bit; the filter then reports the stream flag 0x20 and moves to its next state.

#include "objects/bio_template.h"

#include "asn1/tmpl_engine.h"
#include "asn1/tmpl_stream.h"
#include "base/mem.h"
#include "base/secure_mem.h"
#include "z_err.h"

#include <cstring>

namespace {

// Runs a template program in small steps, so that a structure can be built or parsed while its
// data arrives piecemeal. filterInit allocates the state and an engine for a node tree,
// ZI_BIO_CTRL_SET_PROGRAM supplies the program, and the first write or read after that has it
// loaded. encodeWrite and decodeRead track header, content and trailer in the stream's state
// number and leave the work to encodeStep and decodeStep. Those can stop part way and resume,
// because the window, partDone and the engine carry over from call to call.
constexpr std::int32_t kWindowSize = 128;
constexpr std::int32_t kDecodeMinimum = 10;  // bytes the decoder waits for before it runs the engine
constexpr std::int32_t kLoadProgram = 0x1;
constexpr int kInternalSteps = 64;  // steps a read runs on its own before it hands a retry back
constexpr std::int32_t kChunkParent = 1;
constexpr std::int32_t kChunkId = 16;
constexpr std::int32_t kChunkRoomId = 17;

// The filter owns the engine but only borrows the tree and the program, which must stay valid
// while it uses them. The first inWindow bytes of the window are live: output not yet taken when
// encoding, input not yet consumed when decoding.
struct TemplateFilter {
    Z_LIB_CTX* lib;
    std::int32_t value;
    Z_TMPL_ENGINE* engine;
    const std::uint32_t* program;
    std::int32_t flags;
    Z_NODE_TREE* tree;
    std::uint8_t window[kWindowSize];
    std::uint64_t inWindow;
    std::uint64_t consumed;
    // When encoding, the caller's data is already in and must not be added again. When decoding,
    // the next step runs the engine without reading from below and offers it no input.
    std::int32_t partDone;
    ZI_BIO_STATE_CALLBACK callback;
    ZiBioStateNameFn stateName;
    bool inputEnded;
    bool belowWaits;  // the last step's read of the next stream asked for a retry
};

TemplateFilter* filterOf(const Z_BIO* stream) { return static_cast<TemplateFilter*>(stream->methodData); }

// The direction is told by the method record alone: only the encoder's has a write function.
bool isEncoder(const Z_BIO* stream) { return stream->method->write != nullptr; }

std::uint32_t engineFlags(Z_TMPL_ENGINE* engine) {
    std::uint32_t flags = 0;
    // Toggling with 0 changes nothing, so this call just reads the flags.
    static_cast<void>(zi_tmpl_set_flags(engine, &flags, 0));
    return flags;
}

// Clears engine bits that are set (the engine toggles what it is given).
void clearEngineBits(Z_TMPL_ENGINE* engine, std::uint32_t bits) {
    // Only bits that are set may be passed on, or the toggle would switch the others on. With
    // flags 0101 and bits 0110 the mask is 0100, which leaves 0001.
    static_cast<void>(zi_tmpl_set_flags(engine, nullptr, engineFlags(engine) & bits));
}

void setEngineBits(Z_TMPL_ENGINE* engine, std::uint32_t bits) {
    // The counterpart: only bits still clear are toggled. With flags 0101 and bits 0110 the mask
    // is 0010, which gives 0111.
    static_cast<void>(zi_tmpl_set_flags(engine, nullptr, ~engineFlags(engine) & bits));
}

void removeChunk(TemplateFilter* f) {
    // The results are ignored because the items may well be absent, as on the first step.
    static_cast<void>(zi_node_tree_remove(f->tree, kChunkParent, kChunkId));
    static_cast<void>(zi_node_tree_remove(f->tree, kChunkParent, kChunkRoomId));
}

Z_TMPL_ENGINE* newEngine(Z_BIO* stream, Z_NODE_TREE* tree) {
    Z_TMPL_ENGINE* engine =
        isEncoder(stream) ? zi_tmpl_engine_new(stream->mem, zi_tmpl_encoder_ops(), zi_tmpl_encoder_handlers())
                          : zi_tmpl_engine_new(stream->mem, zi_tmpl_decoder_ops(), zi_tmpl_decoder_handlers());
    if (engine != nullptr) {
        // The engine reaches its items through the accessor with the tree as user data, so a
        // change of tree must update engine->user too.
        engine->accessor = zi_tmpl_node_accessor;
        engine->user = tree;
    }
    return engine;
}

// Closes the gap left by n consumed bytes; n must not exceed inWindow. With 100 bytes held and n =
// 30, bytes 30 to 99 move to the front, inWindow becomes 70, and the stale copies at 70 to 99 are
// wiped.
void dropWindow(TemplateFilter* f, std::uint64_t n) {
    if (n == 0) return;
    std::memmove(f->window, f->window + n, static_cast<std::size_t>(f->inWindow - n));
    f->inWindow -= n;
    zi_mem_wipe(f->window + f->inWindow, static_cast<std::size_t>(n));
}

// ---- encoding ----

void holdOutput(TemplateFilter* f) {
    // The caller will repeat its write with the same data. partDone keeps encodeStep from adding
    // that data a second time, and the skip bit holds for the next engine step only, since
    // encodeStep clears it afterwards.
    f->partDone = 1;
    setEngineBits(f->engine, ZI_TMPL_SKIP_RUN);
}

int encodeStep(Z_BIO* stream, TemplateFilter* f, const std::uint8_t* data, std::int32_t length) {
    stream->flags = 0;
    // Data counts as content only in the content state. A first write in the header state leaves
    // its data unused: when the header is complete the step asks for a retry, and the repeated
    // write delivers the data.
    if (stream->num == ZI_BIO_STATE_WRITE_CONTENT && f->partDone == 0 && length > 0 && data != nullptr) {
        if (zi_node_tree_add(f->tree, kChunkParent, kChunkId, ZI_BER_TAG_OCTET_STRING, data, length,
                             ZI_ITEM_REPLACE) != 0) {
            stream->flags = 0;
            return -1;
        }
    }
    f->partDone = 0;
    const std::uint32_t* program = nullptr;
    // The program is handed over once per structure; later steps pass null and the engine carries
    // on where it stopped.
    if (f->flags & kLoadProgram) {
        program = f->program;
        f->flags &= ~kLoadProgram;
    }
    std::int32_t produced = 0;
    // New output goes behind what the window still holds: with 28 bytes waiting, the engine gets
    // room for 100.
    const int rc = zi_tmpl_encode_step(&f->engine, program, f->tree, f->window + f->inWindow, &produced,
                                       kWindowSize - static_cast<std::int32_t>(f->inWindow), stream->mem);
    clearEngineBits(f->engine, ZI_TMPL_SKIP_RUN);
    // The item leaves the tree on every outcome, so a later step cannot take this call's data for
    // its own.
    static_cast<void>(zi_node_tree_remove(f->tree, kChunkParent, kChunkId));
    // The two tolerated errors are pauses, not failures; what was produced before the pause still
    // has to go out.
    if (rc != Z_OK && rc != Z_ERR_IO && rc != Z_ERR_BUFFER_TOO_SMALL) {
        stream->flags = 0;
        return -1;
    }
    f->inWindow += static_cast<std::uint64_t>(produced);
    if (f->inWindow > 0) {
        const int written = Z_BIO_write(stream->next, f->window, static_cast<std::int32_t>(f->inWindow));
        Z_BIO_copy_next_retry(stream);
        if (written <= 0) {
            // The next stream may itself have finished a part. Its flags are passed up, the window
            // keeps its bytes, and the step goes on.
            if (stream->next->flags & ZI_BIO_FLAG_PART_DONE) {
                stream->flags = stream->next->flags;
            } else if (written == 0 || Z_BIO_should_retry(stream->next) > 0) {
                // Nothing went out, so the window is kept for the repeated call.
                holdOutput(f);
                return written == 0 ? 0 : -1;
            } else {
                stream->flags = 0;
                // A hard failure below ends this structure: the next write starts again at the
                // header and reloads the program.
                stream->num = ZI_BIO_STATE_INIT;
                return written;
            }
        } else {
            dropWindow(f, static_cast<std::uint64_t>(written));
            // A short write counts as a retry. If 50 of 128 bytes are taken, the other 78 are now
            // at the front and go out first next time.
            if (f->inWindow > 0) {
                stream->flags = Z_BIO_FLAG_SHOULD_RETRY;
                holdOutput(f);
                return -1;
            }
        }
    }
    // The window filled up before the program had finished with this data. It has been emptied by
    // now, so a repeated call has room to go on.
    if (rc == Z_ERR_BUFFER_TOO_SMALL) {
        stream->flags |= Z_BIO_FLAG_SHOULD_RETRY;
        holdOutput(f);
        return -1;
    }
    // Without a finished part the whole length counts as written, even if output still waits in
    // the window. For encodeFinish, which passes length 0, this means 0.
    if (!(engineFlags(f->engine) & ZI_TMPL_PART_DONE)) return length;
    stream->flags |= ZI_BIO_FLAG_PART_DONE;
    clearEngineBits(f->engine, ZI_TMPL_PART_DONE);
    stream->flags |= Z_BIO_FLAG_SHOULD_RETRY;
    // Moves from header to content to trailer and stays at the trailer; the write state numbers
    // must therefore be consecutive.
    if (stream->num < ZI_BIO_STATE_WRITE_TRAILER) ++stream->num;
    return -1;
}

int encodeWrite(Z_BIO* stream, const std::uint8_t* data, std::int32_t length) {
    TemplateFilter* f = filterOf(stream);
    if (f == nullptr || stream->next == nullptr || length < 0) return -1;
    if (stream->num == ZI_BIO_STATE_INIT) {
        stream->num = ZI_BIO_STATE_WRITE_HEADER;
        f->flags |= kLoadProgram;
    }
    if (stream->num < ZI_BIO_STATE_WRITE_HEADER || stream->num > ZI_BIO_STATE_WRITE_TRAILER) return -1;
    // Taken before the step, which may advance stream->num, so both reports name the same state.
    const std::int32_t state = stream->num | ZI_BIO_STATE_IN_WRITE;
    zi_bio_state_report(stream, f->callback, state, 1, 0);
    const int result = encodeStep(stream, f, data, length);
    zi_bio_state_report(stream, f->callback, state, result, stream->flags);
    return result;
}

std::int64_t encodeFlush(Z_BIO* stream, TemplateFilter* f) {
    // The next stream can flush only what it has been given, so the window goes down first. If it
    // takes nothing, the answer is 0 and the flush is not passed on.
    if (f->inWindow > 0) {
        const int written = Z_BIO_write(stream->next, f->window, static_cast<std::int32_t>(f->inWindow));
        if (written <= 0) return 0;
        dropWindow(f, static_cast<std::uint64_t>(written));
    }
    return Z_BIO_ctrl(stream->next, Z_BIO_CTRL_FLUSH, 0, nullptr);
}

std::int64_t encodeFinish(Z_BIO* stream, TemplateFilter* f) {
    const std::int32_t state = stream->num | ZI_BIO_STATE_IN_CTRL;
    zi_bio_state_report(stream, f->callback, state, 1, 0);
    int result = -1;
    if (stream->num >= ZI_BIO_STATE_WRITE_HEADER && stream->num <= ZI_BIO_STATE_WRITE_TRAILER) {
        // Running without data lets the program close the content and write the trailer. It may
        // take several calls, each ending in -1 with the retry flag while there is more to do.
        // Before the first write no program is loaded, and the call fails.
        result = encodeStep(stream, f, nullptr, 0);
    } else {
        stream->flags = 0;
    }
    zi_bio_state_report(stream, f->callback, state, result, stream->flags);
    return result;
}

// ---- decoding ----

int decodeStep(Z_BIO* stream, TemplateFilter* f, std::uint8_t* buffer, std::int32_t length) {
    stream->flags = 0;
    f->belowWaits = false;
    // Once its element is complete the decoder reads nothing more from below: what follows
    // belongs to whatever reads next.
    const bool elementDone = (engineFlags(f->engine) & ZI_TMPL_ALL_INPUT) != 0;
    // Four reasons not to read: a finished part or waiting content comes first, the input has
    // ended, the element is complete, or the window is full.
    if (f->partDone == 0 && !f->inputEnded && !elementDone && f->inWindow < kWindowSize) {
        const int got = Z_BIO_read(stream->next, f->window + f->inWindow,
                                   kWindowSize - static_cast<std::int32_t>(f->inWindow));
        if (got < 0) {
            f->belowWaits = true;
            Z_BIO_copy_next_retry(stream);
            // A part finished below is not a part of this structure, so it is passed up as a plain
            // retry.
            if (stream->next->flags & ZI_BIO_FLAG_PART_DONE) stream->flags = Z_BIO_FLAG_SHOULD_RETRY;
            return got;
        }
        if (got == 0) {
            // The engine still runs on what the window holds; whether the input was cut short is
            // decided after that.
            f->inputEnded = true;
            // The input ended before the structure began: a clean end, not a cut one.
            if (f->inWindow == 0 && f->consumed == 0 && f->engine->ops->count(f->engine) == 0) return 0;
        } else {
            f->inWindow += static_cast<std::uint64_t>(got);
            // With 6 bytes gathered the step asks for a retry, and the next read appends behind
            // them. The test follows a successful read only, so a shorter remainder at the end of
            // input still reaches the engine.
            if (f->inWindow < kDecodeMinimum) {
                stream->flags = Z_BIO_FLAG_SHOULD_RETRY;
                return -1;
            }
        }
    }
    const std::uint32_t* program = nullptr;
    if (f->flags & kLoadProgram) {
        program = f->program;
        f->flags &= ~kLoadProgram;
    }
    removeChunk(f);
    // The content item starts with length 0 and the second item carries the room. Header and
    // trailer steps pass no buffer, so the program finds no place for content.
    if (buffer != nullptr) {
        const int chunk = zi_node_tree_add(f->tree, kChunkParent, kChunkId, ZI_BER_TAG_OCTET_STRING, buffer, 0,
                                           ZI_ITEM_REPLACE);
        if (chunk != 0 || zi_node_tree_add(f->tree, kChunkParent, kChunkRoomId, ZI_BER_TAG_INTEGER, nullptr, length,
                                           ZI_ITEM_REPLACE) != 0) {
            removeChunk(f);
            stream->flags = 0;
            return -1;
        }
    }
    const auto offered = static_cast<std::int32_t>(f->partDone != 0 ? 0 : f->inWindow);
    std::uint32_t status = 0;
    int rc = zi_tmpl_decode_step(&f->engine, program, f->tree, f->window, offered, &status, stream->mem);
    Z_ITEM* chunk = nullptr;
    std::int32_t produced = 0;
    // The length of the content item tells how much the program stored; it has to be read before
    // the items are removed.
    if (zi_node_tree_find(f->tree, kChunkParent, kChunkId, nullptr, &chunk, 0) == 0 && chunk != nullptr) {
        produced = chunk->length;
    }
    removeChunk(f);
    if (rc != Z_OK && rc != Z_ERR_BUFFER_TOO_SMALL) {
        stream->flags = 0;
        return -1;
    }
    const auto taken = static_cast<std::uint64_t>(zi_tmpl_stream_consumed(f->engine));
    // The running total lets a later end of input be told apart from one that comes before the
    // structure began.
    f->consumed += taken;
    f->partDone = 0;
    // Taken from the status of this step, because the engine's own bits are cleared below.
    const bool partBits = (status & (ZI_TMPL_PART_DONE | ZI_TMPL_HEADER_WAIT)) != 0;
    const bool allInput = (status & ZI_TMPL_ALL_INPUT) != 0;
    if (rc == Z_OK) {
        if (status & ZI_TMPL_PART_DONE) {
            stream->flags = ZI_BIO_FLAG_PART_DONE;
            f->partDone = 1;
            clearEngineBits(f->engine, ZI_TMPL_PART_DONE);
        }
        if (status & ZI_TMPL_HEADER_WAIT) {
            f->partDone = 1;
            clearEngineBits(f->engine, ZI_TMPL_HEADER_WAIT);
            // Lets a later step try the next stream again.
            f->inputEnded = false;
        }
        if (status & ZI_TMPL_INPUT_WAIT) {
            clearEngineBits(f->engine, ZI_TMPL_INPUT_WAIT);
            // Only Z_OK and Z_ERR_BUFFER_TOO_SMALL get this far, so from here on Z_ERR_IO means
            // just one thing: the engine wants more input.
            rc = Z_ERR_IO;
        }
    } else {
        f->partDone = 1;  // content is waiting for room: the next step hands it out first
        setEngineBits(f->engine, ZI_TMPL_HEADER_WAIT);
    }
    dropWindow(f, taken);
    // Input that ended inside the structure is a failure, not an end.
    const bool truncated = f->inputEnded && !allInput && rc == Z_ERR_IO;
    // Content already in the caller's buffer is returned first, whatever else happened. A cut-off
    // or a retry shows up on the next call, when nothing was produced.
    if (buffer == nullptr || produced == 0) {
        if (truncated) {
            stream->flags = 0;
            return -1;
        }
        // A part ended without content for this buffer. The retry flag joins the part flag, so
        // decodeRead can move on to the next state.
        if (buffer != nullptr && partBits) {
            stream->flags |= Z_BIO_FLAG_SHOULD_RETRY;
            return -1;
        }
        if (rc == Z_OK && !allInput && !(stream->flags & ZI_BIO_FLAG_PART_DONE)) {
            // The program is done but the structure has not all arrived: it is read to its
            // end, and one cut short fails.
            if (f->inputEnded) {
                stream->flags = 0;
                return -1;
            }
            stream->flags = Z_BIO_FLAG_SHOULD_RETRY;
            return -1;
        }
        if (rc == Z_OK) {
            // The structure is complete. A further call runs without reading from below, which
            // leaves the bytes after it to the next reader.
            f->partDone = 1;
            return 0;
        }
        if (!(stream->flags & ZI_BIO_FLAG_PART_DONE)) stream->flags = Z_BIO_FLAG_SHOULD_RETRY;
        return -1;
    }
    return produced;
}

int decodeRead(Z_BIO* stream, std::uint8_t* buffer, std::int32_t length) {
    TemplateFilter* f = filterOf(stream);
    if (f == nullptr || stream->next == nullptr || buffer == nullptr || length < 0) return -1;
    if (stream->num == ZI_BIO_STATE_INIT) {
        stream->num = ZI_BIO_STATE_READ_HEADER;
        f->flags |= kLoadProgram;
    }
    const std::int32_t state = stream->num | ZI_BIO_STATE_IN_READ;
    zi_bio_state_report(stream, f->callback, state, 1, 0);
    int result = -1;
    // One read can pass through several states, so the caller need not repeat it just because the
    // header is done.
    for (;;) {
        if (stream->num == ZI_BIO_STATE_READ_HEADER || stream->num == ZI_BIO_STATE_READ_CONTENT) {
            result = decodeStep(stream, f, buffer, length);
            // A step that only gathered input (or handed a finished part on) while the stream
            // below had more runs again: the caller sees a retry only when the stream below
            // asks for one.
            for (int round = 0; result == -1 && stream->flags == Z_BIO_FLAG_SHOULD_RETRY && !f->belowWaits &&
                                round < kInternalSteps;
                 ++round) {
                // The flags are compared for equality, so a step that also raised the part flag
                // ends the rounds and the state advances below. At most 65 steps run per state.
                result = decodeStep(stream, f, buffer, length);
            }
            // Once content has been handed out the engine is compacted; if that fails, the read
            // fails even though bytes were stored.
            if (stream->num == ZI_BIO_STATE_READ_CONTENT && result > 0 && zi_tmpl_compact(f->engine) != Z_OK) {
                stream->flags = 0;
                result = -1;
                break;
            }
        } else if (stream->num == ZI_BIO_STATE_READ_TRAILER) {
            result = decodeStep(stream, f, nullptr, 0);
            // The trailer may hold neither content nor another part, so either one is an error.
            if (result > 0 || (stream->flags & ZI_BIO_FLAG_PART_DONE)) {
                stream->flags = 0;
                result = -1;
            }
            break;
        } else {
            result = -1;
            break;
        }
        if (!(stream->flags & ZI_BIO_FLAG_PART_DONE)) break;
        ++stream->num;
        // Content that came together with the end of its part is returned at once. If the last 20
        // bytes end the content, this read gives 20 with the state already at the trailer, and the
        // next read handles the trailer. A finished header with result -1 loops straight on to the
        // content.
        if (result != -1) break;
    }
    zi_bio_state_report(stream, f->callback, state, result, stream->flags);
    return result;
}

// Reads just the header, for a caller that needs it before any content. The result is -1 on every
// path, so the outcome is in the stream flags: the part flag means the header is there. The first
// call only prepares the program; reading starts with the next one.
std::int64_t decodeHeader(Z_BIO* stream, TemplateFilter* f) {
    if (stream->num == ZI_BIO_STATE_INIT) {
        f->flags |= kLoadProgram;
        stream->num = ZI_BIO_STATE_READ_HEADER;
        stream->flags = 0;
        return -1;
    }
    if (stream->num != ZI_BIO_STATE_READ_HEADER) {
        stream->flags = 0;
        return -1;
    }
    const int answer = decodeStep(stream, f, nullptr, 0);
    if (answer > 0) {
        stream->flags = 0;
    } else if (stream->flags & ZI_BIO_FLAG_PART_DONE) {
        stream->num = ZI_BIO_STATE_READ_CONTENT;
    } else if (answer == 0) {
        // The structure ended without stopping for content; this too is reported as a complete
        // part.
        stream->flags = ZI_BIO_FLAG_PART_DONE;
    }
    return -1;
}

// ---- common ----

int plainCreate(Z_BIO* stream) {
    // No memory is taken here: the filter's state comes with the init command, which brings the
    // tree.
    stream->init = 0;
    stream->methodData = nullptr;
    return 1;
}

void releaseFilter(Z_BIO* stream, TemplateFilter* f) {
    // The tree belongs to the caller and outlives the filter, so the filter's own items are taken
    // out of it. The filter's memory is wiped because the window may still hold data.
    if (f->tree != nullptr) removeChunk(f);
    zi_tmpl_engine_cleanup(f->engine);
    zi_mem_free_wipe(stream->mem, f, sizeof *f);
}

int templateDestroy(Z_BIO* stream) {
    if (stream == nullptr) return 0;
    // With shutdown at 0 the stream keeps its state and its place in the chain, and the call still
    // reports success.
    if (stream->shutdown == 0) return 1;
    if (stream->init != 0) {
        if (TemplateFilter* f = filterOf(stream); f != nullptr) releaseFilter(stream, f);
        stream->methodData = nullptr;
        zi_bio_unlink(stream);
    }
    stream->init = 0;
    return 1;
}

std::int64_t filterInit(Z_BIO* stream, const ZI_BIO_FILTER_INIT* block) {
    // A filter can be set up only once; a second init is refused and leaves the running one alone.
    if (filterOf(stream) != nullptr || block == nullptr || block->data == nullptr) return 0;
    void* memory = nullptr;
    if (zi_mem_alloc_zero(stream->mem, sizeof(TemplateFilter), &memory) != 0) return 0;
    auto* f = static_cast<TemplateFilter*>(memory);
    f->lib = block->lib;
    f->value = block->value;
    f->tree = static_cast<Z_NODE_TREE*>(block->data);
    f->engine = newEngine(stream, f->tree);
    if (f->engine == nullptr) {
        zi_mem_free(stream->mem, f);
        return 0;
    }
    stream->methodData = f;
    stream->num = ZI_BIO_STATE_INIT;
    stream->init = 1;
    return 1;
}

std::int64_t templateCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    TemplateFilter* f = filterOf(stream);
    if (command == Z_BIO_CTRL_FILTER_INIT) return filterInit(stream, static_cast<const ZI_BIO_FILTER_INIT*>(argument));
    // Before init the filter has no state, so it lets every other command through to the next
    // stream.
    if (f == nullptr) return stream->next == nullptr ? 0 : Z_BIO_ctrl(stream->next, command, number, argument);
    switch (command) {
    case ZI_BIO_CTRL_SET_TREE:
        if (argument == nullptr) return 0;
        // The items must leave the old tree before the pointer changes, since afterwards the
        // filter can no longer reach it.
        removeChunk(f);
        f->tree = static_cast<Z_NODE_TREE*>(argument);
        f->engine->user = f->tree;
        return 1;
    case ZI_BIO_CTRL_SET_PROGRAM: {
        // A new program starts a new structure: the engine starts afresh.
        Z_TMPL_ENGINE* engine = newEngine(stream, f->tree);
        // The old engine is given up only when the new one exists, so a failed allocation leaves
        // the current structure intact.
        if (engine == nullptr) return 0;
        zi_tmpl_engine_cleanup(f->engine);
        f->engine = engine;
        f->program = static_cast<const std::uint32_t*>(argument);
        // Bytes read ahead past the last structure stay: they begin the next one.
        f->consumed = 0;
        f->partDone = 0;
        f->inputEnded = false;
        // Back at the initial state, the next write or read sets the load flag and hands the new
        // program to the engine.
        stream->num = ZI_BIO_STATE_INIT;
        return 1;
    }
    case ZI_BIO_CTRL_SET_STATE_CALLBACK:
        if (argument == nullptr) return 0;
        f->callback = *static_cast<const ZI_BIO_STATE_CALLBACK*>(argument);
        return 1;
    case ZI_BIO_CTRL_GET_STATE_CALLBACK:
        if (argument == nullptr) return 0;
        *static_cast<ZI_BIO_STATE_CALLBACK*>(argument) = f->callback;
        return 1;
    case ZI_BIO_CTRL_STATE_NAME:
        // The selection bit 0x4 is contained in both the decoder's flags, 0x5, and the encoder's,
        // 0x6, so it suits either direction.
        return zi_bio_state_name_by_lookup(f->lib, ZI_BIO_TEMPLATE_SELECTION, number, argument);
    case Z_BIO_CTRL_FLUSH:
        // The decoder has nothing to flush and passes the command on.
        if (isEncoder(stream)) return encodeFlush(stream, f);
        break;
    case ZI_BIO_CTRL_TMPL_FINISH:
        if (isEncoder(stream)) return encodeFinish(stream, f);
        break;
    case ZI_BIO_CTRL_READ_HEADER:
        if (!isEncoder(stream)) return decodeHeader(stream, f);
        break;
    case ZI_BIO_CTRL_CONTENT_INFO: return 1;
    default:
        break;
    }
    return stream->next == nullptr ? 0 : Z_BIO_ctrl(stream->next, command, number, argument);
}

constexpr Z_BIO_METHOD kEncodeMethod = {
    Z_BIO_TYPE_TEMPLATE, "OP encode", encodeWrite, nullptr, nullptr, nullptr, templateCtrl, plainCreate,
    templateDestroy,
};
// The null in the write slot is what isEncoder tests, so it also decides which engine the filter
// gets.
constexpr Z_BIO_METHOD kDecodeMethod = {
    Z_BIO_TYPE_TEMPLATE, "OP decode", nullptr, decodeRead, nullptr, nullptr, templateCtrl, plainCreate,
    templateDestroy,
};

}  // namespace

const Z_BIO_METHOD* zi_bio_tmpl_encode_method() { return &kEncodeMethod; }
const Z_BIO_METHOD* zi_bio_tmpl_decode_method() { return &kDecodeMethod; }
