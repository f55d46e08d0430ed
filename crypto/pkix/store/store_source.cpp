// The certificate-source provider: finds certificates by subject name or public key in the
// outside certificate sources of the library context, and remembers what it found keyed by the
// SHA-1 digest of the certificate's public key.

#include "store_internal.h"

#include "cert/cert_sources.h"
#include "z_cert_io.h"
#include "z_cr.h"
#include "z_data.h"
#include "z_err.h"
#include "z_pkey.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

// SHA-1 gives 160 bits, which is 20 bytes. sha1() passes this as the size of the output buffer and
// then checks that exactly this many bytes were written.
constexpr std::uint32_t kKeyDigestLength = 20;
constexpr std::int32_t kSha1 = 64;
constexpr std::int32_t kSourceFilter1Info = 32799;
constexpr std::int32_t kSourceFilter2Info = 32800;
// The field that findByDigest sets in its template, where a subject search sets the subject name
// instead.
constexpr std::int32_t kKeyDigestInfo = 18439;
constexpr std::int32_t kSequenceTag = 16;  // the type of a whole-name field: a SEQUENCE
constexpr std::int32_t kAnySourceKind = 0;

using KeyDigest = std::array<std::uint8_t, kKeyDigestLength>;

struct CachedPair {
    Z_CERT* certificate = nullptr;  // referenced
    KeyDigest digest{};
};

// State shared by every search on this provider. What belongs to a single search, such as its
// place in the cache or in the sources, is kept in SourceResume.
struct SourceProvider : Z_CERT_STORE_PROVIDER {
    Z_LIB_CTX* lib = nullptr;
    Z_CERT_CTX* ctx = nullptr;  // referenced
    Z_CR_CTX* crypto = nullptr;
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;
    // Zero stops sourceSearch from asking the sources. Certificates already in the cache are still
    // answered, because the cache is walked first.
    std::int32_t enabled = 1;
    // Nonzero stops both reading the cache and adding to it. The pairs already held stay
    // referenced until forget() runs.
    std::int32_t cachingOff = 0;
    std::vector<CachedPair> cache;
    // Read each time a template is built, so the record given to create must stay valid for as
    // long as searches can start.
    const Z_STORE_BYTES* filter1 = nullptr;  // borrowed
    // Tells an empty filter from no filter: one of length 0 is still written into the template.
    bool hasFilter2 = false;
    std::vector<std::uint8_t> filter2;  // copied
};

// A source search kept between answers: where the cache walk stands, the name searched, the
// template certificate handed to the sources and the iterator over them.
struct SourceResume : ZiStoreResume {
    // Declaring the deleted copy constructor suppresses the implicit default one, so it is asked
    // for here. Copying is barred because the destructor releases the iterator and the template,
    // and two copies would release them twice.
    SourceResume() = default;
    SourceResume(const SourceResume&) = delete;
    SourceResume& operator=(const SourceResume&) = delete;
    ~SourceResume() override {
        zi_obj_release(iterator);
        if (templateCert != nullptr) static_cast<void>(Z_CERT_free(templateCert));
    }
    // Once set, later finds of this search go straight to the sources, even if the cache has
    // grown. With two cached pairs and no match, a certificate then found in the sources is added
    // at index 2; without this flag the next find would return it again from there.
    bool cacheExhausted = false;
    // An index rather than an iterator, because answer() may grow the vector between two finds and
    // move its elements.
    std::size_t cachePosition = 0;
    // Empty means not encoded yet; findBySubject fills it once, after the cache has given nothing
    // more.
    std::vector<std::uint8_t> nameDer;
    Z_CERT* templateCert = nullptr;
    void* iterator = nullptr;
};

// The cast holds because create() allocates the provider objects of this method table as
// SourceProvider.
SourceProvider* self(Z_CERT_STORE_PROVIDER* provider) { return static_cast<SourceProvider*>(provider); }

[[nodiscard]] int sha1(SourceProvider* source, const std::vector<std::uint8_t>& data, KeyDigest* out) {
    Z_CR* hasher = nullptr;
    int rc = Z_CR_new(source->crypto, Z_CR_KIND_DIGEST, kSha1, 0, &hasher);
    // Goes in as the room in the buffer and is read back as the number of bytes written.
    std::uint32_t length = kKeyDigestLength;
    if (rc == 0) rc = Z_CR_digest_init(hasher);
    if (rc == 0) rc = Z_CR_digest(hasher, data.data(), static_cast<std::uint32_t>(data.size()), out->data(), &length);
    static_cast<void>(Z_CR_free(hasher));
    if (rc == 0 && length != kKeyDigestLength) rc = Z_ERR_FAILED;
    return rc;
}

