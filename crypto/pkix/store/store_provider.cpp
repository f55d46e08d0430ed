// The store's calls into its providers through their method tables, and the reference
// handling of result records shared by the store, its searches and the provider kinds.

#include "store_internal.h"

#include "cert/cert_internal.h"
#include "z_cert_io.h"
#include "z_crl.h"
#include "z_err.h"
#include "z_pkey.h"

#include <vector>

namespace {

// The lowest table version whose control and getInfo slots are used.
constexpr std::int32_t kControlVersion = 2;
// Room for the DER of a name of ordinary length.
constexpr std::size_t kNameRoom = 512;

// Callers test this before they read a control or getInfo slot, so those slots of a table with a
// lower version are not looked at.
bool fromVersion2(const Z_CERT_STORE_PROVIDER* provider) {
    return provider != nullptr && provider->method != nullptr && provider->method->header.version >= kControlVersion;
}

// Asks for the length, then writes: `write` is (size, buffer or null, out length) -> status.
template <typename Write>
std::vector<std::uint8_t> fetch(Write write) {
    std::uint32_t length = 0;
    if (write(0, nullptr, &length) != 0) return {};
    // The first call gives the room needed and the second the length really written, hence the
    // resize afterwards. An empty vector stands for failure, and callers test for it with empty().
    std::vector<std::uint8_t> der(length);
    if (write(length, der.data(), &length) != 0) return {};
    der.resize(length);
    return der;
}

}  // namespace

std::vector<std::uint8_t> zi_store_name_der(Z_CERT_NAME* name) {
    // Names are short: one call into a buffer on the stack usually does, where asking for the
    // length first would look the encoder up twice. Longer names take the two calls.
    std::uint8_t room[kNameRoom];
    std::uint32_t length = 0;
    // A name of 300 bytes is finished here. One of 700 does not fit the 512 bytes and goes on to
    // the two calls, as does any other failure, which then shows up as an empty vector.
    if (Z_CERT_NAME_to_binary(name, sizeof room, room, &length) == 0 && length <= sizeof room)
        return std::vector<std::uint8_t>(room, room + length);
    return fetch([name](std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
        return Z_CERT_NAME_to_binary(name, size, buffer, length);
    });
}

std::vector<std::uint8_t> zi_store_public_der(Z_PKEY* key) {
    return fetch([key](std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
        return Z_PKEY_to_public_binary(key, size, buffer, length);
    });
}

std::vector<std::uint8_t> zi_store_crl_der(Z_CRL* crl) {
    return fetch([crl](std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
        return zi_crl_encode(crl, size, buffer, length);
    });
}

std::vector<std::uint8_t> zi_store_crl_issuer_der(Z_CRL* crl) {
    return fetch([crl](std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
        return zi_crl_get_issuer_der(crl, size, buffer, length);
    });
}

// Z_ERR_NOT_FOUND has a meaning for the cache walk in store_search.cpp: it takes the entry as
// stale and removes it. A missing provider, handle or slot therefore counts as an object that is
// gone.
int zi_store_provider_load(Z_CERT_STORE_PROVIDER* provider, void* entryData, const ZiStoreCriterion* criterion,
                           Z_CERT_STORE_RESULT* result) {
    if (provider == nullptr || entryData == nullptr || provider->method == nullptr) return Z_ERR_NOT_FOUND;
    // The CRL flag of the key picks the slot. Without a criterion the plain load is used.
    const bool crlFirst = criterion != nullptr && (criterion->key.flags & Z_STORE_KEY_CRL) != 0;
    auto slot = crlFirst ? provider->method->loadCrlFirst : provider->method->load;
    return slot != nullptr ? slot(provider, entryData, criterion, result) : Z_ERR_NOT_FOUND;
}

// The resume state belongs to the caller and is passed by address, so the provider can create it
// on the first call and find it again on the next. It must not be carried over to another
// provider.
int zi_store_provider_find(Z_CERT_STORE_PROVIDER* provider, const ZiStoreCriterion& criterion,
                           Z_CERT_STORE_RESULT* result, void** entryData, std::unique_ptr<ZiStoreResume>& resume) {
    if (provider == nullptr || provider->method == nullptr || provider->method->find == nullptr)
        return Z_ERR_NOT_SUPPORTED;
    return provider->method->find(provider, &criterion, result, entryData, &resume);
}

// On success the provider may hand back entry data through `entryData`, the handle that later
// load, update, delete and release calls pass in again.
int zi_store_provider_add(Z_CERT_STORE_PROVIDER* provider, const Z_CERT_STORE_RESULT* result, void** entryData) {
    if (result == nullptr) return Z_ERR_BAD_DATA;
    if (provider == nullptr || provider->method == nullptr || provider->method->add == nullptr)
        return Z_ERR_NOT_SUPPORTED;
    return provider->method->add(provider, result, entryData);
}

int zi_store_provider_update(Z_CERT_STORE_PROVIDER* provider, void* entryData, const Z_CERT_STORE_RESULT& result) {
    if (provider == nullptr || provider->method == nullptr || provider->method->update == nullptr)
        return Z_ERR_NOT_SUPPORTED;
    return provider->method->update(provider, entryData, &result);
}

// Has no way to report failure: the provider's status is dropped, and a provider without a remove
// slot is left as it is.
void zi_store_provider_delete(Z_CERT_STORE_PROVIDER* provider, void* entryData) {
    if (provider == nullptr || provider->method == nullptr || provider->method->remove == nullptr) return;
    static_cast<void>(provider->method->remove(provider, entryData));
}

