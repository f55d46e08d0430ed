// The store's entry cache (sorted by name hash, equal hashes in insertion order), the match
// rules of the criteria and the name hash.

#include "store_internal.h"

#include "cert/cert_digest.h"
#include "cert/names/cert_name.h"
#include "cert/cert_internal.h"
#include "asn1/der_cursor.h"
#include "cert/extensions/cert_ext.h"
#include "z_cert_io.h"
#include "z_crl.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstring>
#include <iterator>
#include <string>

namespace {

// Files what searches find in a list sorted by a 32-bit name hash, and decides whether a candidate
// meets a search's criterion. Adding an entry derives its name, hash and DER, inserts it after
// equal hashes and records it in firstOfName if it is the first of its name; erasing keeps that
// index in step. The list and the index are shared state of the store, and nothing here locks
// them, so callers must keep other threads out. An entry owns its name and its provider's data,
// and both are released before it leaves the list.
constexpr std::uint32_t kMaxDigest = 64;

// One common bit is enough: masks 6 and 3 share bit 2, while 4 and 3 share nothing. A mask of 0 on
// either side rules the candidate out.
bool masksShare(const ZiStoreCriterion& criterion, const Z_CERT_STORE_RESULT& candidate) {
    return (criterion.key.categoryMask & candidate.categoryMask) != 0;
}

// Fetches the subject or issuer as a name object of its own, which must be freed after the
// comparison. Only a result of exactly 1 counts as equal, so an error from the comparison is no
// match.
bool nameIs(Z_CERT* certificate, std::int32_t field, const void* name) {
    Z_CERT_NAME* own = nullptr;
    if (zi_cert_get_name(certificate, nullptr, field, 0, &own) != 0) return false;
    const bool equal = Z_CERT_NAME_is_equal(own, static_cast<Z_CERT_NAME*>(const_cast<void*>(name))) == 1;
    static_cast<void>(Z_CERT_free(own));
    return equal;
}

bool bytesEqual(const Z_DATA& item, const Z_STORE_BYTES* bytes) {
    return bytes != nullptr && item.data != nullptr && item.length == bytes->length &&
           std::memcmp(item.data, bytes->data, bytes->length) == 0;
}

// Hashes the certificate with the digest the criterion carries and compares over the digest's
// length.
bool fingerprintIs(const ZiStoreCriterion& criterion, Z_CERT* certificate) {
    const auto* wanted = static_cast<const Z_STORE_BYTES*>(criterion.key.secondObject);
    std::uint8_t digest[kMaxDigest];
    std::uint32_t length = 0;
    if (wanted == nullptr ||
        zi_cert_digest(certificate, criterion.fingerprintDigest, sizeof digest, digest, &length) != 0)
        return false;
    // The length test comes first so that memcmp stays inside the wanted bytes: a 20-byte
    // fingerprint against a 32-byte digest is no match.
    return wanted->length >= length && std::memcmp(digest, wanted->data, length) == 0;
}

// The certificate's subject key identifier begins with the key's bytes. An identifier shorter
// than the key's bytes is no match (it is never read past its end).
bool keyIdStartsWith(Z_CERT* certificate, const Z_STORE_BYTES* wanted) {
    // The content bytes of the object identifier alone, without a tag or length byte.
    static constexpr std::uint8_t kSubjectKeyIdOid[] = {0x55, 0x1D, 0x0E};
    static constexpr std::uint8_t kOctetString = 0x04;
    if (wanted == nullptr || (wanted->length > 0 && wanted->data == nullptr)) return false;
    Z_EXT* extension = nullptr;
    if (Z_EXT_new(certificate->ctx->libCtx, nullptr, 0, &extension) != 0) return false;
    Z_DATA oid{sizeof kSubjectKeyIdOid, const_cast<std::uint8_t*>(kSubjectKeyIdOid)};
    Z_DATA value{};
    int rc = Z_EXT_set_info(extension, ZI_EXT_INFO_OID, &oid);
    // The extension object serves as both question and answer: the OID set on it selects the
    // extension, and the certificate fills in its value.
    if (rc == 0) rc = Z_CERT_get_info(certificate, Z_CERT_INFO_EXTENSION, extension);
    if (rc == 0) rc = Z_EXT_get_info(extension, ZI_EXT_INFO_VALUE, &value);
    ZiDerElement identifier;
    // The value is itself DER, so its octet string is unwrapped before comparing. With 8 wanted
    // bytes, a 20-byte identifier is compared on its first 8. Zero wanted bytes match any
    // certificate that has a readable identifier. All this is done before the extension that
    // supplied the value is freed.
    bool match = rc == 0 && zi_der_read(value.data, value.length, &identifier) == 0 &&
                 identifier.identifier == kOctetString && identifier.contentLength >= wanted->length &&
                 (wanted->length == 0 || std::memcmp(identifier.content, wanted->data, wanted->length) == 0);
    static_cast<void>(Z_EXT_free(extension));
    return match;
}

// The revocation list's issuer equals the name by DER.
bool crlIssuerIs(Z_CRL* crl, const void* name) {
    const std::vector<std::uint8_t> issuer = zi_store_crl_issuer_der(crl);
    const std::vector<std::uint8_t> wanted = zi_store_name_der(static_cast<Z_CERT_NAME*>(const_cast<void*>(name)));
    // An empty encoding is treated as a failure to encode. Without that test two failures would
    // compare equal and count as a match.
    return !wanted.empty() && issuer == wanted;
}

// The certificate's public key has the same public encoding as the key.
bool publicKeyIs(Z_CERT* certificate, const void* key) {
    // The certificate hands out a key that must be freed here; its encoding is copied out first.
    // As with names, an empty encoding is no match.
    Z_PKEY* own = nullptr;
    if (Z_CERT_get_info(certificate, Z_CERT_INFO_PKEY, &own) != 0 || own == nullptr) return false;
    const std::vector<std::uint8_t> mine = zi_store_public_der(own);
    static_cast<void>(Z_PKEY_free(own));
    return !mine.empty() && mine == zi_store_public_der(static_cast<Z_PKEY*>(const_cast<void*>(key)));
}

}  // namespace

