#pragma once

// A small keyed store of values addressed by (class, id), kept in the order they were first
// added. Crypto objects keep their settings in one, secret keys their extra byte strings.
// Replacing a value keeps its place; byte strings are owned copies, wiped before release.

#include "core/mem.h"
#include "core/z_data.h"

#include <cstdint>

// Value tags of stored entries.
enum : std::int32_t {
    ZI_ITEM_BYTES = 256,   // owned byte string in `bytes`
    ZI_ITEM_INT = 257,     // 32-bit integer in `integer`
    ZI_ITEM_BYTE = 259,    // one byte in `integer`
    ZI_ITEM_OBJECT = 272,  // reference-counted object in `pointer` (its owner drops the reference)
    ZI_ITEM_POINTER = 273, // borrowed pointer in `pointer`
};

struct ZI_ITEM {
    ZI_ITEM* next;
    std::int32_t cls;
    std::int32_t id;
    std::int32_t tag;
    std::int32_t integer;
    Z_DATA bytes;  // stays at a fixed address while the entry lives
    void* pointer;
};

struct ZI_ITEM_STORE {
    Z_MEM* mem;
    ZI_ITEM* first;
    ZI_ITEM* last;
};

int zi_store_new(Z_MEM* mem, ZI_ITEM_STORE** out);
// Wipes and frees every entry and the store; objects held are not released here.
void zi_store_free(ZI_ITEM_STORE* store);

ZI_ITEM* zi_store_find(const ZI_ITEM_STORE* store, std::int32_t cls, std::int32_t id);

// Each put replaces an entry of the same (class, id) in place or appends a new one.
int zi_store_put_bytes(ZI_ITEM_STORE* store, std::int32_t cls, std::int32_t id, const void* data,
                       std::uint32_t length, ZI_ITEM** out = nullptr);
int zi_store_put_int(ZI_ITEM_STORE* store, std::int32_t cls, std::int32_t id, std::int32_t tag, std::int32_t value);
int zi_store_put_pointer(ZI_ITEM_STORE* store, std::int32_t cls, std::int32_t id, std::int32_t tag, void* pointer);

// 10008 when absent.
int zi_store_remove(ZI_ITEM_STORE* store, std::int32_t cls, std::int32_t id);

// Appends copies of the entries of `from` (one class, or every class when cls is -1) to `to`;
// onObject is called for each copied object entry so the copy can take its own reference.
int zi_store_copy(const ZI_ITEM_STORE* from, ZI_ITEM_STORE* to, std::int32_t cls, void (*onObject)(void* object));
