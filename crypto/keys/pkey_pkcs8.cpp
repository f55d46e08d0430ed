// PKCS #8 of key objects of any type. The holder recognises PrivateKeyInfo and
// EncryptedPrivateKeyInfo by their shape alone and keeps the DER in the key (item 32/31);
// the caller unwraps it later, once a password is set where one is needed. Every buffer that
// holds private-key DER or plaintext is wiped before it is freed.

#include "keys/pkey_pkcs8.h"

#include "asn1/der_cursor.h"
#include "asn1/tmpl_programs.h"
#include "base/mem.h"
#include "dispatch/providers.h"
#include "keys/pkey_codec_util.h"
#include "keys/pkey_envelope.h"
#include "keys/pkey_pkcs8_crypt.h"
#include "keys/pkey_std.h"
#include "z_pkey.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

namespace {

// The three OIDs are contents octets only, without tag and length, which is how they are both
// compared with decoded items and stored for encoding.
constexpr std::uint8_t kRsaEncryption[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
constexpr std::uint8_t kIdDsa[] = {0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01};
constexpr std::uint8_t kIdEcPublicKey[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
// Unlike the OIDs this is a complete DER element, the NULL that rsaEncryption carries as its
// parameters.
constexpr std::uint8_t kNullParameters[] = {0x05, 0x00};
// Tag for envelope items that carry bytes. The markers use kTagOctetString with no data, as only
// their presence counts.
constexpr std::int32_t kTagBytes = 256;
constexpr std::int32_t kTagOctetString = 4;
// PrivateKeyInfo begins with its INTEGER version and EncryptedPrivateKeyInfo with the SEQUENCE of
// its algorithm, so this one octet tells them apart.
constexpr std::uint8_t kIntegerOctet = 0x02;

// Gives null when the key has no such tree. Callers fetch it again after steps that work on the
// key and do not rely on the earlier pointer.
Z_NODE_TREE* treeOf(Z_PKEY* key) {
    Z_NODE_TREE* tree = nullptr;
    return Z_PKEY_get_info(key, 2002, &tree) == 0 ? tree : nullptr;
}

bool has(Z_NODE_TREE* tree, std::int32_t id) {
    Z_ITEM* item = nullptr;
    return zi_node_tree_find(tree, ZI_PKEY_CLASS_PKCS8, id, nullptr, &item, 0) == 0;
}

// The result is ignored on purpose: the cleanup loops drop items that may not have been stored.
void drop(Z_NODE_TREE* tree, std::int32_t id) { static_cast<void>(zi_node_tree_remove(tree, ZI_PKEY_CLASS_PKCS8, id)); }

// Several callers pass data from blocks that go away soon afterwards, so the item needs its own
// copy. Replacing lets the same id be stored again, as with ZI_PKCS8_HELD, and the wipe mark is
// set because the bytes may be private.
[[nodiscard]] int store(Z_NODE_TREE* tree, std::int32_t id, std::int32_t tag, const std::uint8_t* data,
                        std::uint32_t length) {
    return zi_node_tree_add(tree, ZI_PKEY_CLASS_PKCS8, id, tag, data, static_cast<std::int32_t>(length),
                            ZI_ITEM_COPY | ZI_ITEM_MARK_WIPE | ZI_ITEM_REPLACE);
}

// The first element inside the outer SEQUENCE: its identifier octet, or 0 when unreadable.
// BER's rules: the holder keeps what the PKCS #8 probe accepted, indefinite lengths included.
std::uint8_t firstInner(const std::uint8_t* data, std::uint32_t length) {
    ZiDerHeader outer;
    if (!zi_der_ok(zi_der_read_header(data, length, ZiDerRules::Ber, &outer)) || outer.identifier != ZI_DER_SEQUENCE) {
        return 0;
    }
    // Guards against a header with nothing after it. For 30 03 02 01 00 the header takes 2 octets
    // and data[2] = 02 is returned; for 30 00 the offset 2 is not below the length 2, so the
    // answer is 0.
    return outer.headerLength < length ? data[outer.headerLength] : 0;
}

// ---- the holder (methods 4 and 6 for a key of any type) ----------------------------------

[[nodiscard]] int holdPkcs8(Z_PKEY_CTX* ctx, std::int32_t, std::uint32_t length, const std::uint8_t* data,
                            std::uint32_t* consumed, Z_PKEY** keyAddress) {
    // Stores the input without decoding the key in it. Success is Z_ERR_PARTIAL_KEY and never 0,
    // which tells the caller that zi_pkey_from_pkcs8 still has to run.
    int rc = zi_pkey_check_decode_args(ctx, length, data, keyAddress);
    if (rc != 0) return rc;
    Z_PKEY* key = *keyAddress;
    if (key == nullptr) return Z_ERR_NULL_ARG;
    Z_NODE_TREE* tree = treeOf(key);
    if (tree == nullptr) return Z_ERR_NOT_SUPPORTED;
    // The shape is tested in a scratch tree so that the probe leaves no items in the key, whether
    // it accepts the input or not.
    Z_NODE_TREE* probe = zi_node_tree_new(tree->mem);
    if (probe == nullptr) return Z_ERR_ALLOC_FAILURE;
    std::int32_t used = 0;
    rc = zi_tmpl_probe_pkcs8(probe, data, static_cast<std::int32_t>(length), &used);
    zi_node_tree_free(probe);
    if (rc != 0) return Z_ERR_BAD_DATA;
    // The whole input is kept, not just the bytes the probe used, and consumed below reports the
    // same full length.
    rc = store(tree, ZI_PKCS8_HELD, kTagBytes, data, length);
    if (rc == 0 && firstInner(data, length) != kIntegerOctet) {
        rc = store(tree, ZI_PKCS8_ENCRYPTED, kTagOctetString, nullptr, 0);
    }
    if (rc != 0) return rc;
    if (consumed != nullptr) *consumed = length;
    return Z_ERR_PARTIAL_KEY;
}

[[nodiscard]] int heldDer(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (key == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    // There is no other form to fall back on here, so Z_ERR_NOT_FOUND goes to the caller when
    // nothing is held.
    return zi_pkey_held_pkcs8(key, size, buffer, length);
}

// ---- unwrapping --------------------------------------------------------------------------

bool oidStarts(const Z_ITEM* oid, const std::uint8_t* prefix, std::size_t length) {
    return oid->length >= static_cast<std::int32_t>(length) && std::memcmp(oid->data, prefix, length) == 0;
}

// Decodes the PrivateKeyInfo (plain) into the envelope items and the key's own items.
[[nodiscard]] int unwrapPlain(Z_PKEY* key, Z_NODE_TREE* tree, const std::uint8_t* info, std::uint32_t infoLength) {
    std::int32_t used = 0;
    // The envelope is decoded into the key's own tree. Its items may refer to info, so the caller
    // keeps that buffer alive until the tree has been compacted.
    int rc = zi_tmpl_decode_pkcs8(tree, info, static_cast<std::int32_t>(infoLength), &used);
    if (rc != 0) return rc;
    Z_ITEM* octets = nullptr;
    Z_ITEM* oid = nullptr;
    if ((rc = zi_node_tree_find(tree, ZI_PKEY_CLASS_PKCS8, ZI_PKCS8_KEY, nullptr, &octets, 0)) != 0) return rc;
    if ((rc = zi_node_tree_find(tree, ZI_PKEY_CLASS_PKCS8, ZI_PKCS8_ALGORITHM, nullptr, &oid, 0)) != 0) return rc;
    Z_PKEY_CTX* ctx = Z_PKEY_get_ctx(key);
    std::int32_t type = 0;
    // By default the type's decoder gets the contents of the private key OCTET STRING; the EC
    // branch below replaces this with the whole PrivateKeyInfo.
    const std::uint8_t* inner = octets->data;
    std::uint32_t innerLength = static_cast<std::uint32_t>(octets->length);
    if (oidStarts(oid, kRsaEncryption, sizeof kRsaEncryption)) {
        type = Z_PKEY_RSA;
    } else if (oidStarts(oid, kIdDsa, sizeof kIdDsa)) {
        type = Z_PKEY_DSA;
        Z_ITEM* parameters = nullptr;
        if ((rc = zi_node_tree_find(tree, ZI_PKEY_CLASS_PKCS8, ZI_PKCS8_PARAMETERS, nullptr, &parameters, 0)) != 0) {
            return rc;
        }
        // The private part of a DSA envelope does not carry p, q and g, so they go into the key's
        // tree from the algorithm parameters before x is decoded.
        if (zi_tmpl_decode_dss_params(tree, parameters->data, parameters->length, &used) != 0) return Z_ERR_FAILED;
    } else if (oidStarts(oid, kIdEcPublicKey, sizeof kIdEcPublicKey)) {
        type = Z_PKEY_EC;
        inner = info;
        innerLength = infoLength;
    } else {
        return Z_ERR_NOT_SUPPORTED;
    }
    // Passing the address of a pointer that already holds the key makes the decoder work on this
    // key.
    Z_PKEY* target = key;
    rc = Z_PKEY_from_private_binary(ctx, nullptr, 0, type, innerLength, inner, nullptr, &target);
    return rc == 0 ? 0 : Z_ERR_FAILED;
}

// ---- wrapping ----------------------------------------------------------------------------

// Steps 5 and 6 for RSA and DSA keys: the envelope items around the private form, encoded.
[[nodiscard]] int buildPrivateKeyInfo(Z_PKEY* key, Z_NODE_TREE* tree, std::int32_t type, const ZI_KEY_BYTES& privateForm,
                                      ZI_KEY_BYTES* info) {
    // The private form was encoded while this marker was set. It goes now, so that the encodings
    // below run on a key no longer marked as being wrapped.
    drop(tree, ZI_PKCS8_WRAPPING);
    int rc = store(tree, ZI_PKCS8_KEY, kTagBytes, privateForm.data, privateForm.length);
    if (rc != 0) return rc;
    if (type == Z_PKEY_RSA) {
        rc = store(tree, ZI_PKCS8_ALGORITHM, kTagBytes, kRsaEncryption, sizeof kRsaEncryption);
        if (rc == 0) rc = store(tree, ZI_PKCS8_PARAMETERS, kTagBytes, kNullParameters, sizeof kNullParameters);
    } else {
        // Everything but RSA is treated as DSA here, which holds because wrap() calls this for
        // those two types only.
        rc = store(tree, ZI_PKCS8_ALGORITHM, kTagBytes, kIdDsa, sizeof kIdDsa);
        ZiKeyBlock parameters;
        if (rc == 0) {
            // The parameters are encoded from the key's own items, since the private form made
            // during wrapping is x alone.
            rc = zi_pkey_encode_to_block(
                key,
                [](Z_PKEY* k, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
                    return zi_pkey_std_encode_with(k, zi_tmpl_encode_dss_params, size, buffer, length);
                },
                parameters);
        }
        if (rc == 0) rc = store(tree, ZI_PKCS8_PARAMETERS, kTagBytes, parameters->data, parameters->length);
    }
    if (rc != 0) return rc;
    // Last step: it needs the key, algorithm and parameters items stored above. The caller's block
    // receives the finished PrivateKeyInfo.
    return zi_pkey_encode_to_block(
        key,
        [](Z_PKEY* k, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
            return zi_pkey_std_encode_with(k, zi_tmpl_encode_pkcs8, size, buffer, length);
        },
        info);
}

[[nodiscard]] int wrap(Z_PKEY* key, Z_NODE_TREE* tree, std::int32_t plain, std::int32_t algorithm) {
    const std::int32_t type = Z_PKEY_get_type(key);
    if (type == -1 && zi_pkey_is_std(key) == false) return Z_ERR_FAILED;
    // Must come before Z_PKEY_to_binary, because the type's encoder looks at this marker; for DSA
    // it switches the output from the full key to x alone.
    int rc = store(tree, ZI_PKCS8_WRAPPING, kTagOctetString, nullptr, 0);
    if (rc != 0) return rc;
    drop(tree, ZI_PKCS8_KEY);
    ZiKeyBlock privateForm;
    rc = zi_pkey_encode_to_block(key, Z_PKEY_to_binary, privateForm);
    if (rc != 0) return rc;
    ZiKeyBlock built;
    // For the EC types the private form is itself used as the envelope. RSA and DSA replace it
    // with the one from buildPrivateKeyInfo.
    const ZI_KEY_BYTES* info = privateForm;
    if (type == Z_PKEY_RSA || type == Z_PKEY_DSA) {
        rc = buildPrivateKeyInfo(key, tree, type, *privateForm, built);
        if (rc != 0) return rc;
        info = built;
    } else if (type != Z_PKEY_EC && type != Z_PKEY_EC_PARAMS) {
        return Z_ERR_BAD_TYPE;
    }
    // The plain envelope has to be in the tree first, as zi_pkey_pkcs8_encrypt receives only the
    // key, the tree and the algorithm. With plain set, this is already the result.
    rc = store(tree, ZI_PKCS8_HELD, kTagBytes, info->data, info->length);
    if (rc != 0 || plain != 0) return rc;
    rc = zi_pkey_pkcs8_encrypt(key, tree, algorithm);
    if (rc == 0) rc = store(tree, ZI_PKCS8_ENCRYPTED, kTagOctetString, nullptr, 0);
    return rc;
}

// kAnyType is a single bit, while kEveryType sets all seven low bits. The holder rows therefore
// match on 0x40000 | 0x7f = 0x4007f and the own-form rows on 0x10001.
constexpr std::uint64_t kAnyType = 0x1;
constexpr std::uint64_t kEveryType = 0x7f;
constexpr std::uint64_t kOwnForm = 0x10000;
constexpr std::uint64_t kHolderForm = 0x40000;

const ZI_PKEY_MODULE kHold = {nullptr, reinterpret_cast<ZI_SLOT>(holdPkcs8)};
const ZI_PKEY_MODULE kHeld = {nullptr, reinterpret_cast<ZI_SLOT>(heldDer)};

#define ZI_ITEM(op, bits, data) {ZI_RES_PKEY, op, bits, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &data}
const Z_RES_ITEM kItems[] = {
    ZI_ITEM(ZI_PKEY_OP_ENCODE, kAnyType | kOwnForm, kHeld),
    ZI_ITEM(ZI_PKEY_OP_ENCODE, kHolderForm | kEveryType, kHeld),
    ZI_ITEM(ZI_PKEY_OP_DECODE_PRIVATE, kAnyType | kOwnForm, kHold),
    ZI_ITEM(ZI_PKEY_OP_DECODE_PRIVATE, kHolderForm | kEveryType, kHold),
};
#undef ZI_ITEM

}  // namespace

const Z_RES_ITEM* zi_pkey_pkcs8_item(int index) {
    return index >= 0 && index < static_cast<int>(std::size(kItems)) ? &kItems[index] : nullptr;
}

int zi_pkey_to_pkcs8(Z_PKEY* key, std::int32_t plain, std::int32_t algorithm) {
    if (key == nullptr) return Z_ERR_NULL_ARG;
    Z_NODE_TREE* tree = treeOf(key);
    if (tree == nullptr) return Z_ERR_FAILED;
    // Tested before anything is stored, so a call without a password leaves the key as it was.
    if (plain == 0 && !has(tree, ZI_PKCS8_PASSWORD)) return Z_ERR_PASSWORD_REQUIRED;
    const int rc = wrap(key, tree, plain, algorithm);
    // Whatever happened, the password and the pieces of the envelope go.
    tree = treeOf(key);
    // A plain export leaves these items alone, so a password set earlier stays in the key.
    if (plain == 0) {
        for (std::int32_t id : std::initializer_list<std::int32_t>{49, 50, 51, 52, 53, ZI_PKCS8_PASSWORD}) drop(tree, id);
    }
    // ZI_PKCS8_HELD and ZI_PKCS8_ENCRYPTED are missing from this list because they are the result:
    // the next private encoding answers with the held DER.
    for (std::int32_t id : std::initializer_list<std::int32_t>{ZI_PKCS8_KEY, ZI_PKCS8_ALGORITHM, ZI_PKCS8_PARAMETERS,
                                                                ZI_PKCS8_ATTRIBUTES, ZI_PKCS8_WRAPPING}) {
        drop(tree, id);
    }
    return rc;
}

int zi_pkey_from_pkcs8(Z_PKEY* key) {
    if (key == nullptr) return Z_ERR_NULL_ARG;
    Z_NODE_TREE* tree = treeOf(key);
    if (tree == nullptr) return Z_ERR_FAILED;
    Z_ITEM* held = nullptr;
    int rc = zi_node_tree_find(tree, ZI_PKEY_CLASS_PKCS8, ZI_PKCS8_HELD, nullptr, &held, 0);
    if (rc != 0) return rc;
    ZiKeyBlock copy;
    copy->mem = tree->mem;
    copy->length = static_cast<std::uint32_t>(held->length);
    void* room = nullptr;
    // A zero length asks for one byte, so an empty held item does not turn into an allocation of
    // size 0.
    if (zi_mem_alloc(copy->mem, copy->length == 0 ? 1 : copy->length, &room) != 0) return Z_ERR_ALLOC_FAILURE;
    copy->data = static_cast<std::uint8_t*>(room);
    std::memcpy(copy->data, held->data, copy->length);
    // The copy has to be complete by now, since held->data belongs to the item being removed.
    drop(tree, ZI_PKCS8_HELD);

    ZiKeyBlock plaintext;
    // Whether a password is needed is read from the bytes themselves and not from the
    // ZI_PKCS8_ENCRYPTED marker.
    if (firstInner(copy->data, copy->length) == kIntegerOctet) {
        rc = unwrapPlain(key, tree, copy->data, copy->length);
    } else {
        ZI_PKEY_PASSWORD password{};
        rc = Z_PKEY_get_info(key, ZI_PKEY_INFO_PASSWORD, &password);
        // A null pointer with length 0 counts as no password set. A non-null pointer with length 0
        // passes as an empty password.
        if (rc == 0 && password.data == nullptr && password.length == 0) rc = Z_ERR_PASSWORD_REQUIRED;
        if (rc == 0) rc = zi_pkey_pkcs8_decrypt(key, tree, copy->data, copy->length, plaintext);
        if (rc == 0) rc = unwrapPlain(key, treeOf(key), plaintext->data, plaintext->length);
    }
    tree = treeOf(key);
    // Either way the packed block may hold the key's numbers: it is wiped when it goes.
    if (rc == 0) return zi_node_tree_compact(tree, ZI_ITEM_MARK_WIPE);
    // Nothing may point into the copy once it is gone.
    for (std::int32_t id : std::initializer_list<std::int32_t>{ZI_PKCS8_KEY, ZI_PKCS8_ALGORITHM, ZI_PKCS8_PARAMETERS,
                                                                ZI_PKCS8_ATTRIBUTES}) {
        drop(tree, id);
    }
    // Compacting has to happen while copy and plaintext still exist, as items may refer to their
    // bytes until then. Both blocks are released when the function returns.
    const int compacted = zi_node_tree_compact(tree, ZI_ITEM_MARK_WIPE);
    if (compacted != 0) return compacted;
    // The key goes back to holding its PKCS #8, so that a password can be set and tried again.
    const int back = store(tree, ZI_PKCS8_HELD, kTagBytes, copy->data, copy->length);
    // The caller gets the original error, for instance Z_ERR_PASSWORD_REQUIRED, unless putting the
    // DER back failed too; then that code takes its place.
    return back != 0 ? back : rc;
}
