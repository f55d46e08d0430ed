// The EC key object's information table, its comparisons and its creation.

#include "keys/ec_key_object.h"

#include "dispatch/providers.h"
#include "keys/ec_curve_table.h"
#include "keys/ec_params.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <cstring>

namespace zi::eckey {
namespace {

// Gives EC keys a method table of their own on top of the standard key record: reads, settings,
// iteration and comparison of the class 24 items are handled here, and ids that it neither owns
// nor refuses go on to the standard module. Values live in the key's item table and pass through
// the find, store and read helpers; ecCreate installs the table that isEcKey later recognises by
// address. Setting a named curve pulls in its fields from the provider, while coordinates and
// precomputed data are obtained on first read and then kept in the key.
constexpr std::int32_t kTagBytes = 256;
constexpr std::int32_t kTagInteger = 257;
// ecSetInfo depends on the copy: for the pointer items it passes the address of its own parameter,
// which is gone once it returns.
constexpr std::int32_t kStoreFlags = ZI_ITEM_COPY | ZI_ITEM_MARK_WIPE | ZI_ITEM_REPLACE;
// Settings of the EC key-generation object: the key whose curve, and whose private value, it takes.
constexpr std::int32_t kKeygenCurveFrom = 40204;
constexpr std::int32_t kKeygenPrivateFrom = 40003;

// The provider's item of a named curve in its curve table (flag 1 the record, 2 its
// precomputed data), or null.
const Z_RES_ITEM* curveItem(Z_PKEY* key, std::int32_t id, std::uint32_t flag) {
    // The way to the provider runs from the key to its key context and on to the library context.
    // A break in that chain gives null, which callers treat like a curve the provider does not
    // have.
    Z_LIB_CTX* lib = nullptr;
    Z_PKEY_CTX* ctx = asKey(key)->ctx;
    if (ctx == nullptr || ctx->method->getInfo(ctx, Z_PKEY_CTX_INFO_LIB_CTX, &lib) != 0 || lib == nullptr) return nullptr;
    const Z_RES_ITEM* item = nullptr;
    return Z_LIB_CTX_get_resource(lib, ZI_RES_EC_CURVES, id, flag, nullptr, &item) == 0 ? item : nullptr;
}

// The provider's record of a named curve, or null.
const Z_EC_CURVE_RECORD* curveRecord(Z_PKEY* key, std::int32_t id) {
    const Z_RES_ITEM* item = curveItem(key, id, ZI_EC_CURVE_RECORD_FLAG);
    const Z_EC_CURVE_RECORD* record = nullptr;
    return item != nullptr && Z_RES_ITEM_get_data(item, &record) == 0 ? record : nullptr;
}

// Item 2033 of a key without one: the provider's precomputed data of the key's named curve,
// stored in the key on this first read.
[[nodiscard]] int fetchPrecomputed(Z_PKEY* key, Z_DATA* out) {
    std::int32_t named = 0;
    if (const int rc = readInteger(key, kNamedCurve, &named); rc != 0) return rc;
    // An id of 0 stands for explicit fields and kUnknownCurve for no known curve, so there is
    // nothing to look up. A key without item 2031 has already left with readInteger's code.
    if (named == 0 || named == kUnknownCurve) return Z_ERR_NOT_FOUND;
    const Z_RES_ITEM* item = curveItem(key, named, ZI_EC_CURVE_PRECOMPUTED_FLAG);
    const ZI_EC_BYTES* data = nullptr;
    if (item == nullptr || Z_RES_ITEM_get_extra(item, &data) != 0 || data == nullptr || data->data == nullptr ||
        data->length == 0) {
        return Z_ERR_NOT_FOUND;
    }
    // The data is stored before it is handed out, so out points at the key's item and not at the
    // provider's. On the next read ecGetInfo finds the item and does not come here.
    if (const int rc = storeBytes(key, kPrecomputed, data->data, data->length); rc != 0) return rc;
    Z_ITEM* stored = nullptr;
    if (findItem(key, kPrecomputed, &stored) != 0) return Z_ERR_FAILED;
    *out = {static_cast<std::uint32_t>(stored->length), stored->data};
    return 0;
}

// Setting 2031: the curve's fields from the provider (when it has the curve), then the id.
[[nodiscard]] int setNamedCurve(Z_PKEY* key, std::int32_t id) {
    if (id == 0 || id == kUnknownCurve) return Z_ERR_BAD_DATA;
    // The old curve's fields go, and its precomputed data with them: a table of another
    // curve's base point would be read as this one's.
    for (std::int32_t item = kFieldType; item <= kCofactor; ++item) {
        // The results are dropped because a key that has no curve yet has none of these items.
        static_cast<void>(zi_node_tree_remove(asKey(key)->items, kClass, item));
    }
    static_cast<void>(zi_node_tree_remove(asKey(key)->items, kClass, kPrecomputed));
    // Without a record the key gets the id alone: items 2020 to 2026 stay absent, and
    // compareCurves can then match it by id only.
    if (const Z_EC_CURVE_RECORD* record = curveRecord(key, id)) {
        const Z_EC_CURVE_PART& c = record->curve;
        int rc = storeInteger(key, kFieldType, c.fieldType);
        if (rc == 0) rc = storeInteger(key, kBits, c.bits);
        const ZI_EC_BYTES* strings[] = {&c.field, &c.a, &c.b, &c.base, &c.order, &c.cofactor};
        // Relies on ids 2021 to 2026 being consecutive and in the order of strings: i = 0 stores
        // the field info, i = 3 the base point as 2024, i = 5 the cofactor as 2026. The first
        // failure ends the loop.
        for (std::int32_t i = 0; rc == 0 && i < 6; ++i) rc = storeBytes(key, kFieldInfo + i, strings[i]->data, strings[i]->length);
        if (rc == 0 && record->precomputed.length != 0) {
            rc = storeBytes(key, kPrecomputed, record->precomputed.data, record->precomputed.length);
        }
        if (rc != 0) return rc;
    }
    return storeInteger(key, kNamedCurve, id);
}

// A coordinate cut from the public point: 04, 06 or 07, then x and y of (bits + 7) / 8 octets.
[[nodiscard]] int coordinate(Z_PKEY* key, std::int32_t id, void* out) {
    Z_ITEM* point = nullptr;
    std::int32_t bits = 0;
    if (findItem(key, kPublic, &point) != 0) return Z_ERR_NOT_FOUND;
    if (readInteger(key, kBits, &bits) != 0 || bits <= 0) return Z_ERR_FAILED;
    // For 521 bits size is 66, so the point needs at least 133 octets: x starts at octet 1 and y
    // at octet 67. A longer point passes, its extra octets unread.
    const auto size = static_cast<std::uint32_t>((bits + 7) / 8);
    const auto length = static_cast<std::uint32_t>(point->length);
    // The length is tested before the first octet so that an empty point is not read, and the
    // doubling is done in 64 bits so that a large size cannot wrap round the check.
    if (length < 1 || (point->data[0] != 0x04 && point->data[0] != 0x06 && point->data[0] != 0x07) ||
        length < 2 * std::uint64_t{size} + 1) {
        return Z_ERR_FAILED;
    }
    const std::uint8_t* start = point->data + 1 + (id == kY ? size : 0);
    // Kept as item 2028 or 2029 so that out can refer to memory the key owns; the lookup that
    // follows fetches the stored item's address.
    const int rc = storeBytes(key, id, start, size);
    if (rc != 0) return rc;
    Z_ITEM* stored = nullptr;
    if (findItem(key, id, &stored) != 0) return Z_ERR_FAILED;
    *static_cast<Z_DATA*>(out) = {static_cast<std::uint32_t>(stored->length), stored->data};
    return 0;
}

// These two items hold the octets of a pointer itself, not the data behind it, so ecGetInfo and
// ecSetInfo treat them apart from the Z_DATA items.
bool pointerItem(std::int32_t id) { return id == kMethod || id == kCallback; }

// The switch answers integers and refusals and derives items that may be missing; a break for
// items 2028, 2029 or 2033 means the value is already stored, and the range test further down
// reads it. What out must point to depends on the id: an int32 for integers, a pointer for 2037
// and 2038, a Z_DATA for byte items. A returned Z_DATA refers to the key's own item, so the caller
// must not free it.
[[nodiscard]] int ecGetInfo(Z_PKEY* object, std::int32_t id, void* out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    ZI_STD_PKEY* key = asKey(object);
    const bool parameters = key->type == Z_PKEY_EC_PARAMS;
    switch (id) {
    case 2004:
    case 2008:
    case 2009: return Z_ERR_BAD_VALUE;
    case kBits:
    case kFieldType:
    case kNamedCurve: return readInteger(object, id, static_cast<std::int32_t*>(out));
    case kEcSetting: *static_cast<std::int32_t*>(out) = (key->flags & kEcFlag) ? 1 : 0; return 0;
    case kPrecomputed: {
        Z_ITEM* item = nullptr;
        if (findItem(object, id, &item) == 0) break;
        return fetchPrecomputed(object, static_cast<Z_DATA*>(out));
    }
    case kX:
    case kY: {
        if (parameters) return Z_ERR_BAD_TYPE;
        Z_ITEM* item = nullptr;
        if (findItem(object, id, &item) == 0) break;
        return coordinate(object, id, out);
    }
    default: break;
    }
    if (pointerItem(id)) {
        Z_ITEM* item = nullptr;
        const int rc = findItem(object, id, &item);
        if (rc != 0) return rc;
        // The memcpy below takes a whole pointer's worth of octets, so an item of another length
        // is stopped here.
        if (item->length != sizeof(void*)) return Z_ERR_BAD_DATA;
        std::memcpy(out, item->data, sizeof(void*));
        return 0;
    }
    if ((id >= kFieldInfo && id <= kPrivate) || id == kPrecomputed || id == kPublicTable ||
        (id >= kKeptFirst && id <= kKeptLast)) {
        // A parameters object has a curve but no key values; x and y were refused in the switch
        // already.
        if (parameters && (id == kPublic || id == kPrivate)) return Z_ERR_BAD_TYPE;
        Z_ITEM* item = nullptr;
        const int rc = findItem(object, id, &item);
        if (rc != 0) return rc;
        *static_cast<Z_DATA*>(out) = {static_cast<std::uint32_t>(item->length), item->data};
        return 0;
    }
    // Of 2020 to 2041, ids 2034 and 2036 are the ones no branch above takes. Z_PKEY_INFO_MEM is
    // left to the standard module.
    if (id >= 2020 && id <= 2041 && id != Z_PKEY_INFO_MEM) return Z_ERR_BAD_VALUE;
    // The ids every key answers: the standard module's.
    return zi_pkey_std_key_methods()->getInfo(object, id, out);
}

// For items 2037 and 2038 value is itself what gets stored, and null is accepted. For the other EC
// items it is the address of an int32 or a Z_DATA and must not be null.
[[nodiscard]] int ecSetInfo(Z_PKEY* object, std::int32_t id, void* value) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    ZI_STD_PKEY* key = asKey(object);
    const bool parameters = key->type == Z_PKEY_EC_PARAMS;
    if (id == 2008 || id == 18688) return Z_ERR_BAD_VALUE;
    if (pointerItem(id)) return storeBytes(object, id, reinterpret_cast<const std::uint8_t*>(&value), sizeof value);
    if (id == kEcSetting) {
        std::int32_t on = 0;
        if (value == nullptr) return Z_ERR_NULL_ARG;
        std::memcpy(&on, value, sizeof on);
        key->flags = on != 0 ? (key->flags | kEcFlag) : (key->flags & ~kEcFlag);
        return 0;
    }
    if (id == kBits || id == kFieldType || id == kNamedCurve) {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        std::int32_t v = 0;
        std::memcpy(&v, value, sizeof v);
        // A curve id is more than one item: it replaces the curve's fields too, so it goes through
        // setNamedCurve.
        return id == kNamedCurve ? setNamedCurve(object, v) : storeInteger(object, id, v);
    }
    if ((id >= kFieldInfo && id <= kPrivate) || id == kPrecomputed || id == kPublicTable ||
        (id >= kKeptFirst && id <= kKeptLast)) {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        if (parameters && id >= kPublic && id <= kPrivate) return Z_ERR_BAD_TYPE;
        const auto* data = static_cast<const Z_DATA*>(value);
        // Other byte items may be stored empty, but an empty table is refused.
        if ((id == kPrecomputed || id == kPublicTable) && data->length == 0) return Z_ERR_BAD_DATA;
        if (data->length != 0 && data->data == nullptr) return Z_ERR_BAD_VALUE;
        return storeBytes(object, id, data->data, data->length);
    }
    if (id >= 2020 && id <= 2041 && id != Z_PKEY_INFO_MEM) return Z_ERR_BAD_VALUE;
    // Envelope, password, filter, attached and application items: as the standard module.
    return zi_pkey_std_key_methods()->setInfo(object, id, value);
}

[[nodiscard]] int ecCreate(Z_PKEY_CTX* ctx, const Z_RES_ITEM* item, Z_MEM* mem, std::int32_t type, Z_PKEY** out);

// Hands over the items in table order. For an integer item the number stands in the length field,
// where storeInteger put it. The first nonzero answer ends the walk and becomes the result.
[[nodiscard]] int ecIterate(Z_PKEY* object, int (*callback)(void*, std::int32_t, const Z_DATA*), void* user) {
    ZI_STD_PKEY* key = asKey(object);
    if (callback == nullptr) return Z_ERR_NULL_ARG;
    if (!isEcType(key->type)) return Z_ERR_NOT_SUPPORTED;
    if (key->items == nullptr) return 0;
    for (std::int32_t i = 0; i < key->items->count; ++i) {
        const Z_ITEM* item = key->items->items[i];
        if (key->type == Z_PKEY_EC_PARAMS && (item->id == kPublic || item->id == kPrivate)) continue;
        const Z_DATA value{static_cast<std::uint32_t>(item->length), item->data};
        if (const int answer = callback(user, item->id, &value); answer != 0) return answer;
    }
    return 0;
}

// Curves are equal when both name the same known curve, or their fields are the same.
int compareCurves(Z_PKEY* a, Z_PKEY* b) {
    // Two differing ids settle the matter without a look at the fields, and the same real id
    // settles it as equal. Ids of 0 or kUnknownCurve prove nothing, and neither does a missing
    // one; then the field type and items 2021 to 2026 decide.
    std::int32_t ia = 0, ib = 0;
    const int ra = readInteger(a, kNamedCurve, &ia);
    const int rb = readInteger(b, kNamedCurve, &ib);
    if ((ra != 0 && ra != Z_ERR_NOT_FOUND) || (rb != 0 && rb != Z_ERR_NOT_FOUND)) return 1;
    if (ra == 0 && rb == 0) {
        if (ia != ib) return 1;
        if (ia != 0 && ia != kUnknownCurve) return 0;
    }
    std::int32_t fa = 0, fb = 0;
    // A field missing on either side counts as a difference, so two keys with no curve at all do
    // not compare as equal.
    if (readInteger(a, kFieldType, &fa) != 0 || readInteger(b, kFieldType, &fb) != 0 || fa != fb) return 1;
    for (std::int32_t id = kFieldInfo; id <= kCofactor; ++id) {
        Z_ITEM* x = nullptr;
        Z_ITEM* y = nullptr;
        if (findItem(a, id, &x) != 0 || findItem(b, id, &y) != 0 || x->length != y->length) return 1;
        if (const int c = compareBytes(x, y); c != 0) return std::memcmp(x->data, y->data, static_cast<std::size_t>(x->length));
    }
    return 0;
}

// Returns 0 for equal, and a null key sorts before a real one. The sign is an order only where
// memcmp supplied it; a result of 1 may just mean different.
int ecCompare(Z_PKEY* a, Z_PKEY* b) {
    if (a == nullptr) return b != nullptr ? -1 : 0;
    if (b == nullptr) return 1;
    if (asKey(a)->type != asKey(b)->type || !isEcType(asKey(a)->type)) return 1;
    if (const int c = compareCurves(a, b); c != 0) return c;
    if (asKey(a)->type == Z_PKEY_EC_PARAMS) return 0;
    for (std::int32_t id : {static_cast<std::int32_t>(kPublic), static_cast<std::int32_t>(kPrivate)}) {
        Z_ITEM* x = nullptr;
        if (findItem(a, id, &x) != 0) continue;
        Z_ITEM* y = nullptr;
        // Stands in for an item that b lacks: its zero length agrees with an empty item of a and
        // differs from a filled one.
        static Z_ITEM empty{};
        if (findItem(b, id, &y) != 0) y = &empty;
        if (x->length != y->length) return 1;
        if (const int c = compareBytes(x, y); c != 0) return std::memcmp(x->data, y->data, static_cast<std::size_t>(x->length));
    }
    return 0;
}

int ecComparePublic(Z_PKEY* a, Z_PKEY* b) {
    if (a == nullptr) return b != nullptr ? -1 : 0;
    if (b == nullptr) return 1;
    if (asKey(a)->type != Z_PKEY_EC || asKey(b)->type != Z_PKEY_EC) return 1;
    if (const int c = compareCurves(a, b); c != 0) return c;
    Z_ITEM* x = nullptr;
    Z_ITEM* y = nullptr;
    // A key without a public point gives the lookup's code, which is nonzero and so reads as not
    // equal.
    if (const int rc = findItem(a, kPublic, &x); rc != 0) return rc;
    if (const int rc = findItem(b, kPublic, &y); rc != 0) return rc;
    if (x->length != y->length) return 1;
    return x->length == 0 ? 0 : std::memcmp(x->data, y->data, static_cast<std::size_t>(x->length));
}

[[nodiscard]] int ecCreate(Z_PKEY_CTX* ctx, const Z_RES_ITEM*, Z_MEM* mem, std::int32_t type, Z_PKEY** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    const int rc = zi_pkey_std_key_methods()->create(ctx, nullptr, mem, type, out);
    if (rc != 0) return rc;
    // The standard module has made the record; the new method table and the flag are what turn it
    // into an EC key.
    asKey(*out)->method = &ecMethods();
    asKey(*out)->flags |= kEcFlag;
    return 0;
}

// The public point of a key that has only its private value: EC key generation (10205) in the
// key context's crypto context, the key giving both the curve (40204) and the private value
// (40003), into a new ECC key of the same context.
[[nodiscard]] int derivePublic(Z_PKEY* key, ZEL::UniquePtr<Z_PKEY>& derived) {
    Z_PKEY_CTX* ctx = asKey(key)->ctx;
    if (ctx == nullptr) return Z_ERR_NULL_ARG;
    Z_CR_CTX* crypto = nullptr;
    int rc = ctx->method->getInfo(ctx, Z_PKEY_CTX_INFO_CR_CTX, &crypto);
    // Each step runs only while rc is 0, so the caller sees the first failure. The generator is
    // initialised before its two settings are made, and both are in place before the generation
    // starts.
    if (rc == 0) rc = Z_PKEY_new(ctx, Z_PKEY_EC, derived.out());
    ZEL::UniquePtr<Z_CR> generator;
    if (rc == 0) rc = Z_CR_new(crypto, Z_CR_KIND_KEYGEN, Z_ALG_EC_KEY_GENERATION, 0, generator.out());
    if (rc == 0) rc = Z_CR_keygen_init(generator.get());
    if (rc == 0) rc = Z_CR_set_info(generator.get(), kKeygenCurveFrom, key);
    if (rc == 0) rc = Z_CR_set_info(generator.get(), kKeygenPrivateFrom, key);
    if (rc == 0) rc = Z_CR_keygen(generator.get(), derived.get());
    return rc;
}

}  // namespace

