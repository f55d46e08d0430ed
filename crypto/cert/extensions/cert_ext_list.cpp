// Extension lists: the items of group 108 in an owner's node tree, read, found, added and
// removed by extension identity, and decoded from and encoded to an Extensions SEQUENCE.

#include "cert_ext.h"

#include "cert_ext_programs.h"
#include "z_err.h"

#include <cstring>
#include <initializer_list>

namespace {

// Keeps an extension list as flat items under one parent id of a node tree: each extension takes
// three neighbouring ids, and a separate item holds the count. Searching turns an extension's
// identity into a position, and reading, adding and removing then work on the ids computed from
// that position. Adding either overwrites a match in place or appends at the count, while removing
// closes the gap, so positions always run from zero without holes. Decoding and encoding hand the
// same tree to the template programs, which use the same id layout.
constexpr std::int32_t kList = 108;
constexpr std::int32_t kCount = 1;
constexpr std::uint8_t kCriticalTrue = 0xFF;

// Position 0 owns ids 2, 3 and 4, position 1 owns 5, 6 and 7. Id 1 stays free for the count, and
// the template programs step through the list with the same stride of 3.
std::int32_t oidId(std::int32_t i) { return 3 * i + 2; }
std::int32_t criticalId(std::int32_t i) { return 3 * i + 3; }
std::int32_t valueId(std::int32_t i) { return 3 * i + 4; }

// A failed search and a missing item both come back as null, so callers can only treat the result
// as absence.
Z_ITEM* item(Z_NODE_TREE* list, std::int32_t id) {
    Z_ITEM* found = nullptr;
    if (zi_node_tree_find(list, kList, id, nullptr, &found, 0) != 0) return nullptr;
    return found;
}

// Inserts or replaces one item. Without adopt the tree is asked to copy the bytes; with it the
// caller's pointer goes in as it is, so those bytes must stay valid for the item. Every insertion
// failure is reported as an allocation failure.
[[nodiscard]] int put(Z_NODE_TREE* list, std::int32_t id, const std::uint8_t* data, std::uint32_t length,
                      std::int32_t adopt) {
    // Item lengths are signed 32-bit, so a larger value would turn negative in the cast below.
    if (length > 0x7FFFFFFF) return Z_ERR_BAD_LENGTH;
    Z_ITEM record{};
    record.parentId = kList;
    record.id = id;
    record.data = const_cast<std::uint8_t*>(data);
    record.length = static_cast<std::int32_t>(length);
    record.mem = list->mem;
    return zi_node_tree_insert(list, &record, (adopt != 0 ? 0 : ZI_ITEM_COPY) | ZI_ITEM_REPLACE) == 0
               ? 0
               : Z_ERR_ALLOC_FAILURE;
}

// The count travels in the length field with null data, so this item's length must not be read as
// a number of bytes.
[[nodiscard]] int putCount(Z_NODE_TREE* list, std::int32_t count) {
    Z_ITEM record{};
    record.parentId = kList;
    record.id = kCount;
    record.length = count;
    record.mem = list->mem;
    return zi_node_tree_insert(list, &record, ZI_ITEM_REPLACE);
}

// The OID an extension is known by: its kind's, or its own for kind -1.
[[nodiscard]] int identity(const Z_EXT* extension, const std::uint8_t** oid, std::uint32_t* length) {
    // With no kind the extension's own OID is the only key, so a missing or empty one is answered
    // as not found.
    if (extension->kind == ZI_EXT_KIND_NONE) {
        if (extension->oid.data == nullptr || extension->oid.length == 0) return Z_ERR_NOT_FOUND;
        *oid = extension->oid.data;
        *length = extension->oid.length;
        return 0;
    }
    return zi_ext_kind_oid(extension->kind, oid, length);
}

// The position of the first OID item equal to the extension's identity, in the tree's order.
[[nodiscard]] int position(Z_NODE_TREE* list, const Z_EXT* extension, std::int32_t* index) {
    const std::uint8_t* oid = nullptr;
    std::uint32_t length = 0;
    int rc = identity(extension, &oid, &length);
    if (rc != 0) return rc;
    for (std::int32_t i = 0; i < list->count; ++i) {
        const Z_ITEM* candidate = list->items[i];
        // Only OID items may match: id 5 gives (5 - 2) % 3 = 0 and so position 1, while its flag
        // at id 6 leaves 1 and is passed over. The first test keeps out the count at id 1.
        if (candidate->parentId != kList || candidate->id < 2 || (candidate->id - 2) % 3 != 0) continue;
        if (static_cast<std::uint32_t>(candidate->length) == length &&
            (length == 0 || std::memcmp(candidate->data, oid, length) == 0)) {
            *index = (candidate->id - 2) / 3;
            return 0;
        }
    }
    return Z_ERR_NOT_FOUND;
}

}  // namespace