[[nodiscard]] int keyDigest(SourceProvider* source, Z_PKEY* key, KeyDigest* out) {
    const std::vector<std::uint8_t> der = zi_store_public_der(key);
    // An empty encoding is refused rather than hashed; otherwise all keys that cannot be encoded
    // would share the digest of empty input and match each other.
    return der.empty() ? Z_ERR_BAD_DATA : sha1(source, der, out);
}

[[nodiscard]] int certKeyDigest(SourceProvider* source, Z_CERT* certificate, KeyDigest* out) {
    Z_PKEY* key = nullptr;
    int rc = Z_CERT_get_info(certificate, Z_CERT_INFO_PKEY, &key);
    if (rc == 0) rc = keyDigest(source, key, out);
    // The key is released whether or not hashing worked, since the digest does not depend on it
    // afterwards.
    if (key != nullptr) static_cast<void>(Z_PKEY_free(key));
    return rc;
}

// A certificate whose subject cannot be read counts as no match, so the walk goes on instead of
// failing.
bool subjectIs(Z_CERT* certificate, Z_CERT_NAME* name) {
    Z_CERT_NAME* own = nullptr;
    if (zi_cert_get_name(certificate, nullptr, Z_CERT_INFO_SUBJECT, 0, &own) != 0) return false;
    // Only a result of exactly 1 means equal; any other value counts as different.
    const bool equal = Z_CERT_NAME_is_equal(own, name) == 1;
    static_cast<void>(Z_CERT_free(own));
    return equal;
}

[[nodiscard]] int setBytes(Z_CERT* certificate, std::int32_t id, const std::uint8_t* data, std::uint32_t length) {
    Z_DATA value{length, const_cast<std::uint8_t*>(data)};
    return Z_CERT_set_info(certificate, id, &value);
}

// The subject is one of the certificate's typed fields, which take (type, length, bytes): given
// as plain bytes, its length would be read from the padding of the byte record.
[[nodiscard]] int setSubject(Z_CERT* certificate, const std::uint8_t* data, std::uint32_t length) {
    Z_CERT_ITEM value{kSequenceTag, length, const_cast<std::uint8_t*>(data)};
    return Z_CERT_set_info(certificate, Z_CERT_INFO_SUBJECT, &value);
}

// A template certificate for the sources: the searched field, then the provider's two filters.
[[nodiscard]] int makeTemplate(SourceProvider* source, std::int32_t field, const std::uint8_t* data,
                               std::uint32_t length, Z_CERT** out) {
    int rc = Z_CERT_new(source->ctx, nullptr, Z_CERT_TYPE_X509, out);
    if (rc == 0)
        rc = field == Z_CERT_INFO_SUBJECT ? setSubject(*out, data, length) : setBytes(*out, field, data, length);
    if (rc == 0 && source->filter1 != nullptr)
        rc = setBytes(*out, kSourceFilter1Info, source->filter1->data, source->filter1->length);
    if (rc == 0 && source->hasFilter2)
        rc = setBytes(*out, kSourceFilter2Info, source->filter2.data(), static_cast<std::uint32_t>(source->filter2.size()));
    return rc;
}

// The next certificate of the sources that the predicate accepts. A candidate the vetting module
// refuses ends the walk.
template <typename Accept>
[[nodiscard]] int sourceSearch(SourceProvider* source, SourceResume& state, Accept accept, Z_CERT** out) {
    // Checked on every call, so switching the sources off also stops a search that already has an
    // iterator open.
    if (source->enabled == 0) return Z_ERR_NOT_FOUND;
    int rc = 0;
    // The iterator is opened on the first call only. Later calls carry on from where the last one
    // stopped, which is how a repeated find gets the next certificate.
    if (state.iterator == nullptr) {
        rc = zi_cert_source_new(source->lib, kAnySourceKind, &state.iterator);
        if (rc == 0) rc = zi_cert_source_start(state.iterator, state.templateCert);
        if (rc != 0) return rc;
    }
    for (;;) {
        Z_CERT* candidate = nullptr;
        rc = zi_cert_source_next(state.iterator, &candidate);
        // The iterator's status goes to the caller unchanged, whether it marks the end or a
        // failure.
        if (rc != 0) return rc;
        if (zi_cert_source_accepts(candidate) != 0) {
            static_cast<void>(Z_CERT_free(candidate));
            return Z_ERR_NOT_FOUND;
        }
        // On acceptance the candidate's reference passes to the caller; a rejected candidate is
        // freed before the next is fetched.
        if (accept(candidate)) {
            *out = candidate;
            return 0;
        }
        static_cast<void>(Z_CERT_free(candidate));
    }
}

