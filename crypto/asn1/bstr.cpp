/*
 * Sets, copies and releases byte strings whose flags tell separately whether the data block and
 * the record itself are to be freed. zi_bstr_set decides who owns the bytes, zi_bstr_dup builds an
 * independent heap record through it, and zi_bstr_free acts on both flags.
 */
#include "asn1/bstr.h"

#include "base/status.h"

int zi_bstr_set(Z_BSTR* string, std::int32_t mode, const void* data, std::int32_t length) {
    if (string == nullptr) return Z_ERR_NULL_ARG;
    // Null data empties the string whatever the mode and length, leaving its allocator and heap
    // flag alone.
    if (data == nullptr) {
        string->data = nullptr;
        string->length = 0;
        string->flags &= ~ZI_BSTR_OWNS_DATA;
        return 0;
    }
    if (length < 0) return Z_ERR_BAD_LENGTH;
    switch (mode) {
    case ZI_BSTR_COPY: {
        if (string->mem == nullptr) return Z_ERR_NO_MEMORY_ALLOCATOR;
        void* copy = nullptr;
        // The fields change only after the copy succeeds, so a failure leaves the old content in
        // place.
        int rc = zi_mem_dup(string->mem, data, static_cast<std::uint32_t>(length), &copy);
        if (rc != 0) return rc;
        string->data = static_cast<std::uint8_t*>(copy);
        string->flags |= ZI_BSTR_OWNS_DATA;
        break;
    }
    case ZI_BSTR_REFER:
        string->data = static_cast<std::uint8_t*>(const_cast<void*>(data));
        string->flags &= ~ZI_BSTR_OWNS_DATA;
        break;
    // The block is later released through string->mem, so it must come from that allocator.
    case ZI_BSTR_TAKE_OVER:
        string->data = static_cast<std::uint8_t*>(const_cast<void*>(data));
        string->flags |= ZI_BSTR_OWNS_DATA;
        break;
    default:
        return Z_ERR_BAD_VALUE;
    }
    string->length = length;
    return 0;
}

Z_BSTR* zi_bstr_dup(const Z_BSTR* source, Z_MEM* mem) {
    if (source == nullptr) return nullptr;
    if (mem == nullptr) mem = source->mem;
    if (mem == nullptr) return nullptr;
    void* record = nullptr;
    if (zi_mem_alloc_zero(mem, sizeof(Z_BSTR), &record) != 0) return nullptr;
    auto* copy = static_cast<Z_BSTR*>(record);
    copy->mem = mem;
    // Set before the data is copied, so that zi_bstr_free also releases the record if copying
    // fails.
    copy->flags = ZI_BSTR_HEAP;
    if (source->data == nullptr) return copy;
    if (zi_bstr_set(copy, ZI_BSTR_COPY, source->data, source->length) != 0) {
        zi_bstr_free(copy);
        return nullptr;
    }
    return copy;
}

std::uint8_t* zi_bstr_get_data(const Z_BSTR* string) { return string != nullptr ? string->data : nullptr; }

int zi_bstr_free(Z_BSTR* string) {
    if (string == nullptr) return 0;
    if ((string->flags & ZI_BSTR_OWNS_DATA) && string->data != nullptr) {
        zi_mem_free(string->mem, string->data);
    }
    string->data = nullptr;
    string->length = 0;
    string->flags &= ~ZI_BSTR_OWNS_DATA;
    // Comes last because the record is gone afterwards; one without the heap flag is left empty
    // and reusable.
    if (string->flags & ZI_BSTR_HEAP) zi_mem_free(string->mem, string);
    return 0;
}
