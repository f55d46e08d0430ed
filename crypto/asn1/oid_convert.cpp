// Conversions between identifier table indices, names, DER content bytes and dotted text.

#include "asn1/oid.h"

#include "z_err.h"

#include <cstring>

namespace {

// The lowest record holding exactly these bytes, or null.
const Z_OID_RECORD* recordOfDer(const std::uint8_t* bytes, std::int32_t length) {
    // Walks the table from index 0 upwards, so where two records share an encoding the lower index
    // wins. The result points into the table itself, and Z_OID_index_from_der relies on that to
    // work out the index.
    const Z_OID_RECORD* table = zi_oid_table();
    for (std::int32_t i = 0; i < Z_OID_COUNT; ++i) {
        const Z_OID_RECORD& r = table[i];
        // The length test comes first, so memcmp compares exactly the bytes that both sides hold.
        // Records without an encoding have null bytes and are skipped before the compare.
        if (r.length == length && r.bytes != nullptr && std::memcmp(r.bytes, bytes, static_cast<std::size_t>(length)) == 0) {
            return &r;
        }
    }
    return nullptr;
}

// Gives the DER lookups one set of failure codes: an empty encoding is bad data, an unknown one is
// not found. `record` is left unwritten when the length is refused and becomes null when the
// search fails.
[[nodiscard]] int lookupDer(const std::uint8_t* bytes, std::int32_t length, const Z_OID_RECORD** record) {
    if (length == 0) return Z_ERR_BAD_DATA;
    if (length < 0) return Z_ERR_NOT_FOUND;  // no record is that long
    *record = recordOfDer(bytes, length);
    return *record == nullptr ? Z_ERR_NOT_FOUND : Z_OK;
}

// Touches only A to Z and so does not depend on the locale; other bytes compare as they are.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Appends the base-128 form of value, most significant group first, top bit on all but the last.
std::int32_t putBase128(std::uint32_t value, std::uint8_t* out) {
    // Five groups of seven bits hold 35 bits, enough for a 32-bit value.
    std::uint8_t groups[5];
    std::int32_t n = 0;
    // The test sits at the end so that zero still yields one group, the single byte 0x00.
    do {
        groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    // The groups were gathered lowest first, so they are read backwards here. For 840 they are
    // {72, 6}, which come out as 0x86 0x48.
    for (std::int32_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(groups[n - 1 - i] | (i + 1 < n ? 0x80 : 0));
    }
    return n;
}

// Appends the decimal digits of value behind `used` characters, leaving room for the zero.
[[nodiscard]] int appendArc(std::uint64_t value, char* buffer, std::int32_t size, std::int32_t* used, bool dot) {
    // The largest 64-bit value has 20 decimal digits, so 24 characters are enough.
    char digits[24];
    std::int32_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    // Room for the text so far, the full stop, the digits and the closing zero. Adding ".840"
    // behind three characters needs 3 + 1 + 3 + 1 = 8. The check runs before any write, so a
    // refused arc leaves the earlier text intact and terminated.
    const std::int64_t need = std::int64_t{*used} + (dot ? 1 : 0) + n + 1;
    if (need > size) return Z_ERR_BUFFER_TOO_SMALL;
    if (dot) buffer[(*used)++] = '.';
    while (n > 0) buffer[(*used)++] = digits[--n];
    // The zero is not counted in `used`, so the next arc's full stop overwrites it.
    buffer[*used] = 0;
    return Z_OK;
}

}  // namespace

// The index is the record's distance from the start of the table. On failure `index` keeps its old
// value.
int Z_OID_index_from_der(const std::uint8_t* bytes, std::int32_t length, std::int32_t* index) {
    if (bytes == nullptr || index == nullptr) return Z_ERR_NULL_ARG;
    const Z_OID_RECORD* record = nullptr;
    const int rc = lookupDer(bytes, length, &record);
    if (rc != Z_OK) return rc;
    *index = static_cast<std::int32_t>(record - zi_oid_table());
    return Z_OK;
}

// A valid index whose record has no encoding still succeeds, with null bytes and length 0, so
// callers must check the pointer as well as the code.
int Z_OID_der_from_index(std::int32_t index, const std::uint8_t** bytes, std::int32_t* length) {
    if (bytes == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    // The unsigned cast turns a negative index into a huge one, so a single comparison checks both
    // ends.
    if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(Z_OID_COUNT)) return Z_ERR_BAD_VALUE;
    const Z_OID_RECORD& r = zi_oid_table()[index];
    *bytes = r.bytes;
    *length = r.bytes != nullptr ? r.length : 0;
    return Z_OK;
}

// The name handed out is the table's own string, not a copy, so the caller does not free it.
int zi_oid_name_from_der(const std::uint8_t* bytes, std::int32_t length, const char** name) {
    if (bytes == nullptr || name == nullptr) return Z_ERR_NULL_ARG;
    const Z_OID_RECORD* record = nullptr;
    const int rc = lookupDer(bytes, length, &record);
    if (rc != Z_OK) return rc;
    *name = record->shortName;
    return Z_OK;
}

int zi_oid_from_name(const char* name, std::int32_t length, const std::uint8_t** bytes, std::int32_t* outLength) {
    if (name == nullptr || bytes == nullptr || outLength == nullptr) return Z_ERR_NULL_ARG;
    // Must come before the cast to size_t below, which would turn a negative length into a huge
    // one.
    if (length < 0) return Z_ERR_NOT_FOUND;
    const Z_OID_RECORD* table = zi_oid_table();
    for (std::int32_t i = 0; i < Z_OID_COUNT; ++i) {
        const char* candidate = table[i].shortName;
        // Equal lengths keep candidate[k] inside the string in the loop below. `name` is read only
        // up to `length` and needs no closing zero.
        if (candidate == nullptr || std::strlen(candidate) != static_cast<std::size_t>(length)) continue;
        bool same = true;
        for (std::int32_t k = 0; k < length && same; ++k) same = asciiLower(candidate[k]) == asciiLower(name[k]);
        if (!same) continue;
        *bytes = table[i].bytes;
        *outLength = table[i].bytes != nullptr ? table[i].length : 0;
        return Z_OK;
    }
    return Z_ERR_NOT_FOUND;
}

// Decodes one base-128 group sequence per arc and appends its decimal text at once. A failure part
// way through therefore leaves the arcs written so far in the buffer.
int Z_OID_to_string(const std::uint8_t* bytes, std::int32_t count, std::int32_t size, char* buffer) {
    if (bytes == nullptr || buffer == nullptr) return Z_ERR_NULL_ARG;
    if (count <= 0) return Z_ERR_BAD_DATA;
    std::int32_t used = 0;
    std::int32_t pos = 0;
    bool first = true;
    while (pos < count) {
        std::uint64_t value = 0;
        for (;;) {
            if (pos >= count) return Z_ERR_BAD_DATA;  // the last byte still asked for more
            if (value >> 57) return Z_ERR_BAD_DATA;   // a shift by seven would lose bits
            const std::uint8_t b = bytes[pos++];
            value = (value << 7) | (b & 0x7F);
            // A clear top bit marks the last byte of an arc.
            if (!(b & 0x80)) break;
        }
        int rc = Z_OK;
        if (first) {
            // The first encoded value packs two arcs as 40 * first + second. 42 gives 1.2, while
            // 120 gives 2.40, because from 80 upwards the first arc is 2 and the second may exceed
            // 39.
            const std::uint64_t top = value >= 80 ? 2 : value / 40;
            const std::uint64_t second = value >= 80 ? value - 80 : value % 40;
            rc = appendArc(top, buffer, size, &used, false);
            if (rc == Z_OK) rc = appendArc(second, buffer, size, &used, true);
            first = false;
        } else {
            rc = appendArc(value, buffer, size, &used, true);
        }
        if (rc != Z_OK) return rc;
    }
    return Z_OK;
}

int zi_oid_from_dotted(const char* text, std::int32_t length, std::uint8_t** bytes, std::int32_t* outLength,
                       Z_MEM* mem) {
    // The outputs are cleared before the remaining checks, so later failures leave null and 0
    // behind.
    if (bytes == nullptr || outLength == nullptr) return Z_ERR_NULL_ARG;
    *bytes = nullptr;
    *outLength = 0;
    if (text == nullptr || length <= 0) return Z_ERR_BAD_DATA;
    // The block comes from the caller's memory object, which frees it again: there is no other.
    if (mem == nullptr) return Z_ERR_NO_MEMORY_ALLOCATOR;

    // Sized from the text first: (characters + 1) / 2 bytes per arc. A 32-bit arc takes
    // at most five bytes, which the rule grants from nine characters on; shorter arcs of
    // non-digit characters can still exceed it, so the writer below checks the room too.
    std::int64_t capacity = 0;
    std::int32_t arcLength = 0;
    // Running to i == length closes the last arc, which has no full stop behind it; the index test
    // comes first so text[length] is not read. "1.2.840.113549" reserves 1 + 1 + 2 + 3 = 7 bytes
    // and uses 6.
    for (std::int32_t i = 0; i <= length; ++i) {
        if (i == length || text[i] == '.') {
            capacity += (arcLength + 1) / 2;
            arcLength = 0;
        } else {
            ++arcLength;
        }
    }
    // Text made only of full stops adds nothing to the sum and is refused here.
    if (capacity <= 0 || capacity > 0x7FFFFFFF) return Z_ERR_BAD_DATA;
    void* block = nullptr;
    int rc = zi_mem_alloc(mem, static_cast<std::uint32_t>(capacity), &block);
    if (rc != 0) return rc;
    auto* out = static_cast<std::uint8_t*>(block);

    std::int32_t written = 0;
    std::int32_t arcIndex = 0;
    std::uint32_t firstArc = 0;
    std::int32_t pos = 0;
    rc = Z_OK;
    while (pos <= length && rc == Z_OK) {
        std::uint32_t value = 0;
        while (pos < length && text[pos] != '.') {
            value = value * 10 + static_cast<std::uint32_t>(static_cast<unsigned char>(text[pos]) - '0');
            ++pos;
        }
        ++pos;  // past the full stop, or past the end
        std::uint8_t encoded[5];
        std::int32_t n = 0;
        if (arcIndex == 0) {
            if (value > 2) {
                rc = Z_ERR_BAD_DATA;
                break;
            }
            // Kept until the second arc is known, as both share one encoded value. Its byte is
            // stored provisionally, so text with a single arc yields just that byte.
            firstArc = value;
            encoded[0] = static_cast<std::uint8_t>(value);
            n = 1;
        } else if (arcIndex == 1) {
            // Below first arc 2 the second must stay under 40, or the packed value would decode as
            // a different pair.
            if (firstArc < 2 && value >= 40) {
                rc = Z_ERR_BAD_DATA;
                break;
            }
            written = 0;  // the provisional first byte is replaced
            // Computed in 64 bits so that a sum beyond 32 bits is seen rather than wrapped. 2.999
            // gives 80 + 999 = 1079, encoded as 0x88 0x37.
            const std::uint64_t combined = std::uint64_t{40} * firstArc + value;
            if (combined > 0xFFFFFFFFu) {
                rc = Z_ERR_BAD_DATA;
                break;
            }
            n = putBase128(static_cast<std::uint32_t>(combined), encoded);
        } else {
            n = putBase128(value, encoded);
        }
        if (written + n > capacity) {
            rc = Z_ERR_BAD_DATA;
            break;
        }
        std::memcpy(out + written, encoded, static_cast<std::size_t>(n));
        written += n;
        ++arcIndex;
    }
    // The block is still owned here; the outputs are set only after this point, so the caller
    // receives nothing to free on failure.
    if (rc != Z_OK) {
        zi_mem_free(mem, out);
        return rc;
    }
    *bytes = out;
    *outLength = written;
    return Z_OK;
}