ZI_STD_PKEY* asKey(Z_PKEY* key) { return reinterpret_cast<ZI_STD_PKEY*>(key); }
bool isEcType(std::int32_t type) { return type == Z_PKEY_EC || type == Z_PKEY_EC_PARAMS; }

int findItem(Z_PKEY* key, std::int32_t id, Z_ITEM** item) {
    return zi_node_tree_find(asKey(key)->items, kClass, id, nullptr, item, 0);
}
int storeBytes(Z_PKEY* key, std::int32_t id, const std::uint8_t* data, std::size_t length) {
    // The item table takes a signed 32-bit length, so a larger one is refused before the cast
    // could make it negative.
    if (length > 0x7FFFFFFF) return Z_ERR_BAD_LENGTH;
    return zi_node_tree_add(asKey(key)->items, kClass, id, kTagBytes, data, static_cast<std::int32_t>(length), kStoreFlags);
}
int storeInteger(Z_PKEY* key, std::int32_t id, std::int32_t value) {
    // An integer item has no data: the number travels in the length argument, and readInteger
    // takes it back from item->length. Code that walks the items must not use that length as a
    // count of octets.
    return zi_node_tree_add(asKey(key)->items, kClass, id, kTagInteger, nullptr, value, ZI_ITEM_REPLACE);
}
int readBytes(Z_PKEY* key, std::int32_t id, Bytes* out) {
    Z_ITEM* item = nullptr;
    const int rc = findItem(key, id, &item);
    if (rc != 0) return rc;
    *out = Bytes(item->data, item->data + item->length);
    return 0;
}
int readInteger(Z_PKEY* key, std::int32_t id, std::int32_t* out) {
    Z_ITEM* item = nullptr;
    const int rc = findItem(key, id, &item);
    if (rc == 0) *out = item->length;
    return rc;
}