int zi_ext_list_count(Z_NODE_TREE* list, std::int32_t* count) {
    if (list == nullptr || count == nullptr) return Z_ERR_NULL_ARG;
    const Z_ITEM* held = item(list, kCount);
    // A list without a count item is not the same as one whose count is 0, which succeeds.
    if (held == nullptr) return Z_ERR_NOT_FOUND;
    *count = held->length;
    return 0;
}

// Takes the position from extension->index and fills in the rest. The OID and value must both
// exist, whereas a missing flag item simply means not critical.
int zi_ext_list_get(Z_NODE_TREE* list, std::int32_t adopt, Z_EXT* extension) {
    if (list == nullptr || extension == nullptr) return Z_ERR_NULL_ARG;
    const std::int32_t i = extension->index;
    const Z_ITEM* value = item(list, valueId(i));
    const Z_ITEM* oid = item(list, oidId(i));
    if (value == nullptr || oid == nullptr) return Z_ERR_NOT_FOUND;
    Z_DATA oidBytes{static_cast<std::uint32_t>(oid->length), oid->data};
    Z_DATA valueBytes{static_cast<std::uint32_t>(value->length), value->data};
    int rc = zi_ext_set_field(extension, ZI_EXT_FIELD_OID, adopt, &oidBytes);
    if (rc == 0) rc = zi_ext_set_field(extension, ZI_EXT_FIELD_VALUE, adopt, &valueBytes);
    if (rc != 0) return rc;
    const Z_ITEM* critical = item(list, criticalId(i));
    // No item gives 0, and so does a single zero byte; the 0xFF byte stored by adding or decoding
    // gives 1.
    extension->critical = critical != nullptr && !(critical->length == 1 && critical->data[0] == 0) ? 1 : 0;
    return 0;
}

