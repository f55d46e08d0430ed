// Attribute records in a list: adding, finding, counting and releasing.

#include "cms_attr.h"

#include "z_err.h"

#include <cstring>

namespace {

// Keeps records as pointers in a stack and looks them up by slot, or by walking from the front for
// a type or an index number. A record's bytes are either copies made from the list's memory object
// or, when shared, the caller's own; its borrowed flag says which, and releasing depends on it.
// Adding either refills a matching record in place or appends a new one. Lookups hand out the
// list's own records, not copies, so the pointers must not be used after the list is cleared or
// freed.
bool sameType(const Z_ATTR* record, const std::uint8_t* type, std::int32_t typeLength) {
    return zi_bytes_compare(record->type, static_cast<std::size_t>(record->typeLength), type,
                            static_cast<std::size_t>(typeLength)) == 0;
}

// There is no range check here: callers keep position between 0 and zi_attr_list_count - 1.
Z_ATTR* at(const Z_ATTR_LIST* list, std::int32_t position) {
    return static_cast<Z_ATTR*>(list->records->data[position]);
}

// The record itself stays in the list, ready for fill to give it new bytes.
void releaseOwnedBytes(Z_MEM* mem, Z_ATTR* record) {
    if (!(record->borrowed & 1)) {
        zi_mem_free(mem, record->type);
        zi_mem_free(mem, record->value);
    }
    record->type = nullptr;
    record->value = nullptr;
}

// The caller's eight fields into the record, its bytes copied unless shared.
[[nodiscard]] int fill(Z_MEM* mem, Z_ATTR* record, const Z_ATTR* from, bool share) {
    const std::int32_t position = record->position;
    record->signerIndex = from->signerIndex;
    record->index = from->index;
    record->list = from->list;
    record->typeLength = from->typeLength;
    record->valueTag = from->valueTag;
    record->valueLength = from->valueLength;
    record->position = position;
    // A shared record only points at the caller's bytes, so they must stay alive as long as the
    // record uses them.
    if (share) {
        record->type = from->type;
        record->value = from->value;
        record->borrowed = 1;
        return 0;
    }
    record->borrowed = 0;
    void* type = nullptr;
    void* value = nullptr;
    int rc = zi_mem_dup(mem, from->type, static_cast<std::uint32_t>(from->typeLength), &type);
    if (rc == 0) rc = zi_mem_dup(mem, from->value, static_cast<std::uint32_t>(from->valueLength), &value);
    // After a failure the record owns nothing, which lets zi_attr_list_add drop a fresh one with a
    // plain zi_mem_free.
    if (rc != 0) {
        zi_mem_free(mem, type);
        record->type = nullptr;
        record->value = nullptr;
        return rc;
    }
    record->type = static_cast<unsigned char*>(type);
    record->value = static_cast<unsigned char*>(value);
    return 0;
}

}  // namespace

