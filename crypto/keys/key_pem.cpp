// Keys as PEM: the label comes from the key's type, the format and the public flag; the PEM
// context is made from the key context's library context and takes its passphrase object.

#include "keys/key_pem.h"

#include "codec/pem.h"
#include "dispatch/providers.h"
#include "keys/key_internal.h"
#include "keys/pem_internal.h"
#include "keys/pkey_envelope.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstring>
#include <iterator>
#include <memory>

namespace {

// The longest label in use here, "ENCRYPTED PRIVATE KEY", has 21 characters and takes 22 bytes
// with its terminator, so labels built in buffers of this size are not cut. A longer label added
// to the tables must still fit.
constexpr std::uint32_t kLabelBuffer = 40;

// Copies a label: 10016 (the cut label terminated) when it does not fit.
[[nodiscard]] int copyLabel(const char* label, std::uint32_t size, char* buffer, bool cutIsError) {
    if (buffer == nullptr) return Z_ERR_NULL_ARG;
    // Size 0 has to leave here, because size - 1 below would wrap round to a huge unsigned count.
    if (size == 0) return Z_ERR_BUFFER_TOO_SMALL;
    const std::size_t length = std::strlen(label);
    // The terminator counts: "PUBLIC KEY" needs 11 bytes. With size 8 the first 7 characters are
    // kept and the last byte ends them; cutIsError then decides whether the caller gets 10016 or 0
    // for the cut label.
    if (length + 1 > size) {
        std::memcpy(buffer, label, size - 1);
        buffer[size - 1] = '\0';
        return cutIsError ? Z_ERR_BUFFER_TOO_SMALL : 0;
    }
    std::memcpy(buffer, label, length + 1);
    return 0;
}

// Null stands for a type without a label of this kind, which zi_pkey_legacy_label turns into
// Z_ERR_BAD_VALUE. The texts are literals, so there is nothing to free.
const char* legacyLabel(std::int32_t type) {
    switch (type) {
    case Z_PKEY_RSA: return "RSA PRIVATE KEY";
    case Z_PKEY_DSA: return "DSA PRIVATE KEY";
    case Z_PKEY_DSA_PARAMS: return "DSA PARAMETERS";
    case Z_PKEY_DH: return "DH PARAMETERS";
    case Z_PKEY_EC: return "EC PRIVATE KEY";
    case Z_PKEY_EC_PARAMS: return "EC PARAMETERS";
    default: return nullptr;
    }
}

// RSA and DSA share one label, so the label of a public block does not tell which of the two it
// holds. A type without a row gives null, and the caller answers Z_ERR_BAD_VALUE.
const char* publicLabel(std::int32_t type) {
    switch (type) {
    case Z_PKEY_RSA:
    case Z_PKEY_DSA: return "PUBLIC KEY";
    case Z_PKEY_DH: return "DH PARAMETERS";
    default: return nullptr;
    }
}

using PemPtr = ZEL::UniquePtr<Z_PEM_CTX>;

// A PEM context of the key context's library context, with its passphrase object.
[[nodiscard]] int pemFor(Z_PKEY_CTX* ctx, Z_MEM* mem, PemPtr* out) {
    if (ctx == nullptr || ctx->method == nullptr || ctx->method->getInfo == nullptr) return Z_ERR_NULL_ARG;
    Z_LIB_CTX* lib = nullptr;
    int rc = ctx->method->getInfo(ctx, Z_PKEY_CTX_INFO_LIB_CTX, &lib);
    if (rc != 0) return rc;
    Z_PEM_CTX* pem = nullptr;
    rc = Z_PEM_CTX_new(lib, mem, 0, &pem);
    if (rc != 0) return rc;
    // The context goes to its owner before the passphrase is set, so if setInfo fails below, the
    // caller's PemPtr still frees it.
    out->reset(pem);
    void* passphrase = nullptr;
    // The passphrase object is optional. A failed query or a null object leaves the PEM context
    // without one and the answer stays 0; only a failure to hand over an existing object is
    // reported.
    if (ctx->method->getInfo(ctx, Z_PKEY_CTX_INFO_OBJECT, &passphrase) == 0 && passphrase != nullptr) {
        rc = pem->method->setInfo(pem, ZI_PEM_INFO_PASSPHRASE, passphrase);
    }
    return rc;
}

// kWrite stores this function as an untyped ZI_SLOT, so whoever calls it through the item must
// cast it back to exactly this parameter list. A change here has to be matched there; the same
// holds for readMethod and kRead.
[[nodiscard]] int writeMethod(Z_PKEY* key, Z_BIO* stream, std::int32_t format, const char* cipher,
                              std::int32_t isPublic, const std::uint8_t* data, std::int32_t length) {
    return zi_pkey_pem_write(key, stream, format, cipher, isPublic, data, length);
}

[[nodiscard]] int readMethod(Z_PKEY_CTX* ctx, Z_BIO* stream, std::int32_t type, std::int32_t format,
                             std::int32_t isPublic, Z_MEM* mem, std::uint8_t** data, std::int32_t* length) {
    return zi_pkey_pem_read(ctx, stream, type, format, isPublic, mem, data, length);
}

const ZI_PKEY_MODULE kWrite = {nullptr, reinterpret_cast<ZI_SLOT>(writeMethod)};
const ZI_PKEY_MODULE kRead = {nullptr, reinterpret_cast<ZI_SLOT>(readMethod)};
constexpr std::uint64_t kEveryType = 0x7f;
const Z_RES_ITEM kItems[] = {
    {ZI_RES_PKEY, 8, kEveryType, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &kWrite},
    {ZI_RES_PKEY, 9, kEveryType, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &kRead},
};

}  // namespace

