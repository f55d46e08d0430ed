// The hashed-directory provider: read-only PEM files named after the hash of a name,
// "DIR/hhhhhhhh.N" for certificates (their subject) and "DIR/hhhhhhhh.rN" for revocation lists
// (their issuer), suffixes 0 to 4. Certificate N and list N of one hash form one stored object.

#include "store_internal.h"

#include "z_cert_io.h"
#include "z_crl.h"
#include "z_err.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>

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

// A file as it was when it was read, and what it held. The object is handed out again while
// the file keeps its identity (device and inode), size, and modification and change times, so a
// file replaced, rewritten or removed is read anew (or found missing) on the next use. Times
// only tell a change apart when the change falls in a later tick of the file system's clock: a
// file whose times were recent when it was read ("unsettled") is compared byte for byte instead,
// until its times are older than the coarsest tick there is.
struct ReadFile {
    struct stat seen {};
    bool settled = false;
    std::string bytes;              // the contents, kept while unsettled
    Z_CERT* certificate = nullptr;  // one reference, the record's
    Z_CRL* crl = nullptr;           // one reference, the record's
};

// Longer than any file system's time stamp tick (two seconds on FAT).
constexpr std::int64_t kSettleNanoseconds = 3'000'000'000;
// Unsettled files are compared byte for byte only up to this size; larger ones are read again.
constexpr off_t kLargestCompared = 1 << 20;

struct HashedDirProvider : Z_CERT_STORE_PROVIDER {
    Z_LIB_CTX* lib = nullptr;
    Z_CERT_CTX* ctx = nullptr;  // referenced
    std::int32_t digest = Z_STORE_HASH_SHA1;
    std::string path;
    std::int32_t tag = 0;
    std::int32_t mask = 0;
    std::unordered_map<std::string, ReadFile> files;  // by path; the store's mutex guards it
};

HashedDirProvider* self(Z_CERT_STORE_PROVIDER* provider) { return static_cast<HashedDirProvider*>(provider); }

std::string fileName(const HashedDirProvider& dir, const Location& at, bool crl) {
    char leaf[kNameRoom];
    std::snprintf(leaf, sizeof leaf, crl ? "/%08x.r%d" : "/%08x.%d", at.hash, at.suffix);
    return dir.path + leaf;
}

std::int64_t nanoseconds(const struct timespec& t) {
    constexpr std::int64_t kPerSecond = 1'000'000'000;
    return static_cast<std::int64_t>(t.tv_sec) * kPerSecond + t.tv_nsec;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           nanoseconds(a.st_mtim) == nanoseconds(b.st_mtim) && nanoseconds(a.st_ctim) == nanoseconds(b.st_ctim);
}

// Whether a change after `before` must give the file other times than it has.
bool settledBy(const struct stat& file, std::int64_t before) {
    return nanoseconds(file.st_mtim) < before - kSettleNanoseconds &&
           nanoseconds(file.st_ctim) < before - kSettleNanoseconds;
}

std::int64_t wallClock() {
    struct timespec now {};
    static_cast<void>(::clock_gettime(CLOCK_REALTIME, &now));
    return nanoseconds(now);
}

// The whole file, when it is small enough to keep; false otherwise or when it cannot be read.
bool readBytes(const std::string& file, const struct stat& seen, std::string* out) {
    out->clear();
    if (seen.st_size > kLargestCompared) return false;
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    if (stream == nullptr) return false;
    bool ok = true;
    try {
        out->resize(static_cast<std::size_t>(seen.st_size) + 1);
        const std::size_t got = std::fread(out->data(), 1, out->size(), stream);
        out->resize(got);
    } catch (...) {
        ok = false;
    }
    std::fclose(stream);
    return ok && out->size() == static_cast<std::size_t>(seen.st_size);
}

void forget(ReadFile& file) {
    if (file.certificate != nullptr) static_cast<void>(Z_CERT_free(file.certificate));
    if (file.crl != nullptr) static_cast<void>(Z_CRL_free(file.crl));
    file.certificate = nullptr;
    file.crl = nullptr;
    file.bytes.clear();
    file.settled = false;
}

// One use of a file: whether it exists, and the record whose object still stands for it (`held`)
// or that is to take the object read now (null when no record can be kept).
struct Visit {
    bool missing = false;
    bool held = false;
    ReadFile* record = nullptr;
    std::string bytes;  // read before the object, for an unsettled file
    bool bytesRead = false;
    struct stat seen {};
    std::int64_t before = 0;
};

