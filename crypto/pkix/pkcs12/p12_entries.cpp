// The entry list of a PKCS #12 object: adding merges a key with the certificate that carries
// its public key (and drops exact repeats), unless the object's options ask for every entry
// as it comes; entries own references on their key and certificate and copies of the rest.

#include "p12_codec.h"

#include "z_cert.h"
#include "z_cert_io.h"
#include "z_err.h"
#include "z_pkey.h"

namespace {

using Encoder = int (*)(Z_PKEY*, std::uint32_t, std::uint8_t*, std::uint32_t*);

// Keeps the entries of a PKCS #12 object and decides, when one is added, whether it is appended,
// joined to an existing entry or ignored. zi_p12_entry_add validates, mergeTarget picks the place
// by comparing keys and certificates, and fill builds a held entry with its own references and
// copies before the list is touched. Records point into buffers of their own held entry, so
// entries live behind unique_ptr and are replaced whole. A change to the list must be followed by
// zi_p12_drop_cache, or the encoder would hand out the old bytes.
bool encoded(Z_PKEY* key, Encoder encode, ZiP12Bytes* out) {
    std::uint32_t length = 0;
    if (encode(key, 0, nullptr, &length) != 0 || length == 0) return false;
    out->assign(length, 0);
    if (encode(key, length, out->data(), &length) != 0) return false;
    out->resize(length);
    return true;
}

// What identifies a key: its public form, or its whole encoding when it has none (a key
// still holding its PKCS #8 form).
bool identity(Z_PKEY* key, ZiP12Bytes* out) {
    return encoded(key, Z_PKEY_to_public_binary, out) || encoded(key, Z_PKEY_to_binary, out);
}

bool sameKey(Z_PKEY* a, Z_PKEY* b) {
    // The pointer test also covers a key that cannot be encoded; such a key equals nothing but
    // itself.
    if (a == b) return true;
    ZiP12Bytes x;
    ZiP12Bytes y;
    return identity(a, &x) && identity(b, &y) && x == y;
}

bool sameCert(Z_CERT* a, Z_CERT* b) { return a == b || Z_CERT_is_equal(a, b) == 1; }

// True when the certificate carries the key's public part.
bool matches(Z_P12_OBJ* object, Z_PKEY* key, Z_CERT* cert) {
    Z_PKEY* subject = nullptr;
    if (Z_CERT_get_public_key(cert, object->mem, 0, &subject) != 0) return false;
    ZiP12Bytes a;
    ZiP12Bytes b;
    // Only public forms count here, so a key that has none stays apart from its certificate.
    const bool same = encoded(key, Z_PKEY_to_public_binary, &a) && encoded(subject, Z_PKEY_to_public_binary, &b) &&
                      a == b;
    static_cast<void>(Z_PKEY_free(subject));
    return same;
}

bool holdsKey(const Z_P12_ENTRY& e) { return e.type == ZI_P12_ENTRY_KEY || e.type == ZI_P12_ENTRY_PAIR; }
bool holdsCert(const Z_P12_ENTRY& e) { return e.type == ZI_P12_ENTRY_CERT || e.type == ZI_P12_ENTRY_PAIR; }

void copyAttributes(ZiP12HeldEntry& held, const Z_P12_ATTR_LIST* list) {
    held.attrBytes.clear();
    held.attrs.clear();
    held.record.attributes = nullptr;
    if (list == nullptr || list->items == nullptr || list->count == 0) return;
    held.attrBytes.reserve(list->count);
    for (std::uint32_t i = 0; i < list->count; ++i) {
        const Z_P12_ATTR& a = list->items[i];
        held.attrBytes.emplace_back(a.bytes, a.bytes + (a.bytes != nullptr ? a.length : 0));
    }
    // A second pass, because the pointers taken here lead into attrBytes, which must have stopped
    // growing. The list below likewise takes attrs.data() only after the last push_back.
    for (std::uint32_t i = 0; i < list->count; ++i) {
        ZiP12Bytes& bytes = held.attrBytes[i];
        held.attrs.push_back({list->items[i].kind, static_cast<std::uint32_t>(bytes.size()), bytes.data()});
    }
    held.list = {static_cast<std::uint32_t>(held.attrs.size()), held.attrs.data()};
    held.record.attributes = &held.list;
}

// Clears the pointers after freeing, so a later call on the same record, such as the destructor's,
// releases nothing twice.
void releaseObjects(Z_P12_ENTRY& record) {
    if (record.cert != nullptr) static_cast<void>(Z_CERT_free(record.cert));
    if (record.key != nullptr) static_cast<void>(Z_PKEY_free(record.key));
    record.cert = nullptr;
    record.key = nullptr;
}

// Fills `held` from `entry`: new references on its objects (the certificate first), copies of
// the secret and the attributes. Nothing of the previous content survives.
[[nodiscard]] int fill(ZiP12HeldEntry& held, const Z_P12_ENTRY& entry) {
    // New references are taken before the old ones go, so an object present in both old and new
    // content cannot be freed in between. If the key's reference fails, the certificate's is given
    // back.
    if (holdsCert(entry) && Z_CERT_reference(entry.cert) != 0) return Z_ERR_FAILED;
    if (holdsKey(entry) && Z_PKEY_reference(entry.key) != 0) {
        if (holdsCert(entry)) static_cast<void>(Z_CERT_free(entry.cert));
        return Z_ERR_FAILED;
    }
    releaseObjects(held.record);
    held.record.type = entry.type;
    held.record.key = holdsKey(entry) ? entry.key : nullptr;
    held.record.cert = holdsCert(entry) ? entry.cert : nullptr;
    if (entry.type == ZI_P12_ENTRY_SECRET) {
        held.secretType.assign(entry.secretType.data, entry.secretType.data + entry.secretType.length);
        held.secretValue.assign(entry.secretValue.data, entry.secretValue.data + entry.secretValue.length);
    } else {
        held.secretType.clear();
        held.secretValue.clear();
    }
    // These point at the held copies, not at the caller's data; for entries other than secrets
    // they have length 0.
    held.record.secretType = {static_cast<std::uint32_t>(held.secretType.size()), held.secretType.data()};
    held.record.secretValue = {static_cast<std::uint32_t>(held.secretValue.size()), held.secretValue.data()};
    copyAttributes(held, entry.attributes);
    return 0;
}

// The entry whose content the new one takes over, or -1 to append. *skip when it is a repeat.
std::int32_t mergeTarget(Z_P12_OBJ* object, const Z_P12_ENTRY& entry, bool* skip) {
    *skip = false;
    const auto count = static_cast<std::int32_t>(object->entries.size());
    auto at = [&](std::int32_t i) -> Z_P12_ENTRY& { return object->entries[static_cast<std::size_t>(i)]->record; };
    switch (entry.type) {
    case ZI_P12_ENTRY_KEY:
        // The whole list is searched for a repeat before a certificate is matched: with the
        // certificate at 0 and its key at 1, adding that key again is skipped rather than merged
        // into 0.
        for (std::int32_t i = 0; i < count; ++i) {
            if (holdsKey(at(i)) && sameKey(at(i).key, entry.key)) {
                *skip = true;
                return -1;
            }
        }
        for (std::int32_t i = 0; i < count; ++i) {
            if (holdsCert(at(i)) && matches(object, entry.key, at(i).cert)) return i;
        }
        return -1;
    case ZI_P12_ENTRY_CERT:
        for (std::int32_t i = 0; i < count; ++i) {
            if (holdsCert(at(i)) && sameCert(at(i).cert, entry.cert)) {
                *skip = true;
                return -1;
            }
        }
        for (std::int32_t i = 0; i < count; ++i) {
            if (holdsKey(at(i)) && matches(object, at(i).key, entry.cert)) return i;
        }
        return -1;
    case ZI_P12_ENTRY_PAIR:
        // A pair is never skipped. The entry with the same certificate, or failing that the same
        // key, is replaced whole, new attributes included.
        for (std::int32_t i = 0; i < count; ++i) {
            if (holdsCert(at(i)) && sameCert(at(i).cert, entry.cert)) return i;
        }
        for (std::int32_t i = 0; i < count; ++i) {
            if (holdsKey(at(i)) && sameKey(at(i).key, entry.key)) return i;
        }
        return -1;
    // Secrets end here and are appended even when equal to one already held.
    default: return -1;
    }
}

}  // namespace