// Remembers what the sources gave (unless caching is off) and answers it.
[[nodiscard]] int answer(SourceProvider* source, Z_CERT* certificate, const KeyDigest& digest,
                         Z_CERT_STORE_RESULT* result, void** entryData) {
    // The entry data is a heap copy of the key digest. load() uses it to find a certificate again,
    // and release() deletes it.
    if (entryData != nullptr) {
        auto* copy = new (std::nothrow) KeyDigest(digest);
        if (copy == nullptr) {
            // This function owns the certificate from the moment it is called, so it frees it on
            // failure and the caller must not.
            static_cast<void>(Z_CERT_free(certificate));
            return Z_ERR_ALLOC_FAILURE;
        }
        *entryData = copy;
    }
    // The cache needs a reference of its own beside the one handed to the result. If that
    // reference or the push fails, the certificate is simply not remembered and the find still
    // succeeds.
    if (source->cachingOff == 0 && Z_CERT_reference(certificate) == 0) {
        try {
            source->cache.push_back(CachedPair{certificate, digest});
        } catch (...) {
            static_cast<void>(Z_CERT_free(certificate));  // the cache's reference only
        }
    }
    result->certificate = certificate;
    return 0;
}

// The next cached pair from the resume position that the predicate accepts.
template <typename Accept>
const CachedPair* cacheSearch(SourceProvider* source, SourceResume& state, Accept accept) {
    if (source->cachingOff != 0 || state.cacheExhausted) return nullptr;
    for (; state.cachePosition < source->cache.size(); ++state.cachePosition) {
        const CachedPair& pair = source->cache[state.cachePosition];
        if (accept(pair)) {
            // Steps past the hit before returning: a match at index 0 leaves the position at 1, so
            // the next find does not return the same pair. The returned pointer refers into the
            // vector and must be used before the cache changes.
            ++state.cachePosition;
            return &pair;
        }
    }
    state.cacheExhausted = true;
    return nullptr;
}

[[nodiscard]] int answerCached(const CachedPair& pair, Z_CERT_STORE_RESULT* result, void** entryData) {
    if (entryData != nullptr) {
        auto* copy = new (std::nothrow) KeyDigest(pair.digest);
        if (copy == nullptr) return Z_ERR_ALLOC_FAILURE;
        *entryData = copy;
    }
    // The result gets its own reference, so a later forget() does not take the certificate away
    // from the caller.
    const int rc = Z_CERT_reference(pair.certificate);
    if (rc != 0) {
        if (entryData != nullptr) delete static_cast<KeyDigest*>(*entryData);
        return rc;
    }
    result->certificate = pair.certificate;
    return 0;
}

[[nodiscard]] int findBySubject(SourceProvider* source, SourceResume& state, Z_CERT_NAME* name,
                                Z_CERT_STORE_RESULT* result, void** entryData) {
    // Cached matches are given out first, one per call; the sources are asked only once the walk
    // has reached the end of the cache.
    const CachedPair* hit =
        cacheSearch(source, state, [name](const CachedPair& pair) { return subjectIs(pair.certificate, name); });
    if (hit != nullptr) return answerCached(*hit, result, entryData);
    int rc = 0;
    if (state.nameDer.empty()) {
        state.nameDer = zi_store_name_der(name);
        if (state.nameDer.empty()) return Z_ERR_BAD_DATA;
    }
    if (state.templateCert == nullptr) {
        rc = makeTemplate(source, Z_CERT_INFO_SUBJECT, state.nameDer.data(),
                          static_cast<std::uint32_t>(state.nameDer.size()), &state.templateCert);
        if (rc != 0) return rc;
    }
    Z_CERT* found = nullptr;
    // Each candidate is compared with the name here too, so the answer does not depend on how
    // closely the sources followed the template.
    rc = sourceSearch(source, state, [name](Z_CERT* candidate) { return subjectIs(candidate, name); }, &found);
    KeyDigest digest{};
    // The digest is needed as the cache key and entry data, so a certificate whose key cannot be
    // hashed is freed and the find fails.
    if (rc == 0) rc = certKeyDigest(source, found, &digest);
    if (rc != 0) {
        if (found != nullptr) static_cast<void>(Z_CERT_free(found));
        return rc;
    }
    return answer(source, found, digest, result, entryData);
}

