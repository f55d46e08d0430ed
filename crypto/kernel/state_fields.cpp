/*
 * Saves, restores and releases running states by walking a descriptor word by word, so one set of
 * loops serves every state layout. All three walks decode a word, find the field from the base or
 * from the current record, and act on its kind. They share two pieces of moving context: the
 * current record, changed by enter fields, and the last number read, which supplies the count of
 * later fields that give none. A descriptor must therefore list a number before the array it
 * measures, and an enter field before the relative fields that depend on it.
 */
#include "kernel/state_fields.h"

#include "base/mem.h"
#include "base/status.h"
#include "kernel/cipher.h"
#include "kernel/digest.h"

#include <cstring>

namespace {

// A descriptor word unpacked; widths are in bytes per element, and the offset is in bytes from the
// base or the current record.
struct Field {
    std::uint32_t kind;
    std::uint32_t storedWidth;
    std::uint32_t memoryWidth;
    bool relative;
    std::uint32_t offset;
    std::uint32_t count;  // 0: the last number read
};

// Inverse of zi_field. Widths are stored minus one in three bits, the offset has 12 bits (up to
// 4095) and the count 9 bits (up to 511). For example, 0x028001B2 gives kind 2, stored width 4,
// memory width 4, offset 0 and count 5, which is how five 32-bit chaining words are described.
Field decode(std::uint32_t word) {
    return {word & 0xF,
            (word >> 4 & 7) + 1,
            (word >> 7 & 7) + 1,
            (word & ZI_FIELD_RELATIVE) != 0,
            word >> 11 & 0xFFF,
            word >> 23};
}

// Three bits can encode memory widths 3, 5, 6 and 7, which readMemory and writeMemory would treat
// as 8, so they are refused before any field is touched.
bool validWidths(const Field& f) {
    bool memoryOk = f.memoryWidth == 1 || f.memoryWidth == 2 || f.memoryWidth == 4 || f.memoryWidth == 8;
    return memoryOk && f.storedWidth <= 8;
}

// Array elements are copied in their memory byte order, whereas numbers are converted to
// big-endian; this test chooses between the two.
bool isArray(std::uint32_t kind) {
    return kind == ZI_FIELD_ARRAY || kind == ZI_FIELD_ARRAY_PTR || kind == ZI_FIELD_OWNED_PTR;
}

// A shifted number loses its low bits when saved: with a shift of 3, 261 is stored as 32 and comes
// back as 256. The shifted value is also what serves as an implicit count.
unsigned shiftOf(std::uint32_t kind) {
    return kind == ZI_FIELD_NUMBERS_SHR2 ? 2 : kind == ZI_FIELD_NUMBERS_SHR3 ? 3 : 0;
}

// Goes through memcpy because a descriptor offset need not be aligned for the type. The default
// case means 8 bytes, which holds only after validWidths has passed.
std::uint64_t readMemory(const std::uint8_t* p, std::uint32_t width) {
    std::uint64_t v = 0;
    switch (width) {
    case 1: v = *p; break;
    case 2: { std::uint16_t x; std::memcpy(&x, p, 2); v = x; break; }
    case 4: { std::uint32_t x; std::memcpy(&x, p, 4); v = x; break; }
    default: std::memcpy(&v, p, 8); break;
    }
    return v;
}

// Keeps just the low bytes that fit the width, so a larger stored value is truncated.
void writeMemory(std::uint8_t* p, std::uint32_t width, std::uint64_t v) {
    switch (width) {
    case 1: *p = static_cast<std::uint8_t>(v); break;
    case 2: { auto x = static_cast<std::uint16_t>(v); std::memcpy(p, &x, 2); break; }
    case 4: { auto x = static_cast<std::uint32_t>(v); std::memcpy(p, &x, 4); break; }
    default: std::memcpy(p, &v, 8); break;
    }
}

// Output cursor: writes while the capacity lasts, counts always.
struct Writer {
    std::uint8_t* out;
    std::uint32_t capacity;
    std::uint32_t total = 0;
    // Set when a byte or a nested state did not fit; it turns the final status into
    // ZI_ST_BUFFER_TOO_SMALL without stopping the count.
    bool overflow = false;