ZiP12HeldEntry::~ZiP12HeldEntry() { releaseObjects(record); }

// Returns 0 also when nothing is stored: for ZI_P12_ENTRY_NONE and for a skipped repeat. When an
// error code is returned, the list and the cache are as they were.
int zi_p12_entry_add(Z_P12_OBJ* object, const Z_P12_ENTRY* entry) {
    if (object == nullptr || entry == nullptr) return Z_ERR_NULL_ARG;
    if (entry->type == ZI_P12_ENTRY_NONE) return 0;
    if ((holdsKey(*entry) && entry->key == nullptr) || (holdsCert(*entry) && entry->cert == nullptr)) {
        return Z_ERR_BAD_VALUE;
    }
    if (entry->type < ZI_P12_ENTRY_KEY || entry->type > ZI_P12_ENTRY_SECRET) return Z_ERR_BAD_VALUE;
    std::int32_t target = -1;
    if ((object->options & ZI_P12_OPT_NO_MERGE) == 0) {
        bool skip = false;
        target = mergeTarget(object, *entry, &skip);
        if (skip) return 0;
    }
    if (target >= 0) {
        ZiP12HeldEntry& held = *object->entries[static_cast<std::size_t>(target)];
        Z_P12_ENTRY merged = *entry;
        if (entry->type == ZI_P12_ENTRY_KEY || entry->type == ZI_P12_ENTRY_CERT) {
            // The pair keeps the entry's own attributes and its other half.
            merged.type = ZI_P12_ENTRY_PAIR;
            merged.key = entry->type == ZI_P12_ENTRY_KEY ? entry->key : held.record.key;
            merged.cert = entry->type == ZI_P12_ENTRY_CERT ? entry->cert : held.record.cert;
            merged.attributes = held.record.attributes;
        }
        // Built aside first: the new content may point into the entry it replaces.
        auto staging = std::make_unique<ZiP12HeldEntry>();
        int rc = fill(*staging, merged);
        if (rc != 0) return rc;
        // The assignment destroys the old entry and drops its references; staging already holds
        // its own on the half that is kept. The index does not change.
        object->entries[static_cast<std::size_t>(target)] = std::move(staging);
        zi_p12_drop_cache(object);
        return 0;
    }
    auto held = std::make_unique<ZiP12HeldEntry>();
    int rc = fill(*held, *entry);
    if (rc != 0) return rc;
    object->entries.push_back(std::move(held));
    zi_p12_drop_cache(object);
    return 0;
}

// The record stays owned by the list: the pointer is valid until that entry is deleted or replaced
// by a merge, while appending others leaves it in place.
int zi_p12_entry_get(Z_P12_OBJ* object, std::int32_t index, Z_P12_ENTRY** out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (index < 0 || static_cast<std::size_t>(index) >= object->entries.size()) return Z_ERR_NOT_FOUND;
    *out = &object->entries[static_cast<std::size_t>(index)]->record;
    return 0;
}

// Later entries move down by one: after deleting 1 from 0, 1, 2, the former 2 answers to 1, so a
// loop that deletes several should run from the end.
int zi_p12_entry_delete(Z_P12_OBJ* object, std::int32_t index) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    if (index < 0 || static_cast<std::size_t>(index) >= object->entries.size()) return Z_ERR_NOT_FOUND;
    object->entries.erase(object->entries.begin() + index);
    zi_p12_drop_cache(object);
    return 0;
}
