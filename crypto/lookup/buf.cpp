#include "lookup/buf.h"

#include "base/mem.h"
#include "z_lib_ctx.h"
#include "base/status.h"

#include <algorithm>

namespace {

// Slack kept on shrinking unless the caller insists.
constexpr std::uint32_t kKeptSlack = 128;

// Puts a block of `capacity` bytes in place of the old one, keeping the first `keep` bytes.
[[nodiscard]] int replaceBlock(Z_BUF* buffer, std::uint32_t capacity, std::uint32_t keep, std::uint32_t flags) {
    void* block = nullptr;
    int rc = zi_mem_alloc(buffer->mem, capacity, &block);
    if (rc != 0) return rc;
    zi_mem_copy(block, buffer->data, keep);
    if (buffer->data != nullptr) {
        if ((flags & ZI_BUF_WIPE) && buffer->length != 0) {
            zi_mem_free_wipe(buffer->mem, buffer->data, buffer->capacity);
        } else {
            zi_mem_free(buffer->mem, buffer->data);
        }
    }
    buffer->data = static_cast<std::uint8_t*>(block);
    buffer->capacity = capacity;
    return 0;
}

// Checks that `length + count` is a size a buffer can hold.
[[nodiscard]] int grownSize(const Z_BUF* buffer, std::int32_t count, std::int32_t* size) {
    if (count < 0) return Z_ERR_BAD_LENGTH;
    std::uint64_t total = std::uint64_t{buffer->length} + static_cast<std::uint32_t>(count);
    if (total > 0x7FFFFFEFu) return Z_ERR_BAD_LENGTH;
    *size = static_cast<std::int32_t>(total);
    return 0;
}

}  // namespace

int zi_buf_new(Z_LIB_CTX* ctx, Z_MEM* mem, std::uint32_t flags, Z_BUF** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    // A null memory object becomes the library context's own.
    int rc = mem != nullptr ? 0 : Z_LIB_CTX_get_info(ctx, Z_LIB_CTX_INFO_MEM, &mem);
    if (rc != 0) return rc;
    void* record = nullptr;
    rc = zi_mem_alloc_zero(mem, sizeof(Z_BUF), &record);
    if (rc != 0) return rc;
    auto* buffer = static_cast<Z_BUF*>(record);
    buffer->mem = mem;
    buffer->flags = flags;
    *out = buffer;
    return 0;
}

void zi_buf_get(const Z_BUF* buffer, std::uint8_t** data, std::int32_t* length) {
    if (buffer == nullptr) return;
    if (data != nullptr) *data = buffer->data;
    if (length != nullptr) *length = static_cast<std::int32_t>(buffer->length);
}

int zi_buf_reserve(Z_BUF* buffer, std::int32_t size, std::uint32_t flags) {
    if (buffer == nullptr) return Z_ERR_NULL_ARG;
    if (size < 0 || size > 0x7FFFFFEF) return Z_ERR_BAD_LENGTH;
    // Room for `size` bytes and the terminating zero, in 16-byte steps.
    const std::uint32_t wanted = (static_cast<std::uint32_t>(size) + 16) & ~15u;
    if (wanted == buffer->capacity) return 0;

    if (wanted > buffer->capacity) {
        std::uint32_t keep = std::min(buffer->length, static_cast<std::uint32_t>(size));
        int rc = replaceBlock(buffer, wanted, keep, flags);
        if (rc != 0) return rc;
        buffer->data[buffer->length] = 0;
        buffer->flags &= ~ZI_BUF_NEVER_SHRINK;
        return 0;
    }

    if (flags & ZI_BUF_NEVER_SHRINK) return 0;
    if (!(flags & ZI_BUF_SHRINK) && buffer->capacity - wanted < kKeptSlack) return 0;
    // Every byte that stays in use is carried over, so a cut length never exposes
    // uninitialised bytes.
    std::uint32_t newLength = std::min(buffer->length, wanted - 1);
    int rc = replaceBlock(buffer, wanted, newLength, flags);
    if (rc != 0) return rc;
    buffer->length = newLength;
    buffer->data[buffer->length] = 0;
    return 0;
}

int zi_buf_extend(Z_BUF* buffer, std::int32_t count) {
    if (buffer == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t size = 0;
    int rc = grownSize(buffer, count, &size);
    if (rc == 0) rc = zi_buf_reserve(buffer, size, buffer->flags);
    if (rc != 0) return rc;
    buffer->length = static_cast<std::uint32_t>(size);
    buffer->data[buffer->length] = 0;
    return 0;
}

int zi_buf_append(Z_BUF* buffer, const void* data, std::int32_t count) {
    if (buffer == nullptr) return Z_ERR_NULL_ARG;
    if (data == nullptr && count != 0) return Z_ERR_NULL_ARG;
    std::int32_t size = 0;
    int rc = grownSize(buffer, count, &size);
    if (rc != 0) return rc;
    // Bytes taken from the buffer itself must be found again after the block moved.
    const auto* source = static_cast<const std::uint8_t*>(data);
    const bool fromSelf = buffer->data != nullptr && source >= buffer->data &&
                          source < buffer->data + buffer->capacity;
    const std::size_t offset = fromSelf ? static_cast<std::size_t>(source - buffer->data) : 0;
    rc = zi_buf_reserve(buffer, size, buffer->flags);
    if (rc != 0) return rc;
    if (fromSelf) source = buffer->data + offset;
    zi_mem_move(buffer->data + buffer->length, source, static_cast<std::size_t>(count));
    buffer->length = static_cast<std::uint32_t>(size);
    buffer->data[buffer->length] = 0;
    return 0;
}

void zi_buf_free(Z_BUF* buffer) {
    if (buffer == nullptr) return;
    if (buffer->data != nullptr) {
        if ((buffer->flags & ZI_BUF_WIPE) && buffer->length != 0) {
            zi_mem_free_wipe(buffer->mem, buffer->data, buffer->length);
        } else {
            zi_mem_free(buffer->mem, buffer->data);
        }
    }
    zi_mem_free(buffer->mem, buffer);
}
