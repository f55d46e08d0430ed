// The hashed-directory provider: read-only PEM files named after the hash of a name,
// "DIR/hhhhhhhh.N" for certificates (their subject) and "DIR/hhhhhhhh.rN" for revocation lists
// (their issuer), suffixes 0 to 4. Certificate N and list N of one hash form one stored object.

#include "store_internal.h"

#include "z_cert_io.h"
#include "z_crl.h"
#include "z_err.h"

#include <cstdio>
#include <string>

namespace {

constexpr std::int32_t kLastSuffix = 4;
constexpr std::size_t kNameRoom = 32;  // "/", eight hex digits, ".r", the suffix and the terminator

struct Location {
    std::uint32_t hash = 0;
    std::int32_t suffix = 0;
};

// Where the next find continues: after the last suffix tried, for certificate and CRL searches
// alike, so a caller looping over either ends.
struct DirResume : ZiStoreResume {
    std::int32_t nextSuffix = 0;
};

struct HashedDirProvider : Z_CERT_STORE_PROVIDER {
    Z_LIB_CTX* lib = nullptr;
    Z_CERT_CTX* ctx = nullptr;  // referenced
    std::int32_t digest = Z_STORE_HASH_SHA1;
    std::string path;
    std::int32_t tag = 0;
    std::int32_t mask = 0;
};

HashedDirProvider* self(Z_CERT_STORE_PROVIDER* provider) { return static_cast<HashedDirProvider*>(provider); }

std::string fileName(const HashedDirProvider& dir, const Location& at, bool crl) {
    char leaf[kNameRoom];
    std::snprintf(leaf, sizeof leaf, crl ? "/%08x.r%d" : "/%08x.%d", at.hash, at.suffix);
    return dir.path + leaf;
}

[[nodiscard]] int readCert(const HashedDirProvider& dir, const Location& at, Z_CERT** out) {
    const std::string file = fileName(dir, at, false);
    const int rc = Z_CERT_read_file(dir.ctx, nullptr, file.c_str(), Z_CERT_TYPE_X509, Z_CERT_FORMAT_PEM, out);
    return rc == 0 ? 0 : Z_ERR_NOT_FOUND;
}

[[nodiscard]] int readCrl(const HashedDirProvider& dir, const Location& at, Z_CRL** out) {
    const std::string file = fileName(dir, at, true);
    const int rc = Z_CRL_read_file(dir.lib, nullptr, file.c_str(), Z_CERT_FORMAT_PEM, 0, out);
    return rc == 0 ? 0 : Z_ERR_NOT_FOUND;
}

void tagResult(const HashedDirProvider& dir, Z_CERT_STORE_RESULT* result) {
    result->trustFlags = dir.tag;
    result->categoryMask = dir.mask;
}

[[nodiscard]] int load(Z_CERT_STORE_PROVIDER* provider, void* entryData, const ZiStoreCriterion*,
                       Z_CERT_STORE_RESULT* result) {
    if (entryData == nullptr || result == nullptr) return Z_ERR_NOT_FOUND;
    const HashedDirProvider& dir = *self(provider);
    const auto& at = *static_cast<const Location*>(entryData);
    tagResult(dir, result);
    const int rc = readCert(dir, at, &result->certificate);
    if (rc != 0) return rc;
    static_cast<void>(readCrl(dir, at, &result->crl));  // the list is optional here
    return 0;
}

[[nodiscard]] int loadCrlFirst(Z_CERT_STORE_PROVIDER* provider, void* entryData, const ZiStoreCriterion*,
                               Z_CERT_STORE_RESULT* result) {
    if (entryData == nullptr || result == nullptr) return Z_ERR_NOT_FOUND;
    const HashedDirProvider& dir = *self(provider);
    const auto& at = *static_cast<const Location*>(entryData);
    tagResult(dir, result);
    const int rc = readCrl(dir, at, &result->crl);
    if (rc != 0) return rc;
    static_cast<void>(readCert(dir, at, &result->certificate));  // the certificate is optional here
    return 0;
}

// The name whose hash names the files: the subject of a certificate search, the issuer of a CRL
// search; null for criteria a directory cannot answer.
[[nodiscard]] int searchedName(const ZiStoreCriterion& criterion, Z_CERT_NAME** name, bool* owned) {
    *owned = false;
    const bool crlSearch = (criterion.key.flags & Z_STORE_KEY_CRL) != 0;
    if (crlSearch) {
        if (criterion.id != Z_STORE_BY_ISSUER) return Z_ERR_NOT_FOUND;
        *name = static_cast<Z_CERT_NAME*>(const_cast<void*>(criterion.key.object));
        return 0;
    }
    if (criterion.id == Z_STORE_BY_SUBJECT) {
        *name = static_cast<Z_CERT_NAME*>(const_cast<void*>(criterion.key.object));
        return 0;
    }
    if (criterion.id != Z_STORE_BY_CERTIFICATE) return Z_ERR_NOT_FOUND;
    auto* certificate = static_cast<Z_CERT*>(const_cast<void*>(criterion.key.object));
    if (zi_cert_get_name(certificate, nullptr, Z_CERT_INFO_SUBJECT, 0, name) != 0) return Z_ERR_NOT_FOUND;
    *owned = true;
    return 0;
}

// Reads the object at the location the way the search asks (CRL first or certificate first) and
// asks the criterion; on a match the result holds it.
bool readAndMatch(const HashedDirProvider& dir, const ZiStoreCriterion& criterion, const Location& at,
                  Z_CERT_STORE_RESULT* result) {
    const bool crlSearch = (criterion.key.flags & Z_STORE_KEY_CRL) != 0;
    const int rc = crlSearch ? readCrl(dir, at, &result->crl) : readCert(dir, at, &result->certificate);
    if (rc != 0) return false;  // missing or unreadable files are skipped
    if (zi_store_match(criterion, *result) != 0) {
        zi_store_result_release(result);
        return false;
    }
    if (crlSearch) {
        static_cast<void>(readCert(dir, at, &result->certificate));
    } else {
        static_cast<void>(readCrl(dir, at, &result->crl));
    }
    return true;
}

[[nodiscard]] int find(Z_CERT_STORE_PROVIDER* provider, const ZiStoreCriterion* criterion, Z_CERT_STORE_RESULT* result,
                       void** entryData, std::unique_ptr<ZiStoreResume>* resume) {
    if (criterion == nullptr || result == nullptr || resume == nullptr) return Z_ERR_NULL_ARG;
    const HashedDirProvider& dir = *self(provider);
    tagResult(dir, result);
    if (!zi_store_has_match(*criterion) || (criterion->key.categoryMask & dir.mask) == 0) return Z_ERR_NOT_FOUND;
    Z_CERT_NAME* name = nullptr;
    bool owned = false;
    if (searchedName(*criterion, &name, &owned) != 0 || name == nullptr) return Z_ERR_NOT_FOUND;
    Location at;
    const int rc = zi_cert_name_hash(dir.ctx, name, dir.digest, &at.hash);
    if (owned) static_cast<void>(Z_CERT_free(name));
    if (rc != 0) return rc;
    if (!*resume) {
        *resume = std::make_unique<DirResume>();
        (*resume)->kind = ZI_RESUME_HASHED_DIR;
    }
    if ((*resume)->kind != ZI_RESUME_HASHED_DIR) return Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED;
    auto& state = static_cast<DirResume&>(**resume);
    for (; state.nextSuffix <= kLastSuffix; ++state.nextSuffix) {
        at.suffix = state.nextSuffix;
        if (!readAndMatch(dir, *criterion, at, result)) continue;
        ++state.nextSuffix;
        if (entryData != nullptr) {
            auto* copy = new (std::nothrow) Location(at);
            if (copy == nullptr) {
                zi_store_result_release(result);
                return Z_ERR_ALLOC_FAILURE;
            }
            *entryData = copy;
        }
        return 0;
    }
    return Z_ERR_NOT_FOUND;
}

void release(Z_CERT_STORE_PROVIDER*, void* entryData) { delete static_cast<Location*>(entryData); }

[[nodiscard]] int getInfo(Z_CERT_STORE_PROVIDER*, std::int32_t id, void* out) {
    if (id != Z_STORE_PROVIDER_INFO_COUNT) return Z_ERR_NOT_SUPPORTED;
    if (out == nullptr) return Z_ERR_NULL_ARG;
    *static_cast<std::int32_t*>(out) = 0;
    return 0;
}

[[nodiscard]] int freeProvider(Z_CERT_STORE_PROVIDER* provider) {
    HashedDirProvider* dir = self(provider);
    if (dir->ctx != nullptr) static_cast<void>(Z_CERT_CTX_free(dir->ctx));
    delete dir;
    return 0;
}

[[nodiscard]] int create(Z_MEM*, const ZI_STORE_PROVIDER_METHOD* table, Z_CERT_CTX* ctx,
                         Z_CERT_STORE_PROVIDER_PARAMS* params, Z_CERT_STORE_PROVIDER** out) {
    if (ctx == nullptr || params == nullptr || params->path == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    auto* dir = new (std::nothrow) HashedDirProvider;
    if (dir == nullptr) return Z_ERR_ALLOC_FAILURE;
    dir->method = table;
    int rc = Z_CERT_get_info(ctx, Z_CERT_CTX_INFO_LIB_CTX, &dir->lib);
    if (rc == 0) rc = zi_store_ctx_reference(ctx);
    if (rc != 0) {
        delete dir;
        return rc;
    }
    dir->ctx = ctx;
    dir->digest = params->nameHashDigest == Z_STORE_HASH_MD5 ? Z_STORE_HASH_MD5 : Z_STORE_HASH_SHA1;
    dir->tag = params->resultTag;
    dir->mask = params->categoryMask;
    try {
        dir->path = params->path;
    } catch (...) {
        static_cast<void>(freeProvider(dir));  // cleanup: the failure reported is the allocation
        return Z_ERR_ALLOC_FAILURE;
    }
    *out = dir;
    return 0;
}

// Read-only: no update, add, delete or control.
const ZI_STORE_PROVIDER_METHOD kMethod = {
    ZI_STORE_PROVIDER_HEADER, create, freeProvider, load,    loadCrlFirst, nullptr,
    find,                     nullptr, nullptr,     release, nullptr,      getInfo,
};

}  // namespace

const ZI_STORE_PROVIDER_METHOD* zi_store_hashed_dir_provider_method() { return &kMethod; }