[[nodiscard]] int findByDigest(SourceProvider* source, SourceResume& state, const KeyDigest& wanted,
                               Z_CERT_STORE_RESULT* result, void** entryData) {
    const CachedPair* hit = cacheSearch(source, state, [&wanted](const CachedPair& pair) { return pair.digest == wanted; });
    if (hit != nullptr) return answerCached(*hit, result, entryData);
    int rc = 0;
    if (state.templateCert == nullptr) {
        rc = makeTemplate(source, kKeyDigestInfo, wanted.data(), kKeyDigestLength, &state.templateCert);
        if (rc != 0) return rc;
    }
    Z_CERT* found = nullptr;
    rc = sourceSearch(
        source, state,
        [source, &wanted](Z_CERT* candidate) {
            // A candidate whose key cannot be hashed is passed over like one with another digest;
            // it does not end the search.
            KeyDigest digest{};
            return certKeyDigest(source, candidate, &digest) == 0 && digest == wanted;
        },
        &found);
    if (rc != 0) return rc;
    // The predicate has already shown that the certificate's digest equals the wanted one, so it
    // is not computed again.
    return answer(source, found, wanted, result, entryData);
}

[[nodiscard]] int find(Z_CERT_STORE_PROVIDER* provider, const ZiStoreCriterion* criterion, Z_CERT_STORE_RESULT* result,
                       void** entryData, std::unique_ptr<ZiStoreResume>* resume) {
    if (resume == nullptr) return Z_ERR_NULL_ARG;
    if (criterion == nullptr || result == nullptr) return Z_ERR_NULL_ARG;
    // Revocation list searches, searches without an object and other criteria are answered as not
    // found, before any resume state is created.
    const bool crlSearch = (criterion->key.flags & Z_STORE_KEY_CRL) != 0;
    if (crlSearch || criterion->key.object == nullptr ||
        (criterion->id != Z_STORE_BY_SUBJECT && criterion->id != Z_STORE_BY_PUBLIC_KEY))
        return Z_ERR_NOT_FOUND;
    if (!*resume) {
        *resume = std::make_unique<SourceResume>();
        (*resume)->kind = ZI_RESUME_SOURCE;
    }
    // Guards the cast below: a resume object of another kind is not a SourceResume.
    if ((*resume)->kind != ZI_RESUME_SOURCE) return Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED;
    auto& state = static_cast<SourceResume&>(**resume);
    SourceProvider* source = self(provider);
    auto* object = const_cast<void*>(criterion->key.object);
    // The criterion's id decides what the untyped object is: a name for a subject search, a public
    // key otherwise.
    if (criterion->id == Z_STORE_BY_SUBJECT)
        return findBySubject(source, state, static_cast<Z_CERT_NAME*>(object), result, entryData);
    // The digest is worked out again on each call, as the resume state does not keep it.
    KeyDigest wanted{};
    const int rc = keyDigest(source, static_cast<Z_PKEY*>(object), &wanted);
    return rc != 0 ? rc : findByDigest(source, state, wanted, result, entryData);
}

[[nodiscard]] int load(Z_CERT_STORE_PROVIDER* provider, void* entryData, const ZiStoreCriterion*,
                       Z_CERT_STORE_RESULT* result) {
    if (entryData == nullptr || result == nullptr) return Z_ERR_NULL_ARG;
    SourceProvider* source = self(provider);
    const KeyDigest& wanted = *static_cast<const KeyDigest*>(entryData);
    if (source->cachingOff == 0) {
        // The digest identifies a public key, so the first cached certificate with that key is the
        // answer.
        for (const CachedPair& pair : source->cache) {
            if (pair.digest == wanted) return answerCached(pair, result, nullptr);
        }
    }
    SourceResume state;
    state.kind = ZI_RESUME_SOURCE;
    // The cache was either just walked above or is off, so this one-off search starts at the
    // sources. Its iterator and template are released when the state goes out of scope.
    state.cacheExhausted = true;
    return findByDigest(source, state, wanted, result, nullptr);
}

void release(Z_CERT_STORE_PROVIDER*, void* entryData) { delete static_cast<KeyDigest*>(entryData); }