    // With a capacity of 3, four calls write three bytes, leave total at 4 and set overflow. With
    // a null out, total still grows but overflow stays false, so a length query succeeds.
    void put(std::uint8_t b) {
        if (out != nullptr) {
            if (total < capacity) {
                out[total] = b;
            } else {
                overflow = true;
            }
        }
        ++total;
    }
    // Room for a nested writer at the current position (null: count only).
    std::uint8_t* here() const { return out != nullptr && total <= capacity ? out + total : nullptr; }
    // The comparison comes before the subtraction because total may already exceed capacity, and
    // the unsigned difference would wrap.
    std::uint32_t room() const { return out != nullptr && total <= capacity ? capacity - total : 0; }
};

// A null current record, left by entering a null pointer, makes relative fields null too, while
// fields counted from the base remain reachable.
const std::uint8_t* fieldAddress(const Field& f, const void* base, const std::uint8_t* current) {
    const std::uint8_t* origin = f.relative ? current : static_cast<const std::uint8_t*>(base);
    return origin == nullptr ? nullptr : origin + f.offset;
}

bool entersRecord(std::uint32_t kind) { return kind == ZI_FIELD_ENTER_PTR || kind == ZI_FIELD_ENTER_HERE; }

// The record an enter field moves to: the field itself, or the record its pointer names.
const std::uint8_t* enteredRecord(const Field& f, const std::uint8_t* address) {
    if (address == nullptr || f.kind == ZI_FIELD_ENTER_HERE) return address;
    const std::uint8_t* record = nullptr;
    std::memcpy(&record, address, sizeof record);
    return record;
}

// Appends a nested context's own saved state, with no byte count in front of it. A null context
// adds nothing at all.
ZiStatus nestedExport(std::uint32_t kind, const std::uint8_t* address, Writer& w) {
    void* nested = nullptr;
    std::memcpy(&nested, address, sizeof nested);
    if (nested == nullptr) return ZI_ST_OK;
    std::uint32_t length = 0;
    std::uint8_t* out = w.here();
    std::uint32_t room = w.room();
    ZiStatus rc = kind == ZI_FIELD_DIGEST_CTX
                 ? zi_digest_ctx_export_state(static_cast<Z_DIGEST_CTX*>(nested), out, &length, room)
                 : zi_cipher_ctx_export_state(static_cast<Z_CIPHER_CTX*>(nested), out, &length, room);
    // Too little room is recorded rather than returned, so the outer walk goes on and the total
    // still covers the fields that follow. This relies on the nested export reporting its full
    // length in that case.
    if (rc == ZI_ST_BUFFER_TOO_SMALL) {
        w.overflow = true;
    } else if (rc != ZI_ST_OK) {
        return rc;
    }
    w.total += length;
    return ZI_ST_OK;
}

}  // namespace

// Five 32-bit numbers, for instance, become 00 14 followed by 20 bytes, 22 in all. The length is
// written only when the walk reaches the end, so after any status other than success or a short
// buffer the caller's variable is unchanged.
ZiStatus zi_state_copy_fields(const std::uint32_t* descriptor, const void* base, std::uint8_t* out,
                              std::uint32_t capacity, std::uint32_t* length) {
    if (descriptor == nullptr || base == nullptr || length == nullptr) return ZI_ST_NULL_ARG;
    Writer w{out, capacity};
    const std::uint8_t* current = static_cast<const std::uint8_t*>(base);
    std::uint64_t lastNumber = 0;

    // Only the low four bits decide the end, so a terminator may have other bits set.
    for (const std::uint32_t* word = descriptor; (*word & 0xF) != 0; ++word) {
        Field f = decode(*word);
        if (!validWidths(f) || f.kind > ZI_FIELD_ENTER_HERE) return ZI_ST_BAD_PARAMETER;
        const std::uint8_t* address = fieldAddress(f, base, current);

        if (entersRecord(f.kind)) {
            current = enteredRecord(f, address);
            continue;
        }
        if (f.kind == ZI_FIELD_DIGEST_CTX || f.kind == ZI_FIELD_CIPHER_CTX) {
            if (address == nullptr) continue;
            ZiStatus rc = nestedExport(f.kind, address, w);
            if (rc != ZI_ST_OK) return rc;
            continue;
        }

        // Kinds with a 2-byte count: arrays and numbers.
        const std::uint8_t* elements = address;
        if (f.kind == ZI_FIELD_ARRAY_PTR || f.kind == ZI_FIELD_OWNED_PTR) {
            elements = nullptr;
            if (address != nullptr) std::memcpy(&elements, address, sizeof elements);
        }
        // A null array or an unreachable field is saved as a zero byte count, which a restore
        // reads as leaving the field alone. An implicit count before any number is 0 as well.
        std::uint64_t count = elements == nullptr ? 0 : f.count != 0 ? f.count : lastNumber;
        // A wider stored element would read past the element in memory. Numbers are exempt because
        // their extra high bytes are simply written as zero.
        if (isArray(f.kind) && f.storedWidth > f.memoryWidth) return ZI_ST_BAD_PARAMETER;
        std::uint64_t bytes = count * f.storedWidth;
        // The prefix has two bytes, so 8192 elements of 8 bytes, 65536 in all, are refused.
        if (bytes > 0xFFFF) return ZI_ST_BAD_PARAMETER;
        w.put(static_cast<std::uint8_t>(bytes >> 8));
        w.put(static_cast<std::uint8_t>(bytes));
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* element = elements + i * f.memoryWidth;
            if (isArray(f.kind)) {
                for (std::uint32_t b = 0; b < f.storedWidth; ++b) w.put(element[b]);
            } else {
                std::uint64_t value = readMemory(element, f.memoryWidth) >> shiftOf(f.kind);
                // Most significant byte first: the value 0x0102 with a stored width of 4 gives 00
                // 00 01 02.
                for (std::uint32_t b = f.storedWidth; b-- > 0;) w.put(static_cast<std::uint8_t>(value >> (8 * b)));
                lastNumber = value;
            }
        }
    }
    *length = w.total;
    return w.overflow ? ZI_ST_BUFFER_TOO_SMALL : ZI_ST_OK;
}

