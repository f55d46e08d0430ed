// Chain building: orders the given certificates by issuer, checks each is the issuer of the one
// before, marks self-signed and self-issued certificates, asks the store which are trust
// anchors and which revocation lists it keeps for them, completes the chain from the store and
// records the chain-level outcome. Names chain by DER equality.

#include "verify_internal.h"

#include "cert/extensions/cert_ext.h"
#include "lookup/lib_ctx_internal.h"
#include "pkix/store/store.h"
#include "z_cert_io.h"
#include "z_crl.h"
#include "z_err.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <cstring>

namespace {

constexpr std::int32_t kAllCategories = 0xFFFF;
constexpr std::int32_t kTrustedMark = 0x1;
constexpr std::int32_t kEvRootMark = 0x8;
constexpr std::int32_t kMd2WithRsa = 7;

struct Bytes {
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    bool present() const { return data != nullptr; }
    bool operator==(const Bytes& other) const {
        return length == other.length && (length == 0 || std::memcmp(data, other.data, length) == 0);
    }
};

[[nodiscard]] int nameOf(Z_CERT* certificate, std::int32_t field, Bytes* out) {
    Z_CERT_ITEM item{};
    const int rc = Z_CERT_get_info(certificate, field, &item);
    if (rc != 0) return rc;
    if (item.data == nullptr) return Z_ERR_BAD_DATA;
    *out = Bytes{item.data, item.length};
    return 0;
}

// A key identifier of the certificate read through the scratch extension: absent stays empty.
// The bytes live as long as the certificate.
[[nodiscard]] int keyIdOf(Z_EXT* scratch, Z_CERT* certificate, std::int32_t kind, Bytes* out) {
    *out = Bytes{};
    int rc = Z_CERT_get_info(certificate, kind, scratch);
    if (rc == Z_ERR_NOT_FOUND) return 0;
    if (rc != 0) return rc;
    Z_DATA id{};
    rc = Z_EXT_get_info(scratch, kind == ZI_EXT_AUTHORITY_KEY_ID ? ZI_EXT_INFO_AKI_KEY_ID : ZI_EXT_INFO_KEY_ID, &id);
    if (rc == Z_ERR_NOT_FOUND || rc == Z_ERR_NOT_AVAILABLE || id.data == nullptr) return 0;
    if (rc != 0) return rc;
    *out = Bytes{id.data, id.length};
    return 0;
}

// The candidate's subject equals the issuer name and, with a key identifier, its subject key
// identifier is absent or equal.
int isIssuer(Z_EXT* scratch, Z_CERT* candidate, const Bytes& keyId, const Bytes& issuerName, bool* yes) {
    *yes = false;
    Bytes subject;
    int rc = nameOf(candidate, Z_CERT_INFO_SUBJECT, &subject);
    if (rc != 0) return rc;
    if (!(subject == issuerName)) return 0;
    if (keyId.present()) {
        Bytes own;
        rc = keyIdOf(scratch, candidate, ZI_EXT_SUBJECT_KEY_ID, &own);
        if (rc != 0) return rc;
        if (own.present() && !(own == keyId)) return 0;
    }
    *yes = true;
    return 0;
}

[[nodiscard]] int checkIssuer(Z_EXT* scratch, Z_CERT* certificate, Z_CERT* candidate, bool* yes) {
    Bytes keyId;
    Bytes issuer;
    int rc = keyIdOf(scratch, certificate, ZI_EXT_AUTHORITY_KEY_ID, &keyId);
    if (rc == 0) rc = nameOf(certificate, Z_CERT_INFO_ISSUER, &issuer);
    if (rc != 0) return rc;
    return isIssuer(scratch, candidate, keyId, issuer, yes);
}

// Whether the certificate's signature verifies with the issuer's key. Only a failure to take the
// key is a status; a key that does not fit the algorithm, or a bad signature, answers no.
[[nodiscard]] int signedBy(Z_CERT* issuer, Z_CERT* certificate, bool* valid) {
    *valid = false;
    Z_PKEY* key = nullptr;
    const int rc = Z_CERT_get_public_key(issuer, nullptr, 0, &key);
    if (rc != 0) return rc;
    std::int32_t ok = 0;
    if (Z_CERT_verify_signature(certificate, key, &ok) == 0 && ok == 1) *valid = true;
    static_cast<void>(Z_PKEY_free(key));
    return 0;
}

[[nodiscard]] int testSelfSigned(Z_EXT* scratch, Z_CERT* certificate, std::uint32_t flags, std::uint32_t* entryFlags) {
    Bytes issuer;
    Bytes subject;
    int rc = nameOf(certificate, Z_CERT_INFO_ISSUER, &issuer);
    if (rc == 0) rc = nameOf(certificate, Z_CERT_INFO_SUBJECT, &subject);
    if (rc != 0) return rc;
    if (!(issuer == subject)) return 0;
    Bytes authority;
    Bytes own;
    rc = keyIdOf(scratch, certificate, ZI_EXT_AUTHORITY_KEY_ID, &authority);
    if (rc == 0) rc = keyIdOf(scratch, certificate, ZI_EXT_SUBJECT_KEY_ID, &own);
    if (rc != 0) return rc;
    if (authority.present() && own.present()) {
        if (authority == own) *entryFlags |= Z_CHAIN_SELF_SIGNED;
        return 0;
    }
    if ((flags & Z_VERIFY_F_SIGNATURE) == 0) {
        *entryFlags |= Z_CHAIN_SELF_SIGNED;
        return 0;
    }
    bool valid = false;
    rc = signedBy(certificate, certificate, &valid);
    if (rc != 0) return rc;
    if (valid) *entryFlags |= Z_CHAIN_SELF_SIGNED | Z_CHAIN_SIGNATURE_OK;
    return 0;
}

[[nodiscard]] int testSelfIssued(Z_CERT* certificate, std::uint32_t* entryFlags) {
    if ((*entryFlags & Z_CHAIN_SELF_SIGNED) != 0) return 0;
    Bytes issuer;
    Bytes subject;
    int rc = nameOf(certificate, Z_CERT_INFO_ISSUER, &issuer);
    if (rc == 0) rc = nameOf(certificate, Z_CERT_INFO_SUBJECT, &subject);
    if (rc != 0) return rc;
    if (issuer == subject) *entryFlags |= Z_CHAIN_SELF_ISSUED;
    return 0;
}

[[nodiscard]] int addEntry(Z_VERIFY_CTX* ctx, Z_CERT* certificate, Z_CRL* crl, std::uint32_t entryFlags,
                           std::uint32_t flags, Z_CHAIN_ENTRY** out) {
    Z_CHAIN_ENTRY* entry = nullptr;
    int rc = zi_chain_entry_new(ctx->params, ctx->mem, 0, &entry);
    if (rc != 0) return rc;
    const bool selfSigned = (entryFlags & Z_CHAIN_SELF_SIGNED) != 0;
    const std::uint32_t md2Rule = selfSigned ? Z_VERIFY_F_MD2_SELF_REFUSED : Z_VERIFY_F_MD2_REFUSED;
    if ((flags & md2Rule) != 0) {
        std::int32_t algorithm = 0;
        if (Z_CERT_get_info(certificate, Z_CERT_INFO_SIGNATURE_ALG_ID, &algorithm) == 0 && algorithm == kMd2WithRsa) {
            rc = zi_chain_entry_set_state(entry, Z_VERIFY_BAD_SIGNATURE);
        }
    }
    if (rc == 0) rc = zi_chain_entry_set_flags(entry, entryFlags);
    if (rc == 0) rc = zi_chain_entry_set_info(entry, Z_CHAIN_INFO_CERT, certificate);
    if (rc == 0) rc = zi_chain_entry_set_info(entry, Z_CHAIN_INFO_CRL, crl);
    if (rc == 0) rc = zi_verify_ctx_add_chain_entry(ctx, 1, entry);
    if (rc != 0) {
        // The objects stay with the caller.
        entry->certificate = nullptr;
        entry->crl = nullptr;
        static_cast<void>(zi_chain_entry_free(entry));
        return rc;
    }
    *out = entry;
    return 0;
}

// What one store look-up found: new references, freed unless taken.
struct Found {
    Z_CERT* certificate = nullptr;
    Z_CRL* crl = nullptr;  // the list the store holds beside the certificate
    bool trusted = false;
    Found() = default;
    Found(const Found&) = delete;
    Found& operator=(const Found&) = delete;
    ~Found() {
        drop();
        dropCrl();
    }
    void drop() {
        if (certificate != nullptr) static_cast<void>(Z_CERT_free(certificate));
        certificate = nullptr;
    }
    void dropCrl() {
        if (crl != nullptr) static_cast<void>(Z_CRL_free(crl));
        crl = nullptr;
    }
    Z_CERT* release() {
        Z_CERT* held = certificate;
        certificate = nullptr;
        return held;
    }
    Z_CRL* releaseCrl() {
        Z_CRL* held = crl;
        crl = nullptr;
        return held;
    }
};

enum class LookupMode { Issuer, Same };

// The revocation list a store holds beside its current answer, or none.
[[nodiscard]] int currentCrl(Z_CERT_STORE_SEARCH* search, Found* found) {
    found->dropCrl();
    return zi_cert_store_search_get(search, Z_SEARCH_INFO_CRL, &found->crl);
}

// The list an entry gets is one its certificate's key signed, when the store holds one: the list
// at hand (the one stored beside the certificate) when it is such a list, else the first list of
// the certificate's subject name the key signed. A store may hold a CA's list apart from its
// certificate, or beside another certificate of the name (a hashed directory pairs them by file
// number). Without such a list the one at hand stays, and the CRL module refuses it.
[[nodiscard]] int ownList(Z_CERT_STORE_SEARCH* search, Z_CERT* certificate, Z_CRL** crl) {
    if (*crl != nullptr && zi_crl_signed_by(*crl, certificate)) return 0;
    Z_CRL* signedList = nullptr;
    int rc = zi_cert_store_search_crl_signed_by(search, certificate, kAllCategories);
    if (rc == 0) rc = zi_cert_store_search_get(search, Z_SEARCH_INFO_CRL, &signedList);
    if (rc == Z_ERR_NOT_FOUND || rc == Z_ERR_NOT_SUPPORTED) return 0;
    if (rc != 0) return rc;
    if (signedList != nullptr) {
        if (*crl != nullptr) static_cast<void>(Z_CRL_free(*crl));
        *crl = signedList;
    }
    return 0;
}

// Looks the certificate's issuer (issuer mode) or the certificate itself (same mode) up by
// subject name, narrowed by the key identifier. The held candidate's stored list comes back with
// it; when no certificate passes the key identifier, the list issued under the certificate's
// subject name, if the store has one.
[[nodiscard]] int storeLookup(Z_EXT* scratch, Z_CERT_STORE_SEARCH* search, Z_CERT* certificate, LookupMode mode,
                              Found* found, std::uint32_t* entryFlags) {
    Z_CERT_NAME* name = nullptr;
    Bytes keyId;
    int rc = mode == LookupMode::Issuer ? Z_CERT_get_issuer_name(certificate, nullptr, 0, &name)
                                        : Z_CERT_get_subject_name(certificate, nullptr, 0, &name);
    const ZEL::UniquePtr<Z_CERT_NAME> nameOwner(name);
    if (rc == 0) {
        rc = keyIdOf(scratch, certificate,
                     mode == LookupMode::Issuer ? ZI_EXT_AUTHORITY_KEY_ID : ZI_EXT_SUBJECT_KEY_ID, &keyId);
    }
    if (rc != 0) return rc;
    std::int32_t heldTrust = 0;
    for (rc = zi_cert_store_search_by_subject(search, name, kAllCategories); rc == 0;
         rc = zi_cert_store_search_find_next(search)) {
        Z_CERT* candidate = nullptr;
        rc = zi_cert_store_search_get(search, Z_SEARCH_INFO_CERT, &candidate);
        if (rc != 0) break;
        if (candidate == nullptr) continue;
        Bytes own;
        if (keyId.present() && (rc = keyIdOf(scratch, candidate, ZI_EXT_SUBJECT_KEY_ID, &own)) == 0 &&
            own.present() && !(own == keyId)) {
            static_cast<void>(Z_CERT_free(candidate));
            continue;
        }
        if (rc != 0) {
            static_cast<void>(Z_CERT_free(candidate));
            break;
        }
        if (found->certificate != nullptr) {
            bool valid = false;
            rc = signedBy(found->certificate, certificate, &valid);
            if (rc != 0 || valid) {
                static_cast<void>(Z_CERT_free(candidate));
                break;
            }
            found->drop();
        }
        found->certificate = candidate;
        std::int32_t trust = 0;
        rc = zi_cert_store_search_get_trust(search, &trust);
        if (rc == 0) rc = currentCrl(search, found);
        if (rc != 0) break;
        heldTrust = trust;
        found->trusted = (trust & kTrustedMark) != 0;
    }
    if (rc == Z_ERR_NOT_FOUND || rc == Z_ERR_NOT_SUPPORTED) rc = 0;
    static_cast<void>(zi_cert_store_search_end(search));
    if (rc == 0 && found->certificate == nullptr) {
        // No certificate of that name and key (another key's certificate of the name, a CA's
        // rolled-over one, is no match): a list its subject issued may still be stored alone.
        rc = zi_cert_store_search_crl_by_issuer(search, certificate, kAllCategories);
        if (rc == 0) rc = currentCrl(search, found);
        if (rc == Z_ERR_NOT_FOUND || rc == Z_ERR_NOT_SUPPORTED) rc = 0;
    }
    if (rc == 0 && found->certificate != nullptr && found->trusted) {
        *entryFlags |= Z_CHAIN_TRUSTED;
        if ((heldTrust & kEvRootMark) != 0) *entryFlags |= Z_CHAIN_EV_ROOT;
    }
    return rc;
}

// The state of one build.
struct Build {
    Z_VERIFY_CTX* ctx = nullptr;
    Z_EXT* scratch = nullptr;
    Z_CERT_STORE_SEARCH* search = nullptr;
    std::uint32_t flags = 0;
    std::uint32_t baseFlags = 0;
    std::int32_t counter = -1;
    std::int32_t entries = 0;
};

// Adds issuers from the store above `last` until a self-signed one, nothing more, the maximum
// chain length, or (without flag 0x40) after one.
[[nodiscard]] int extendFromStore(Build& build, Z_CERT* last, std::uint32_t* lastFlags, std::int32_t* state,
                                  bool* added) {
    *added = false;
    *state = 0;
    Z_CERT* current = last;
    while (true) {
        if (build.entries >= build.ctx->params->maxLength) return 0;
        std::uint32_t entryFlags = Z_CHAIN_OWNS_OBJECTS;
        Found found;
        int rc = storeLookup(build.scratch, build.search, current, LookupMode::Issuer, &found, &entryFlags);
        if (rc != 0) return rc;
        if (found.certificate == nullptr) return 0;
        if (Z_CERT_is_equal(found.certificate, current) == 1) return Z_ERR_NOT_FOUND;
        rc = ownList(build.search, found.certificate, &found.crl);
        if (rc != 0) return rc;
        rc = testSelfSigned(build.scratch, found.certificate, build.flags, &entryFlags);
        if (rc == 0 && (entryFlags & Z_CHAIN_SELF_SIGNED) == 0) rc = testSelfIssued(found.certificate, &entryFlags);
        if (rc != 0) return rc;
        if ((entryFlags & Z_CHAIN_SELF_ISSUED) == 0) ++build.counter;
        Z_CHAIN_ENTRY* entry = nullptr;
        rc = addEntry(build.ctx, found.certificate, found.crl, entryFlags, build.flags, &entry);
        if (rc != 0) return rc;
        // The entry owns the certificate and its list now.
        current = found.release();
        static_cast<void>(found.releaseCrl());
        ++build.entries;
        entry->counter = build.counter;
        *added = true;
        *lastFlags = entry->flags;
        *state = entry->state;
        if (*state != 0 || (build.flags & Z_VERIFY_F_KEEP_GOING) == 0 || (entry->flags & Z_CHAIN_SELF_SIGNED) != 0) {
            return 0;
        }
    }
}

// Puts the issuer of each certificate right after it while one is among those that follow.
[[nodiscard]] int orderCerts(Z_EXT* scratch, Z_STACK* certificates, std::int32_t* ordered) {
    const std::int32_t count = certificates->count;
    *ordered = count;
    if (count < 2) return 0;
    for (std::int32_t p = 1; p < count; ++p) {
        auto* subject = static_cast<Z_CERT*>(certificates->data[p - 1]);
        Bytes keyId;
        Bytes issuer;
        int rc = keyIdOf(scratch, subject, ZI_EXT_AUTHORITY_KEY_ID, &keyId);
        if (rc == 0) rc = nameOf(subject, Z_CERT_INFO_ISSUER, &issuer);
        if (rc != 0) return rc;
        std::int32_t held = -1;
        for (std::int32_t q = p; q < count; ++q) {
            bool yes = false;
            rc = isIssuer(scratch, static_cast<Z_CERT*>(certificates->data[q]), keyId, issuer, &yes);
            if (rc != 0) return rc;
            if (!yes) continue;
            if (held >= 0) {
                bool valid = false;
                rc = signedBy(static_cast<Z_CERT*>(certificates->data[held]), subject, &valid);
                if (rc != 0) return rc;
                if (valid) break;
            }
            held = q;
        }
        if (held < 0) {
            *ordered = p;
            return 0;
        }
        void* chosen = certificates->data[held];
        certificates->data[held] = certificates->data[p];
        certificates->data[p] = chosen;
    }
    return 0;
}

// The same-mode look-up of a walked certificate: the store may know it as a trust anchor, or hold
// a trusted certificate that takes its place. The list the store holds for it comes back in
// *crl, a reference the caller owns.
[[nodiscard]] int consultStore(Build& build, Z_CERT** certificate, bool* replaced, std::uint32_t* entryFlags,
                               Z_CRL** crl) {
    Found found;
    std::uint32_t storeFlags = 0;
    int rc = storeLookup(build.scratch, build.search, *certificate, LookupMode::Same, &found, &storeFlags);
    if (rc != 0) return rc;
    *crl = found.releaseCrl();
    if (found.certificate == nullptr) return 0;
    const bool selfSigned = (*entryFlags & Z_CHAIN_SELF_SIGNED) != 0;
    const bool identical = Z_CERT_is_equal(found.certificate, *certificate) == 1;
    if (!found.trusted) {
        if (selfSigned) {
            std::uint32_t own = 0;
            rc = testSelfSigned(build.scratch, found.certificate, build.flags, &own);
            if (rc != 0) return rc;
            *entryFlags = (*entryFlags & ~(Z_CHAIN_SELF_SIGNED | Z_CHAIN_TRUSTED | Z_CHAIN_SIGNATURE_OK)) | own |
                          Z_CHAIN_OWNS_OBJECTS;
            *certificate = found.release();
            *replaced = true;
        } else if (identical) {
            *entryFlags |= storeFlags;
        }
        return 0;
    }
    if (identical) {
        *entryFlags |= storeFlags;
        return 0;
    }
    bool issuer = false;
    rc = checkIssuer(build.scratch, *certificate, found.certificate, &issuer);
    if (rc != 0) return rc;
    if (issuer && !selfSigned) return 0;  // it comes next, as the issuer
    std::uint32_t own = 0;
    rc = testSelfSigned(build.scratch, found.certificate, build.flags, &own);
    if (rc != 0) return rc;
    *entryFlags = (*entryFlags & ~(Z_CHAIN_SELF_SIGNED | Z_CHAIN_SIGNATURE_OK)) | own | storeFlags | Z_CHAIN_TRUSTED |
                  Z_CHAIN_OWNS_OBJECTS;
    *certificate = found.release();
    *replaced = true;
    return 0;
}

[[nodiscard]] int buildChain(Build& build, Z_STACK* certificates, std::int32_t own) {
    Z_VERIFY_CTX* ctx = build.ctx;
    const std::uint32_t flags = build.flags;
    const bool anchorWanted = (flags & (Z_VERIFY_F_NEED_ANCHOR | Z_VERIFY_F_KEEP_GOING)) != 0;
    std::int32_t walkLength = certificates->count;
    if ((flags & Z_VERIFY_F_ORDER) != 0) {
        std::int32_t ordered = 0;
        const int rc = orderCerts(build.scratch, certificates, &ordered);
        if (rc != 0) return rc;
        if ((flags & Z_VERIFY_F_ORDERED_ONLY) != 0) walkLength = ordered;
    }
    bool anchorNeeded = true;
    std::int32_t state = 0;
    std::int32_t position = 0;
    std::int32_t walked = 0;
    Z_CHAIN_ENTRY* previous = nullptr;
    Z_CHAIN_ENTRY* last = nullptr;
    for (std::int32_t i = 0; i < walkLength; ++i) {
        auto* certificate = static_cast<Z_CERT*>(certificates->data[i]);
        position = i;
        // Each entry starts from the base flags: marks the store gave one certificate never pass
        // to the next.
        std::uint32_t entryFlags = build.baseFlags;
        if (previous != nullptr) {
            bool issuer = false;
            int rc = checkIssuer(build.scratch, previous->certificate, certificate, &issuer);
            if (rc != 0) return rc;
            if (!issuer) {
                state = Z_VERIFY_INCOMPLETE;
                if (!anchorWanted) {
                    rc = zi_chain_entry_set_state(previous, Z_VERIFY_INCOMPLETE);
                    if (rc != 0) return rc;
                }
                break;
            }
        }
        if (testSelfSigned(build.scratch, certificate, flags, &entryFlags) != 0) {
            state = Z_VERIFY_BAD_SIGNATURE;
            const int rc = zi_chain_entry_set_state(previous, Z_VERIFY_BAD_SIGNATURE);
            if (rc != 0) return rc;
            break;
        }
        int rc = testSelfIssued(certificate, &entryFlags);
        if (rc != 0) return rc;
        if ((entryFlags & Z_CHAIN_SELF_ISSUED) == 0) ++build.counter;
        bool replaced = false;
        Z_CRL* crl = nullptr;
        Z_CERT* use = certificate;
        if (build.search != nullptr && anchorWanted) {
            rc = consultStore(build, &use, &replaced, &entryFlags, &crl);
            if (rc == 0) rc = ownList(build.search, use, &crl);
            if (rc != 0) {
                if (replaced) static_cast<void>(Z_CERT_free(use));
                if (crl != nullptr) static_cast<void>(Z_CRL_free(crl));
                return rc;
            }
        }
        if (!replaced && own == 0) entryFlags &= ~Z_CHAIN_OWNS_OBJECTS;
        Z_CHAIN_ENTRY* entry = nullptr;
        rc = addEntry(ctx, use, crl, entryFlags, flags, &entry);
        if (rc != 0) {
            if (replaced) static_cast<void>(Z_CERT_free(use));
            if (crl != nullptr) static_cast<void>(Z_CRL_free(crl));
            return rc;
        }
        if (own != 0 && !replaced) certificates->data[i] = nullptr;  // the entry owns it now
        ++build.entries;
        ++walked;
        entry->counter = build.counter;
        previous = entry;
        last = entry;
        position = i + 1;
        if (entry->state != 0) {
            state = entry->state;
            position = i;
            break;
        }
        const bool selfSigned = (entry->flags & Z_CHAIN_SELF_SIGNED) != 0;
        if ((entry->flags & Z_CHAIN_TRUSTED) != 0) {
            if (i == 0 || selfSigned) anchorNeeded = false;
            if (!anchorWanted) break;
        }
        if (selfSigned) break;
    }
    if (build.search != nullptr && last != nullptr && (last->flags & Z_CHAIN_SELF_SIGNED) == 0) {
        if (state != 0 && state != Z_VERIFY_INCOMPLETE) {
            return zi_verify_ctx_set_error(ctx, state, position);
        }
        if (state == Z_VERIFY_INCOMPLETE || (flags & Z_VERIFY_F_KEEP_GOING) != 0 ||
            ((flags & Z_VERIFY_F_NEED_ANCHOR) != 0 && anchorNeeded)) {
            std::uint32_t lastFlags = last->flags;
            std::int32_t extended = 0;
            bool added = false;
            int rc = extendFromStore(build, last->certificate, &lastFlags, &extended, &added);
            if (rc != 0) return rc;
            const bool lastSelfSigned = (lastFlags & Z_CHAIN_SELF_SIGNED) != 0;
            if ((lastFlags & Z_CHAIN_TRUSTED) != 0 && (lastSelfSigned || (flags & Z_VERIFY_F_KEEP_GOING) == 0)) {
                anchorNeeded = false;
            }
            if (added) {
                state = extended;
                position = build.entries;
                if (state != 0) return zi_verify_ctx_set_error(ctx, state, build.entries - 1);
            }
            Z_CHAIN_ENTRY* top = nullptr;
            rc = zi_verify_ctx_get_chain_cert(ctx, build.entries - 1, &top);
            if (rc != 0) return rc;
            last = top;
        }
    }
    if (state == 0) {
        if (anchorWanted && anchorNeeded) {
            const bool untrustedRoot = last != nullptr && (last->flags & Z_CHAIN_SELF_SIGNED) != 0 &&
                                       (last->flags & Z_CHAIN_TRUSTED) == 0;
            state = untrustedRoot ? Z_VERIFY_UNTRUSTED_ROOT : Z_VERIFY_INCOMPLETE;
            if (untrustedRoot) position = build.entries - 1;
        } else if (build.entries > ctx->params->maxLength) {
            state = Z_VERIFY_TOO_LONG;
        } else {
            position = 0;
        }
    }
    static_cast<void>(walked);
    return zi_verify_ctx_set_error(ctx, state, position);
}

}  // namespace