// Tells whether a criterion can be tested against a candidate at all. Criteria such as
// Z_STORE_NEXT_CACHED have no rule, and a function criterion has one only when a function was
// supplied.
bool zi_store_has_match(const ZiStoreCriterion& criterion) {
    // A CRL search has only the issuer rule.
    if ((criterion.key.flags & Z_STORE_KEY_CRL) != 0) return criterion.id == Z_STORE_BY_ISSUER;
    switch (criterion.id) {
    case Z_STORE_BY_ISSUER_SERIAL:
    case Z_STORE_BY_KEY_ID:
    case Z_STORE_BY_SUBJECT:
    case Z_STORE_BY_ISSUER:
    case Z_STORE_BY_PUBLIC_KEY:
    case Z_STORE_BY_FINGERPRINT:
    case Z_STORE_BY_CERTIFICATE: return true;
    case Z_STORE_BY_FUNCTION: return criterion.userMatch != nullptr;
    default: return false;
    }
}

// Returns 0 for a match. The order of the tests matters: criteria without a rule leave first, then
// the caller's function, then revocation lists, and only certificate rules reach the switch.
int zi_store_match(const ZiStoreCriterion& criterion, const Z_CERT_STORE_RESULT& candidate) {
    if (!zi_store_has_match(criterion)) return Z_ERR_NOT_FOUND;
    // The caller's function decides alone, and its code is returned unchanged. Neither the
    // category masks nor the presence of a certificate is checked for it, so it must cope with a
    // candidate that holds only a revocation list.
    if (criterion.id == Z_STORE_BY_FUNCTION) return criterion.userMatch(&criterion.key, &candidate);
    if ((criterion.key.flags & Z_STORE_KEY_CRL) != 0) {
        const bool match = candidate.crl != nullptr && masksShare(criterion, candidate) &&
                           criterion.key.object != nullptr && crlIssuerIs(candidate.crl, criterion.key.object);
        return match ? 0 : Z_ERR_NOT_FOUND;
    }
    Z_CERT* certificate = candidate.certificate;
    if (certificate == nullptr || !masksShare(criterion, candidate) || criterion.key.object == nullptr)
        return Z_ERR_NOT_FOUND;
    bool match = false;
    switch (criterion.id) {
    case Z_STORE_BY_SUBJECT: match = nameIs(certificate, Z_CERT_INFO_SUBJECT, criterion.key.object); break;
    case Z_STORE_BY_ISSUER: match = nameIs(certificate, Z_CERT_INFO_ISSUER, criterion.key.object); break;
    case Z_STORE_BY_ISSUER_SERIAL: {
        Z_DATA serial{};
        // A serial is unique only within one issuer, so both must agree. The cheaper serial lookup
        // is skipped when the issuer already differs.
        match = nameIs(certificate, Z_CERT_INFO_ISSUER, criterion.key.object) &&
                Z_CERT_get_info(certificate, Z_CERT_INFO_SERIAL, &serial) == 0 &&
                bytesEqual(serial, static_cast<const Z_STORE_BYTES*>(criterion.key.secondObject));
        break;
    }
    case Z_STORE_BY_KEY_ID:
        match = keyIdStartsWith(certificate, static_cast<const Z_STORE_BYTES*>(criterion.key.object));
        break;
    case Z_STORE_BY_PUBLIC_KEY: match = publicKeyIs(certificate, criterion.key.object); break;
    case Z_STORE_BY_FINGERPRINT: match = fingerprintIs(criterion, certificate); break;
    case Z_STORE_BY_CERTIFICATE:
        match = Z_CERT_is_equal(certificate, static_cast<Z_CERT*>(const_cast<void*>(criterion.key.object))) == 1;
        break;
    default: break;
    }
    return match ? 0 : Z_ERR_NOT_FOUND;
}