// The curve of the key as a domain (fields and named-curve id).
int domainOfKey(Z_PKEY* key, Domain* d) {
    // Missing items are no error: the integers become 0, and a missing string leaves d's member as
    // it was, so d should start out empty.
    int rc = readInteger(key, kNamedCurve, &d->namedCurve);
    if (rc != 0 && rc != Z_ERR_NOT_FOUND) return rc;
    if (rc != 0) d->namedCurve = 0;
    if (readInteger(key, kFieldType, &d->fieldType) != 0) d->fieldType = 0;
    if (readInteger(key, kBits, &d->bits) != 0) d->bits = 0;
    Bytes* strings[] = {&d->field, &d->a, &d->b, &d->base, &d->order, &d->cofactor};
    for (std::int32_t i = 0; i < 6; ++i) {
        rc = readBytes(key, kFieldInfo + i, strings[i]);
        if (rc != 0 && rc != Z_ERR_NOT_FOUND) return rc;
    }
    return 0;
}

// A decoded curve into the key: the named curve (which loads its fields), else the fields.
int storeDomain(Z_PKEY* key, const Domain& d) {
    if (d.namedCurve != 0) return setNamedCurve(key, d.namedCurve);
    // Id 0 marks explicit fields and replaces the id of an earlier named curve.
    int rc = storeInteger(key, kNamedCurve, 0);
    if (rc == 0) rc = storeInteger(key, kFieldType, d.fieldType);
    if (rc == 0) rc = storeInteger(key, kBits, d.bits);
    const Bytes* strings[] = {&d.field, &d.a, &d.b, &d.base, &d.order, &d.cofactor};
    for (std::int32_t i = 0; rc == 0 && i < 6; ++i) rc = storeBytes(key, kFieldInfo + i, strings[i]->data(), strings[i]->size());
    return rc;
}

