// PKCS #8 private-key encryption over the node-tree items under parent 32.

#include "objects/pbe/pkcs8_pbe.h"

#include "objects/pbe/key_pbe.h"

#include "asn1/ber.h"
#include "asn1/oid.h"
#include "asn1/tmpl_programs.h"
#include "base/mem.h"
#include "base/status.h"
#include "keys/key_internal.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_pkey.h"

#include <cstdint>

namespace {

constexpr std::int32_t kOidTag = 6;
constexpr std::int32_t kIntegerTag = 2;
constexpr std::int32_t kOctetStringTag = 4;
constexpr std::int32_t kRandomAttempts = 16;

bool isScheme(std::int32_t algorithm) {
    // Two ranges, because the numbers between them (219 and 220) are not schemes. The result also
    // guards the table index in zi_pkcs8_set_pbe_alg.
    return (algorithm >= Z_ALG_PBE_MD2_DES && algorithm <= Z_ALG_PBE_SHA1_RC2_64) ||
           (algorithm >= Z_ALG_PBE_SHA1_RC4_128 && algorithm <= Z_ALG_PBE_SHA1_RC2_40);
}

bool has(Z_NODE_TREE* tree, std::int32_t id) {
    Z_ITEM* item = nullptr;
    // Only presence matters here: any error of the lookup counts as absent, and the item found is
    // dropped.
    return zi_node_tree_find(tree, ZI_NODES_PKCS8, id, nullptr, &item, 0) == 0;
}

[[nodiscard]] int find(Z_NODE_TREE* tree, std::int32_t id, Z_ITEM** out) {
    return zi_node_tree_find(tree, ZI_NODES_PKCS8, id, nullptr, out, 0);
}

// The key context's crypto context (its get-info 3).
[[nodiscard]] int cryptoContextOf(Z_PKEY_CTX* keyCtx, Z_CR_CTX** out) {
    if (keyCtx == nullptr || keyCtx->method == nullptr || keyCtx->method->getInfo == nullptr) return Z_ERR_NULL_ARG;
    return keyCtx->method->getInfo(keyCtx, Z_PKEY_CTX_INFO_CR_CTX, out);
}

// Eight random bytes for the salt: asked again until exactly eight come back.
[[nodiscard]] int addSalt(Z_CR* random, Z_NODE_TREE* tree) {
    std::uint8_t salt[ZI_PKCS8_SALT_LENGTH] = {};
    for (std::int32_t attempt = 0; attempt < kRandomAttempts; ++attempt) {
        std::uint32_t written = 0;
        int rc = Z_CR_random_generate(random, sizeof salt, salt, &written);
        if (rc != 0) return rc;
        // A short answer is discarded whole and the next attempt fills the salt from its start
        // again. After 16 short answers the function gives up with Z_ERR_FAILED.
        if (written == sizeof salt) {
            // The salt lives on this function's stack, so the tree has to take a copy.
            return zi_node_tree_add(tree, ZI_NODES_PKCS8, ZI_PBE_SALT, kOctetStringTag, salt, sizeof salt, ZI_ITEM_COPY);
        }
    }
    return Z_ERR_FAILED;
}

// Runs an encoder twice: once for the size, once into a block of that size; the bytes are
// then stored as item (32, id), replacing one there.
[[nodiscard]] int encodeInto(Z_NODE_TREE* tree, Z_MEM* mem,
                             int (*encoder)(Z_NODE_TREE*, std::uint8_t*, std::int32_t*, std::int32_t),
                             std::int32_t id) {
    std::int32_t length = 0;
    int rc = encoder(tree, nullptr, &length, 0);
    if (rc != 0) return rc;
    if (length <= 0) return Z_ERR_FAILED;
    ZiMemBlock block(mem);
    if (block.allocate(static_cast<std::uint32_t>(length)) != ZI_ST_OK) return Z_ERR_ALLOC_FAILURE;
    // `written` goes in as the size of the first run and comes back as what the second run
    // produced; that value, not `length`, is what gets stored.
    std::int32_t written = length;
    rc = encoder(tree, block.get<std::uint8_t>(), &written, length);
    if (rc != 0) return rc;
    // The old item goes only once the new encoding is complete, so an encoder error leaves it in
    // place. The result is ignored because there may be no old item to remove.
    static_cast<void>(zi_node_tree_remove(tree, ZI_NODES_PKCS8, id));
    return zi_node_tree_add(tree, ZI_NODES_PKCS8, id, kOctetStringTag, block.get(), written, ZI_ITEM_COPY);
}

// The element's header and content length from `data`, within `length` bytes.
bool elementSize(const std::uint8_t* data, std::int32_t length, Z_BER_NODE* element, std::int64_t* size) {
    if (zi_ber_item_init(element) != ZI_BER_OK || zi_ber_read_header(element, data, length) != ZI_BER_OK) return false;
    *size = std::int64_t{element->headerLength} + element->contentLength;
    // An indefinite length is refused because such a header does not say where the content ends.
    // The sum is held in 64 bits, so a huge content length cannot wrap round and pass the
    // comparison.
    return (element->identifier & ZI_BER_INDEFINITE) == 0 && *size <= length;
}

// The parameters hold exactly one PBEParameter: a SEQUENCE whose content is the salt and the
// count and nothing after them, with nothing after the SEQUENCE either.
bool exactlyPbeParameter(const Z_ITEM* parameters) {
    Z_BER_NODE outer{};
    std::int64_t outerSize = 0;
    // The SEQUENCE must fill the item exactly; a shorter one would leave bytes behind it.
    if (!elementSize(parameters->data, parameters->length, &outer, &outerSize) || outerSize != parameters->length) {
        return false;
    }
    const std::uint8_t* at = parameters->data + outer.headerLength;
    std::int64_t left = outer.contentLength;
    // Steps over two elements without looking at their tags. With an 8-byte salt and the count
    // 2048, the content is 14 bytes: 10 for the salt element and 4 for the count (02 02 08 00), so
    // `left` ends at 0. A third element would leave it above 0.
    for (int member = 0; member < 2; ++member) {
        Z_BER_NODE inner{};
        std::int64_t size = 0;
        if (!elementSize(at, static_cast<std::int32_t>(left), &inner, &size)) return false;
        at += size;
        left -= size;
    }
    return left == 0;
}

}  // namespace