int zi_cert_name_hash(Z_CERT_CTX*, Z_CERT_NAME* name, std::int32_t digest, std::uint32_t* hash) {
    if (name == nullptr || hash == nullptr) return Z_ERR_NULL_ARG;
    // Any digest other than MD5 selects the SHA-1 hash; an unknown value is not refused.
    return Z_CERT_get_info(name, digest == Z_STORE_HASH_MD5 ? ZI_NAME_INFO_HASH_MD5 : ZI_NAME_INFO_HASH_SHA1, hash);
}

// The certificate comes first: a result holding both a certificate and a revocation list is filed
// under the certificate's subject, not the list's issuer. The caller must free the name it
// receives.
int zi_store_entry_name(Z_CERT_CTX* ctx, const Z_CERT_STORE_RESULT& result, Z_CERT_NAME** out) {
    if (result.certificate != nullptr) return zi_cert_get_name(result.certificate, nullptr, Z_CERT_INFO_SUBJECT, 0, out);
    if (result.crl != nullptr) return zi_store_crl_issuer(ctx, result.crl, out);
    return Z_ERR_FAILED;
}

bool zi_store_entry_suits(const ZiStoreEntry& entry, std::int32_t kind) {
    constexpr std::int32_t kCertificate = 1;
    constexpr std::int32_t kCrl = 2;
    // The two flag sets differ: in kind, bit 1 asks for revocation lists, while in entry.flags 1
    // means a certificate and 2 a list. An entry with flags 3 suits either search.
    return (entry.flags & ((kind & Z_STORE_KEY_CRL) != 0 ? kCrl : kCertificate)) != 0;
}

// Takes over entryData whatever happens: on success the entry holds it, on failure it is released
// to the provider here. The caller must therefore not release it after an error.
int zi_store_cache_add(Z_CERT_STORE* store, const Z_CERT_STORE_RESULT& result, Z_CERT_STORE_PROVIDER* provider,
                       void* entryData, std::int32_t* id) {
    ZiStoreEntry entry;
    int rc = zi_store_entry_name(store->ctx, result, &entry.name);
    // The cache sorts by the SHA-1 name hash, whatever digest a hashed directory uses for its file
    // names.
    if (rc == 0) rc = zi_cert_name_hash(store->ctx, entry.name, Z_STORE_HASH_SHA1, &entry.sortKey);
    if (rc == 0) {
        try {
            const std::vector<std::uint8_t> der = zi_store_name_der(entry.name);
            entry.nameDer.assign(der.begin(), der.end());
            if (result.keyData != nullptr && result.keyData->data != nullptr) {
                // Kept apart from the bytes so that key data of length 0 still differs from no key
                // data.
                entry.hasKeyData = true;
                entry.keyData.assign(result.keyData->data, result.keyData->data + result.keyData->length);
            }
            entry.categoryMask = result.categoryMask;
            entry.flags = (result.certificate != nullptr ? 1 : 0) | (result.crl != nullptr ? 2 : 0);
            entry.provider = provider;
            entry.entryData = entryData;
            // Only a proposal: lastEntryId moves on after both the list and the index have
            // accepted the entry, so a failed add uses up no id.
            entry.id = store->lastEntryId + 1;
            // After the last entry whose key is not above the new one, so that entries of one
            // name stay in the order they came and the name's first entry stays first.
            auto at = store->cache.begin();
            while (at != store->cache.end() && at->sortKey <= entry.sortKey) ++at;
            // With keys 3, 7, 7, 9 in the list, a new 7 goes between the second 7 and the 9. List
            // iterators survive other insertions and erasures, which is what lets firstOfName
            // store them.
            const auto inserted = store->cache.insert(at, entry);
            try {
                // try_emplace leaves an existing record alone, so a later entry of the same name
                // does not displace the first.
                store->firstOfName.try_emplace(inserted->nameDer, inserted);
            } catch (...) {
                // Undoes the insertion so that the list never holds an entry whose name the index
                // lacks. The name and entryData are still released once, by the common failure
                // path below.
                store->cache.erase(inserted);
                throw;
            }
            store->lastEntryId = entry.id;
            if (id != nullptr) *id = entry.id;
            return 0;
        } catch (...) {
            rc = Z_ERR_ALLOC_FAILURE;
        }
    }
    // The name is still null when it could not be derived at all.
    if (entry.name != nullptr) static_cast<void>(Z_CERT_free(entry.name));
    zi_store_provider_release(provider, entryData);
    return rc;
}

