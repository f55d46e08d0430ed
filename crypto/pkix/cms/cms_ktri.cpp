/*
 * Keeps one CMS recipient that gets the content key encrypted under its public key and is named by
 * certificate issuer and serial number. To write, a caller sets a certificate, which fills the
 * name, public key and algorithm, then the content key, which is encrypted at once, and then
 * encodes. To read, decoding fills the name, algorithm and encrypted key, a find request compares
 * the name with a certificate, and asking for the content key decrypts it with the private key set
 * before. The flags word tells which byte fields the object must free.
 */
#include "cms_ktri.h"

#include "asn1/ber.h"
#include "cms_bytes.h"
#include "cms_ctx.h"
#include "cms_part_base.h"
#include "keys/key_internal.h"

#include "z_cert.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_fresh_random.h"
#include "z_oid.h"
#include "z_pkey.h"

#include <cstring>
#include <new>

namespace {

constexpr std::int32_t kByCertificate = 1;
constexpr std::int32_t kEncryptRole = 0x800;
constexpr std::int32_t kDecryptRole = 0x4000;

Z_CMS_KTRI* asKtri(void* object) { return static_cast<Z_CMS_KTRI*>(object); }

// Replaces a byte field: copied into the recipient's memory (owned) unless shared.
[[nodiscard]] int setBytes(Z_CMS_KTRI* r, Z_DATA* field, std::uint32_t ownedBit, const std::uint8_t* bytes, std::uint32_t length,
             bool share) {
    return zi_cms_keep_bytes(r->mem, field, &r->flags, ownedBit, bytes, length, share);
}

// The issuer is not a Z_DATA, so its length and pointer pass through a local one that setBytes can
// update. The tag is stored together with the new bytes, and after a failure neither is written.
[[nodiscard]] int setIssuer(Z_CMS_KTRI* r, const ZI_CMS_NAME* name, bool share) {
    Z_DATA bytes{r->issuer.length, r->issuer.bytes};
    const int rc = setBytes(r, &bytes, ZI_KTRI_ISSUER_OWNED, name->bytes, name->length, share);
    if (rc == 0) r->issuer = {name->tag, bytes.length, bytes.data};
    return rc;
}

void dropKey(Z_PKEY*& key) {
    if (key != nullptr) static_cast<void>(Z_PKEY_free(key));
    key = nullptr;
}

// The new key is secured before the old one is dropped, so a failure keeps the old one and the key
// already held may be given again: with share its count goes from 1 to 2, dropKey brings it back
// to 1, and the field still points to a live key.
[[nodiscard]] int takeKey(Z_CMS_KTRI* r, Z_PKEY*& field, Z_PKEY* given, bool share) {
    if (given == nullptr) return Z_ERR_NULL_ARG;
    Z_PKEY* kept = nullptr;
    const int rc = share ? Z_PKEY_reference(given) : Z_PKEY_dup(given, r->mem, 0, &kept);
    if (rc != 0) return rc;
    dropKey(field);
    field = share ? given : kept;
    return 0;
}

// Issuer, serial and public key are read, and the key's type checked, before the recipient is
// touched. Issuer and serial are copied even with share, which decides just whether the
// certificate itself is kept by reference. The public key belongs to this function until it is
// stored, so each failure after it was obtained frees it.
[[nodiscard]] int fromCertificate(Z_CMS_KTRI* r, Z_CERT* certificate, bool share) {
    Z_CERT_ITEM issuer{};
    Z_DATA serial{};
    int rc = Z_CERT_get_info(certificate, Z_CERT_INFO_ISSUER, &issuer);
    if (rc == 0) rc = Z_CERT_get_info(certificate, Z_CERT_INFO_SERIAL, &serial);
    if (rc != 0) return rc;
    Z_PKEY* key = nullptr;
    rc = Z_CERT_get_public_key(certificate, r->mem, 1, &key);
    if (rc != 0) return rc;
    const std::int32_t type = Z_PKEY_get_type(key);
    if (type == -1) {
        static_cast<void>(Z_PKEY_free(key));
        return Z_ERR_FAILED;
    }
    const ZI_CMS_NAME name{issuer.type, issuer.length, issuer.data};
    rc = setIssuer(r, &name, false);
    if (rc == 0) rc = setBytes(r, &r->serial, ZI_KTRI_SERIAL_OWNED, serial.data, serial.length, false);
    // This is the last step that can fail; what follows swaps fields. Taking the reference before
    // the old certificate is released lets the same certificate be set twice.
    if (rc == 0 && share) rc = Z_CERT_reference(certificate);
    if (rc != 0) {
        static_cast<void>(Z_PKEY_free(key));
        return rc;
    }
    dropKey(r->publicKey);
    r->publicKey = key;
    r->algorithm = type;
    if (r->certificate != nullptr) static_cast<void>(Z_CERT_free(r->certificate));
    r->certificate = share ? certificate : nullptr;
    return 0;
}

[[nodiscard]] int cryptoContext(Z_CMS_KTRI* r, Z_CR_CTX** out) { return zi_cms_ctx_get_info(r->ctx, ZI_CMS_CTX_CRYPTO, out); }

[[nodiscard]] int encryptKey(Z_CMS_KTRI* r, Z_SKEY* contentKey, std::uint32_t flags) {
    if (contentKey == nullptr) return Z_ERR_NULL_ARG;
    if (r->publicKey == nullptr) return Z_ERR_NOT_AVAILABLE;
    // With ZI_KTRI_KEEP_KEY an encrypted key already present, such as a decoded one, stays and the
    // given content key is not used.
    if ((flags & ZI_KTRI_KEEP_KEY) && r->encryptedKey.data != nullptr) return 0;
    Z_DATA plain{};
    int rc = Z_SKEY_get_info(contentKey, Z_SKEY_INFO_BYTES, &plain);
    Z_CR_CTX* crypto = nullptr;
    if (rc == 0) rc = cryptoContext(r, &crypto);
    ZEL::UniquePtr<Z_CR> cipher;
    if (rc == 0) rc = Z_CR_new(crypto, Z_CR_KIND_ASYM, r->algorithm, kEncryptRole, cipher.out());
    if (rc == 0) rc = Z_CR_asym_encrypt_init(cipher.get(), r->publicKey);
    if (rc != 0) return rc;
    const std::int32_t bits = Z_PKEY_get_num_bits(r->publicKey);
    if (bits <= 0) return Z_ERR_FAILED;
    ZiMemBlock out(r->mem);
    // Rounds the key size up to whole bytes: 2048 bits give 2055 / 8 = 256, and 2049 bits give
    // 257. The value goes in as the capacity and comes back as the size of the ciphertext.
    std::uint32_t length = static_cast<std::uint32_t>((bits + 7) / 8);
    if (out.allocate(length)) return Z_ERR_ALLOC_FAILURE;
    rc = Z_CR_asym_encrypt(cipher.get(), plain.data, plain.length, out.get<std::uint8_t>(), &length);
    if (rc != 0) return rc;
    return setBytes(r, &r->encryptedKey, ZI_KTRI_KEY_OWNED, out.get<std::uint8_t>(), length, false);
}

// Decrypts the content-encryption key into `contentKey`. A caller that knows the key length
// gives a key of that length: then a ciphertext that does not decrypt to a key of that length
// (bad padding, wrong key) yields random bytes of the length instead, so that a failure looks
// exactly like success until the content fails to decrypt (RFC 3218, 2.3).
[[nodiscard]] int decryptKey(Z_CMS_KTRI* r, Z_SKEY* contentKey) {
    if (contentKey == nullptr) return Z_ERR_NULL_ARG;
    if (r->encryptedKey.data == nullptr || r->privateKey == nullptr || r->algorithm == 0) return Z_ERR_NOT_AVAILABLE;
    std::uint32_t expected = 0;
    if (zi_skey_get_length(contentKey, &expected) != 0) expected = 0;
    Z_CR_CTX* crypto = nullptr;
    int rc = cryptoContext(r, &crypto);
    ZEL::UniquePtr<Z_CR> cipher;
    if (rc == 0) rc = Z_CR_new(crypto, Z_CR_KIND_ASYM, r->algorithm, kDecryptRole, cipher.out());
    if (rc == 0) rc = Z_CR_asym_decrypt_init(cipher.get(), r->privateKey);
    if (rc != 0) return rc;

    // The larger of the two lengths, because the decryption is given room for a whole ciphertext
    // while the loop below runs over expected bytes of the same block. A 256-byte ciphertext with
    // an expected 32 gives 256; a 16-byte one gives 32.
    const std::uint32_t room = r->encryptedKey.length > expected ? r->encryptedKey.length : expected;
    ZiMemBlock plain(r->mem, ZiMemBlock::Contents::Secret);
    ZiMemBlock stand_in(r->mem, ZiMemBlock::Contents::Secret);
    if (plain.allocate(room > 0 ? room : 1) || stand_in.allocate(expected > 0 ? expected : 1)) {
        return Z_ERR_ALLOC_FAILURE;
    }
    // The random bytes are drawn before decrypting, needed or not, so a failure of the random
    // source does not depend on the ciphertext.
    if (expected > 0 && Z_RAND_fresh_bytes(stand_in.get(), expected) != 0) return Z_ERR_IO;
    std::uint32_t length = room;
    const int decrypted = Z_CR_asym_decrypt(cipher.get(), r->encryptedKey.data, r->encryptedKey.length,
                                            plain.get<std::uint8_t>(), &length);
    // Without an expected length there is nothing to put in place of the key, so a failed
    // decryption is reported. A caller who wants the substitution must pass a key that already has
    // its length.
    if (expected == 0) {
        if (decrypted != 0) return Z_ERR_FAILED;
        Z_DATA key{length, plain.get<std::uint8_t>()};
        return zi_skey_set_info(contentKey, Z_SKEY_INFO_BYTES, &key);
    }
    // One way out for both outcomes: the stand-in is chosen without a branch on the result.
    const std::uint8_t good = static_cast<std::uint8_t>(-static_cast<int>(decrypted == 0 && length == expected));
    auto* chosen = plain.get<std::uint8_t>();
    const auto* other = stand_in.get<std::uint8_t>();
    // good is 0xFF when decryption gave a key of the expected length (1 negated is -1, cut to 8
    // bits) and 0 otherwise. For a decrypted byte 0x3C and a random byte 0xA5, 0xFF yields 0x3C
    // and 0 yields 0xA5. Each byte takes the same operations either way.
    for (std::uint32_t i = 0; i < expected; ++i) chosen[i] = static_cast<std::uint8_t>((chosen[i] & good) | (other[i] & ~good));
    Z_DATA key{expected, chosen};
    return zi_skey_set_info(contentKey, Z_SKEY_INFO_BYTES, &key);
}

// Matches when both issuer and serial are equal byte for byte, since a serial number is unique
// only within one issuer. A certificate that cannot supply them counts as no match, so the code is
// 0 and the caller must look at record->result, which carries no added reference.
[[nodiscard]] int match(Z_CMS_KTRI* r, ZI_CMS_FIND_PART* record) {
    if (record == nullptr) return Z_ERR_NULL_ARG;
    record->result = nullptr;
    if (record->kind != kByCertificate || record->certificate == nullptr) return 0;
    Z_CERT_ITEM issuer{};
    Z_DATA serial{};
    if (Z_CERT_get_info(record->certificate, Z_CERT_INFO_ISSUER, &issuer) != 0 ||
        Z_CERT_get_info(record->certificate, Z_CERT_INFO_SERIAL, &serial) != 0) {
        return 0;
    }
    const bool same = zi_bytes_compare(issuer.data, issuer.length, r->issuer.bytes, r->issuer.length) == 0 &&
                      zi_bytes_compare(serial.data, serial.length, r->serial.data, r->serial.length) == 0;
    if (same) record->result = r;
    return 0;
}

// A slot's position decides which operation a caller gets, and the cast hides a wrong signature
// from the compiler, so a changed function must be checked against its slot by hand.
const Z_CMS_METHOD kMethod = {{ZI_CMS_TABLE_PART, static_cast<std::int32_t>(ZI_CMS_PART_KEY_TRANSPORT)},
                              reinterpret_cast<ZI_SLOT>(zi_cms_ktri_new),
                              reinterpret_cast<ZI_SLOT>(zi_cms_ktri_free),
                              reinterpret_cast<ZI_SLOT>(zi_cms_ktri_get_info),
                              reinterpret_cast<ZI_SLOT>(zi_cms_ktri_set_info),
                              reinterpret_cast<ZI_SLOT>(zi_cms_ktri_ctrl),
                              reinterpret_cast<ZI_SLOT>(zi_cms_ktri_decode_der),
                              reinterpret_cast<ZI_SLOT>(zi_cms_ktri_encode_der),
                              nullptr, nullptr, nullptr, nullptr};

}  // namespace