int zi_verify_build_chain(Z_VERIFY_CTX* ctx, Z_CERT_STORE* store, Z_STACK* certificates, std::int32_t own) {
    if (ctx == nullptr || certificates == nullptr || certificates->count == 0) return Z_ERR_NULL_ARG;
    Build build;
    build.ctx = ctx;
    build.flags = zi_verify_composite(ctx->params);
    build.baseFlags = own == 1 ? std::uint32_t{Z_CHAIN_OWNS_OBJECTS} : 0u;
    ZEL::UniquePtr<Z_EXT> scratch;
    int rc = Z_EXT_new(ctx->params->lib, ctx->mem, 0, scratch.out());
    if (rc != 0) return rc;
    build.scratch = scratch.get();
    if (store != nullptr) {
        rc = zi_cert_store_search_new(store, &build.search);
        if (rc != 0) return rc;
    }
    rc = buildChain(build, certificates, own);
    if (own == 1 && rc == 0) {
        // The given certificates no entry took.
        for (std::int32_t i = 0; i < certificates->count; ++i) {
            if (certificates->data[i] != nullptr) static_cast<void>(Z_CERT_free(certificates->data[i]));
            certificates->data[i] = nullptr;
        }
    }
    if (build.search != nullptr) static_cast<void>(zi_cert_store_search_free(build.search));
    return rc;
}

int zi_verify_ctx_build_chain(Z_VERIFY_CTX* ctx, Z_CERT_STORE* store, Z_STACK* certificates, std::int32_t own) {
    if (ctx == nullptr) return Z_ERR_NULL_ARG;
    const ZI_VERIFY_BUILDER* builder = nullptr;
    const int rc =
        zi_lib_ctx_get_resource_data(ctx->params->lib, ZI_RES_VERIFY, ZI_RES_VERIFY_BUILDER, 0, nullptr, &builder);
    if (rc != 0) return rc;
    if (builder == nullptr || builder->build == nullptr) return Z_ERR_NOT_SUPPORTED;
    return builder->build(ctx, store, certificates, own);
}