// Works directly on the live record, so fields restored before a failure keep their new values.
// Except after the null-argument check, consumed receives the position reached, on failure too.
ZiStatus zi_state_load_fields(const std::uint32_t* descriptor, void* base, const std::uint8_t* in,
                              std::uint32_t length, std::uint32_t* consumed, Z_MEM* mem) {
    if (descriptor == nullptr || base == nullptr || (in == nullptr && length != 0)) return ZI_ST_NULL_ARG;
    std::uint32_t pos = 0;
    const std::uint8_t* current = static_cast<const std::uint8_t*>(base);
    std::uint64_t lastNumber = 0;
    // What the last number read held before it was restored: the length of an owned array
    // that a restore replaces, which is wiped for that length before it is freed.
    std::uint64_t lastOldNumber = 0;
    auto finish = [&](ZiStatus rc) {
        if (consumed != nullptr) *consumed = pos;
        return rc;
    };

    for (const std::uint32_t* word = descriptor; (*word & 0xF) != 0; ++word) {
        Field f = decode(*word);
        if (!validWidths(f) || f.kind > ZI_FIELD_ENTER_HERE) return finish(ZI_ST_BAD_PARAMETER);
        std::uint8_t* address = const_cast<std::uint8_t*>(fieldAddress(f, base, current));

        if (entersRecord(f.kind)) {
            current = enteredRecord(f, address);
            continue;
        }
        if (f.kind == ZI_FIELD_DIGEST_CTX || f.kind == ZI_FIELD_CIPHER_CTX) {
            void* nested = nullptr;
            if (address != nullptr) std::memcpy(&nested, address, sizeof nested);
            // A state that carries a nested context cannot be placed without one.
            if (nested == nullptr) return finish(ZI_ST_NOT_READY);
            std::uint32_t used = 0;
            ZiStatus rc = f.kind == ZI_FIELD_DIGEST_CTX
                         ? zi_digest_ctx_import_state(static_cast<Z_DIGEST_CTX*>(nested), in + pos, &used,
                                                      length - pos)
                         : zi_cipher_ctx_import_state(static_cast<Z_CIPHER_CTX*>(nested), in + pos, &used,
                                                      length - pos);
            // Advanced before the status is tested, so consumed also covers what a failing nested
            // import took.
            pos += used;
            if (rc) return finish(rc);
            continue;
        }

        if (isArray(f.kind) && f.storedWidth > f.memoryWidth) return finish(ZI_ST_BAD_PARAMETER);
        if (length - pos < 2) return finish(ZI_ST_BUFFER_TOO_SMALL);
        std::uint32_t bytes = static_cast<std::uint32_t>(in[pos]) << 8 | in[pos + 1];
        // The check above guarantees two bytes, so this subtraction cannot wrap.
        if (bytes > length - pos - 2) return finish(ZI_ST_BUFFER_TOO_SMALL);
        pos += 2;
        if (bytes == 0) continue;  // the field keeps its value

        std::uint64_t count = f.count != 0 ? f.count : lastNumber;
        if (bytes != count * f.storedWidth || address == nullptr) return finish(ZI_ST_BAD_DATA);
        const std::uint8_t* src = in + pos;

        std::uint8_t* elements = address;
        if (f.kind == ZI_FIELD_ARRAY_PTR) {
            std::memcpy(&elements, address, sizeof elements);
            if (elements == nullptr) return finish(ZI_ST_BAD_DATA);
        } else if (f.kind == ZI_FIELD_OWNED_PTR) {
            if (mem == nullptr) return finish(ZI_ST_NO_ALLOCATOR);
            // The new array is obtained before the old one is released, so a failed allocation
            // leaves the field pointing at its old array.
            void* fresh = nullptr;
            ZiStatus rc = zi_mem_call_alloc(&fresh, static_cast<std::uint32_t>(count * f.memoryWidth), mem, ZI_MEM_ZERO);
            if (rc != ZI_ST_OK) return finish(rc);
            void* old = nullptr;
            std::memcpy(&old, address, sizeof old);
            // If the number field held 16 and was restored to 32, the new array has 32 elements
            // but the wipe must cover the 16 of the old one.
            std::uint64_t oldCount = f.count != 0 ? f.count : lastOldNumber;
            zi_mem_free_wipe(mem, old, static_cast<std::size_t>(oldCount * f.memoryWidth));
            std::memcpy(address, &fresh, sizeof fresh);
            elements = static_cast<std::uint8_t*>(fresh);
        }

        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint8_t* element = elements + i * f.memoryWidth;
            if (isArray(f.kind)) {
                // When fewer bytes are stored than the element has in memory, the remaining bytes
                // become zero instead of keeping old contents.
                std::memset(element, 0, f.memoryWidth);
                std::memcpy(element, src, f.storedWidth);
            } else {
                std::uint64_t value = 0;
                for (std::uint32_t b = 0; b < f.storedWidth; ++b) value = value << 8 | src[b];
                // Must precede the write, which destroys the old value.
                lastOldNumber = readMemory(element, f.memoryWidth) >> shiftOf(f.kind);
                writeMemory(element, f.memoryWidth, value << shiftOf(f.kind));
                lastNumber = value;
            }
            src += f.storedWidth;
        }
        pos += bytes;
    }
    // Unread input is not an error here; the caller can compare consumed with the length.
    return finish(ZI_ST_OK);
}

