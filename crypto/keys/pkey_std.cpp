// The standard key-type module (RSA, DH, DSA, DSA parameters and keys without a type yet): the
// key object that holds a key's values as items of a node tree addressed by (class, id), with
// reference counting, copying, iteration and comparison. The encodings of each type are in
// their own files; this file knows the values only as bytes.

#include "keys/pkey_std.h"

#include "asn1/tmpl_programs.h"
#include "base/lock.h"
#include "base/object_model.h"
#include "dispatch/providers.h"
#include "keys/pkey_envelope.h"
#include "keys/pkey_services.h"

#include <cstring>

namespace {

// Info ids of the standard key object.
enum : std::int32_t {
    kInfoCtx = 2001,
    kInfoTree = 2002,
    kInfoFlags = 2003,
    kInfoExtra = 2004,
    kInfoReferences = 2005,
    kInfoType = 2006,
    kInfoBits = 2007,
    kInfoPrimeCount = 2008,
    kInfoExponentBits = 2009,
    kInfoMem = 2034,
    kInfoFilter = 2042,
    kInfoFilterArgument = 2043,
    // This id lies inside the application range below, so keyGetInfo and keySetInfo must handle it
    // in their first switch, before the range test would treat it as a stored item.
    kInfoAttached = 18401,
    kSetRemoveItem = 18688,
    // The range begins right after 18175, the last item id an RSA key's further primes can use,
    // and its values go into a class of their own.
    kApplicationFirst = 18176,
    kApplicationLast = 18447,
};
constexpr std::int32_t kApplicationClass = 128;
constexpr std::int32_t kRefLock = 1;
// Set by keyCopy when the extra buffer belongs to the source key; releaseContents then leaves the
// buffer alone.
constexpr std::uint32_t kFlagExtraBorrowed = 0x1000;
constexpr std::int32_t kTagBytes = 256;
// An item with this tag has no data: its value sits in the length field, so readers must take
// item->length as the number and not as a size.
constexpr std::int32_t kTagInteger = 257;
// Stored values are copies in the key's memory, wiped when they go, replacing an older one.
constexpr std::int32_t kStoreFlags = ZI_ITEM_COPY | ZI_ITEM_MARK_WIPE | ZI_ITEM_REPLACE;

ZI_STD_PKEY* asStd(Z_PKEY* key) { return reinterpret_cast<ZI_STD_PKEY*>(key); }

// The item class of a type's key values; 0 for a key without type.
std::int32_t typeClass(std::int32_t type) {
    // DSA keys and bare DSA parameters share one class, so the same item ids serve both;
    // dsaItemKind tells which ids each may store.
    switch (type) {
    case Z_PKEY_RSA: return ZI_PKEY_CLASS_RSA;
    case Z_PKEY_DH: return ZI_PKEY_CLASS_DH;
    case Z_PKEY_DSA:
    case Z_PKEY_DSA_PARAMS: return ZI_PKEY_CLASS_DSA;
    default: return 0;
    }
}

// The first 32-bit word of a setting: an integer, or the length of a {length, bytes} record.
std::int32_t integerSetting(const void* value) {
    std::int32_t v = 0;
    // Copying the bytes lets one function read either kind of setting without treating a record as
    // an int.
    std::memcpy(&v, value, sizeof v);
    return v;
}

// Answers with a pointer into the key's tree, not a copy: it holds only until the item is replaced
// or removed or the tree is freed.
[[nodiscard]] int answerItem(ZI_STD_PKEY* key, std::int32_t cls, std::int32_t id, void* out) {
    Z_ITEM* item = nullptr;
    int rc = zi_node_tree_find(key->items, cls, id, nullptr, &item, 0);
    if (rc != 0) return rc;
    *static_cast<Z_DATA*>(out) = {static_cast<std::uint32_t>(item->length), item->data};
    return 0;
}

// Bits of a big-endian number, leading zero bytes and bits not counted.
std::int32_t numberBits(const Z_ITEM* item) {
    // For 00 01 00 01 one zero byte is skipped, leaving 3 * 8 = 24 bits; the top byte 01 is
    // shifted 7 times before its high bit is set, which gives 17.
    std::int32_t i = 0;
    while (i < item->length && item->data[i] == 0) ++i;
    // An empty or all-zero number has 0 bits. Returning here also guarantees a nonzero top byte,
    // without which the loop below would not end.
    if (i == item->length) return 0;
    std::int32_t bits = (item->length - i) * 8;
    for (std::uint8_t top = item->data[i]; (top & 0x80) == 0; top = static_cast<std::uint8_t>(top << 1)) --bits;
    return bits;
}

[[nodiscard]] int answerBits(ZI_STD_PKEY* key, std::int32_t cls, std::int32_t id, void* out) {
    Z_ITEM* item = nullptr;
    int rc = zi_node_tree_find(key->items, cls, id, nullptr, &item, 0);
    if (rc != 0) return rc;
    *static_cast<std::int32_t*>(out) = numberBits(item);
    return 0;
}

[[nodiscard]] int keyFree(Z_PKEY* object);

// These are the ASN.1 universal tag numbers. The tag of the stored item is the only record of the
// password's type: passwordTag picks it and answerPassword turns it back.
constexpr std::int32_t kTagGeneralString = 27;
constexpr std::int32_t kTagBmpString = 30;
constexpr std::int32_t kTagOctetString = 4;
// The one envelope item that keySetInfo takes as a plain integer instead of a {length, bytes}
// record.
constexpr std::int32_t kIterationsItem = 52;

[[nodiscard]] int passwordTag(std::int32_t type, std::int32_t* tag) {
    switch (type) {
    case ZI_PASSWORD_TEXT: *tag = kTagGeneralString; return 0;
    case ZI_PASSWORD_BMP: *tag = kTagBmpString; return 0;
    case ZI_PASSWORD_BYTES: *tag = kTagOctetString; return 0;
    default: return Z_ERR_FAILED;
    }
}

// The password record of a key: empty when it has none.
[[nodiscard]] int answerPassword(const Z_NODE_TREE* items, void* out) {
    auto* record = static_cast<ZI_PKEY_PASSWORD*>(out);
    *record = {ZI_PASSWORD_TEXT, 0, nullptr};
    Z_ITEM* item = nullptr;
    // Having no password counts as success, so a caller must look at the record's length and data,
    // not at the result, to learn whether one is set.
    if (zi_node_tree_find(items, ZI_PKEY_CLASS_PKCS8, ZI_PKCS8_PASSWORD, nullptr, &item, 0) != 0) return 0;
    switch (item->tag) {
    case kTagOctetString: record->type = ZI_PASSWORD_BYTES; break;
    case kTagGeneralString: record->type = ZI_PASSWORD_TEXT; break;
    case kTagBmpString: record->type = ZI_PASSWORD_BMP; break;
    default: return Z_ERR_BAD_DATA;
    }
    record->length = static_cast<std::uint32_t>(item->length);
    // The bytes are lent from the tree, so setting a new password ends their life.
    record->data = item->data;
    return 0;
}

[[nodiscard]] int storePassword(Z_NODE_TREE* items, const void* value) {
    const auto* record = static_cast<const ZI_PKEY_PASSWORD*>(value);
    std::int32_t tag = 0;
    int rc = passwordTag(record->type, &tag);
    if (rc != 0) return rc;
    // Item lengths are signed 32-bit, so a longer password is refused before the cast could make
    // it negative. An empty one may have null data.
    if (record->length > 0x7FFFFFFFu || (record->length != 0 && record->data == nullptr)) return Z_ERR_BAD_VALUE;
    return zi_node_tree_add(items, ZI_PKEY_CLASS_PKCS8, ZI_PKCS8_PASSWORD, tag, record->data,
                            static_cast<std::int32_t>(record->length), kStoreFlags);
}

// Which ids of its class a DSA or DSA-parameters key stores: 1 as bytes, 2 as an integer, 0 refused.
int dsaItemKind(std::int32_t type, std::int32_t id) {
    if (id == 38 || id == 40) return 2;
    if (id == 32 || id == 33 || id == 34 || id == 37 || id == 39) return 1;
    // These further ids belong to a full DSA key only; a parameters key refuses them.
    if (type == Z_PKEY_DSA && (id == 35 || id == 36 || id == 2007 || (id >= 2039 && id <= 2041))) return 1;
    return 0;
}

// Gives up all that a key owns except its own block, memory and locks. Each pointer is cleared, so
// a second pass, such as keyFree after a failed keyCopy, does not release the same thing twice.
void releaseContents(ZI_STD_PKEY* key) {
    if (key->attached != nullptr) static_cast<void>(zi_cb_obj_release(key->attached));
    key->attached = nullptr;
    zi_node_tree_free(key->items);
    key->items = nullptr;
    if (key->extra != nullptr && (key->flags & kFlagExtraBorrowed) == 0) zi_mem_free(key->mem, key->extra);
    key->extra = nullptr;
    if (key->ctx != nullptr) static_cast<void>(Z_PKEY_CTX_free(key->ctx));
    key->ctx = nullptr;
}

[[nodiscard]] int keyCreate(Z_PKEY_CTX* ctx, const Z_RES_ITEM* item, Z_MEM* mem, std::int32_t type, Z_PKEY** out) {
    if (ctx == nullptr || out == nullptr || mem == nullptr) return Z_ERR_NULL_ARG;
    // The standard table is the default; a given resource item supplies its own instead.
    const Z_PKEY_METHOD* table = zi_pkey_std_key_methods();
    if (item != nullptr) {
        int rc = Z_RES_ITEM_get_data(item, &table);
        if (rc != 0) return rc;
    }
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(mem, sizeof(ZI_STD_PKEY), &block);
    if (rc != 0) return rc;
    auto* key = static_cast<ZI_STD_PKEY*>(block);
    key->method = table;
    key->mem = mem;
    // The creator holds this first reference and gives it up through keyFree.
    key->references = 1;
    key->type = type;
    key->items = zi_node_tree_new(mem);
    if (key->items == nullptr) rc = Z_ERR_ALLOC_FAILURE;
    // The locks come from the context and must be in place before the key is shared, since
    // counting references goes through them.
    if (rc == 0) rc = ctx->method->getInfo(ctx, Z_PKEY_CTX_INFO_LOCKS, &key->locks);
    if (rc == 0) rc = Z_PKEY_CTX_reference(ctx);
    // Stored only after the reference succeeded; otherwise the cleanup below would release a
    // context reference that was never taken.
    if (rc == 0) key->ctx = ctx;
    if (rc != 0) {
        releaseContents(key);
        zi_mem_free(mem, key);
        return rc;
    }
    *out = reinterpret_cast<Z_PKEY*>(key);
    return 0;
}

[[nodiscard]] int keyFree(Z_PKEY* object) {
    ZI_STD_PKEY* key = asStd(object);
    // The result is taken as the count after the change: with two holders the first free sees 1
    // and stops, the second sees 0 and tears the key down.
    if (zi_lockset_add(key->locks, kRefLock, &key->references, -1) > 0) return 0;
    releaseContents(key);
    zi_mem_free(key->mem, key);
    return 0;
}

// Answers in three steps: fields of the record itself, then items that need no key type
// (application values, envelope items, password), then values of the type's class. The caller must
// pass room of the right kind for the id: a pointer, an int, a Z_DATA or a password record.
// Pointers handed out are borrowed, with no reference added.
[[nodiscard]] int keyGetInfo(Z_PKEY* object, std::int32_t id, void* out) {
    ZI_STD_PKEY* key = asStd(object);
    if (out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case kInfoCtx: *static_cast<Z_PKEY_CTX**>(out) = key->ctx; return 0;
    case kInfoTree: *static_cast<Z_NODE_TREE**>(out) = key->items; return 0;
    case kInfoFlags: *static_cast<std::uint32_t*>(out) = key->flags; return 0;
    case kInfoExtra: *static_cast<void**>(out) = key->extra; return 0;
    case kInfoReferences: {
        // The count is read under the same lock that changes to it use.
        ZiLockGuard held(key->locks, kRefLock);
        *static_cast<std::int32_t*>(out) = key->references;
        return 0;
    }
    case kInfoType: *static_cast<std::int32_t*>(out) = key->type; return 0;
    case kInfoMem: *static_cast<Z_MEM**>(out) = key->mem; return 0;
    case kInfoFilter: *static_cast<const void**>(out) = key->filter; return 0;
    case kInfoFilterArgument: *static_cast<const void**>(out) = key->filterArgument; return 0;
    case kInfoAttached: *static_cast<void**>(out) = key->attached; return 0;
    case kInfoPrimeCount: {
        Z_ITEM* item = nullptr;
        // A key without a stored count, or of another type, answers 0 rather than an error.
        const bool has = key->type == Z_PKEY_RSA &&
                         zi_node_tree_find(key->items, ZI_PKEY_CLASS_RSA, ZI_PKEY_RSA_PRIME_COUNT, nullptr, &item, 0) == 0;
        *static_cast<std::int32_t*>(out) = has ? item->length : 0;
        return 0;
    }
    default: break;
    }
    if (id >= kApplicationFirst && id <= kApplicationLast) return answerItem(key, kApplicationClass, id, out);
    // Envelope info ids are the item ids of the PKCS #8 class shifted by a fixed base, so
    // subtracting it gives the item.
    if (zi_pkey_is_envelope_info(id)) return answerItem(key, ZI_PKEY_CLASS_PKCS8, id - ZI_PKEY_INFO_PKCS8_FIRST, out);
    if (id == ZI_PKEY_INFO_PASSWORD) return answerPassword(key->items, out);
    const std::int32_t cls = typeClass(key->type);
    // From here on the ids mean values of the key's type, so an untyped key has none to answer.
    if (cls == 0) return Z_ERR_BAD_VALUE;
    if (id == kInfoBits) {
        // The size of a key is the bit length of one number: the modulus for RSA, item 1 for DH
        // and item 32 for DSA keys and DSA parameters.
        const std::int32_t number = key->type == Z_PKEY_RSA ? ZI_PKEY_RSA_MODULUS : key->type == Z_PKEY_DH ? 1 : 32;
        return answerBits(key, cls, number, out);
    }
    if (id == kInfoExponentBits) {
        if (key->type != Z_PKEY_RSA) return Z_ERR_BAD_VALUE;
        return answerBits(key, cls, ZI_PKEY_RSA_PUBLIC_EXPONENT, out);
    }
    // The integers a DSA key stores (the counter and the generator index) are answered as
    // integers, as they were given; a {length, bytes} answer would overrun the caller's int.
    if (cls == ZI_PKEY_CLASS_DSA && dsaItemKind(key->type, id) == 2) {
        Z_ITEM* item = nullptr;
        int rc = zi_node_tree_find(key->items, cls, id, nullptr, &item, 0);
        if (rc != 0) return rc;
        *static_cast<std::int32_t*>(out) = item->length;
        return 0;
    }
    return answerItem(key, cls, id, out);
}

// Stores a setting under the class its id selects. The first three ids accept null, which clears
// them; the rest need a value. Filter and filter argument are kept as bare pointers, so they must
// stay valid while the key uses them, whereas byte values and passwords are copied.
[[nodiscard]] int keySetInfo(Z_PKEY* object, std::int32_t id, void* value) {
    ZI_STD_PKEY* key = asStd(object);
    switch (id) {
    case kInfoFilter: key->filter = value; return 0;
    case kInfoFilterArgument: key->filterArgument = value; return 0;
    case kInfoAttached: {
        if (value != nullptr) {
            // The new object is referenced before the old one is released, so setting the same
            // object again cannot drop its last reference in between.
            int rc = zi_cb_obj_reference(value);
            if (rc != 0) return rc;
        }
        if (key->attached != nullptr) static_cast<void>(zi_cb_obj_release(key->attached));
        key->attached = value;
        return 0;
    }
    default: break;
    }
    if (value == nullptr) return Z_ERR_NULL_ARG;
    if (id == kInfoPrimeCount && key->type == Z_PKEY_RSA) {
        return zi_node_tree_add(key->items, ZI_PKEY_CLASS_RSA, ZI_PKEY_RSA_PRIME_COUNT, kTagInteger, nullptr,
                                integerSetting(value), ZI_ITEM_REPLACE);
    }
    // For DH this id is not symmetric: setting it stores the private length, while keyGetInfo
    // answers the bit length of item 1.
    if (id == kInfoBits && key->type == Z_PKEY_DH) {
        return zi_node_tree_add(key->items, ZI_PKEY_CLASS_DH, ZI_DH_PRIVATE_LENGTH, kTagInteger, nullptr,
                                integerSetting(value), ZI_ITEM_REPLACE);
    }
    if (id == ZI_PKEY_INFO_PASSWORD) return storePassword(key->items, value);
    // The class starts as the application's or the type's own; an envelope id then overrides it.
    // It stays 0 only for an untyped key given an id of neither kind, which is refused below.
    std::int32_t cls = id >= kApplicationFirst && id <= kApplicationLast ? kApplicationClass : typeClass(key->type);
    std::int32_t itemId = id;
    if (zi_pkey_is_envelope_info(id)) {
        cls = ZI_PKEY_CLASS_PKCS8;
        itemId = id - ZI_PKEY_INFO_PKCS8_FIRST;
        if (itemId == kIterationsItem) {
            return zi_node_tree_add(key->items, cls, itemId, kTagInteger, nullptr, integerSetting(value), ZI_ITEM_REPLACE);
        }
    }
    if (cls == 0) return Z_ERR_BAD_VALUE;
    if (id == kSetRemoveItem) {
        // The value names the item to remove, and the class is that of the key's type, so
        // application values, envelope items and the password cannot be removed this way. Removing
        // an absent item succeeds.
        const int removed = zi_node_tree_remove(key->items, cls, integerSetting(value));
        return removed == Z_ERR_NOT_FOUND ? 0 : removed;
    }
    // Only DSA ids are checked against a list; for RSA and DH the id is passed on to the tree as
    // it is.
    if (cls == ZI_PKEY_CLASS_DSA) {
        const int kind = dsaItemKind(key->type, id);
        if (kind == 0) return Z_ERR_BAD_VALUE;
        if (kind == 2) {
            return zi_node_tree_add(key->items, cls, id, kTagInteger, nullptr, integerSetting(value), ZI_ITEM_REPLACE);
        }
    }
    const auto* data = static_cast<const Z_DATA*>(value);
    // The length must fit the item's signed 32-bit field, and null data is accepted only for an
    // empty value.
    if (data->length > 0x7FFFFFFFu || (data->length != 0 && data->data == nullptr)) return Z_ERR_BAD_VALUE;
    return zi_node_tree_add(key->items, cls, itemId, kTagBytes, data->data, static_cast<std::int32_t>(data->length),
                            kStoreFlags);
}

[[nodiscard]] int keyControl(Z_PKEY* object, std::int32_t command, void*) {
    ZI_STD_PKEY* key = asStd(object);
    // Taking a reference is the only control a key knows; keyFree is its counterpart.
    if (command != Z_PKEY_CTRL_REFERENCE) return Z_ERR_BAD_TYPE;
    zi_lockset_add(key->locks, kRefLock, &key->references, 1);
    return 0;
}

// The attached object's third operation makes a duplicate of it.
using AttachedDuplicateFn = int (*)(void* object, void** out);

[[nodiscard]] int duplicateAttached(void* attached, void** out) {
    *out = nullptr;
    if (attached == nullptr) return 0;
    // An attached object begins with a pointer to its method table. Entry 0 is the header, so the
    // third operation is entry 3.
    const auto* const* table = static_cast<const ZI_SLOT* const*>(attached);
    if (*table == nullptr || (*table)[3] == nullptr) return Z_ERR_NULL_ARG;
    return reinterpret_cast<AttachedDuplicateFn>((*table)[3])(attached, out);
}

// The target gives up what it held and takes the source's table, context, a duplicate of
// its attached object, a copy of its items (compacted unless the flag asks not to) and its
// type; it then borrows the source's extra buffer.
[[nodiscard]] int keyCopy(Z_PKEY* sourceObject, Z_PKEY* targetObject, std::int32_t keepLoose) {
    // The source is only read and gains no reference, but the target goes on using its extra
    // buffer, so the source must outlive that use. The former contents of the target are released
    // first and are not restored when a later step fails.
    if (sourceObject == nullptr || targetObject == nullptr) return Z_ERR_NULL_ARG;
    ZI_STD_PKEY* source = asStd(sourceObject);
    ZI_STD_PKEY* target = asStd(targetObject);
    // Copying a key onto itself must stop here, because releasing the target would destroy the
    // source.
    if (source == target) return 0;
    // Saved before the whole record is cleared, as two of the target's own flag bits are put back
    // at the end.
    const std::uint32_t formerFlags = target->flags;
    releaseContents(target);
    // Memory, reference count and locks belong to the target block, not to its contents: other
    // holders still count on them, and the block must go back to the memory it came from.
    Z_MEM* const mem = target->mem;
    const std::int32_t references = target->references;
    Z_LOCKSET* const locks = target->locks;
    *target = ZI_STD_PKEY{};
    target->mem = mem;
    target->references = references;
    target->locks = locks;
    target->method = source->method;
    int rc = Z_PKEY_CTX_reference(source->ctx);
    if (rc != 0) return rc;
    target->ctx = source->ctx;
    rc = duplicateAttached(source->attached, &target->attached);
    if (rc != 0) return rc;
    // The copy is made in the target's memory, so the two trees can then change independently.
    target->items = zi_node_tree_copy(nullptr, source->items, target->mem, 0);
    if (target->items == nullptr) return Z_ERR_ALLOC_FAILURE;
    target->filter = source->filter;
    target->filterArgument = source->filterArgument;
    target->type = source->type;
    if (keepLoose == 0) {
        rc = zi_node_tree_compact(target->items, ZI_ITEM_MARK_WIPE);
        if (rc != 0) return rc;
    }
    constexpr std::uint32_t kKeptBits = 0x30;
    // Of the target's former flags only bits 0x30 survive, and the source's flags are not taken
    // over: former flags 0x35 become 0x30 | 0x1000 = 0x1030.
    target->flags = (formerFlags & kKeptBits) | kFlagExtraBorrowed;
    target->extra = source->extra;
    return 0;
}

// Visits the items in tree order whatever their class, and tells the callback the id but not the
// class. Integer items arrive with null data and their value as the length. A nonzero answer stops
// the walk and becomes the result.
[[nodiscard]] int keyIterate(Z_PKEY* object, int (*callback)(void*, std::int32_t, const Z_DATA*), void* user) {
    ZI_STD_PKEY* key = asStd(object);
    if (callback == nullptr) return Z_ERR_NULL_ARG;
    if (key->items == nullptr) return 0;
    for (std::int32_t i = 0; i < key->items->count; ++i) {
        const Z_ITEM* item = key->items->items[i];
        const Z_DATA value{static_cast<std::uint32_t>(item->length), item->data};
        const int answer = callback(user, item->id, &value);
        if (answer != 0) return answer;
    }
    return 0;
}

std::int32_t totalLength(const Z_NODE_TREE* tree) {
    std::int32_t total = 0;
    // A missing tree totals 0, so keyCompare can ask before it checks for null.
    for (std::int32_t i = 0; tree != nullptr && i < tree->count; ++i) total += tree->items[i]->length;
    return total;
}

// Compares whole item trees, the cheapest test first: total length, item count, then pairs at the
// same position. Null sorts before a key and equals null. A differing item count gives 1 whichever
// key has more, so a nonzero result there means unequal and not an order.
int keyCompare(Z_PKEY* a, Z_PKEY* b) {
    if (a == nullptr) return b != nullptr ? -1 : 0;
    if (b == nullptr) return 1;
    const Z_NODE_TREE* ta = asStd(a)->items;
    const Z_NODE_TREE* tb = asStd(b)->items;
    const std::int32_t la = totalLength(ta);
    const std::int32_t lb = totalLength(tb);
    if (la != lb) return la - lb;
    if (ta == nullptr || tb == nullptr || ta->count != tb->count) return 1;
    for (std::int32_t i = 0; i < ta->count; ++i) {
        const Z_ITEM* x = ta->items[i];
        const Z_ITEM* y = tb->items[i];
        if (x->length != y->length) return x->length - y->length;
        if (x->length != 0) {
            const int c = std::memcmp(x->data, y->data, static_cast<std::size_t>(x->length));
            if (c != 0) return c;
        }
    }
    return 0;
}

int comparePublicNumber(ZI_STD_PKEY* a, ZI_STD_PKEY* b, std::int32_t cls, std::int32_t id, int* answer) {
    Z_DATA x{}, y{};
    // A number missing from either key counts as a difference, so two incomplete keys never match
    // by both lacking it.
    if (answerItem(a, cls, id, &x) != 0 || answerItem(b, cls, id, &y) != 0) {
        *answer = 1;
        return 1;
    }
    *answer = zi_pkey_number_compare(x, y);
    return *answer;
}

// Looks only at the public numbers, so a private key matches the public key taken from it. Both
// keys must have the same type. RSA needs equal modulus and exponent; DH compares item 3 and DSA
// item 35. Untyped keys and DSA parameters have no number chosen here and always give 1.
int keyComparePublic(Z_PKEY* aObject, Z_PKEY* bObject) {
    if (aObject == nullptr) return bObject != nullptr ? -1 : 0;
    if (bObject == nullptr) return 1;
    ZI_STD_PKEY* a = asStd(aObject);
    ZI_STD_PKEY* b = asStd(bObject);
    if (a->type != b->type) return 1;
    int answer = 1;
    switch (a->type) {
    case Z_PKEY_RSA:
        // A different modulus settles the answer, so the exponent is compared only when the moduli
        // agree.
        if (comparePublicNumber(a, b, ZI_PKEY_CLASS_RSA, ZI_PKEY_RSA_MODULUS, &answer) != 0) return answer;
        static_cast<void>(comparePublicNumber(a, b, ZI_PKEY_CLASS_RSA, ZI_PKEY_RSA_PUBLIC_EXPONENT, &answer));
        return answer;
    case Z_PKEY_DH: static_cast<void>(comparePublicNumber(a, b, ZI_PKEY_CLASS_DH, 3, &answer)); return answer;
    case Z_PKEY_DSA: static_cast<void>(comparePublicNumber(a, b, ZI_PKEY_CLASS_DSA, 35, &answer)); return answer;
    default: return 1;
    }
}

// The entries must keep the order of the fields of Z_PKEY_METHOD. The table's address also marks a
// key as this module's, see zi_pkey_is_std.
constexpr Z_PKEY_METHOD kMethods = {ZI_METHOD_HEADER_V1, keyCreate,  keyFree,    keyGetInfo,      keySetInfo,
                                    keyControl,          keyCopy,    keyIterate, keyCompare,      keyComparePublic};

// Method 2 for the types -1, RSA, DSA, DSA parameters and DH.
constexpr std::uint64_t kStandardTypes = 0x1f;
// The mask joins the bits that zi_pkey_type_to_flag gives for the five types: 0x1 | 0x2 | 0x4 |
// 0x8 | 0x10 = 0x1f. keyCreate takes the type it is given without checking it, so this mask is
// what limits the types.
constexpr Z_RES_ITEM kModuleItem = {ZI_RES_PKEY, ZI_PKEY_OP_NEW, kStandardTypes, &ZI_PROVIDER_DEFAULT,
                                    zi_res_get_plain, nullptr, &kMethods};

}  // namespace