int zi_pkcs8_set_pbe_alg(Z_NODE_TREE* tree, std::int32_t algorithm) {
    if (tree == nullptr) return Z_ERR_NULL_ARG;
    if (!isScheme(algorithm)) return Z_ERR_NOT_SUPPORTED;
    const Z_OID_RECORD& record = zi_oid_table()[algorithm];
    // This adds without removing an earlier identifier, which is why zi_pkcs8_prepare_pbe clears
    // the old ones before it calls here.
    return zi_node_tree_add(tree, ZI_NODES_PKCS8, ZI_EPKI_ALGORITHM, kOidTag, record.bytes, record.length, ZI_ITEM_COPY);
}

int zi_pkcs8_prepare_pbe(ZI_PKCS8_PBE_STATE* state, std::int32_t algorithm) {
    if (state == nullptr || state->tree == nullptr) return Z_ERR_NULL_ARG;
    Z_CR_CTX* ctx = nullptr;
    int rc = cryptoContextOf(state->keyCtx, &ctx);
    if (rc != 0) return rc;
    ZEL::UniquePtr<Z_CR> random;
    rc = Z_CR_new_mem(ctx, state->mem, Z_CR_KIND_RANDOM, Z_ALG_RANDOM, 0, random.out());
    if (rc != 0) return rc;

    Z_NODE_TREE* tree = state->tree;
    if (algorithm != 0) {
        // Checked before the removal below, so an unsupported number leaves the scheme in the tree
        // untouched.
        if (!isScheme(algorithm)) return Z_ERR_NOT_SUPPORTED;
        // Repeats until nothing is left to remove, so even duplicate identifiers go and a later
        // lookup can only meet the new one.
        while (zi_node_tree_remove(tree, ZI_NODES_PKCS8, ZI_EPKI_ALGORITHM) == 0) {
        }
        rc = zi_pkcs8_set_pbe_alg(tree, algorithm);
    } else if (!has(tree, ZI_EPKI_ALGORITHM)) {
        rc = zi_pkcs8_set_pbe_alg(tree, ZI_PKCS8_DEFAULT_SCHEME);
    }
    // A salt already in the tree is kept, whatever its length; the same holds for the count below.
    if (rc == 0 && !has(tree, ZI_PBE_SALT)) rc = addSalt(random.get(), tree);
    if (rc == 0 && !has(tree, ZI_PBE_ITERATIONS)) {
        // The count is passed in the length argument with null data, and so needs no copy flag.
        rc = zi_node_tree_add(tree, ZI_NODES_PKCS8, ZI_PBE_ITERATIONS, kIntegerTag, nullptr,
                              ZI_PKCS8_DEFAULT_ITERATIONS, 0);
    }
    return rc;
}

