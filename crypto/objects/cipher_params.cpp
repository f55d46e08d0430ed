// AlgorithmIdentifier parameters of the CBC ciphers: an IV OCTET STRING (DES, triple DES,
// AES), the RC2 parameters of RFC 2268 and the RC5 parameters of RFC 2040. Headers are read
// and written by the shared BER code; only the rules of each parameter form live here.

#include "asn1/ber.h"
#include "asn1/node_tree.h"
#include "asn1/tmpl_programs.h"
#include "objects/cr_internal.h"
#include "base/status.h"

#include <climits>
#include <cstring>
#include <initializer_list>

namespace {

enum class Params { None = 1, Iv = 2, Rc2 = 3, Rc5 = 5 };

struct CipherRow {
    std::int32_t algorithm;
    std::int32_t keyBits;
    Params kind;
};

constexpr CipherRow kCiphers[] = {
    {Z_ALG_DES_CBC, 64, Params::Iv},
    {Z_ALG_DES_EDE3_CBC, 192, Params::Iv},
    {Z_ALG_RC2_CBC, 192, Params::Rc2},
    {Z_ALG_RC2_40_CBC, 40, Params::Rc2},
    {Z_ALG_RC5_CBC, 192, Params::Rc5},
    {Z_ALG_RC5_CBC_NO_PAD, 192, Params::Rc5},
    {Z_ALG_AES_128_CBC, 128, Params::Iv},
    {Z_ALG_AES_192_CBC, 192, Params::Iv},
    {Z_ALG_AES_256_CBC, 256, Params::Iv},
    {0, 0, Params::None},
};

// RFC 2268, section 6: the version that stands for each effective key length below 256.
constexpr std::uint8_t kRc2Version[256] = {
    0xbd, 0x56, 0xea, 0xf2, 0xa2, 0xf1, 0xac, 0x2a, 0xb0, 0x93, 0xd1, 0x9c, 0x1b, 0x33, 0xfd, 0xd0,
    0x30, 0x04, 0xb6, 0xdc, 0x7d, 0xdf, 0x32, 0x4b, 0xf7, 0xcb, 0x45, 0x9b, 0x31, 0xbb, 0x21, 0x5a,
    0x41, 0x9f, 0xe1, 0xd9, 0x4a, 0x4d, 0x9e, 0xda, 0xa0, 0x68, 0x2c, 0xc3, 0x27, 0x5f, 0x80, 0x36,
    0x3e, 0xee, 0xfb, 0x95, 0x1a, 0xfe, 0xce, 0xa8, 0x34, 0xa9, 0x13, 0xf0, 0xa6, 0x3f, 0xd8, 0x0c,
    0x78, 0x24, 0xaf, 0x23, 0x52, 0xc1, 0x67, 0x17, 0xf5, 0x66, 0x90, 0xe7, 0xe8, 0x07, 0xb8, 0x60,
    0x48, 0xe6, 0x1e, 0x53, 0xf3, 0x92, 0xa4, 0x72, 0x8c, 0x08, 0x15, 0x6e, 0x86, 0x00, 0x84, 0xfa,
    0xf4, 0x7f, 0x8a, 0x42, 0x19, 0xf6, 0xdb, 0xcd, 0x14, 0x8d, 0x50, 0x12, 0xba, 0x3c, 0x06, 0x4e,
    0xec, 0xb3, 0x35, 0x11, 0xa1, 0x88, 0x8e, 0x2b, 0x94, 0x99, 0xb7, 0x71, 0x74, 0xd3, 0xe4, 0xbf,
    0x3a, 0xde, 0x96, 0x0e, 0xbc, 0x0a, 0xed, 0x77, 0xfc, 0x37, 0x6b, 0x03, 0x79, 0x89, 0x62, 0xc6,
    0xd7, 0xc0, 0xd2, 0x7c, 0x6a, 0x8b, 0x22, 0xa3, 0x5b, 0x05, 0x5d, 0x02, 0x75, 0xd5, 0x61, 0xe3,
    0x18, 0x8f, 0x55, 0x51, 0xad, 0x1f, 0x0b, 0x5e, 0x85, 0xe5, 0xc2, 0x57, 0x63, 0xca, 0x3d, 0x6c,
    0xb4, 0xc5, 0xcc, 0x70, 0xb2, 0x91, 0x59, 0x0d, 0x47, 0x20, 0xc8, 0x4f, 0x58, 0xe0, 0x01, 0xe2,
    0x16, 0x38, 0xc4, 0x6f, 0x3b, 0x0f, 0x65, 0x46, 0xbe, 0x7e, 0x2d, 0x7b, 0x82, 0xf9, 0x40, 0xb5,
    0x1d, 0x73, 0xf8, 0xeb, 0x26, 0xc7, 0x87, 0x97, 0x25, 0x54, 0xb1, 0x28, 0xaa, 0x98, 0x9d, 0xa5,
    0x64, 0x6d, 0x7a, 0xd4, 0x10, 0x81, 0x44, 0xef, 0x49, 0xd6, 0xae, 0x2e, 0xdd, 0x76, 0x5c, 0x2f,
    0xa7, 0x1c, 0xc9, 0x09, 0x69, 0x9a, 0x83, 0xcf, 0x29, 0x39, 0xb9, 0xe9, 0x4c, 0xff, 0x43, 0xab,
};

constexpr std::int32_t kInfoEffectiveBits = 41001;
constexpr std::int32_t kInfoRounds = 41007;
constexpr std::int32_t kInfoIvLength = 41005;
constexpr std::int32_t kInfoBlockSize = 41009;
constexpr std::int32_t kRc2BareBits = 32;  // a bare OCTET STRING stands for version 65
constexpr std::int32_t kRc2BareVersion = 65;
constexpr std::int32_t kRc2DefaultBits = 512;
constexpr std::int32_t kRc5Version = 16;
constexpr std::int32_t kRc5DefaultRounds = 16;

const CipherRow* rowOf(std::int32_t algorithm) {
    for (const CipherRow& row : kCiphers) {
        if (row.algorithm == algorithm) return &row;
    }
    return nullptr;
}

// ---- reading ----

struct Reader {
    const std::uint8_t* p;
    std::uint32_t left;
};

// The header of the next element, without moving past it.
[[nodiscard]] int peekHeader(const Reader& in, Z_BER_NODE* element) {
    *element = {};
    std::int32_t length = in.left > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(in.left);
    return zi_ber_read_header(element, in.p, length) == ZI_BER_OK ? 0 : Z_ERR_BAD_DATA;
}

// One element of definite length whose content lies inside the input; the input moves
// past it.
[[nodiscard]] int readElement(Reader* in, Z_BER_NODE* element) {
    int rc = peekHeader(*in, element);
    if (rc != 0) return rc;
    if (element->identifier & ZI_BER_INDEFINITE) return Z_ERR_BAD_DATA;
    if (element->contentLength > in->left - element->headerLength) return Z_ERR_BAD_DATA;
    std::uint32_t size = element->headerLength + element->contentLength;
    in->p += size;
    in->left -= size;
    return 0;
}

bool isA(const Z_BER_NODE& element, std::uint32_t tag) {
    return zi_ber_check_tag(&element, static_cast<std::int32_t>(tag)) == ZI_BER_OK;
}

[[nodiscard]] int readInteger(Reader* in, std::int32_t* out) {
    Z_BER_NODE element{};
    int rc = readElement(in, &element);
    if (rc != 0) return rc;
    // DER has no empty INTEGER, though the shared reader would take one as 0.
    if (element.contentLength == 0) return Z_ERR_BAD_DATA;
    return zi_node_get_uint32(&element, out) == ZI_BER_OK ? 0 : Z_ERR_BAD_DATA;
}

// The IV content must have exactly the cipher's IV length.
[[nodiscard]] int takeIv(const Z_BER_NODE& element, Z_DATA* iv) {
    if (element.contentLength != iv->length) return Z_ERR_BAD_LENGTH;
    if (iv->length != 0) std::memcpy(iv->data, element.content, iv->length);
    return 0;
}

// An OCTET STRING with a one-byte length holding the IV, and nothing after it.
[[nodiscard]] int decodeIv(Reader in, Z_DATA* iv) {
    Z_BER_NODE element{};
    if (peekHeader(in, &element) != 0) return Z_ERR_BAD_LENGTH;
    if (!isA(element, ZI_BER_TAG_OCTET_STRING)) return Z_ERR_BAD_TYPE;
    if (element.headerLength != 2 || element.contentLength != iv->length ||
        in.left - element.headerLength < iv->length) {
        return Z_ERR_BAD_LENGTH;
    }
    if (in.left != element.headerLength + iv->length) return Z_ERR_BAD_DATA;
    return takeIv(element, iv);
}

[[nodiscard]] int setInt(Z_CR* cipher, std::int32_t id, std::int32_t value) { return Z_CR_set_info(cipher, id, &value); }

// A setting of the cipher; one never set (0) takes the default, which the cipher keeps.
[[nodiscard]] int settingOrDefault(Z_CR* cipher, std::int32_t id, std::int32_t fallback, std::int32_t* out) {
    int rc = Z_CR_get_info(cipher, id, out);
    if (rc != 0 || *out != 0) return rc;
    *out = fallback;
    return setInt(cipher, id, fallback);
}

// The content of the single SEQUENCE the input holds.
[[nodiscard]] int openSequence(Reader in, Reader* body) {
    Z_BER_NODE element{};
    if (in.left < 1) return Z_ERR_BAD_LENGTH;
    int rc = peekHeader(in, &element);
    if (rc != 0) return rc;
    if (!isA(element, ZI_BER_TAG_SEQUENCE)) return Z_ERR_BAD_TYPE;
    rc = readElement(&in, &element);
    if (rc != 0) return rc;
    if (in.left != 0) return Z_ERR_BAD_DATA;
    *body = {element.content, element.contentLength};
    return 0;
}

// The last element of a SEQUENCE: an OCTET STRING holding the IV.
[[nodiscard]] int readIvLast(Reader* body, Z_DATA* iv) {
    Z_BER_NODE element{};
    int rc = readElement(body, &element);
    if (rc != 0) return rc;
    if (!isA(element, ZI_BER_TAG_OCTET_STRING)) return Z_ERR_BAD_TYPE;
    if (body->left != 0) return Z_ERR_BAD_DATA;
    return takeIv(element, iv);
}

[[nodiscard]] int decodeRc2(Z_CR* cipher, Reader in, Z_DATA* iv) {
    Z_BER_NODE first{};
    if (peekHeader(in, &first) == 0 && isA(first, ZI_BER_TAG_OCTET_STRING)) {
        int rc = decodeIv(in, iv);
        return rc != 0 ? rc : setInt(cipher, kInfoEffectiveBits, kRc2BareBits);
    }
    Reader body{};
    int rc = openSequence(in, &body);
    if (rc != 0) return rc;
    std::int32_t version = 0;
    rc = readInteger(&body, &version);
    if (rc != 0) return rc;
    std::int32_t bits = -1;
    if (version >= 256) {
        bits = version;
    } else {
        for (std::int32_t i = 0; i < 256; ++i) {
            if (kRc2Version[i] == version) bits = i;
        }
        if (bits < 0) return Z_ERR_NOT_SUPPORTED;
    }
    rc = readIvLast(&body, iv);
    return rc != 0 ? rc : setInt(cipher, kInfoEffectiveBits, bits);
}

// RC5 parameters go through the RC5 template programs; only the rules of the cipher live here.
[[nodiscard]] int decodeRc5(Z_CR* cipher, Reader in, Z_DATA* iv) {
    if (in.left == 0) return Z_ERR_BAD_LENGTH;
    if (in.left > INT32_MAX) return Z_ERR_BAD_DATA;
    Z_NODE_TREE tree;
    int rc = zi_node_tree_init(&tree, nullptr);
    if (rc != 0) return rc;
    std::int32_t consumed = 0;
    rc = zi_tmpl_decode_rc5_params(&tree, in.p, static_cast<std::int32_t>(in.left), &consumed);
    if (rc == Z_ERR_FAILED) rc = Z_ERR_BAD_DATA;  // not an RC5 parameter SEQUENCE
    if (rc == 0 && static_cast<std::uint32_t>(consumed) != in.left) rc = Z_ERR_BAD_DATA;
    Z_ITEM* rounds = nullptr;
    Z_ITEM* blockBits = nullptr;
    Z_ITEM* ivItem = nullptr;
    if (rc == 0) rc = zi_node_tree_find(&tree, ZI_NODES_RC5, ZI_RC5_ROUNDS, nullptr, &rounds, 0);
    if (rc == 0) rc = zi_node_tree_find(&tree, ZI_NODES_RC5, ZI_RC5_BLOCK_BITS, nullptr, &blockBits, 0);
    if (rc == 0 && rounds->length < 0) rc = Z_ERR_BAD_DATA;
    if (rc == 0) rc = setInt(cipher, kInfoRounds, rounds->length);
    std::int32_t blockSize = 0;
    if (rc == 0) rc = Z_CR_get_info(cipher, kInfoBlockSize, &blockSize);
    if (rc == 0 && blockBits->length != std::int64_t{8} * blockSize) rc = Z_ERR_NOT_SUPPORTED;
    if (rc == 0 && zi_node_tree_find(&tree, ZI_NODES_RC5, ZI_RC5_IV, nullptr, &ivItem, 0) != 0) {
        // No IV: a zero IV of the block size.
        if (iv->data == nullptr && blockSize != 0) rc = Z_ERR_NULL_ARG;
        if (rc == 0) {
            iv->length = static_cast<std::uint32_t>(blockSize);
            if (blockSize != 0) std::memset(iv->data, 0, iv->length);
        }
    } else if (rc == 0) {
        if (static_cast<std::uint32_t>(ivItem->length) != iv->length) rc = Z_ERR_BAD_LENGTH;
        if (rc == 0 && iv->length != 0) std::memcpy(iv->data, ivItem->data, iv->length);
    }
    zi_node_tree_free(&tree);
    return rc;
}

// ---- writing ----

// The elements of one parameter form: at most a SEQUENCE holding an INTEGER and an
// OCTET STRING. The shared writer computes the lengths and writes the DER. (RC5 parameters
// are written by their template program.)
struct DerTree {
    Z_BER_ENTRY entries[3];
    std::int32_t count;
    std::uint8_t integers[1][5];  // INTEGER contents, minimal big-endian
    std::int32_t integerCount;
};

// A universal element with that content, appended as the last child of `parent` (or as the
// top element when parent is null).
Z_BER_ENTRY* addElement(DerTree* tree, Z_BER_ENTRY* parent, std::uint32_t tag, const std::uint8_t* content,
                        std::uint32_t length) {
    Z_BER_ENTRY* element = &tree->entries[tree->count++];
    *element = {};
    zi_ber_item_set(&element->node, 0, static_cast<std::int32_t>(tag), content, static_cast<std::int32_t>(length), 0,
                    0, nullptr);
    element->parent = parent;
    if (parent != nullptr) {
        Z_BER_ENTRY** link = &parent->child;
        while (*link != nullptr) link = &(*link)->next;
        *link = element;
    }
    return element;
}

// Minimal big-endian, with a leading zero byte when the top bit is set.
void addInteger(DerTree* tree, Z_BER_ENTRY* parent, std::uint32_t value) {
    std::uint8_t* content = tree->integers[tree->integerCount++];
    std::uint8_t reversed[5];
    std::uint32_t n = 0;
    do {
        reversed[n++] = static_cast<std::uint8_t>(value);
        value >>= 8;
    } while (value != 0);
    if (reversed[n - 1] & 0x80) reversed[n++] = 0;
    for (std::uint32_t i = 0; i < n; ++i) content[i] = reversed[n - 1 - i];
    addElement(tree, parent, ZI_BER_TAG_INTEGER, content, n);
}

// The length first, then the encoding into a block of exactly that size from mem.
[[nodiscard]] int writeTree(DerTree* tree, Z_MEM* mem, Z_DATA* out) {
    std::uint32_t total = zi_ber_compute_lengths(&tree->entries[0]);
    if (total > INT32_MAX) return Z_ERR_BAD_LENGTH;
    void* block = nullptr;
    int rc = zi_mem_alloc(mem, total, &block);
    if (rc != 0) return rc;
    std::int32_t written = 0;
    if (zi_ber_encode_tree(&tree->entries[0], static_cast<std::uint8_t*>(block), &written,
                           static_cast<std::int32_t>(total)) != ZI_BER_OK ||
        static_cast<std::uint32_t>(written) != total) {
        zi_mem_free_wipe(mem, block, total);
        return Z_ERR_FAILED;
    }
    *out = {total, static_cast<std::uint8_t*>(block)};
    return 0;
}

// Unset effective bits are 512, except for RC2-40, whose 40-bit key is all the strength there is
// and whose readers (and cipher, which takes the value stored back) expect 40 effective bits.
[[nodiscard]] int encodeRc2(Z_CR* cipher, const CipherRow& row, const Z_DATA* iv, DerTree* tree) {
    const std::int32_t fallback = row.algorithm == Z_ALG_RC2_40_CBC ? row.keyBits : kRc2DefaultBits;
    std::int32_t bits = 0;
    int rc = settingOrDefault(cipher, kInfoEffectiveBits, fallback, &bits);
    if (rc != 0) return rc;
    if (bits < 0) return Z_ERR_BAD_VALUE;
    std::uint32_t version = bits < 256 ? kRc2Version[bits] : static_cast<std::uint32_t>(bits);
    if (version == kRc2BareVersion) {
        addElement(tree, nullptr, ZI_BER_TAG_OCTET_STRING, iv->data, iv->length);
        return 0;
    }
    Z_BER_ENTRY* sequence = addElement(tree, nullptr, ZI_BER_TAG_SEQUENCE, nullptr, 0);
    addInteger(tree, sequence, version);
    addElement(tree, sequence, ZI_BER_TAG_OCTET_STRING, iv->data, iv->length);
    return 0;
}

[[nodiscard]] int encodeRc5(Z_CR* cipher, const Z_DATA* iv, Z_MEM* mem, Z_DATA* out) {
    std::int32_t rounds = 0;
    int rc = settingOrDefault(cipher, kInfoRounds, kRc5DefaultRounds, &rounds);
    if (rc != 0) return rc;
    std::int32_t blockSize = 0;
    rc = Z_CR_get_info(cipher, kInfoBlockSize, &blockSize);
    if (rc != 0) return rc;
    if (rounds < 0 || blockSize < 0 || blockSize > 0x10000000) return Z_ERR_BAD_VALUE;
    Z_NODE_TREE tree;
    rc = zi_node_tree_init(&tree, mem);
    if (rc != 0) return rc;
    const std::int32_t numbers[][2] = {
        {ZI_RC5_VERSION, kRc5Version}, {ZI_RC5_ROUNDS, rounds}, {ZI_RC5_BLOCK_BITS, blockSize * 8}};
    for (const auto& n : numbers) {
        if (rc == 0) rc = zi_node_tree_add(&tree, ZI_NODES_RC5, n[0], ZI_BER_TAG_INTEGER, nullptr, n[1], 0);
    }
    if (rc == 0) {
        rc = zi_node_tree_add(&tree, ZI_NODES_RC5, ZI_RC5_IV, ZI_BER_TAG_OCTET_STRING, iv->data,
                              static_cast<std::int32_t>(iv->length), 0);
    }
    std::int32_t length = 0;
    if (rc == 0) rc = zi_tmpl_encode_rc5_params(&tree, nullptr, &length, 0);
    void* block = nullptr;
    if (rc == 0) rc = zi_mem_alloc(mem, static_cast<std::uint32_t>(length), &block);
    if (rc == 0) {
        std::int32_t written = length;
        rc = zi_tmpl_encode_rc5_params(&tree, static_cast<std::uint8_t*>(block), &written, length);
        if (rc == 0 && written != length) rc = Z_ERR_FAILED;
        if (rc != 0) {
            zi_mem_free(mem, block);
        } else {
            *out = {static_cast<std::uint32_t>(length), static_cast<std::uint8_t*>(block)};
        }
    }
    zi_node_tree_free(&tree);
    return rc;
}

[[nodiscard]] int ivLengthOf(Z_CR* cipher, std::uint32_t* out) {
    std::int32_t length = 0;
    int rc = Z_CR_get_info(cipher, kInfoIvLength, &length);
    if (rc != 0) return rc;
    if (length < 0) return Z_ERR_BAD_LENGTH;
    *out = static_cast<std::uint32_t>(length);
    return 0;
}

// The row of the cipher's algorithm (Z_ERR_NOT_SUPPORTED for an algorithm not in the table) and its
// IV length.
[[nodiscard]] int paramsOf(Z_CR* cipher, const CipherRow** row, std::uint32_t* ivLength) {
    std::int32_t algorithm = 0;
    int rc = Z_CR_get_info(cipher, Z_CR_INFO_ALGORITHM, &algorithm);
    if (rc != 0) return rc;
    *row = rowOf(algorithm);
    if (*row == nullptr) return Z_ERR_NOT_SUPPORTED;
    return ivLengthOf(cipher, ivLength);
}

// A fresh IV from the context's default random object, allocated from mem for the caller.
[[nodiscard]] int randomIv(Z_CR* cipher, Z_MEM* mem, Z_DATA* iv) {
    if (iv->length == 0) return 0;
    Z_CR_CTX* ctx = nullptr;
    int rc = Z_CR_get_info(cipher, Z_CR_INFO_CONTEXT, &ctx);
    if (rc != 0) return rc;
    Z_CR* random = nullptr;
    rc = Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_RANDOM, &random);
    if (rc != 0) return rc;
    void* block = nullptr;
    rc = zi_mem_alloc(mem, iv->length, &block);
    if (rc != 0) return rc;
    std::uint32_t written = 0;
    rc = Z_CR_random_generate(random, iv->length, static_cast<std::uint8_t*>(block), &written);
    if (rc == 0 && written != iv->length) rc = Z_ERR_FAILED;
    if (rc != 0) {
        zi_mem_free_wipe(mem, block, iv->length);
        return rc;
    }
    iv->data = static_cast<std::uint8_t*>(block);
    return 0;
}

}  // namespace