// Gives back a handle without deleting the stored object. A table may leave the slot null, as the
// memory provider does, whose handles are the nodes themselves.
void zi_store_provider_release(Z_CERT_STORE_PROVIDER* provider, void* entryData) {
    if (provider == nullptr || entryData == nullptr || provider->method == nullptr) return;
    if (provider->method->release != nullptr) provider->method->release(provider, entryData);
}

bool zi_store_provider_has_control(const Z_CERT_STORE_PROVIDER* provider) {
    return fromVersion2(provider) && provider->method->control != nullptr;
}

bool zi_store_provider_has_info(const Z_CERT_STORE_PROVIDER* provider) {
    return fromVersion2(provider) && provider->method->getInfo != nullptr;
}

int zi_store_provider_control(Z_CERT_STORE_PROVIDER* provider, std::int32_t id, const void* value) {
    return zi_store_provider_has_control(provider) ? provider->method->control(provider, id, value)
                                                   : Z_ERR_NOT_SUPPORTED;
}

int zi_store_provider_info(Z_CERT_STORE_PROVIDER* provider, std::int32_t id, void* out) {
    return zi_store_provider_has_info(provider) ? provider->method->getInfo(provider, id, out) : Z_ERR_NOT_SUPPORTED;
}

void zi_store_provider_free(Z_CERT_STORE_PROVIDER* provider) {
    if (provider == nullptr || provider->method == nullptr || provider->method->free == nullptr) return;
    static_cast<void>(provider->method->free(provider));
}

// Frees the three objects and nulls their pointers, so a second release of the same record does
// nothing. Key data is not freed, because a record only borrows it.
void zi_store_result_release(Z_CERT_STORE_RESULT* result) {
    if (result == nullptr) return;
    if (result->certificate != nullptr) static_cast<void>(Z_CERT_free(result->certificate));
    if (result->key != nullptr) static_cast<void>(Z_PKEY_free(result->key));
    if (result->crl != nullptr) static_cast<void>(Z_CRL_free(result->crl));
    result->certificate = nullptr;
    result->key = nullptr;
    result->crl = nullptr;
}

// Copies the plain fields and the borrowed key data pointer, then takes a reference to each object
// present. `from` and `to` must be different records, as the pointers in `to` are nulled before
// those in `from` are read.
int zi_store_result_reference(const Z_CERT_STORE_RESULT& from, Z_CERT_STORE_RESULT* to) {
    *to = from;
    to->certificate = nullptr;
    to->key = nullptr;
    to->crl = nullptr;
    int rc = 0;
    // A pointer enters `to` only after its reference succeeded. If certificate and key succeed and
    // the CRL fails, the release below gives back exactly those two and leaves all three pointers
    // null.
    if (from.certificate != nullptr && (rc = Z_CERT_reference(from.certificate)) == 0) to->certificate = from.certificate;
    if (rc == 0 && from.key != nullptr && (rc = Z_PKEY_reference(from.key)) == 0) to->key = from.key;
    if (rc == 0 && from.crl != nullptr && (rc = zi_crl_reference(from.crl)) == 0) to->crl = from.crl;
    if (rc != 0) zi_store_result_release(to);
    return rc;
}

// A certificate on either side decides alone: both must have one and they must be equal, whatever
// CRLs or keys come with them. CRLs are compared only when neither side has a certificate.
bool zi_store_same_object(const Z_CERT_STORE_RESULT& a, const Z_CERT_STORE_RESULT& b) {
    if (a.certificate != nullptr || b.certificate != nullptr) {
        return a.certificate != nullptr && b.certificate != nullptr && Z_CERT_is_equal(a.certificate, b.certificate) == 1;
    }
    if (a.crl == nullptr || b.crl == nullptr) return false;
    const std::vector<std::uint8_t> left = zi_store_crl_der(a.crl);
    // Two CRLs that both fail to encode would give equal empty vectors, so an empty encoding never
    // counts as a match.
    return !left.empty() && left == zi_store_crl_der(b.crl);
}

// Goes through the encoded issuer and decodes it into a new name in the given context. An issuer
// that cannot be fetched comes back empty and is reported as Z_ERR_BAD_DATA.
int zi_store_crl_issuer(Z_CERT_CTX* ctx, Z_CRL* crl, Z_CERT_NAME** out) {
    if (ctx == nullptr || crl == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const std::vector<std::uint8_t> der = zi_store_crl_issuer_der(crl);
    if (der.empty()) return Z_ERR_BAD_DATA;
    std::uint32_t used = 0;
    return Z_CERT_NAME_from_binary(ctx, nullptr, 0, static_cast<std::uint32_t>(der.size()), der.data(), &used, out);
}

// Takes the reference through the context's own control slot, so a context whose table has none
// cannot be shared and gives Z_ERR_NOT_SUPPORTED.
int zi_store_ctx_reference(Z_CERT_CTX* ctx) {
    if (ctx == nullptr || ctx->method == nullptr) return Z_ERR_NULL_ARG;
    if (ctx->method->control == nullptr) return Z_ERR_NOT_SUPPORTED;
    return ctx->method->control(ctx, ZI_CERT_CTX_CTRL_REFERENCE, 0, nullptr);
}
