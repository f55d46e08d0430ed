// The incremental drivers of the stream filters: one step of encoding into an output window,
// one step of decoding from an input window.

#include "asn1/tmpl_stream.h"

#include "z_err.h"

namespace {

// The caller's engine, or a temporary one for this call kept in `temporary`.
Z_TMPL_ENGINE* engineFor(Z_TMPL_ENGINE** given, Z_TMPL_ENGINE* temporary, bool encoder, Z_MEM* mem, int* rc) {
    // An engine passed in is used as it stands and *rc is not touched, so the caller must set *rc
    // to Z_OK beforehand.
    if (given != nullptr && *given != nullptr) return *given;
    *rc = encoder ? zi_tmpl_engine_init(temporary, mem, zi_tmpl_encoder_ops(), zi_tmpl_encoder_handlers())
                  : zi_tmpl_engine_init(temporary, mem, zi_tmpl_decoder_ops(), zi_tmpl_decoder_handlers());
    return *rc == Z_OK ? temporary : nullptr;
}

// Points the engine at this call's tree on every step, but installs the node accessor only where
// none is set, so an accessor the caller chose stays in place.
void prepare(Z_TMPL_ENGINE* engine, Z_NODE_TREE* tree) {
    engine->user = tree;
    if (engine->accessor == nullptr) engine->accessor = zi_tmpl_node_accessor;
}

}  // namespace

// Runs the program as far as the tree's content allows, then writes what has been built into the
// window. Z_ERR_BUFFER_TOO_SMALL asks for another call with more room, Z_ERR_IO for one after more
// content has arrived.
int zi_tmpl_encode_step(Z_TMPL_ENGINE** enginePtr, const std::uint32_t* program, Z_NODE_TREE* tree,
                        std::uint8_t* window, std::int32_t* produced, std::int32_t capacity, Z_MEM* mem) {
    if (tree == nullptr || produced == nullptr || (window == nullptr && capacity != 0) || capacity < 0) {
        return Z_ERR_NULL_ARG;
    }
    Z_TMPL_ENGINE temporary;
    int rc = Z_OK;
    Z_TMPL_ENGINE* engine = engineFor(enginePtr, &temporary, true, mem, &rc);
    if (engine == nullptr) return rc;
    prepare(engine, tree);
    if (program != nullptr) {
        // The engine's current element is put back after the load, so loading a program does not
        // move its position among the elements.
        const std::int32_t current = engine->current;
        rc = zi_tmpl_load(engine, program);
        engine->current = current;
    }
    *produced = 0;
    if (rc == Z_OK && engine->program == nullptr) rc = Z_ERR_NULL_ARG;
    // A program that ran to its end has nothing left to run.
    if (rc == Z_OK && !(engine->flags & ZI_TMPL_SKIP_RUN) && engine->pc < engine->instructionCount) {
        rc = zi_tmpl_run_resumable(engine, tree);
    }
    // A run that stopped with Z_ERR_IO is still followed by a write, so elements finished before
    // the wait can go out; the writer's answer then replaces rc only if it is not OK.
    if (rc == Z_OK || rc == Z_ERR_IO) {
        const int written = zi_tmpl_write_next(engine, window, produced, capacity);
        if (written == ZI_TMPL_STREAM_FULL) {
            rc = Z_ERR_BUFFER_TOO_SMALL;
        } else if (written == ZI_TMPL_STREAM_WAITING) {
            rc = Z_ERR_IO;
        } else if (written != ZI_TMPL_STREAM_OK) {
            rc = Z_ERR_FAILED;
        }
    }
    if (engine == &temporary) zi_tmpl_engine_cleanup(engine);
    return rc;
}

int zi_tmpl_decode_step(Z_TMPL_ENGINE** enginePtr, const std::uint32_t* program, Z_NODE_TREE* tree,
                        const std::uint8_t* window, std::int32_t count, std::uint32_t* status, Z_MEM* mem) {
    if (tree == nullptr || (window == nullptr && count != 0) || count < 0) return Z_ERR_NULL_ARG;
    Z_TMPL_ENGINE temporary;
    int rc = Z_OK;
    Z_TMPL_ENGINE* engine = engineFor(enginePtr, &temporary, false, mem, &rc);
    if (engine == nullptr) return rc;
    prepare(engine, tree);
    // Looked at only before the streaming state exists, since later steps may find items that this
    // decode itself stored.
    if (engine->stream == nullptr && tree->count == 0) engine->flags |= ZI_TMPL_TREE_EMPTY;
    if (program != nullptr) {
        const std::int32_t current = engine->current;
        rc = zi_tmpl_load(engine, program);
        engine->current = current;
    }
    if (rc == Z_OK && engine->program == nullptr) rc = Z_ERR_NULL_ARG;
    if (rc == Z_OK) {
        std::int32_t consumed = 0;
        const int parsed = engine->ops->parseNext(engine, window, count, &consumed);
        if (engine->stream != nullptr) engine->stream->lastConsumed = consumed;
        // From the parser, FULL means that more input is needed, so a window ending inside an
        // element is no error.
        if (parsed != ZI_TMPL_STREAM_OK && parsed != ZI_TMPL_STREAM_FULL && parsed != ZI_TMPL_STREAM_STREAMING) {
            rc = Z_ERR_FAILED;
        }
    }
    if (rc == Z_OK) {
        const ZiTmplStream* s = engine->stream;
        if (s != nullptr && s->rootDone) {
            engine->flags |= ZI_TMPL_ALL_INPUT;
        } else {
            engine->flags &= ~ZI_TMPL_ALL_INPUT;
        }
        // Until an element has been parsed there is nothing to stand on; the first one to arrive
        // becomes current.
        if (engine->current < 0 && engine->ops->count(engine) > 0) engine->current = 0;
        engine->flags &= ~ZI_TMPL_INPUT_WAIT;
        // A program that ran to its end has nothing left to run.
        if (engine->pc < engine->instructionCount) rc = zi_tmpl_run_resumable(engine, tree);
        // Waiting for input is reported through the status flag, not the return value: unlike the
        // encoding step, this returns Z_OK.
        if (rc == Z_ERR_IO) {
            engine->flags |= ZI_TMPL_INPUT_WAIT;
            rc = Z_OK;
        }
    }
    // Status is also filled in when parsing or running failed, but not on the early returns above.
    if (status != nullptr) *status = engine->flags;
    if (engine == &temporary) zi_tmpl_engine_cleanup(engine);
    return rc;
}