// Gives back the cache's references only; certificates already handed out hold their own.
void forget(SourceProvider* source) {
    for (CachedPair& pair : source->cache) static_cast<void>(Z_CERT_free(pair.certificate));
    source->cache.clear();
}

[[nodiscard]] int control(Z_CERT_STORE_PROVIDER* provider, std::int32_t id, const void* value) {
    SourceProvider* source = self(provider);
    switch (id) {
    case Z_STORE_SOURCE_ENABLED:
        if (value == nullptr) return Z_ERR_NULL_ARG;
        source->enabled = *static_cast<const std::int32_t*>(value);
        return 0;
    case Z_STORE_SOURCE_FORGET: forget(source); return 0;
    case Z_STORE_SOURCE_CACHING_OFF:
        if (value == nullptr) return Z_ERR_NULL_ARG;
        source->cachingOff = *static_cast<const std::int32_t*>(value);
        return 0;
    default: return Z_ERR_BAD_TYPE;
    }
}

[[nodiscard]] int getInfo(Z_CERT_STORE_PROVIDER* provider, std::int32_t id, void* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    SourceProvider* source = self(provider);
    auto* value = static_cast<std::int32_t*>(out);
    switch (id) {
    // Counts the pairs held, including those kept while caching is off.
    case Z_STORE_PROVIDER_INFO_COUNT: *value = static_cast<std::int32_t>(source->cache.size()); return 0;
    case Z_STORE_SOURCE_ENABLED: *value = source->enabled; return 0;
    case Z_STORE_SOURCE_CACHING_OFF: *value = source->cachingOff; return 0;
    default: return Z_ERR_BAD_TYPE;
    }
}

// Also called by create() on a half-built provider, which is why the context may still be null
// here.
[[nodiscard]] int freeProvider(Z_CERT_STORE_PROVIDER* provider) {
    SourceProvider* source = self(provider);
    forget(source);
    static_cast<void>(Z_CR_CTX_free(source->crypto));
    if (source->ctx != nullptr) static_cast<void>(Z_CERT_CTX_free(source->ctx));
    delete source;
    return 0;
}

[[nodiscard]] int create(Z_MEM* mem, const ZI_STORE_PROVIDER_METHOD* table, Z_CERT_CTX* ctx,
                         Z_CERT_STORE_PROVIDER_PARAMS* params, Z_CERT_STORE_PROVIDER** out) {
    if (ctx == nullptr || params == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    auto* source = new (std::nothrow) SourceProvider;
    if (source == nullptr) return Z_ERR_ALLOC_FAILURE;
    source->method = table;
    int rc = Z_CERT_get_info(ctx, Z_CERT_CTX_INFO_LIB_CTX, &source->lib);
    if (rc == 0) rc = zi_store_ctx_reference(ctx);
    // Recorded only once the reference is taken, so that cleanup after a failure does not release
    // one that was not.
    if (rc == 0) source->ctx = ctx;
    if (rc == 0) rc = Z_CR_CTX_new_mem(source->lib, mem, &source->crypto);
    source->value1 = params->sourceValue1;
    source->value2 = params->sourceValue2;
    source->filter1 = params->sourceFilter1;
    if (rc == 0 && params->sourceFilter2 != nullptr) {
        const Z_STORE_BYTES& filter = *params->sourceFilter2;
        // A null pointer is an error only with a nonzero length; null with length 0 gives an empty
        // filter that still counts as present.
        if (filter.length > 0 && filter.data == nullptr) rc = Z_ERR_NULL_ARG;
        try {
            if (rc == 0) source->filter2.assign(filter.data, filter.data + filter.length);
            // Set after the copy, so the flag is true only when the bytes are in place.
            source->hasFilter2 = rc == 0;
        } catch (...) {
            rc = Z_ERR_ALLOC_FAILURE;
        }
    }
    if (rc != 0) {
        static_cast<void>(freeProvider(source));  // cleanup: the failure reported is rc
        return rc;
    }
    *out = source;
    return 0;
}

// Finds only: no CRL-first load, update, add or delete.
const ZI_STORE_PROVIDER_METHOD kMethod = {
    ZI_STORE_PROVIDER_HEADER, create,  freeProvider, load,    nullptr, nullptr,
    find,                     nullptr, nullptr,      release, control, getInfo,
};

}  // namespace

const ZI_STORE_PROVIDER_METHOD* zi_store_source_provider_method() { return &kMethod; }