int zi_cr_cipher_params_from_der(Z_CR* cipher, const Z_DATA* params, Z_DATA* iv) {
    if (cipher == nullptr || params == nullptr || iv == nullptr) return Z_ERR_NULL_ARG;
    const CipherRow* row = nullptr;
    int rc = paramsOf(cipher, &row, &iv->length);
    if (rc != 0) return rc;
    if (row->kind == Params::None) return 0;
    if (params->data == nullptr && params->length != 0) return Z_ERR_NULL_ARG;
    if (iv->data == nullptr && iv->length != 0) return Z_ERR_NULL_ARG;
    Reader in{params->data, params->length};
    switch (row->kind) {
    case Params::Iv: return decodeIv(in, iv);
    case Params::Rc2: return decodeRc2(cipher, in, iv);
    case Params::Rc5: return decodeRc5(cipher, in, iv);
    default: return Z_ERR_NOT_FOUND;
    }
}

int zi_cr_cipher_params_to_der(Z_CR* cipher, Z_MEM* mem, Z_DATA* iv, Z_DATA* out) {
    if (cipher == nullptr || mem == nullptr || iv == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const CipherRow* row = nullptr;
    int rc = paramsOf(cipher, &row, &iv->length);
    if (rc != 0) return rc;
    *out = {0, nullptr};
    if (row->kind == Params::None) return 0;
    if (iv->data == nullptr) {
        rc = randomIv(cipher, mem, iv);
        if (rc != 0) return rc;
    }
    if (iv->length > INT32_MAX) return Z_ERR_BAD_LENGTH;
    DerTree tree{};
    switch (row->kind) {
    case Params::Iv: addElement(&tree, nullptr, ZI_BER_TAG_OCTET_STRING, iv->data, iv->length); break;
    case Params::Rc2: rc = encodeRc2(cipher, *row, iv, &tree); break;
    case Params::Rc5: return encodeRc5(cipher, iv, mem, out);
    default: rc = Z_ERR_NOT_FOUND; break;
    }
    return rc != 0 ? rc : writeTree(&tree, mem, out);
}
