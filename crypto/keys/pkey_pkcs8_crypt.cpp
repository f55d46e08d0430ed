// The encryption step of PKCS #8 wrapping and unwrapping, through the toolkit's PKCS #8
// encryption helpers over the key's own item tree (items of class 32). The plaintext that a
// decryption hands back is copied into a block that is wiped when it goes, and the helper's
// item is wiped before it is freed.

#include "keys/pkey_pkcs8_crypt.h"

#include "ZEL/SecretMemory.h"
#include "asn1/tmpl_programs.h"
#include "keys/pkey_envelope.h"
#include "objects/pbe/pkcs8_pbe.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstring>
#include <initializer_list>

namespace {

// What an earlier try left of an encrypted envelope goes before the next one.
void dropEncryptedEnvelope(Z_NODE_TREE* tree) {
    for (std::int32_t id : std::initializer_list<std::int32_t>{49, 50, 51, 52, 53}) {
        static_cast<void>(zi_node_tree_remove(tree, ZI_PKEY_CLASS_PKCS8, id));
    }
}

// Iteration counts past this are no key anyone wrapped: the derivation would run for minutes
// (2^31 - 1 for hours), so such a count is refused before it starts.
constexpr std::int64_t kMostIterations = 10000000;
constexpr std::int32_t kLongestCount = 4;  // INTEGER content octets of a 31-bit count

// The EncryptedPrivateKeyInfo's iteration count, read before any work: 10020 past
// kMostIterations. What cannot be read is left to the decryption, which reports it.
[[nodiscard]] int refuseAbsurdCount(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length) {
    std::int32_t used = 0;
    Z_ITEM* parameters = nullptr;
    Z_ITEM* count = nullptr;
    bool absurd = false;
    if (zi_tmpl_decode_epki(tree, data, static_cast<std::int32_t>(length), &used) == 0 &&
        zi_node_tree_find(tree, ZI_NODES_PKCS8, ZI_EPKI_PARAMETERS, nullptr, &parameters, 0) == 0 &&
        parameters->data != nullptr && parameters->length > 0 &&
        zi_tmpl_decode_pbe_params(tree, parameters->data, parameters->length, &used) == 0 &&
        zi_node_tree_find(tree, ZI_NODES_PKCS8, ZI_PBE_ITERATIONS, nullptr, &count, 0) == 0) {
        // An INTEGER item holds its value in the length field when it has no data, else as
        // big-endian content octets.
        if (count->data == nullptr) {
            absurd = count->length > kMostIterations;
        } else if (count->length > kLongestCount) {
            absurd = true;
        } else {
            std::int64_t value = 0;
            for (std::int32_t i = 0; i < count->length; ++i) value = (value << 8) | count->data[i];
            absurd = value > kMostIterations;
        }
    }
    dropEncryptedEnvelope(tree);
    return absurd ? Z_ERR_BAD_FORMAT : 0;
}

}  // namespace

int zi_pkey_pkcs8_encrypt(Z_PKEY* key, Z_NODE_TREE* tree, std::int32_t algorithm) {
    Z_PKEY_CTX* ctx = Z_PKEY_get_ctx(key);
    if (ctx == nullptr || tree == nullptr) return Z_ERR_NULL_ARG;
    ZI_PKCS8_PBE_STATE state{ctx, tree->mem, tree};
    return zi_pkcs8_encode_private_key(&state, algorithm);
}

int zi_pkey_pkcs8_decrypt(Z_PKEY* key, Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                          ZI_KEY_BYTES* plaintext) {
    Z_PKEY_CTX* ctx = Z_PKEY_get_ctx(key);
    if (ctx == nullptr || tree == nullptr || plaintext == nullptr) return Z_ERR_NULL_ARG;
    if (length > 0x7FFFFFFF) return Z_ERR_BAD_LENGTH;
    Z_ITEM* passphrase = nullptr;
    if (zi_node_tree_find(tree, ZI_PKEY_CLASS_PKCS8, ZI_PKCS8_PASSWORD, nullptr, &passphrase, 0) != 0) {
        return Z_ERR_PASSWORD_REQUIRED;
    }
    int rc = refuseAbsurdCount(tree, data, length);
    if (rc != 0) return rc;
    Z_ITEM* out = nullptr;
    rc = zi_pkcs8_decode_private_key(ctx, tree, data, static_cast<std::int32_t>(length), passphrase, &out);
    if (rc == 0 && out == nullptr) rc = Z_ERR_ALLOC_FAILURE;
    if (rc == 0) {
        void* room = nullptr;
        const auto size = static_cast<std::uint32_t>(out->length);
        rc = zi_mem_alloc(tree->mem, size == 0 ? 1 : size, &room);
        if (rc == 0) {
            if (size != 0) std::memcpy(room, out->data, size);
            plaintext->mem = tree->mem;
            plaintext->data = static_cast<std::uint8_t*>(room);
            plaintext->length = size;
        }
    }
    if (out != nullptr) {
        if (out->data != nullptr && out->length > 0) ZEL::secureWipe(out->data, static_cast<std::size_t>(out->length));
        zi_item_free(out);
    }
    return rc;
}