int zi_pkcs8_encode_private_key(ZI_PKCS8_PBE_STATE* state, std::int32_t algorithm) {
    // Runs first because it checks `state` and supplies the scheme, salt and count looked up
    // below. The private key and the passphrase get no default: without them the lookups end the
    // call.
    int rc = zi_pkcs8_prepare_pbe(state, algorithm);
    if (rc != 0) return rc;
    Z_NODE_TREE* tree = state->tree;
    Z_ITEM* plain = nullptr;
    Z_ITEM* oid = nullptr;
    Z_ITEM* passphrase = nullptr;
    Z_ITEM* salt = nullptr;
    Z_ITEM* count = nullptr;
    if ((rc = find(tree, ZI_PKCS8_ENCODING, &plain)) != 0) return rc;
    if ((rc = find(tree, ZI_EPKI_ALGORITHM, &oid)) != 0) return rc;
    if ((rc = find(tree, ZI_PKCS8_PASSPHRASE, &passphrase)) != 0) return rc;
    // The salt and count are looked up only to make sure they are there; the encryption gets them
    // through `tree`.
    if ((rc = find(tree, ZI_PBE_SALT, &salt)) != 0) return rc;
    if ((rc = find(tree, ZI_PBE_ITERATIONS, &count)) != 0) return rc;

    Z_CR_CTX* ctx = nullptr;
    if ((rc = cryptoContextOf(state->keyCtx, &ctx)) != 0) return rc;
    ZEL::UniquePtr<Z_ITEM> encrypted;
    // The block is sized for padding: under the default scheme with its 8-byte blocks, 100 bytes
    // of key need 104 and 104 need 112. An identifier that was already in the tree but matches no
    // known scheme fails here with Z_ERR_FAILED.
    if ((rc = zi_key_pbe_alloc_output(state->mem, oid, plain->length, encrypted.out())) != 0) return rc;
    // The item needs its parent and id before the insertion below, since the tree is searched by
    // them.
    encrypted->parentId = ZI_NODES_PKCS8;
    encrypted->id = ZI_EPKI_DATA;
    encrypted->tag = kOctetStringTag;
    rc = zi_key_pbe_crypt_tree(ctx, encrypted.get(), plain, tree, passphrase, 1);
    if (rc != 0) return rc;
    // The tree keeps the item itself from here on, in place of an earlier one.
    if ((rc = zi_node_tree_insert(tree, encrypted.get(), ZI_ITEM_STORE | ZI_ITEM_REPLACE)) != 0) return rc;
    // Released only after the insertion succeeded: on an error the pointer still frees the item,
    // and after success freeing it here would leave the tree with a dangling one.
    static_cast<void>(encrypted.release());

    // The parameters have to be in the tree before the outer structure, which carries them, is
    // encoded at the end.
    if ((rc = encodeInto(tree, state->mem, zi_tmpl_encode_pbe_params, ZI_EPKI_PARAMETERS)) != 0) return rc;
    // The tree's own copy of the private key is wiped before the encoding takes its place.
    if ((plain->flags & ZI_ITEM_OWNS_DATA) && plain->data != nullptr && plain->length > 0) plain->flags |= ZI_ITEM_WIPE;
    // This removes the item `plain` points to, so `plain` must not be used after this call.
    return encodeInto(tree, state->mem, zi_tmpl_encode_epki, ZI_PKCS8_ENCODING);
}

int zi_pkcs8_decode_private_key(Z_PKEY_CTX* keyCtx, Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length,
                                const Z_ITEM* passphrase, Z_ITEM** out) {
    // Cleared before the argument checks, so that even a null argument elsewhere leaves the caller
    // with a null result.
    if (out != nullptr) *out = nullptr;
    if (keyCtx == nullptr || tree == nullptr || data == nullptr || passphrase == nullptr || out == nullptr) {
        return Z_ERR_NULL_ARG;
    }
    std::int32_t consumed = 0;
    int rc = zi_tmpl_decode_epki(tree, data, length, &consumed);
    if (rc != 0) return rc;
    Z_ITEM* oid = nullptr;
    Z_ITEM* parameters = nullptr;
    Z_ITEM* encrypted = nullptr;
    if (find(tree, ZI_EPKI_ALGORITHM, &oid) != 0 || find(tree, ZI_EPKI_PARAMETERS, &parameters) != 0) {
        return Z_ERR_BAD_FORMAT;
    }
    // The parameters must be exactly one PBEParameter: bytes after it are refused.
    std::int32_t used = 0;
    // The order matters: the first two tests make sure there are bytes to read. The decoder then
    // puts the salt and count into the tree, where the decryption finds them, and the last test
    // walks the raw bytes again for anything extra inside the SEQUENCE.
    if (parameters->data == nullptr || parameters->length <= 0 ||
        zi_tmpl_decode_pbe_params(tree, parameters->data, parameters->length, &used) != 0 ||
        used != parameters->length || !exactlyPbeParameter(parameters)) {
        return Z_ERR_BAD_FORMAT;
    }
    if (find(tree, ZI_EPKI_DATA, &encrypted) != 0) return Z_ERR_BAD_FORMAT;

    // The result is allocated from the key context's memory object because it outlives this call
    // and passes to the caller.
    Z_MEM* mem = nullptr;
    if ((rc = Z_PKEY_CTX_get_mem(keyCtx, &mem)) != 0) return rc;
    Z_CR_CTX* ctx = nullptr;
    if ((rc = cryptoContextOf(keyCtx, &ctx)) != 0) return rc;
    ZEL::UniquePtr<Z_ITEM> plain;
    // Sized from the ciphertext by the same rule as for encryption, so a block cipher gets more
    // room than the plaintext needs: 104 bytes of 3DES data get a block of 112.
    if ((rc = zi_key_pbe_alloc_output(mem, oid, encrypted->length, plain.out())) != 0) return rc;
    // A refused decryption leaves nothing behind: the item goes with its wiped block.
    if (zi_key_pbe_crypt_tree(ctx, plain.get(), encrypted, tree, passphrase, 0) != 0) return Z_ERR_BAD_VALUE;
    *out = plain.release();
    return 0;
}
