// Fuzz target: bytes offered as an EncryptedPrivateKeyInfo to the PKCS #8 decryption, with a
// fixed passphrase. Input: one byte choosing the passphrase type (octets, text, BMPString),
// then the DER. A decryption either hands out a PrivateKeyInfo no longer than the encrypted
// data or hands out nothing. Counts above 2048 are skipped so every input stays quick.

#include "harness/FuzzSeeds.h"

#include "asn1/node_tree.h"
#include "asn1/tmpl_programs.h"
#include "objects/pbe/pkcs8_pbe.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <cstdint>
#include <vector>

namespace {

using zel::fuzz::Seed;

Z_PKEY_CTX* keyContext() {
    static Z_PKEY_CTX* const ctx = [] {
        Z_LIB_CTX* lib = nullptr;
        Z_PKEY_CTX* made = nullptr;
        if (Z_GLOBAL_init() != 0 || Z_LIB_CTX_new(nullptr, 0, &lib) != 0 || Z_PKEY_CTX_new(lib, 0, Z_PKEY_RSA, &made) != 0) {
            zel::fuzz::fail("no key context");
        }
        static_cast<void>(Z_LIB_CTX_free(lib));
        return made;
    }();
    return ctx;
}

// The iteration count the input names, when its structure reads at all.
bool quickCount(const std::uint8_t* data, std::int32_t length) {
    Z_NODE_TREE* tree = zi_node_tree_new(nullptr);
    if (tree == nullptr) return false;
    bool quick = true;
    Z_ITEM* params = nullptr;
    Z_ITEM* count = nullptr;
    if (zi_tmpl_decode_epki(tree, data, length, nullptr) == 0 &&
        zi_node_tree_find(tree, ZI_NODES_PKCS8, ZI_EPKI_PARAMETERS, nullptr, &params, 0) == 0 &&
        params->data != nullptr &&
        zi_tmpl_decode_pbe_params(tree, params->data, params->length, nullptr) == 0 &&
        zi_node_tree_find(tree, ZI_NODES_PKCS8, ZI_PBE_ITERATIONS, nullptr, &count, 0) == 0) {
        quick = count->data == nullptr && count->length <= 2048;
    }
    zi_node_tree_free(tree);
    return quick;
}

std::vector<Seed> seeds() {
    // A 3DES scheme and a PKCS #5 SHA-1/DES scheme over 16 bytes of data, count 1; a PBES2
    // identifier (not a scheme of the table).
    return {
        zel::fuzz::hexSeed("1b3030301c060a2a864886f70d010c0103300e040801020304050607080202000104100102030405060708"
                           "090a0b0c0d0e0f10"),
        zel::fuzz::hexSeed("1b302f301b06092a864886f70d01050a300e040801020304050607080202000104100102030405060708"
                           "090a0b0c0d0e0f10"),
        zel::fuzz::hexSeed("043023301306092a864886f70d01050d3006040101020101040c000102030405060708090a0b"),
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    const auto length = static_cast<std::int32_t>(size - 1);
    Z_PKEY_CTX* ctx = keyContext();  // starts the toolkit, whose default memory the trees use
    if (!quickCount(data + 1, length)) return 0;
    static const std::uint8_t kPass[] = {0xFF, 0xFE, 'p', 0, 'w', 0};
    Z_ITEM passphrase{};
    passphrase.data = const_cast<std::uint8_t*>(kPass);
    passphrase.length = sizeof kPass;
    passphrase.tag = data[0] % 3 == 0 ? 4 : data[0] % 3 == 1 ? 27 : 30;
    Z_NODE_TREE* tree = zi_node_tree_new(nullptr);
    if (tree == nullptr) return 0;
    Z_ITEM* plain = nullptr;
    const int rc = zi_pkcs8_decode_private_key(ctx, tree, data + 1, length, &passphrase, &plain);
    if (rc != 0 && plain != nullptr) zel::fuzz::fail("a refused decryption handed out bytes");
    if (rc == 0) {
        Z_ITEM* encrypted = nullptr;
        if (plain == nullptr) zel::fuzz::fail("a decryption handed out nothing");
        if (zi_node_tree_find(tree, ZI_NODES_PKCS8, ZI_EPKI_DATA, nullptr, &encrypted, 0) != 0 ||
            plain->length > encrypted->length) {
            zel::fuzz::fail("more bytes out than in");
        }
        zi_item_free(plain);
    }
    zi_node_tree_free(tree);
    return 0;
}