const Z_PKEY_METHOD* zi_pkey_std_key_methods() { return &kMethods; }

const Z_RES_ITEM* zi_pkey_std_module_item() { return &kModuleItem; }

// Compares big-endian numbers by value, whatever their leading zeros. For 00 01 00 01 and 01 00 01
// the first loop skips one zero and the remaining three bytes are equal, so the result is 0. For
// 01 00 and FF the surplus byte is nonzero, so the longer number is greater.
int zi_pkey_number_compare(const Z_DATA& a, const Z_DATA& b) {
    std::uint32_t i = 0, j = 0;
    while (a.length - i > b.length - j) {
        if (a.data[i++] != 0) return 1;
    }
    while (b.length - j > a.length - i) {
        if (b.data[j++] != 0) return -1;
    }
    const std::uint32_t n = a.length - i;
    // With no bytes left the numbers are equal; returning early keeps null data of empty values
    // away from memcmp. An empty value therefore equals 00.
    return n == 0 ? 0 : std::memcmp(a.data + i, b.data + j, n);
}

int zi_pkey_std_reset_items(Z_PKEY* object) {
    ZI_STD_PKEY* key = asStd(object);
    // The new tree is made before the old one goes, so a failed allocation leaves the key as it
    // was. A reset drops items of all classes, password and application values included, and ends
    // the life of pointers answered from the old tree.
    Z_NODE_TREE* fresh = zi_node_tree_new(key->mem);
    if (fresh == nullptr) return Z_ERR_ALLOC_FAILURE;
    zi_node_tree_free(key->items);
    key->items = fresh;
    return 0;
}

int zi_pkey_std_bind(Z_PKEY* object, Z_PKEY_CTX* ctx, std::int32_t type) {
    ZI_STD_PKEY* key = asStd(object);
    if (ctx != key->ctx) {
        // The new context is referenced before the old one is released, and a failure here leaves
        // both context and type unchanged.
        int rc = Z_PKEY_CTX_reference(ctx);
        if (rc != 0) return rc;
        if (key->ctx != nullptr) static_cast<void>(Z_PKEY_CTX_free(key->ctx));
        key->ctx = ctx;
    }
    // Only the type changes; items already in the tree stay where they are, so they must have been
    // stored under the class of the new type to be found.
    key->type = type;
    return 0;
}

// The tree stays the key's own. The pointer must be fetched again after zi_pkey_std_reset_items or
// a keyCopy onto this key, since both replace the tree.
Z_NODE_TREE* zi_pkey_std_items(Z_PKEY* object) { return asStd(object)->items; }

// Compares the table's address, so a key made with another table is refused even if its record is
// laid out alike. Code that casts a Z_PKEY to ZI_STD_PKEY relies on this test being made first.
bool zi_pkey_is_std(const Z_PKEY* key) { return key != nullptr && key->method == &kMethods; }