int zi_attr_list_new(Z_MEM* mem, Z_ATTR_LIST** out) {
    if (mem == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(mem, sizeof(Z_ATTR_LIST), &block);
    if (rc != 0) return rc;
    auto* list = static_cast<Z_ATTR_LIST*>(block);
    list->mem = mem;
    list->records = zi_stack_new(mem, nullptr);
    if (list->records == nullptr) {
        zi_mem_free(mem, list);
        return Z_ERR_ALLOC_FAILURE;
    }
    *out = list;
    return 0;
}

void zi_attr_list_clear(Z_ATTR_LIST* list) {
    if (list == nullptr || list->records == nullptr) return;
    // Records go first, while the stack still leads to them.
    for (std::int32_t i = 0; i < list->records->count; ++i) zi_attr_free(list->mem, at(list, i));
    zi_stack_reset(list->records);
}

// The list block goes last because the earlier steps read records and mem from it; mem itself is
// not freed.
void zi_attr_list_free(Z_ATTR_LIST* list) {
    if (list == nullptr) return;
    zi_attr_list_clear(list);
    zi_stack_free(list->records);
    zi_mem_free(list->mem, list);
}

// Counting a missing list or stack as 0 lets the loops and range checks here go without a test of
// their own for records.
std::int32_t zi_attr_list_count(const Z_ATTR_LIST* list) {
    return list != nullptr && list->records != nullptr ? list->records->count : 0;
}

int zi_attr_list_get(Z_ATTR_LIST* list, std::int32_t position, Z_ATTR** out) {
    if (list == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (position < 0 || position >= zi_attr_list_count(list)) return Z_ERR_BAD_RANGE;
    *out = at(list, position);
    return 0;
}

// occurrence counts from 0 among records of the same type: with types A, B, A, occurrence 1 gives
// slot 2 and occurrence 2 gives Z_ERR_NOT_FOUND.
int zi_attr_list_find_oid(Z_ATTR_LIST* list, std::int32_t occurrence, const std::uint8_t* type,
                          std::int32_t typeLength, Z_ATTR** out) {
    if (list == nullptr || type == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t seen = 0;
    for (std::int32_t i = 0; i < zi_attr_list_count(list); ++i) {
        Z_ATTR* record = at(list, i);
        if (!sameType(record, type, typeLength)) continue;
        if (seen++ == occurrence) {
            *out = record;
            return 0;
        }
    }
    return Z_ERR_NOT_FOUND;
}

// Compares the index field, which a caller of zi_attr_list_add may choose, not the slot; when two
// records share an index the earlier one is returned.
int zi_attr_list_find_index(Z_ATTR_LIST* list, std::int32_t index, Z_ATTR** out) {
    if (list == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    for (std::int32_t i = 0; i < zi_attr_list_count(list); ++i) {
        if (at(list, i)->index == index) {
            *out = at(list, i);
            return 0;
        }
    }
    return Z_ERR_NOT_FOUND;
}

int zi_attr_list_count_oid(Z_ATTR_LIST* list, const std::uint8_t* type, std::int32_t typeLength,
                           std::int32_t* count) {
    if (list == nullptr || type == nullptr || count == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < zi_attr_list_count(list); ++i) {
        if (sameType(at(list, i), type, typeLength)) ++n;
    }
    *count = n;
    return 0;
}

int zi_attr_list_add(Z_ATTR_LIST* list, std::int32_t index, std::int32_t occurrence, std::uint32_t flags,
                     Z_ATTR* record) {
    if (list == nullptr || record == nullptr) return Z_ERR_NULL_ARG;
    if (record->type == nullptr || record->typeLength <= 0 || record->value == nullptr || record->valueLength <= 0) {
        return Z_ERR_BAD_DATA;
    }
    const std::int32_t given = index == -1 ? zi_attr_list_count(list) : index;
    const bool share = (flags & ZI_ATTR_SHARE) != 0;

    Z_ATTR* existing = nullptr;
    // If the list has no such occurrence, the search fails and the record is appended instead:
    // replacing occurrence 1 of a type held once adds a second record.
    if ((flags & ZI_ATTR_REPLACE) &&
        zi_attr_list_find_oid(list, occurrence, record->type, record->typeLength, &existing) == 0) {
        releaseOwnedBytes(list->mem, existing);
        const int rc = fill(list->mem, existing, record, share);
        if (rc != 0) return rc;
        record->index = given;
        return 0;
    }

    void* block = nullptr;
    int rc = zi_mem_alloc_zero(list->mem, sizeof(Z_ATTR), &block);
    if (rc != 0) return rc;
    auto* fresh = static_cast<Z_ATTR*>(block);
    // Set before fill, which keeps the record's own position and does not take the caller's.
    fresh->position = zi_attr_list_count(list);
    rc = fill(list->mem, fresh, record, share);
    if (rc != 0) {
        zi_mem_free(list->mem, fresh);
        return rc;
    }
    // fill copied the caller's index, so the chosen one is stored after it: for -1 on a list of
    // three that is 3.
    fresh->index = given;
    if (zi_stack_push(list->records, fresh) <= 0) {
        zi_attr_free(list->mem, fresh);
        return Z_ERR_FAILED;
    }
    // Written last, so a failed add leaves the caller's record unchanged.
    record->index = given;
    return 0;
}