const Z_CMS_METHOD* zi_cms_ktri_method() { return &kMethod; }

int zi_cms_ktri_new(void* ctx, const Z_RES_ITEM*, Z_MEM* mem, void** out) {
    return zi_cms_part_make<Z_CMS_KTRI>(ctx, mem, &kMethod, out);
}

// Destroys the object when the count before the subtraction was 1. Shared byte fields are left to
// their owner, while keys and certificate are released regardless of the flags, since each was
// stored as a copy or with a reference of its own.
int zi_cms_ktri_free(void* object) {
    if (object == nullptr) return 0;
    Z_CMS_KTRI* r = asKtri(object);
    if (r->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return 0;
    if (r->flags & ZI_KTRI_ISSUER_OWNED) zi_mem_free(r->mem, r->issuer.bytes);
    if (r->flags & ZI_KTRI_SERIAL_OWNED) zi_mem_free(r->mem, r->serial.data);
    if (r->flags & ZI_KTRI_KEY_OWNED) zi_mem_free(r->mem, r->encryptedKey.data);
    dropKey(r->publicKey);
    dropKey(r->privateKey);
    if (r->certificate != nullptr) static_cast<void>(Z_CERT_free(r->certificate));
    Z_CMS_CTX* ctx = r->ctx;
    Z_MEM* mem = r->mem;
    r->~Z_CMS_KTRI();
    zi_mem_free(mem, r);
    return zi_cms_ctx_free(ctx);
}

// Gives each field as it stands, without a check that it was set, so a caller tests the returned
// pointer. Byte fields are views into the recipient. For ZI_KTRI_CONTENT_KEY, out is a secret key
// object to fill, and its present length steers decryptKey.
int zi_cms_ktri_get_info(void* object, std::int32_t id, void* out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_KTRI* r = asKtri(object);
    switch (id) {
    case ZI_KTRI_ISSUER: *static_cast<ZI_CMS_NAME*>(out) = r->issuer; return 0;
    case ZI_KTRI_SERIAL: *static_cast<Z_DATA*>(out) = r->serial; return 0;
    case ZI_KTRI_ALGORITHM: *static_cast<std::int32_t*>(out) = r->algorithm; return 0;
    case ZI_KTRI_ENCRYPTED_KEY: *static_cast<Z_DATA*>(out) = r->encryptedKey; return 0;
    case ZI_KTRI_VERSION: *static_cast<std::int32_t*>(out) = r->version; return 0;
    case ZI_KTRI_CTX: *static_cast<Z_CMS_CTX**>(out) = r->ctx; return 0;
    case ZI_KTRI_KIND: *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(ZI_CMS_PART_KEY_TRANSPORT); return 0;
    case ZI_KTRI_CONTENT_KEY: return decryptKey(r, static_cast<Z_SKEY*>(out));
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// Algorithm and version have no id here: the algorithm comes from a certificate or from decoding.
// The public key must be in place before the content key, which is encrypted during the call.
int zi_cms_ktri_set_info(void* object, std::int32_t id, std::int32_t flags, void* value) {
    if (object == nullptr || value == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_KTRI* r = asKtri(object);
    const bool share = (static_cast<std::uint32_t>(flags) & ZI_KTRI_SHARE) != 0;
    switch (id) {
    case ZI_KTRI_CERTIFICATE: return fromCertificate(r, static_cast<Z_CERT*>(value), share);
    case ZI_KTRI_ISSUER: return setIssuer(r, static_cast<const ZI_CMS_NAME*>(value), share);
    case ZI_KTRI_SERIAL: {
        const auto* bytes = static_cast<const Z_DATA*>(value);
        return setBytes(r, &r->serial, ZI_KTRI_SERIAL_OWNED, bytes->data, bytes->length, share);
    }
    case ZI_KTRI_ENCRYPTED_KEY: {
        const auto* bytes = static_cast<const Z_DATA*>(value);
        return setBytes(r, &r->encryptedKey, ZI_KTRI_KEY_OWNED, bytes->data, bytes->length, share);
    }
    case ZI_KTRI_PRIVATE_KEY: return takeKey(r, r->privateKey, static_cast<Z_PKEY*>(value), share);
    case ZI_KTRI_PUBLIC_KEY: return takeKey(r, r->publicKey, static_cast<Z_PKEY*>(value), share);
    case ZI_KTRI_CONTENT_KEY: return encryptKey(r, static_cast<Z_SKEY*>(value), static_cast<std::uint32_t>(flags));
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

int zi_cms_ktri_ctrl(void* object, std::int32_t operation, std::int32_t, void* data) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    switch (operation) {
    case ZI_CMS_CTRL_FIND_PART: return match(asKtri(object), static_cast<ZI_CMS_FIND_PART*>(data));
    case ZI_CMS_CTRL_PART_REFERENCE:
        asKtri(object)->references.fetch_add(1, std::memory_order_relaxed);
        return 0;
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// Parses into a temporary tree, requires all five values and a known algorithm OID, and then
// copies. Version, algorithm and *consumed are written after the last copy has worked. Keys are
// not touched, so the private key may be set before or after decoding.
int zi_cms_ktri_decode_der(void* object, std::uint32_t, std::int32_t length, const std::uint8_t* der,
                           std::int32_t* consumed) {
    if (object == nullptr || der == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_KTRI* r = asKtri(object);
    ZiPartTree holder(r->mem, ZI_KTRI_NODES);
    if (!holder.ready()) return Z_ERR_ALLOC_FAILURE;
    std::int32_t used = 0;
    if (zi_cms_ktri_decode(holder.get(), der, length, &used) != 0) return Z_ERR_FAILED;
    // These numbers are the node ids that the encoder also uses: 1 version, 2 issuer, 3 serial, 5
    // algorithm and 6 encrypted key. Both sides must change together.
    Z_ITEM* version = holder.find(1);
    Z_ITEM* issuer = holder.find(2);
    Z_ITEM* serial = holder.find(3);
    Z_ITEM* algorithm = holder.find(5);
    Z_ITEM* encrypted = holder.find(6);
    if (version == nullptr || issuer == nullptr || serial == nullptr || algorithm == nullptr || encrypted == nullptr) {
        return Z_ERR_FAILED;
    }
    std::int32_t index = 0;
    if (Z_OID_index_from_der(algorithm->data, algorithm->length, &index) != 0) return Z_ERR_FAILED;
    // The values are copied: the tree that holds them goes when decoding ends.
    const ZI_CMS_NAME name{static_cast<std::int32_t>(ZI_BER_TAG_SEQUENCE), static_cast<std::uint32_t>(issuer->length),
                           issuer->data};
    int rc = setIssuer(r, &name, false);
    if (rc == 0) {
        rc = setBytes(r, &r->serial, ZI_KTRI_SERIAL_OWNED, serial->data, static_cast<std::uint32_t>(serial->length), false);
    }
    if (rc == 0) {
        rc = setBytes(r, &r->encryptedKey, ZI_KTRI_KEY_OWNED, encrypted->data,
                      static_cast<std::uint32_t>(encrypted->length), false);
    }
    if (rc != 0) return rc;
    // A small integer node keeps its value in the length field, not behind the data pointer; the
    // encoder passes the version back the same way.
    r->version = version->length;
    r->algorithm = index;
    if (consumed != nullptr) *consumed = used;
    return 0;
}

// Needs an encrypted key, so the content key must have been set or a message decoded first. A call
// with a null buffer gives the size in *length; a second call with that capacity writes the bytes
// and stores their count.
int zi_cms_ktri_encode_der(void* object, std::uint32_t, std::uint8_t* buffer, std::int32_t* length) {
    if (object == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_KTRI* r = asKtri(object);
    if (r->encryptedKey.data == nullptr || r->encryptedKey.length == 0) return Z_ERR_BAD_DATA;
    const std::uint8_t* oid = nullptr;
    std::int32_t oidLength = 0;
    int rc = Z_OID_der_from_index(r->algorithm, &oid, &oidLength);
    if (rc != 0) return rc;
    ZiPartTree holder(r->mem, ZI_KTRI_NODES);
    if (!holder.ready()) return Z_ERR_ALLOC_FAILURE;
    Z_NODE_TREE* tree = holder.get();
    const auto add = [tree](std::int32_t id, std::int32_t tag, const void* bytes, std::uint32_t size) {
        return zi_node_tree_add(tree, ZI_KTRI_NODES, id, tag, bytes, static_cast<std::int32_t>(size), 0);
    };
    // Nodes go in by ascending id, and the first failure ends the chain. The issuer goes in under
    // its stored tag, which decoding sets to SEQUENCE and a certificate supplies as its type.
    if (zi_node_tree_add(tree, ZI_KTRI_NODES, 1, ZI_BER_TAG_INTEGER, nullptr, r->version, 0) != 0 ||
        add(2, r->issuer.tag, r->issuer.bytes, r->issuer.length) != 0 ||
        add(3, ZI_BER_TAG_INTEGER, r->serial.data, r->serial.length) != 0 ||
        add(5, 6, oid, static_cast<std::uint32_t>(oidLength)) != 0 ||
        add(6, ZI_BER_TAG_OCTET_STRING, r->encryptedKey.data, r->encryptedKey.length) != 0) {
        return Z_ERR_ALLOC_FAILURE;
    }
    std::int32_t needed = 0;
    rc = zi_cms_ktri_encode(tree, nullptr, 0, &needed);
    if (rc != 0) return rc;
    if (buffer == nullptr) {
        *length = needed;
        return 0;
    }
    // A buffer that is too small is refused before a byte is written, and *length keeps the
    // caller's value.
    if (*length < needed) return Z_ERR_BUFFER_TOO_SMALL;
    rc = zi_cms_ktri_encode(tree, buffer, *length, &needed);
    if (rc == 0) *length = needed;
    return rc;
}
