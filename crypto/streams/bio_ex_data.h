#pragma once

// Extra data of streams: per-slot values that registered handlers attach to every stream.
// The handlers stand in the process-wide list (bio_handlers.h); each stream has a block
// whose first word is its list of values, slot by slot.

#include <cstdint>

struct Z_BIO;
struct Z_STACK;
struct ZI_BIO_EX_DATA;

using ZI_BIO_EX_NEW = void (*)(Z_BIO* stream, void* value, ZI_BIO_EX_DATA* block, std::int32_t index,
                               std::int64_t argument, void* userData);
using ZI_BIO_EX_FREE = void (*)(Z_BIO* stream, void* value, ZI_BIO_EX_DATA* block, std::int32_t index,
                                std::int64_t argument, void* userData);

// A handler record of the list; the list's index of the record is the slot.
struct ZI_BIO_EX_HANDLER {
    std::int64_t argument;
    void* userData;
    ZI_BIO_EX_NEW newValue;    // may be null
    ZI_BIO_EX_FREE freeValue;  // may be null
};

struct ZI_BIO_EX_DATA {
    Z_STACK* values;  // null until a value is set
};

// The value of a slot, null when none.
void* zi_bio_ex_data_get(const ZI_BIO_EX_DATA* block, std::int32_t index);
// Sets the value of a slot, growing the value list from the stream's memory; 0 or a code.
[[nodiscard]] int zi_bio_ex_data_set(Z_BIO* stream, std::int32_t index, void* value);

// At creation: the value list starts empty and every handler's "new" callback runs.
void zi_bio_ex_data_run(Z_STACK* handlers, Z_BIO* stream, ZI_BIO_EX_DATA* block);
// At release: every handler's "free" callback runs, then the value list goes.
void zi_bio_ex_data_free(Z_STACK* handlers, Z_BIO* stream, ZI_BIO_EX_DATA* block);