int compareBytes(const Z_ITEM* a, const Z_ITEM* b) {
    if (a->length != b->length) return 1;
    // The length test keeps memcmp away from the null data an empty item may have.
    return a->length == 0 ? 0 : std::memcmp(a->data, b->data, static_cast<std::size_t>(a->length));
}

const Z_PKEY_METHOD& ecMethods() {
    // Built on the first call and kept at one address from then on, which isEcKey depends on.
    static const Z_PKEY_METHOD kMethods = {
        ZI_METHOD_HEADER_V1,         ecCreate,
        zi_pkey_std_key_methods()->free,
        ecGetInfo,                   ecSetInfo,
        zi_pkey_std_key_methods()->control,
        zi_pkey_std_key_methods()->copy,
        ecIterate,                   ecCompare,
        ecComparePublic};
    return kMethods;
}

bool isEcKey(Z_PKEY* key) { return key != nullptr && key->method == &ecMethods(); }

// Method 10: does the other key's public point equal this key's?
int match(Z_PKEY* key, Z_PKEY* other, std::int32_t* result) {
    if (key == nullptr || other == nullptr || result == nullptr) return Z_ERR_NULL_ARG;
    *result = 0;
    // The other key has to bring its own point, while this key's may be derived below. The return
    // code says whether a comparison was possible; result holds its answer.
    Z_ITEM* theirs = nullptr;
    const int rc = findItem(other, kPublic, &theirs);
    if (rc == Z_ERR_NOT_FOUND) return Z_ERR_BAD_DATA;
    if (rc != 0) return rc;
    Z_ITEM* mine = nullptr;
    const int own = findItem(key, kPublic, &mine);
    if (own == 0) {
        *result = compareBytes(mine, theirs) == 0 ? 1 : 0;
        return 0;
    }
    if (own != Z_ERR_NOT_FOUND) return own;
    // Without a point of its own the key's is derived from its private value.
    ZEL::UniquePtr<Z_PKEY> derived;
    // From here mine points into derived, which has to stay alive until the comparison is done.
    if (const int rc = derivePublic(key, derived); rc != 0) return rc;
    if (const int rc = findItem(derived.get(), kPublic, &mine); rc != 0) return rc;
    *result = compareBytes(mine, theirs) == 0 ? 1 : 0;
    return 0;
}

}  // namespace zi::eckey
