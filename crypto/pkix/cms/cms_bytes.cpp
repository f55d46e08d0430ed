/*
 * Fills and empties byte fields whose ownership is recorded as one bit of a separate flags word,
 * so a block is freed only when its bit is set.
 */
#include "cms_bytes.h"

void zi_cms_drop_bytes(Z_MEM* mem, Z_DATA* field, std::uint32_t* flags, std::uint32_t ownedBit, bool secret) {
    if (*flags & ownedBit) {
        if (secret) {
            zi_mem_free_wipe(mem, field->data, field->length);
        } else {
            zi_mem_free(mem, field->data);
        }
    }
    *flags &= ~ownedBit;
    *field = {};
}

int zi_cms_keep_bytes(Z_MEM* mem, Z_DATA* field, std::uint32_t* flags, std::uint32_t ownedBit,
                      const std::uint8_t* bytes, std::uint32_t length, bool share, bool secret) {
    std::uint8_t* held = const_cast<std::uint8_t*>(bytes);
    const bool copy = !share && bytes != nullptr;
    if (copy) {
        void* block = nullptr;
        // An empty field still holds a block, so that it reads as present.
        const int rc = length > 0 ? zi_mem_dup(mem, bytes, length, &block) : zi_mem_alloc(mem, 1, &block);
        if (rc != 0) return rc;
        held = static_cast<std::uint8_t*>(block);
    }
    // The copy is complete before the old bytes go, so a failed allocation leaves the field as it
    // was, and a copied source may lie inside the old block.
    zi_cms_drop_bytes(mem, field, flags, ownedBit, secret);
    *field = {bytes != nullptr ? length : 0, held};
    if (copy) *flags |= ownedBit;
    return 0;
}
