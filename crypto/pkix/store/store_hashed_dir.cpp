// The hashed-directory provider: read-only PEM files named after the hash of the subject name,
// "DIR/hhhhhhhh.N" for suffixes 0 to 4.

#include "store_internal.h"

#include "z_cert_io.h"
#include "z_err.h"

#include <cstdio>
#include <string>

namespace {

constexpr std::int32_t kLastSuffix = 4;
constexpr std::size_t kNameRoom = 32;  // "/", eight hex digits, ".", the suffix and the terminator

struct Location {
    std::uint32_t hash = 0;
    std::int32_t suffix = 0;
};

struct DirResume : ZiStoreResume {
    std::int32_t nextSuffix = 0;
};

class HashedDirProvider final : public Z_CERT_STORE_PROVIDER {
public:
    HashedDirProvider(Z_CERT_CTX* ctx, std::string path, std::int32_t digest, std::int32_t tag, std::int32_t mask)
        : ctx_(ctx), path_(std::move(path)), digest_(digest), tag_(tag), mask_(mask) {}

    int load(void* entryData, Z_CERT_STORE_RESULT* result) override {
        if (entryData == nullptr || result == nullptr) return Z_ERR_NOT_FOUND;
        const auto* at = static_cast<const Location*>(entryData);
        result->trustFlags = tag_;
        result->categoryMask = mask_;
        return read(*at, &result->certificate);
    }

    int find(const ZiStoreCriterion& criterion, Z_CERT_STORE_RESULT* result, void** entryData,
             std::unique_ptr<ZiStoreResume>& resume) override {
        result->trustFlags = tag_;
        result->categoryMask = mask_;
        if (!zi_store_has_match(criterion) || (criterion.key.categoryMask & mask_) == 0) return Z_ERR_NOT_FOUND;
        Z_CERT_NAME* name = nullptr;
        bool ownName = false;
        if (criterion.id == Z_STORE_BY_CERTIFICATE) {
            auto* certificate = static_cast<Z_CERT*>(const_cast<void*>(criterion.key.object));
            if (zi_cert_get_name(certificate, nullptr, Z_CERT_INFO_SUBJECT, 0, &name) != 0) return Z_ERR_NOT_FOUND;
            ownName = true;
        } else if (criterion.id == Z_STORE_BY_SUBJECT) {
            name = static_cast<Z_CERT_NAME*>(const_cast<void*>(criterion.key.object));
        } else {
            return Z_ERR_NOT_FOUND;
        }
        Location at;
        int rc = zi_cert_name_hash(ctx_, name, digest_, &at.hash);
        if (ownName) static_cast<void>(Z_CERT_free(name));
        if (rc != 0) return rc;
        if (!resume) {
            resume = std::make_unique<DirResume>();
            resume->kind = ZI_RESUME_HASHED_DIR;
        }
        if (resume->kind != ZI_RESUME_HASHED_DIR) return Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED;
        auto& state = static_cast<DirResume&>(*resume);
        for (; state.nextSuffix <= kLastSuffix; ++state.nextSuffix) {
            at.suffix = state.nextSuffix;
            Z_CERT* certificate = nullptr;
            if (read(at, &certificate) != 0) continue;  // missing or unreadable files are skipped
            result->certificate = certificate;
            if (zi_store_match(criterion, *result) != 0) {
                static_cast<void>(Z_CERT_free(certificate));
                result->certificate = nullptr;
                continue;
            }
            ++state.nextSuffix;
            if (entryData != nullptr) {
                auto* copy = new (std::nothrow) Location(at);
                if (copy == nullptr) {
                    static_cast<void>(Z_CERT_free(certificate));
                    result->certificate = nullptr;
                    return Z_ERR_ALLOC_FAILURE;
                }
                *entryData = copy;
            }
            return 0;
        }
        return Z_ERR_NOT_FOUND;
    }

    void release(void* entryData) override { delete static_cast<Location*>(entryData); }

    int getInfo(std::int32_t id, void* out) override {
        if (id != 1) return Z_ERR_NOT_SUPPORTED;
        if (out == nullptr) return Z_ERR_NULL_ARG;
        *static_cast<std::int32_t*>(out) = 0;
        return 0;
    }

private:
    int read(const Location& at, Z_CERT** out) const {
        char leaf[kNameRoom];
        std::snprintf(leaf, sizeof leaf, "/%08x.%d", at.hash, at.suffix);
        const std::string file = path_ + leaf;
        const int rc = Z_CERT_read_file(ctx_, nullptr, file.c_str(), Z_CERT_TYPE_X509, Z_CERT_FORMAT_PEM, out);
        return rc == 0 ? 0 : Z_ERR_NOT_FOUND;
    }

    Z_CERT_CTX* ctx_;
    std::string path_;
    std::int32_t digest_;
    std::int32_t tag_;
    std::int32_t mask_;
};

}  // namespace

int zi_store_hashed_dir_provider_new(Z_CERT_CTX* ctx, const Z_CERT_STORE_PROVIDER_PARAMS& params,
                                     Z_CERT_STORE_PROVIDER** out) {
    if (ctx == nullptr || params.path == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const std::int32_t digest = params.nameHashDigest == Z_STORE_HASH_MD5 ? Z_STORE_HASH_MD5 : Z_STORE_HASH_SHA1;
    try {
        *out = new HashedDirProvider(ctx, params.path, digest, params.resultTag, params.categoryMask);
    } catch (...) {
        return Z_ERR_ALLOC_FAILURE;
    }
    return 0;
}