Visit visit(HashedDirProvider& dir, const std::string& file) {
    Visit v;
    v.before = wallClock();
    v.missing = ::stat(file.c_str(), &v.seen) != 0;
    auto known = dir.files.find(file);
    if (v.missing) {
        if (known != dir.files.end()) {
            forget(known->second);
            dir.files.erase(known);
        }
        return v;
    }
    if (known == dir.files.end()) {
        try {
            known = dir.files.try_emplace(file).first;
        } catch (...) {
            return v;
        }
    }
    ReadFile& record = known->second;
    v.record = &record;
    const bool hasObject = record.certificate != nullptr || record.crl != nullptr;
    if (hasObject && sameFile(record.seen, v.seen)) {
        if (record.settled) {
            v.held = true;
            return v;
        }
        v.bytesRead = readBytes(file, v.seen, &v.bytes);
        if (v.bytesRead && v.bytes == record.bytes) {
            record.settled = settledBy(v.seen, v.before);
            if (record.settled) record.bytes.clear();
            v.held = true;
            return v;
        }
    }
    forget(record);
    if (!settledBy(v.seen, v.before) && !v.bytesRead) v.bytesRead = readBytes(file, v.seen, &v.bytes);
    return v;
}

// Keeps the object just read for the visit's record: a settled file by its times alone, an
// unsettled one with the bytes read before and after the object, when they agree.
template <typename Object>
void keep(const std::string& file, Visit& v, Object* object, Object* ReadFile::*slot, int (*reference)(Object*)) {
    if (v.record == nullptr) return;
    ReadFile& record = *v.record;
    record.seen = v.seen;
    record.settled = settledBy(v.seen, v.before);
    if (!record.settled) {
        std::string after;
        if (!v.bytesRead || !readBytes(file, v.seen, &after) || after != v.bytes) return;
        record.bytes = std::move(v.bytes);
    }
    if (reference(object) == 0) record.*slot = object;
}

int certReference(Z_CERT* certificate) { return Z_CERT_reference(certificate); }

[[nodiscard]] int readCert(HashedDirProvider& dir, const Location& at, Z_CERT** out) {
    const std::string file = fileName(dir, at, false);
    Visit v = visit(dir, file);
    if (v.missing) return Z_ERR_NOT_FOUND;
    if (v.held && v.record->certificate != nullptr) {
        if (Z_CERT_reference(v.record->certificate) != 0) return Z_ERR_NOT_FOUND;
        *out = v.record->certificate;
        return 0;
    }
    const int rc = Z_CERT_read_file(dir.ctx, nullptr, file.c_str(), Z_CERT_TYPE_X509, Z_CERT_FORMAT_PEM, out);
    if (rc != 0) return Z_ERR_NOT_FOUND;
    keep(file, v, *out, &ReadFile::certificate, certReference);
    return 0;
}

[[nodiscard]] int readCrl(HashedDirProvider& dir, const Location& at, Z_CRL** out) {
    const std::string file = fileName(dir, at, true);
    Visit v = visit(dir, file);
    if (v.missing) return Z_ERR_NOT_FOUND;
    if (v.held && v.record->crl != nullptr) {
        if (zi_crl_reference(v.record->crl) != 0) return Z_ERR_NOT_FOUND;
        *out = v.record->crl;
        return 0;
    }
    const int rc = Z_CRL_read_file(dir.lib, nullptr, file.c_str(), Z_CERT_FORMAT_PEM, 0, out);
    if (rc != 0) return Z_ERR_NOT_FOUND;
    keep(file, v, *out, &ReadFile::crl, zi_crl_reference);
    return 0;
}

void tagResult(const HashedDirProvider& dir, Z_CERT_STORE_RESULT* result) {
    result->trustFlags = dir.tag;
    result->categoryMask = dir.mask;
}

[[nodiscard]] int load(Z_CERT_STORE_PROVIDER* provider, void* entryData, const ZiStoreCriterion*,
                       Z_CERT_STORE_RESULT* result) {
    if (entryData == nullptr || result == nullptr) return Z_ERR_NOT_FOUND;
    HashedDirProvider& dir = *self(provider);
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
    HashedDirProvider& dir = *self(provider);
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
bool readAndMatch(HashedDirProvider& dir, const ZiStoreCriterion& criterion, const Location& at,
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
    HashedDirProvider& dir = *self(provider);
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
    for (auto& file : dir->files) forget(file.second);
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
