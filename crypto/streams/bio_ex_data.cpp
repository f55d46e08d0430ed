/*
 * Keeps a value list for each stream, in which the position of a value equals the position of its
 * handler in the handler list. Creation empties the block and runs the "new" callbacks, setting a
 * value grows the list on demand, and release hands each "free" callback its value before the list
 * itself goes. Both passes read through the same getter, so a slot past the end of the list
 * reaches a callback as null.
 */
#include "bio_ex_data.h"

#include "asn1/stack.h"
#include "z_bio.h"
#include "base/status.h"

namespace {

const ZI_BIO_EX_HANDLER* handlerAt(Z_STACK* handlers, std::int32_t index) {
    return static_cast<const ZI_BIO_EX_HANDLER*>(handlers->data[index]);
}

}  // namespace

void* zi_bio_ex_data_get(const ZI_BIO_EX_DATA* block, std::int32_t index) {
    if (block == nullptr || block->values == nullptr || index < 0 || index >= block->values->count) return nullptr;
    return block->values->data[index];
}

int zi_bio_ex_data_set(Z_BIO* stream, std::int32_t index, void* value) {
    if (stream == nullptr || stream->extraData == nullptr || index < 0) return Z_ERR_NULL_ARG;
    ZI_BIO_EX_DATA* block = stream->extraData;
    if (block->values == nullptr) {
        block->values = zi_stack_new(stream->mem, nullptr);
        if (block->values == nullptr) return Z_ERR_ALLOC_FAILURE;
    }
    // Positions must stay equal to slots, so the gap is filled with nulls: setting slot 3 of an
    // empty list pushes four nulls and then replaces the last.
    while (block->values->count <= index) {
        if (zi_stack_push(block->values, nullptr) <= 0) return Z_ERR_ALLOC_FAILURE;
    }
    zi_stack_set(block->values, index, value);
    return 0;
}

void zi_bio_ex_data_run(Z_STACK* handlers, Z_BIO* stream, ZI_BIO_EX_DATA* block) {
    if (block == nullptr) return;
    // Cleared before the callbacks run, because a callback may set a value and thereby create the
    // list.
    block->values = nullptr;
    if (handlers == nullptr) return;
    for (std::int32_t i = 0; i < handlers->count; ++i) {
        const ZI_BIO_EX_HANDLER* handler = handlerAt(handlers, i);
        if (handler == nullptr || handler->newValue == nullptr) continue;
        handler->newValue(stream, zi_bio_ex_data_get(block, i), block, i, handler->argument, handler->userData);
    }
}

void zi_bio_ex_data_free(Z_STACK* handlers, Z_BIO* stream, ZI_BIO_EX_DATA* block) {
    if (block == nullptr) return;
    if (handlers != nullptr) {
        for (std::int32_t i = 0; i < handlers->count; ++i) {
            const ZI_BIO_EX_HANDLER* handler = handlerAt(handlers, i);
            if (handler == nullptr || handler->freeValue == nullptr) continue;
            handler->freeValue(stream, zi_bio_ex_data_get(block, i), block, i, handler->argument, handler->userData);
        }
    }
    zi_stack_free(block->values);
    block->values = nullptr;
}