// Follows the same enter and count rules as the export, but reads the input from the record
// itself. Nested contexts are passed over and stay with their owner.
void zi_state_release_owned(const std::uint32_t* descriptor, void* base, Z_MEM* mem) {
    if (descriptor == nullptr || base == nullptr) return;
    const std::uint8_t* current = static_cast<const std::uint8_t*>(base);
    std::uint64_t lastNumber = 0;
    for (const std::uint32_t* word = descriptor; (*word & 0xF) != 0; ++word) {
        Field f = decode(*word);
        if (!validWidths(f) || f.kind > ZI_FIELD_ENTER_HERE) return;
        auto* address = const_cast<std::uint8_t*>(fieldAddress(f, base, current));
        if (address == nullptr) continue;
        if (entersRecord(f.kind)) {
            current = enteredRecord(f, address);
            continue;
        }
        if (f.kind == ZI_FIELD_NUMBERS || f.kind == ZI_FIELD_NUMBERS_SHR2 || f.kind == ZI_FIELD_NUMBERS_SHR3) {
            // As the export counts: the last element of the field is the implicit count.
            std::uint32_t count = f.count != 0 ? f.count : static_cast<std::uint32_t>(lastNumber);
            if (count != 0) {
                // Only the last element matters, so the earlier ones are not read. A count of 0
                // leaves the previous number in force, as in the export.
                lastNumber = readMemory(address + (count - 1) * f.memoryWidth, f.memoryWidth) >> shiftOf(f.kind);
            }
            continue;
        }
        if (f.kind != ZI_FIELD_OWNED_PTR) continue;
        void* owned = nullptr;
        std::memcpy(&owned, address, sizeof owned);
        std::uint64_t count = f.count != 0 ? f.count : lastNumber;
        zi_mem_free_wipe(mem, owned, static_cast<std::size_t>(count * f.memoryWidth));
        // A cleared pointer makes a later export write a zero count for this field. The number
        // that gave its length is not changed.
        owned = nullptr;
        std::memcpy(address, &owned, sizeof owned);
    }
}