int zi_ext_list_find(Z_NODE_TREE* list, std::int32_t adopt, Z_EXT* extension) {
    if (list == nullptr || extension == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t index = 0;
    int rc = position(list, extension, &index);
    if (rc != 0) return rc;
    // The index is both the input of the read that follows and a result for the caller.
    extension->index = index;
    return zi_ext_list_get(list, adopt, extension);
}

int zi_ext_list_find_kind(Z_NODE_TREE* list, std::int32_t kind, std::int32_t adopt, Z_EXT* extension) {
    if (list == nullptr || extension == nullptr) return Z_ERR_NULL_ARG;
    // The kind selects the OID to search for, and it stays set in the extension even when nothing
    // is found.
    extension->kind = kind;
    return zi_ext_list_find(list, adopt, extension);
}

int zi_ext_list_add(Z_NODE_TREE* list, std::int32_t adopt, Z_EXT* extension) {
    if (list == nullptr || extension == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t count = 0;
    // A list that has no count yet is not an error here; its first extension goes to position 0.
    const bool counted = zi_ext_list_count(list, &count) == 0;
    std::int32_t index = 0;
    const bool present = position(list, extension, &index) == 0;
    // A new extension goes right behind the last one: with a count of 2 it takes ids 8, 9 and 10,
    // and the count becomes 3. A match keeps its position and leaves the count alone.
    if (!present) index = counted ? count : 0;
    Z_DATA value{};
    // The value and the identity are both fetched before the first write, so a failure in either
    // leaves the list untouched.
    int rc = Z_EXT_get_info(extension, ZI_EXT_INFO_VALUE, &value);
    if (rc != 0) return rc;
    const std::uint8_t* oid = nullptr;
    std::uint32_t oidLength = 0;
    rc = identity(extension, &oid, &oidLength);
    if (rc != 0) return rc;
    rc = put(list, valueId(index), value.data, value.length, adopt);
    if (rc == 0) rc = put(list, oidId(index), oid, oidLength, adopt);
    if (rc == 0) {
        if (extension->critical != 0) {
            // Adopt is 0 whatever the caller asked, because this byte is a shared constant and the
            // item needs its own copy.
            rc = put(list, criticalId(index), &kCriticalTrue, 1, 0);
        } else {
            // Matters when a critical extension is replaced by one that is not: the old flag would
            // otherwise survive. The result is ignored because there may be no flag to remove.
            static_cast<void>(zi_node_tree_remove(list, kList, criticalId(index)));
        }
    }
    // The count goes up only after all items of the new extension are stored.
    if (rc == 0 && !present) rc = putCount(list, index + 1) == 0 ? 0 : Z_ERR_ALLOC_FAILURE;
    return rc;
}

int zi_ext_list_remove(Z_NODE_TREE* list, Z_EXT* extension) {
    if (list == nullptr || extension == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t count = 0;
    int rc = zi_ext_list_count(list, &count);
    if (rc != 0) return rc;
    std::int32_t index = 0;
    rc = position(list, extension, &index);
    if (rc != 0) return rc;
    for (std::int32_t id : {oidId(index), valueId(index), criticalId(index)}) {
        // The flag item is optional, so a failed removal is not treated as an error.
        static_cast<void>(zi_node_tree_remove(list, kList, id));
    }
    // Later positions move down by one, so the list stays dense.
    for (std::int32_t i = 0; i < list->count; ++i) {
        Z_ITEM* candidate = list->items[i];
        // Removing position 1 of 3 turns ids 8, 9 and 10 into 5, 6 and 7. The count at id 1 lies
        // below the limit and keeps its id.
        if (candidate->parentId == kList && candidate->id > oidId(index)) candidate->id -= 3;
    }
    return putCount(list, count - 1) == 0 ? 0 : Z_ERR_FAILED;
}

int zi_ext_list_decode(Z_NODE_TREE* list, const std::uint8_t* der, std::uint32_t length, std::uint32_t* consumed) {
    if (list == nullptr || der == nullptr) return Z_ERR_NULL_ARG;
    return zi_cert_ext_decode_list(list, der, length, consumed);
}

int zi_ext_list_encode(Z_NODE_TREE* list, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (list == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    int rc = zi_cert_ext_encode_list(list, buffer, length, size);
    // A short buffer still learns the length it needs.
    if (rc == Z_ERR_BUFFER_TOO_SMALL) {
        std::uint32_t needed = 0;
        // Measured into a separate variable, so the caller's length changes only if this second
        // run succeeds; the caller still gets the too-small status.
        if (zi_cert_ext_encode_list(list, nullptr, &needed, 0) == 0) *length = needed;
    }
    return rc;
}

int zi_node_tree_decode(Z_NODE_TREE** tree, Z_MEM* mem, std::int32_t keep, std::uint32_t length,
                        const std::uint8_t* data, std::uint32_t* consumed) {
    if (tree == nullptr || data == nullptr) return Z_ERR_NULL_ARG;
    // Remembered before the tree is created, because only a tree made here may be freed on
    // failure; one supplied by the caller stays with the caller.
    const bool made = *tree == nullptr;
    if (made) {
        *tree = zi_node_tree_new(mem);
        if (*tree == nullptr) return Z_ERR_ALLOC_FAILURE;
    }
    int rc = zi_ext_list_decode(*tree, data, length, consumed);
    // The list's items hold copies of their bytes (never references into `data`), so
    // packing them is safe; with keep 1 they stay as they are.
    if (rc == 0 && keep == 0 && zi_node_tree_compact(*tree, 0) != 0) rc = Z_ERR_FAILED;
    if (rc != 0 && made) {
        zi_node_tree_free(*tree);
        *tree = nullptr;
    }
    return rc;
}