int zi_pkey_legacy_label(std::int32_t type, std::uint32_t size, char* buffer) {
    if (buffer == nullptr) return Z_ERR_NULL_ARG;
    const char* label = legacyLabel(type);
    return label == nullptr ? Z_ERR_BAD_VALUE : copyLabel(label, size, buffer, true);
}

int zi_pkey_public_label(std::int32_t type, std::uint32_t size, char* buffer) {
    if (buffer == nullptr) return Z_ERR_NULL_ARG;
    const char* label = publicLabel(type);
    return label == nullptr ? Z_ERR_BAD_VALUE : copyLabel(label, size, buffer, true);
}

int zi_pkey_pem_label_private(Z_PKEY* key, std::int32_t type, std::int32_t format, std::uint32_t size, char* buffer) {
    if (buffer == nullptr) return Z_ERR_NULL_ARG;
    if (size == 0) return Z_ERR_BUFFER_TOO_SMALL;
    if (format == ZI_PKEY_PEM_PKCS8) {
        Z_DATA marker{};
        // Only the return code matters; the marker's contents are not used. A null key takes the
        // encrypted label without being queried, which is how zi_pkey_pem_read reaches it. The
        // type plays no part in format 1.
        const bool encrypted = key == nullptr || Z_PKEY_get_info(key, ZI_PKEY_INFO_ENCRYPTED, &marker) == 0;
        return copyLabel(encrypted ? "ENCRYPTED PRIVATE KEY" : "PRIVATE KEY", size, buffer, false);
    }
    return zi_pkey_legacy_label(type, size, buffer);
}

int zi_pkey_pem_label_public(Z_PKEY* key, std::int32_t type, std::int32_t format, std::uint32_t size, char* buffer) {
    if (buffer == nullptr) return Z_ERR_NULL_ARG;
    if (size == 0) return Z_ERR_BUFFER_TOO_SMALL;
    if (format == ZI_PKEY_PEM_PKCS8) return zi_pkey_pem_label_private(key, type, format, size, buffer);
    return zi_pkey_public_label(type, size, buffer);
}

int zi_pkey_pem_write(Z_PKEY* key, Z_BIO* stream, std::int32_t format, const char* cipher, std::int32_t isPublic,
                      const std::uint8_t* data, std::int32_t length) {
    if (key == nullptr || stream == nullptr || data == nullptr) return Z_ERR_NULL_ARG;
    Z_MEM* mem = nullptr;
    // The PEM context is allocated from the key's own memory object, which is why the key is asked
    // for it first.
    int rc = Z_PKEY_get_info(key, Z_PKEY_INFO_MEM, &mem);
    if (rc != 0) return rc;
    const std::int32_t type = Z_PKEY_get_type(key);
    char label[kLabelBuffer];
    // The label is settled before the PEM context is made, so an unsupported type fails without
    // any allocation or output. The data is written as handed in; the key supplies only type,
    // label, memory and context.
    rc = isPublic != 0 ? zi_pkey_pem_label_public(key, type, format, sizeof label, label)
                       : zi_pkey_pem_label_private(key, type, format, sizeof label, label);
    if (rc != 0) return rc;
    PemPtr pem;
    rc = pemFor(Z_PKEY_get_ctx(key), mem, &pem);
    if (rc != 0) return rc;
    return zi_pem_write_block(pem.get(), stream, label, data, length, cipher);
}

int zi_pkey_pem_read(Z_PKEY_CTX* ctx, Z_BIO* stream, std::int32_t type, std::int32_t format, std::int32_t isPublic,
                     Z_MEM* mem, std::uint8_t** data, std::int32_t* length) {
    if (ctx == nullptr || stream == nullptr || data == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    char label[kLabelBuffer];
    // There is no key object yet, so the label rests on the caller's type, format and public flag
    // alone.
    int rc = isPublic != 0 ? zi_pkey_public_label(type, sizeof label, label)
                           : zi_pkey_pem_label_private(nullptr, type, format, sizeof label, label);
    if (rc != 0) return rc;
    PemPtr pem;
    rc = pemFor(ctx, mem, &pem);
    if (rc != 0) return rc;
    return zi_pem_read_block(pem.get(), stream, label, data, length);
}

const Z_RES_ITEM* zi_pkey_pem_item(int index) {
    // The null past the end is what stops the loop that collects these items; negative indexes
    // give null as well.
    return index >= 0 && index < static_cast<int>(std::size(kItems)) ? &kItems[index] : nullptr;
}