std::list<ZiStoreEntry>::iterator zi_store_cache_by_id(Z_CERT_STORE* store, std::int32_t id) {
    for (auto it = store->cache.begin(); it != store->cache.end(); ++it) {
        if (it->id == id) return it;
    }
    return store->cache.end();
}

// The key is the name's DER held in a string, so names whose hashes collide are still told apart.
// Returns the cache's end when the name has no entry.
std::list<ZiStoreEntry>::iterator zi_store_cache_first_of_name(Z_CERT_STORE* store, const std::string& der) {
    const auto found = store->firstOfName.find(der);
    return found != store->firstOfName.end() ? found->second : store->cache.end();
}

namespace {

// Takes the entry out of the list and the name index: the name's next entry, when it has one,
// becomes its first. Entries of one name share the sort key, so the next one is within the key's
// run.
std::list<ZiStoreEntry>::iterator eraseEntry(Z_CERT_STORE* store, std::list<ZiStoreEntry>::iterator entry) {
    // Looked up before the erase, since both the name and the neighbour are read from the entry.
    // If the entry is not its name's first, the index stays untouched.
    const auto first = store->firstOfName.find(entry->nameDer);
    if (first != store->firstOfName.end() && first->second == entry) {
        auto next = std::next(entry);
        while (next != store->cache.end() && next->sortKey == entry->sortKey && next->nameDer != entry->nameDer) ++next;
        // The loop above passes over other names with the same hash. Stopping inside the run of
        // equal keys therefore means a further entry of this name was found; stopping past it
        // means this was the last.
        if (next != store->cache.end() && next->sortKey == entry->sortKey) {
            first->second = next;
        } else {
            store->firstOfName.erase(first);
        }
    }
    return store->cache.erase(entry);
}

}  // namespace

// Also deletes the item from its provider, unlike zi_store_cache_drop_provider, which only lets go
// of cached data. The delete precedes the release because it still needs entryData. The iterator
// is invalid afterwards.
void zi_store_cache_remove(Z_CERT_STORE* store, std::list<ZiStoreEntry>::iterator entry) {
    zi_store_provider_delete(entry->provider, entry->entryData);
    zi_store_provider_release(entry->provider, entry->entryData);
    static_cast<void>(Z_CERT_free(entry->name));
    eraseEntry(store, entry);
}

// Drops one provider's entries, or the whole cache for null. The providers must still be alive, as
// each entry's data is handed back to its own.
void zi_store_cache_drop_provider(Z_CERT_STORE* store, Z_CERT_STORE_PROVIDER* provider) {
    for (auto it = store->cache.begin(); it != store->cache.end();) {
        if (provider != nullptr && it->provider != provider) {
            ++it;
            continue;
        }
        zi_store_provider_release(it->provider, it->entryData);
        static_cast<void>(Z_CERT_free(it->name));
        // Continues from the iterator the erase returns, because the old one is no longer valid.
        it = eraseEntry(store, it);
    }
}
