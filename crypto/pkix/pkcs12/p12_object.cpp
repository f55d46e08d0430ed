// PKCS #12 objects: creation with the default settings, the reference count, the settings
// as numbered info ids, the four passwords (held as self-wiping copies) and which of them
// serves the MAC, the privacy envelope and the keys.

#include "p12_codec.h"

#include "pkix/cms/cms_ctx.h"
#include "z_alg.h"
#include "z_cert.h"
#include "z_err.h"
#include "z_oid.h"
#include "asn1/oid.h"
#include "objects/pbe/key_pbe.h"
#include "z_pkey.h"
#include "keys/pkey_envelope.h"

#include <cstring>
#include <new>

// Gives the empty password a non-null pointer to go with length 0, so that it can be told from a
// missing one.
const std::uint8_t ZiP12Password::kEmpty[1] = {0};

namespace {

// Indexes into zi_oid_table(), walked by both scheme lookups at the end of the file. A scheme
// whose id is not listed here is found by neither of them.
constexpr std::int32_t kSchemeIds[] = {213, 214, 215, 216, 217, 218, 221, 222, 223, 224, 225, 226};
constexpr std::uint8_t kHighestSevenBit = 0x7F;

// The index is the distance from ZI_P12_INFO_PASSWORD and is not range-checked, so id must be one
// of the four password ids and these must stay consecutive.
ZiP12Password& slot(Z_P12_OBJ* object, std::int32_t id) { return object->passwords[id - ZI_P12_INFO_PASSWORD]; }
const ZiP12Password& slot(const Z_P12_OBJ* object, std::int32_t id) {
    return object->passwords[id - ZI_P12_INFO_PASSWORD];
}

// clear() alone would keep the buffer with the old password in it; shrink_to_fit asks for that
// storage to be given up.
void clearPassword(ZiP12Password& password) {
    password.set = false;
    password.bytes.clear();
    password.bytes.shrink_to_fit();
    password.type = ZI_P12_PASSWORD_BYTES;
}

// The copy is made before the old bytes are touched, so bytes may point into this same password,
// as a view from zi_p12_obj_get_info does. The old bytes leave with the local at return. A length
// of 0 still counts as a set password.
void setPassword(ZiP12Password& password, std::int32_t type, const std::uint8_t* bytes, std::uint32_t length) {
    ZiP12Bytes copy(bytes, bytes + length);
    password.bytes.swap(copy);
    password.type = type;
    password.set = true;
}

// The general password when known: its bytes, or the empty password under the no-password flag.
bool general(const Z_P12_OBJ* object, ZI_P12_PASSWORD* out) {
    // A set password wins over the flag. Both can hold at once, because setting
    // ZI_P12_INFO_PASSWORD leaves noPassword as it was.
    const ZiP12Password& p = slot(object, ZI_P12_INFO_PASSWORD);
    if (p.set) {
        *out = p.view();
        return true;
    }
    if (object->noPassword) {
        *out = {ZI_P12_PASSWORD_BYTES, 0, ZiP12Password::kEmpty};
        return true;
    }
    return false;
}

// Falls back only when the specific slot is unset; one set to an empty password is used as it is.
// With just a general password, the MAC, the envelope and the keys all use it; setting the privacy
// password then changes the envelope alone. On false, out is left untouched.
bool specificOrGeneral(const Z_P12_OBJ* object, std::int32_t id, ZI_P12_PASSWORD* out) {
    const ZiP12Password& p = slot(object, id);
    if (p.set) {
        *out = p.view();
        return true;
    }
    return general(object, out);
}

// known is the result of the caller's table lookup. An unknown OID leaves the previous setting in
// place.
[[nodiscard]] int setOid(ZiP12Bytes& target, const Z_DATA* oid, bool known) {
    if (!known) return Z_ERR_BAD_DATA;
    ZiP12Bytes copy(oid->data, oid->data + oid->length);
    target.swap(copy);
    return 0;
}

// The id fixes the type value must point to. Each refusal returns before the object is changed, so
// a failed call keeps the earlier setting.
[[nodiscard]] int setInfo(Z_P12_OBJ* object, std::int32_t id, void* value) {
    switch (id) {
    case ZI_P12_INFO_GENERAL_BYTES: {
        const auto* item = static_cast<const Z_DATA*>(value);
        if (item == nullptr) return Z_ERR_NULL_ARG;
        ZiP12Password& p = slot(object, ZI_P12_INFO_PASSWORD);
        // Three inputs differ here. Null data with length 0 means "no password", and general()
        // then yields the empty one. Non-null data with length 0 forgets the password, and
        // general() reports none. Other input is stored as given.
        if (item->data == nullptr) {
            if (item->length != 0) return Z_ERR_BAD_VALUE;
            clearPassword(p);
            object->noPassword = true;
            return 0;
        }
        object->noPassword = false;
        if (item->length == 0) {
            clearPassword(p);
            return 0;
        }
        setPassword(p, ZI_P12_PASSWORD_BYTES, item->data, item->length);
        return 0;
    }
    case ZI_P12_INFO_GENERAL_TEXT: {
        ZiP12Password& p = slot(object, ZI_P12_INFO_PASSWORD);
        const auto* text = static_cast<const char*>(value);
        if (text == nullptr) {
            clearPassword(p);
            object->noPassword = true;
            return 0;
        }
        // Builds big-endian 16-bit units with a closing zero unit: "ab" has length 2 and becomes
        // the 6 bytes 00 61 00 62 00 00. The empty string becomes 00 00 and counts as set, unlike
        // a null pointer.
        const std::size_t length = std::strlen(text);
        ZiP12Bytes bmp(2 * length + 2, 0);
        for (std::size_t i = 0; i < length; ++i) {
            const auto c = static_cast<std::uint8_t>(text[i]);
            // Only 7-bit characters are accepted, and the refusal comes before noPassword or the
            // stored password is touched.
            if (c > kHighestSevenBit) return Z_ERR_BAD_VALUE;
            bmp[2 * i + 1] = c;
        }
        object->noPassword = false;
        p.bytes.swap(bmp);
        // Marked as bytes because the widening is already done; as text, zi_pbe_password_encode
        // would widen it a second time.
        p.type = ZI_P12_PASSWORD_BYTES;
        p.set = true;
        return 0;
    }
    case ZI_P12_INFO_ITERATIONS: {
        const auto* count = static_cast<const std::int32_t*>(value);
        // A null value restores the default count. Both 0 and ZI_P12_MAX_ITERATIONS itself are
        // accepted.
        const std::int32_t n = count != nullptr ? *count : ZI_P12_DEFAULT_ITERATIONS;
        if (n < 0 || n > ZI_P12_MAX_ITERATIONS) return Z_ERR_BAD_VALUE;
        object->iterations = n;
        return 0;
    }
    case ZI_P12_INFO_SCHEME: {
        const auto* oid = static_cast<const Z_DATA*>(value);
        if (oid == nullptr) return Z_ERR_NULL_ARG;
        Z_ITEM item{};
        item.data = oid->data;
        item.length = static_cast<std::int32_t>(oid->length);
        return setOid(object->scheme, oid, zi_key_pbe_lookup(&item) != nullptr);
    }
    case ZI_P12_INFO_MAC_DIGEST: {
        const auto* oid = static_cast<const Z_DATA*>(value);
        if (oid == nullptr) return Z_ERR_NULL_ARG;
        return setOid(object->macDigest, oid, zi_p12_mac_digest_by_oid(oid->data, oid->length) != nullptr);
    }
    case ZI_P12_INFO_PASSWORD:
    case ZI_P12_INFO_INTEGRITY:
    case ZI_P12_INFO_PRIVACY:
    case ZI_P12_INFO_KEY_PASSWORD: {
        const auto* password = static_cast<const ZI_P12_PASSWORD*>(value);
        // Only a null pointer is refused; length 0 stores an empty password. The type is not
        // checked here, so an unknown one shows up later, when zi_pbe_password_encode returns
        // Z_ERR_BAD_FORMAT.
        if (password == nullptr || password->bytes == nullptr) return Z_ERR_BAD_VALUE;
        setPassword(slot(object, id), password->type, password->bytes, password->length);
        return 0;
    }
    case ZI_P12_INFO_OPTIONS:
        if (value == nullptr) return Z_ERR_NULL_ARG;
        // Replaces the whole option word; bits the caller leaves out are switched off.
        object->options = *static_cast<const std::uint32_t*>(value);
        return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

}  // namespace

int zi_p12_obj_new(Z_P12_CODEC* module, Z_MEM* mem, Z_P12_OBJ** out) {
    if (module == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    *out = nullptr;
    if (module->method == nullptr) return Z_ERR_BAD_DATA;
    if (mem == nullptr) mem = module->mem;
    void* block = nullptr;
    if (zi_mem_alloc_zero(mem, sizeof(Z_P12_OBJ), &block) != 0) return Z_ERR_ALLOC_FAILURE;
    // The block is raw memory while the object has C++ members, so it is constructed in place. For
    // the same reason each way out must run the destructor by hand before zi_mem_free.
    auto* object = new (block) Z_P12_OBJ;
    object->module = module;
    object->mem = mem;
    object->cms = module->cms;
    object->keys = module->keysA;
    object->crypto = module->crypto;
    int rc = zi_cms_ctx_get_info(module->cms, ZI_CMS_CTX_CERTS, &object->certs);
    if (rc != 0) {
        object->~Z_P12_OBJ();
        zi_mem_free(mem, block);
        return rc;
    }
    object->scheme.assign(std::begin(ZI_P12_OID_3DES), std::end(ZI_P12_OID_3DES));
    object->macDigest.assign(std::begin(ZI_P12_OID_SHA1), std::end(ZI_P12_OID_SHA1));
    *out = object;
    return 0;
}

int zi_p12_obj_free(Z_P12_OBJ* object) {
    if (object == nullptr) return 0;
    // fetch_sub returns the count before the subtraction, so 1 marks the last reference. With two
    // holders the first call sees 2 and leaves the object alone.
    if (object->references.fetch_sub(1) != 1) return 0;
    // Read now, because the member is gone once the destructor has run.
    Z_MEM* mem = object->mem;
    // Passwords, the cache and every entry wipe themselves as they go.
    object->~Z_P12_OBJ();
    zi_mem_free(mem, object);
    return 0;
}

// OIDs and passwords are returned as views into the object, not copies. They hold only until that
// setting changes or the object is destroyed.
int zi_p12_obj_get_info(Z_P12_OBJ* object, std::int32_t id, void* out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case ZI_P12_INFO_MODULE: *static_cast<Z_P12_CODEC**>(out) = object->module; return 0;
    case ZI_P12_INFO_COUNT: *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(object->entries.size()); return 0;
    case ZI_P12_INFO_GENERAL_BYTES: {
        const ZiP12Password& p = slot(object, ZI_P12_INFO_PASSWORD);
        // An unset password reads as null data, whether it was never given or noPassword is up.
        // One set as text comes back in its widened form, so "ab" reads as 6 bytes.
        object->scratch = {static_cast<std::uint32_t>(p.bytes.size()),
                           p.set ? const_cast<std::uint8_t*>(p.view().bytes) : nullptr};
        *static_cast<Z_DATA*>(out) = object->scratch;
        return 0;
    }
    case ZI_P12_INFO_ITERATIONS: *static_cast<std::int32_t*>(out) = object->iterations; return 0;
    case ZI_P12_INFO_SCHEME:
        *static_cast<Z_DATA*>(out) = {static_cast<std::uint32_t>(object->scheme.size()), object->scheme.data()};
        return 0;
    case ZI_P12_INFO_MEM: *static_cast<Z_MEM**>(out) = object->mem; return 0;
    case ZI_P12_INFO_MAC_DIGEST:
        *static_cast<Z_DATA*>(out) = {static_cast<std::uint32_t>(object->macDigest.size()), object->macDigest.data()};
        return 0;
    case ZI_P12_INFO_PASSWORD:
    case ZI_P12_INFO_INTEGRITY:
    case ZI_P12_INFO_PRIVACY:
    case ZI_P12_INFO_KEY_PASSWORD: {
        const ZiP12Password& p = slot(object, id);
        auto* result = static_cast<ZI_P12_PASSWORD*>(out);
        // Reports just this slot: an unset specific password is an error here, even when a general
        // one would serve in its place.
        if (!p.set) {
            *result = {};
            return Z_ERR_FAILED;
        }
        *result = p.view();
        return 0;
    }
    case ZI_P12_INFO_STATUS: *static_cast<std::int32_t*>(out) = object->status; return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

int zi_p12_obj_set_info(Z_P12_OBJ* object, std::int32_t id, void* value) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    const int rc = setInfo(object, id, value);
    // The cache may rest on any of the settings, so each successful change drops it; a refused
    // change keeps it.
    if (rc == 0) zi_p12_drop_cache(object);
    return rc;
}

bool zi_p12_integrity_password(const Z_P12_OBJ* object, ZI_P12_PASSWORD* out) {
    return specificOrGeneral(object, ZI_P12_INFO_INTEGRITY, out);
}
bool zi_p12_privacy_password(const Z_P12_OBJ* object, ZI_P12_PASSWORD* out) {
    return specificOrGeneral(object, ZI_P12_INFO_PRIVACY, out);
}
bool zi_p12_key_password(const Z_P12_OBJ* object, ZI_P12_PASSWORD* out) {
    return specificOrGeneral(object, ZI_P12_INFO_KEY_PASSWORD, out);
}

bool zi_p12_key_holds_pkcs8(Z_PKEY* key, Z_DATA* held, bool* encrypted) {
    *held = {};
    *encrypted = false;
    // held can already be filled when a later step returns false, so callers must go by the return
    // value.
    if (Z_PKEY_get_info(key, ZI_PKEY_INFO_HELD, held) != 0 || held->data == nullptr || held->length == 0) return false;
    ZiDerElement outer;
    ZiDerElement first;
    if (zi_der_read(held->data, held->length, &outer) != 0) return false;
    ZiDerCursor c(outer);
    *encrypted = c.next(&first) == 0 && first.identifier != ZI_DER_INTEGER;
    return true;
}

void zi_p12_drop_cache(Z_P12_OBJ* object) {
    object->cache.clear();
    object->cache.shrink_to_fit();
    object->cached = false;
}

int zi_p12_scheme_id_from_oid(const ZiP12Bytes& oid, std::int32_t* id) {
    for (std::int32_t scheme : kSchemeIds) {
        const Z_OID_RECORD& record = zi_oid_table()[scheme];
        // Lengths are compared first, so memcmp stays inside both buffers. When nothing matches,
        // id is left unwritten.
        if (oid.size() == static_cast<std::size_t>(record.length) &&
            std::memcmp(oid.data(), record.bytes, oid.size()) == 0) {
            *id = scheme;
            return 0;
        }
    }
    return Z_ERR_NOT_SUPPORTED;
}

// oid is pointed at the table's own bytes, so the caller must neither write through it nor free
// it.
bool zi_p12_scheme_oid_from_id(std::int32_t id, Z_DATA* oid) {
    for (std::int32_t scheme : kSchemeIds) {
        if (scheme != id) continue;
        const Z_OID_RECORD& record = zi_oid_table()[scheme];
        *oid = {static_cast<std::uint32_t>(record.length), const_cast<std::uint8_t*>(record.bytes)};
        return true;
    }
    return false;
}
