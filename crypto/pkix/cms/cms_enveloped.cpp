/*
 * Builds, reads, encrypts and decrypts EnvelopedData: content under a symmetric key, with a list
 * of recipients that each carry that key in their own form. For sending, encrypt makes or reuses
 * the key, writes the cipher parameters, hands the key to the recipients and encrypts; writeHeader
 * then encodes recipients that already hold it. For receiving, decoding fills in the recipients,
 * algorithm, parameters and encrypted bytes, and a control takes the key from one recipient and
 * decrypts. The steps share one object's key, flags and byte fields, where ownership bits tell
 * which bytes must be freed.
 */
#include "cms_enveloped.h"

#include "asn1/ber.h"
#include "asn1/tmpl_engine.h"
#include "cms_bytes.h"
#include "cms_codec.h"
#include "cms_ctx.h"
#include "cms_data.h"
#include "keys/key_internal.h"
#include "objects/cr_internal.h"

#include "z_alg.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_oid.h"
#include "z_pkey.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t kCipherKind = Z_CR_KIND_CIPHER;
constexpr std::int32_t kEncryptRole = 8;
constexpr std::int32_t kDecryptRole = 16;
constexpr std::int32_t kKeyLengthInfo = 30002;
constexpr std::int32_t kBlockSizeInfo = 41009;
constexpr std::int32_t kSetting41001 = 41001;
constexpr std::int32_t kSetting41007 = 41007;
constexpr std::int32_t kRecipientVersion = 8;
constexpr std::int32_t kRecipientKind = 2003;
constexpr std::int32_t kRecipientContentKey = 2004;
// Recipient kinds are this class plus a number, which readHeader takes from the element's tag: tag
// 3 gives 0x2000003.
constexpr std::uint32_t kRecipientClass = 0x2000000;
// A recipient of either kind makes versionOf answer 3 for the whole message.
constexpr std::uint32_t kVersionThreeKinds[] = {0x2000003, 0x2000004};
constexpr std::int32_t kKeepEncryptedKey = 0x100;
constexpr std::uint32_t kRc2FortyKeyLength = 5;
// RC2-40-CBC is written with the RC2-CBC OID (1.2.840.113549.3.2).
constexpr std::uint8_t kRc2CbcOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x02};

Z_CMS_ENVELOPED* asEnv(void* object) { return static_cast<Z_CMS_ENVELOPED*>(object); }

// Each byte field has its own ownership bit in the object's flags. Field and bit must be passed as
// a matching pair, or the wrong field is taken for owned.
void dropBytes(Z_CMS_ENVELOPED* e, Z_DATA& field, std::uint32_t ownedBit, bool secret = false) {
    zi_cms_drop_bytes(e->mem, &field, &e->flags, ownedBit, secret);
}

[[nodiscard]] int keepBytes(Z_CMS_ENVELOPED* e, Z_DATA& field, std::uint32_t ownedBit, const std::uint8_t* bytes,
              std::uint32_t length, bool share, bool secret = false) {
    return zi_cms_keep_bytes(e->mem, &field, &e->flags, ownedBit, bytes, length, share, secret);
}

// The object always owns the key it holds, so there is no ownership bit to check here. Clearing
// the pointer lets prepareKey and encrypt see that a key is missing.
void dropKey(Z_CMS_ENVELOPED* e) {
    if (e->key != nullptr) static_cast<void>(Z_SKEY_free(e->key));
    e->key = nullptr;
}

// Gives back the list's hold on every recipient and empties the list, which stays usable:
// readHeader fills it again straight after this call.
void releaseRecipients(Z_CMS_ENVELOPED* e) {
    for (std::int32_t i = 0; i < e->recipients->count; ++i) static_cast<void>(zi_cms_part_free(e->recipients->data[i]));
    zi_stack_reset(e->recipients);
}

[[nodiscard]] int cryptoContext(Z_CMS_ENVELOPED* e, Z_CR_CTX** out) { return zi_cms_ctx_get_info(e->ctx, ZI_CMS_CTX_CRYPTO, out); }

// A fresh content key unless one is fixed (the caller's, or one a recipient gave).
[[nodiscard]] int prepareKey(Z_CMS_ENVELOPED* e, Z_CR* cipher) {
    // Replacing a fixed key would break what depends on it, such as encrypted bytes already
    // decoded or a key the caller means to use.
    if (e->key != nullptr && (e->flags & ZI_ENV_KEY_FIXED)) return 0;
    dropKey(e);
    // A length left from an earlier generated key is forgotten unless the caller set it, so a
    // change of algorithm picks up the new cipher's key length.
    if (!(e->flags & ZI_ENV_KEY_BITS_SET)) e->keyBits = 0;
    if (e->keyBits == 0) {
        std::int32_t bytes = 0;
        const int rc = Z_CR_get_info(cipher, kKeyLengthInfo, &bytes);
        if (rc != 0) return rc;
        e->keyBits = bytes * 8;
    }
    // Rounds up to whole bytes: 128 bits give 16, 40 give 5 and 129 give 17.
    const auto length = static_cast<std::uint32_t>((e->keyBits + 7) / 8);
    Z_CR_CTX* crypto = nullptr;
    int rc = cryptoContext(e, &crypto);
    Z_CR* random = nullptr;
    if (rc == 0) rc = Z_CR_CTX_get_info(crypto, 0, &random);
    // Holds the raw key bytes, so it is marked secret and gets wiped when it goes out of scope, on
    // the failure paths too.
    ZiMemBlock block(e->mem, ZiMemBlock::Contents::Secret);
    if (rc == 0 && block.allocate(length > 0 ? length : 1)) rc = Z_ERR_ALLOC_FAILURE;
    std::uint32_t written = 0;
    if (rc == 0) rc = Z_CR_random_generate(random, length, block.get<std::uint8_t>(), &written);
    if (rc != 0) return rc;
    Z_LIB_CTX* lib = nullptr;
    rc = zi_cms_ctx_get_info(e->ctx, ZI_CMS_CTX_LIB, &lib);
    Z_DATA bytes{length, block.get<std::uint8_t>()};
    if (rc == 0) rc = Z_SKEY_new_mem(lib, e->mem, 0, &bytes, &e->key);
    // Encrypted bytes made under the previous key are useless with the new one. Dropping them
    // makes encrypt produce them again.
    if (rc == 0) dropBytes(e, e->encrypted, ZI_ENV_ENCRYPTED_OWNED);
    return rc;
}

// The cipher for encryption with its key and parameters; `keep` null asks for the parameters only.
[[nodiscard]] int encryptionCipher(Z_CMS_ENVELOPED* e, ZEL::UniquePtr<Z_CR>* keep) {
    Z_CR_CTX* crypto = nullptr;
    int rc = cryptoContext(e, &crypto);
    ZEL::UniquePtr<Z_CR> cipher;
    if (rc == 0) rc = Z_CR_new_mem(crypto, e->mem, kCipherKind, e->algorithm, kEncryptRole, cipher.out());
    // Zero means "not set" for both settings, so the cipher then keeps its own value.
    if (rc == 0 && e->setting41001 != 0) rc = Z_CR_set_info(cipher.get(), kSetting41001, &e->setting41001);
    if (rc == 0 && e->setting41007 != 0) rc = Z_CR_set_info(cipher.get(), kSetting41007, &e->setting41007);
    // The key comes before the parameters and the init below because its length may have to be
    // asked of this cipher, and init needs the key.
    if (rc == 0) rc = prepareKey(e, cipher.get());
    if (rc != 0) return rc;
    // A caller's IV is passed by reference to the object's field. With none set, an empty record
    // goes in and the parameter writer fills it with a generated IV.
    Z_DATA iv = e->ivLength > 0 ? Z_DATA{static_cast<std::uint32_t>(e->ivLength), e->iv} : Z_DATA{};
    dropBytes(e, e->params, ZI_ENV_PARAMS_OWNED);
    Z_DATA params{};
    rc = zi_cr_cipher_params_to_der(cipher.get(), e->mem, &iv, &params);
    if (rc != 0) return rc;
    e->params = params;
    e->flags |= ZI_ENV_PARAMS_OWNED;
    if (keep != nullptr) {
        // Must use the same IV that was just written to the parameters, or the receiver would
        // start decryption from a different one.
        rc = Z_CR_cipher_encrypt_init(cipher.get(), e->key, &iv);
        // Reads back what the cipher really uses, so get-info reports that. A cipher that does not
        // answer is no error and leaves the field as it was.
        if (rc == 0) static_cast<void>(Z_CR_get_info(cipher.get(), kSetting41007, &e->setting41007));
        if (rc == 0) static_cast<void>(Z_CR_get_info(cipher.get(), kSetting41001, &e->setting41001));
        if (rc == 0) *keep = std::move(cipher);
    }
    // A generated IV lives on only in the parameters.
    if (e->ivLength == 0 && iv.data != nullptr) zi_mem_free(e->mem, iv.data);
    return rc;
}

// Puts the content key into every recipient, or just into `only` when it is given. The first
// recipient that refuses ends the loop, and those before it keep the key they were handed.
[[nodiscard]] int handKey(Z_CMS_ENVELOPED* e, void* only, std::int32_t flags) {
    for (std::int32_t i = 0; i < e->recipients->count; ++i) {
        void* recipient = e->recipients->data[i];
        if (only != nullptr && recipient != only) continue;
        const int rc = zi_cms_part_set_info(recipient, kRecipientContentKey, flags, e->key);
        if (rc != 0) return rc;
    }
    return 0;
}

// Encrypts the content once and gives its key to one recipient, or to all when `recipient` is
// null. Called again with key and encrypted bytes in place, it makes no cipher and just hands over
// the key, which is how a recipient added later gets access without a new encryption.
[[nodiscard]] int encrypt(Z_CMS_ENVELOPED* e, void* recipient) {
    ZEL::UniquePtr<Z_CR> cipher;
    if (e->encrypted.data == nullptr || e->key == nullptr) {
        const int rc = encryptionCipher(e, &cipher);
        if (rc != 0) return rc;
    }
    int rc = handKey(e, recipient, 0);
    // No cipher means that the encrypted bytes were there already, so the work ends with the key
    // handed over.
    if (rc != 0 || cipher.get() == nullptr || e->encrypted.data != nullptr) return rc;
    if (e->content.data == nullptr) return Z_ERR_BAD_DATA;
    std::int32_t block = 0;
    rc = Z_CR_get_info(cipher.get(), kBlockSizeInfo, &block);
    if (rc != 0) return rc;
    // Padding can add up to one block. With 16-byte blocks, 20 bytes of content get 36 bytes of
    // room and pad to 32.
    const std::uint32_t room = e->content.length + static_cast<std::uint32_t>(block);
    ZiMemBlock out(e->mem);
    if (out.allocate(room)) return Z_ERR_ALLOC_FAILURE;
    std::uint32_t processed = room;
    rc = Z_CR_cipher_process(cipher.get(), e->content.data, e->content.length, out.get<std::uint8_t>(), &processed);
    // `processed` went in as the room and came back as the bytes written, so the rest is what the
    // final step may use: 36 - 16 = 20 in the same example.
    std::uint32_t last = room - processed;
    if (rc == 0) rc = Z_CR_cipher_final(cipher.get(), out.get<std::uint8_t>() + processed, &last);
    if (rc != 0) return rc;
    dropBytes(e, e->encrypted, ZI_ENV_ENCRYPTED_OWNED);
    // The block passes to the object together with its ownership bit. The length is what was
    // written, which can be less than the room.
    e->encrypted = {processed + last, static_cast<std::uint8_t*>(out.release())};
    e->flags |= ZI_ENV_ENCRYPTED_OWNED;
    return 0;
}

// The key a recipient gives. The key it fills already has the cipher's key length, so that a
// key-transport recipient whose key does not decrypt answers with random bytes of that length
// and the failure shows only when the content does not decrypt. RC2 takes keys of any length.
[[nodiscard]] int keyFromRecipient(Z_CMS_ENVELOPED* e, void* recipient) {
    if (recipient == nullptr) return Z_ERR_NULL_ARG;
    Z_CR_CTX* crypto = nullptr;
    int rc = cryptoContext(e, &crypto);
    std::int32_t keyLength = 0;
    if (rc == 0 && e->algorithm != Z_ALG_RC2_CBC && e->algorithm != Z_ALG_RC2_40_CBC) {
        ZEL::UniquePtr<Z_CR> cipher;
        // Failing to find the length is not an error here: it stays 0 and the recipient is given
        // an unsized key to fill.
        if (Z_CR_new_mem(crypto, e->mem, kCipherKind, e->algorithm, kDecryptRole, cipher.out()) == 0 &&
            Z_CR_get_info(cipher.get(), kKeyLengthInfo, &keyLength) != 0) {
            keyLength = 0;
        }
    }
    Z_LIB_CTX* lib = nullptr;
    if (rc == 0) rc = zi_cms_ctx_get_info(e->ctx, ZI_CMS_CTX_LIB, &lib);
    if (rc != 0) return rc;
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(keyLength > 0 ? keyLength : 0));
    Z_DATA sized{static_cast<std::uint32_t>(zeros.size()), zeros.data()};
    Z_SKEY* key = nullptr;
    rc = Z_SKEY_new_mem(lib, e->mem, 0, keyLength > 0 ? &sized : nullptr, &key);
    if (rc != 0) return rc;
    // The recipient writes its key into the object passed here, replacing the zeros. Until this
    // succeeds the envelope keeps its old key, and the new one is freed on failure.
    rc = zi_cms_obj_get_info(recipient, kRecipientContentKey, key);
    if (rc != 0) {
        static_cast<void>(Z_SKEY_free(key));
        return rc;
    }
    dropKey(e);
    e->key = key;
    std::uint32_t length = 0;
    // Records the length of the key actually received, which for RC2 could not be known
    // beforehand. A 5-byte key gives 40 bits.
    if (zi_skey_get_length(key, &length) == 0) e->keyBits = static_cast<std::int32_t>(length * 8);
    // The first flag stops prepareKey from generating another key. The second makes the
    // write-header control hand this key back with kKeepEncryptedKey.
    e->flags |= ZI_ENV_KEY_FIXED | ZI_ENV_KEY_FROM_RECIPIENT;
    return 0;
}

// Turns the encrypted bytes into content with the key already held; keyFromRecipient or set-info
// must have supplied it. Content that is present counts as done, so a second call returns 0
// without touching the cipher.
[[nodiscard]] int decrypt(Z_CMS_ENVELOPED* e) {
    if (e->content.data != nullptr) return 0;
    if (e->key == nullptr || e->encrypted.data == nullptr) return Z_ERR_NOT_AVAILABLE;
    std::int32_t algorithm = e->algorithm;
    std::uint32_t keyLength = 0;
    // writeHeader stores RC2-40-CBC under the plain RC2-CBC OID, so after decoding only the key
    // length tells them apart: 5 bytes select the 40-bit cipher.
    if (algorithm == Z_ALG_RC2_CBC && zi_skey_get_length(e->key, &keyLength) == 0 && keyLength == kRc2FortyKeyLength) {
        algorithm = Z_ALG_RC2_40_CBC;
    }
    Z_CR_CTX* crypto = nullptr;
    int rc = cryptoContext(e, &crypto);
    ZEL::UniquePtr<Z_CR> cipher;
    if (rc == 0) rc = Z_CR_new_mem(crypto, e->mem, kCipherKind, algorithm, kDecryptRole, cipher.out());
    std::uint8_t ivBytes[ZI_CMS_IV_MAX] = {};
    Z_DATA iv{};
    if (rc == 0 && e->params.data != nullptr) {
        iv.data = ivBytes;  // the reader writes the IV here, its length set from the cipher
        rc = zi_cr_cipher_params_from_der(cipher.get(), &e->params, &iv);
        if (rc == 0 && iv.length > sizeof ivBytes) rc = Z_ERR_BAD_LENGTH;
    }
    if (rc == 0) rc = Z_CR_cipher_decrypt_init(cipher.get(), e->key, &iv);
    if (rc != 0) return rc;
    // Removing padding never makes the output longer than the encrypted bytes, so their length is
    // room enough.
    const std::uint32_t room = e->encrypted.length;
    ZiMemBlock out(e->mem, ZiMemBlock::Contents::Secret);
    if (out.allocate(room > 0 ? room : 1)) return Z_ERR_ALLOC_FAILURE;
    std::uint32_t processed = room;
    rc = Z_CR_cipher_process(cipher.get(), e->encrypted.data, e->encrypted.length, out.get<std::uint8_t>(), &processed);
    // What the first step left of the room is offered to the final step, which writes straight
    // after it.
    std::uint32_t last = room - processed;
    if (rc == 0) rc = Z_CR_cipher_final(cipher.get(), out.get<std::uint8_t>() + processed, &last);
    if (rc != 0) return rc;  // the block holding what was decrypted is wiped on the way out
    static_cast<void>(Z_CR_get_info(cipher.get(), kSetting41007, &e->setting41007));
    static_cast<void>(Z_CR_get_info(cipher.get(), kSetting41001, &e->setting41001));
    // The content is secret, so whatever the field held is dropped with wiping before the block is
    // taken over.
    dropBytes(e, e->content, ZI_ENV_CONTENT_OWNED, true);
    e->content = {processed + last, static_cast<std::uint8_t*>(out.release())};
    e->flags |= ZI_ENV_CONTENT_OWNED;
    return 0;
}

// Works out the message version from the recipients: 3 as soon as one has a listed kind, else 2 if
// one has a version other than 0, else 0. Recipients with versions 0 and 2 thus give 2. One that
// does not answer a query does not count.
std::int32_t versionOf(Z_CMS_ENVELOPED* e) {
    std::int32_t version = 0;
    for (std::int32_t i = 0; i < e->recipients->count; ++i) {
        void* recipient = e->recipients->data[i];
        std::int32_t kind = 0;
        std::int32_t own = 0;
        if (zi_cms_obj_get_info(recipient, kRecipientKind, &kind) == 0) {
            for (std::uint32_t three : kVersionThreeKinds) {
                if (static_cast<std::uint32_t>(kind) == three) return 3;
            }
        }
        if (zi_cms_obj_get_info(recipient, kRecipientVersion, &own) == 0 && own != 0) version = 2;
    }
    return version;
}

// Fills the tree with all but the encrypted bytes. Recipients are encoded as they stand, so they
// must have received the content key before this is called. The version is worked out anew each
// time and replaces the one read by decoding.
[[nodiscard]] int writeHeader(Z_CMS_ENVELOPED* e, Z_NODE_TREE* tree) {
    e->version = versionOf(e);
    // Integer nodes carry their value in the length argument with null data; readHeader takes the
    // version and the recipient count back from the same place.
    if (zi_node_tree_add(tree, ZI_CMS_NODES, ZI_ENV_NODE_VERSION, ZI_BER_TAG_INTEGER, nullptr, e->version, 0) != 0) {
        return Z_ERR_ALLOC_FAILURE;
    }
    for (std::int32_t j = 0; j < e->recipients->count; ++j) {
        void* recipient = e->recipients->data[j];
        const Z_CMS_METHOD* table = zi_cms_table(recipient);
        using EncodeFn = int (*)(void*, std::uint32_t, std::uint8_t*, std::int32_t*);
        const auto encode = table != nullptr ? reinterpret_cast<EncodeFn>(table->encode) : nullptr;
        if (encode == nullptr) return Z_ERR_NOT_SUPPORTED;
        std::int32_t length = 0;
        // The first call, without a buffer, only asks for the length; the second writes into a
        // vector of that size.
        int rc = encode(recipient, 0, nullptr, &length);
        if (rc != 0) return rc;
        std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
        rc = encode(recipient, 0, der.data(), &length);
        if (rc == 0) {
            // A copy is requested because `der` dies at the end of this turn of the loop, while
            // the tree is encoded later. The ids run on from the first recipient's, in list order.
            rc = zi_node_tree_add(tree, ZI_CMS_NODES, ZI_ENV_NODE_FIRST_RECIPIENT + j, 0, der.data(), length, ZI_ITEM_COPY);
        }
        if (rc != 0) return rc;
    }
    Z_DATA type = e->contentTypeOid;
    // An explicit OID wins over the numeric type. This keeps a decoded type that has no number
    // here, for which contentType is 0, intact when it is written again.
    if (type.data == nullptr) {
        const ZI_CMS_CONTENT_TYPE* row = nullptr;
        const int rc = zi_cms_content_type_to_oid(static_cast<std::uint32_t>(e->contentType), &row);
        if (rc != 0) return rc;
        type = {row->oid.length, const_cast<std::uint8_t*>(row->oid.bytes)};
    }
    const std::uint8_t* oid = kRc2CbcOid;
    std::int32_t oidLength = sizeof kRc2CbcOid;
    // RC2-40-CBC skips the lookup and keeps the RC2-CBC OID set above; any other algorithm must
    // have an OID or the header cannot be written.
    if (e->algorithm != Z_ALG_RC2_40_CBC && (Z_OID_der_from_index(e->algorithm, &oid, &oidLength) != 0 || oid == nullptr)) {
        return Z_ERR_INVALID_STATE;
    }
    if (zi_node_tree_add(tree, ZI_CMS_NODES, ZI_CMS_NODE_TYPE, 6, type.data, static_cast<std::int32_t>(type.length), 0) != 0 ||
        zi_node_tree_add(tree, ZI_CMS_NODES, ZI_ENV_NODE_ALGORITHM, 6, oid, oidLength, 0) != 0 ||
        (e->params.data != nullptr &&
         zi_node_tree_add(tree, ZI_CMS_NODES, ZI_ENV_NODE_PARAMS, 0, e->params.data,
                          static_cast<std::int32_t>(e->params.length), 0) != 0)) {
        return Z_ERR_ALLOC_FAILURE;
    }
    return 0;
}

// Gives null for a node that is absent. The item belongs to the tree and must not be used after
// the tree is freed.
Z_ITEM* node(Z_NODE_TREE* tree, std::int32_t id) {
    Z_ITEM* item = nullptr;
    return zi_node_tree_find(tree, ZI_CMS_NODES, id, nullptr, &item, 0) == 0 ? item : nullptr;
}

// Replaces the object's recipients, content type, algorithm and parameters with those in the tree.
// Fields are changed as they are read, so a failure part way leaves the object with a mix of old
// and new values.
[[nodiscard]] int readHeader(Z_CMS_ENVELOPED* e, Z_NODE_TREE* tree, std::uint32_t share) {
    const Z_ITEM* count = node(tree, ZI_ENV_NODE_COUNT);
    if (count == nullptr) return Z_ERR_BAD_DATA;
    releaseRecipients(e);
    for (std::int32_t j = 0; j < count->length; ++j) {
        const Z_ITEM* element = node(tree, ZI_ENV_NODE_FIRST_RECIPIENT + j);
        Z_BER_NODE header{};
        if (element == nullptr || zi_ber_read_header(&header, element->data, element->length) != ZI_BER_OK) {
            return Z_ERR_BAD_DATA;
        }
        // The recipient's kind must be known before its module can be asked to decode it, so the
        // outer header is read here first. Other tags name the kind directly; a plain SEQUENCE is
        // told apart by the version it begins with.
        std::uint32_t kind = kRecipientClass + header.tag;
        if (header.tag == ZI_BER_TAG_SEQUENCE) {
            Z_BER_NODE version{};
            std::int32_t value = 0;
            const std::int32_t rest = element->length - header.headerLength;
            if (zi_ber_read_header(&version, element->data + header.headerLength, rest) != ZI_BER_OK) return Z_ERR_BAD_DATA;
            // The integer reader works from the content pointer, so it is set to the first byte
            // after the version's own header.
            version.content = element->data + header.headerLength + version.headerLength;
            // The sum is made in 64 bits so that a huge declared length cannot wrap round. It
            // keeps the version's content inside the recipient's element.
            if (version.headerLength + static_cast<std::int64_t>(version.contentLength) > rest ||
                zi_node_get_uint32(&version, &value) != ZI_BER_OK) {
                return Z_ERR_BAD_DATA;
            }
            // Version 3 selects the same kind as tag 1; any other version is read as key
            // transport.
            kind = value == 3 ? kRecipientClass + 1 : ZI_CMS_PART_KEY_TRANSPORT;
        }
        void* part = nullptr;
        std::int32_t used = 0;
        int rc = zi_cms_part_new(e->ctx, e->mem, share, kind, element->length, element->data, &used, &part);
        // Skipping such a recipient still lets the message be opened through another one. If none
        // remains, the check after the loop returns Z_ERR_NOT_SUPPORTED.
        if (rc == Z_ERR_NOT_SUPPORTED) continue;  // a kind no module here holds
        if (rc != 0) return rc;
        // The recipient has to fill its element exactly; bytes left over mean malformed input. The
        // part is not in the list yet, so it is released here.
        if (used != element->length) {
            static_cast<void>(zi_cms_part_free(part));
            return Z_ERR_BAD_DATA;
        }
        if (zi_stack_push(e->recipients, part) <= 0) {
            static_cast<void>(zi_cms_part_free(part));
            return Z_ERR_ALLOC_FAILURE;
        }
    }
    if (e->recipients->count == 0) return Z_ERR_NOT_SUPPORTED;
    if (const Z_ITEM* version = node(tree, ZI_ENV_NODE_VERSION)) e->version = version->length;
    const Z_ITEM* type = node(tree, ZI_CMS_NODE_TYPE);
    const Z_ITEM* algorithm = node(tree, ZI_ENV_NODE_ALGORITHM);
    if (type == nullptr || algorithm == nullptr) return Z_ERR_BAD_DATA;
    // The tree's bytes go when decoding ends: they are always copied.
    int rc = keepBytes(e, e->contentTypeOid, ZI_ENV_TYPE_OID_OWNED, type->data, static_cast<std::uint32_t>(type->length), false);
    if (rc != 0) return rc;
    std::uint32_t bit = 0;
    // An unknown content type is accepted: the number becomes 0 and the OID kept above still
    // identifies it. An unknown algorithm, by contrast, ends the decoding just below.
    e->contentType = zi_cms_content_type_from_oid(type->data, static_cast<std::uint32_t>(type->length), &bit) == 0
                         ? static_cast<std::int32_t>(bit) : 0;
    rc = Z_OID_index_from_der(algorithm->data, algorithm->length, &e->algorithm);
    if (rc != 0) return rc;
    const Z_ITEM* params = node(tree, ZI_ENV_NODE_PARAMS);
    // Absent parameters clear any held from before, so that decrypt cannot use an old message's
    // IV.
    if (params == nullptr) {
        dropBytes(e, e->params, ZI_ENV_PARAMS_OWNED);
        return 0;
    }
    return keepBytes(e, e->params, ZI_ENV_PARAMS_OWNED, params->data, static_cast<std::uint32_t>(params->length), false);
}

[[nodiscard]] int controlSlot(void* object, std::int32_t operation, std::int32_t argument, void* data) {
    return zi_cms_enveloped_ctrl(object, operation, argument, data);
}

const Z_CMS_METHOD kMethod = {{ZI_CMS_TABLE_CONTENT, static_cast<std::int32_t>(ZI_CMS_ENVELOPED_DATA)},
                              reinterpret_cast<ZI_SLOT>(zi_cms_enveloped_new),
                              reinterpret_cast<ZI_SLOT>(zi_cms_enveloped_free),
                              reinterpret_cast<ZI_SLOT>(zi_cms_enveloped_get_info),
                              reinterpret_cast<ZI_SLOT>(zi_cms_enveloped_set_info),
                              reinterpret_cast<ZI_SLOT>(controlSlot),
                              reinterpret_cast<ZI_SLOT>(zi_cms_enveloped_decode),
                              reinterpret_cast<ZI_SLOT>(zi_cms_enveloped_encode),
                              nullptr, nullptr, nullptr, nullptr};

// `shared` is an input here: nonzero gives a pointer into the object, valid until the field
// changes, and 0 gives a copy from the object's memory that the caller has to free.
[[nodiscard]] int handOut(Z_CMS_ENVELOPED* e, const Z_DATA& field, Z_CMS_BYTES* out) {
    if (field.data == nullptr) return Z_ERR_NOT_FOUND;
    if (out->shared != 0) {
        out->length = field.length;
        out->bytes = field.data;
        return 0;
    }
    void* copy = nullptr;
    const int rc = zi_mem_dup(e->mem, field.data, field.length > 0 ? field.length : 1, &copy);
    if (rc != 0) return rc;
    out->length = field.length;
    out->bytes = static_cast<std::uint8_t*>(copy);
    return 0;
}

}  // namespace

const Z_CMS_METHOD* zi_cms_enveloped_method() { return &kMethod; }

// Makes an empty envelope with one reference, set up for content of type Data under AES-128-CBC;
// set-info can change both before encryption.
int zi_cms_enveloped_new(Z_CMS_CTX* ctx, Z_MEM* mem, std::uint32_t, const Z_RES_ITEM* item, void** out) {
    if (ctx == nullptr || item == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (mem == nullptr) mem = ctx->mem;
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(mem, sizeof(Z_CMS_ENVELOPED), &block);
    if (rc != 0) return rc;
    auto* e = new (block) Z_CMS_ENVELOPED{};
    e->method = &kMethod;
    e->item = item;
    e->mem = mem;
    e->references = 1;
    e->contentType = static_cast<std::int32_t>(ZI_CMS_DATA);
    e->algorithm = Z_ALG_AES_128_CBC;
    e->recipients = zi_stack_new(mem, nullptr);
    if (e->recipients == nullptr) rc = Z_ERR_ALLOC_FAILURE;
    // The context reference is the last thing that can fail, so the cleanup below never has to
    // give it back.
    if (rc == 0) rc = zi_cms_ctx_ctrl(ctx, ZI_CMS_CTX_REFERENCE, 0, nullptr);
    if (rc != 0) {
        zi_stack_free(e->recipients);
        zi_mem_free(mem, e);
        return rc;
    }
    e->ctx = ctx;
    *out = e;
    return 0;
}

// Drops one reference and tears the object down with the last. The content is dropped as a secret,
// and each recipient is released before the list that names it. The context goes after the block,
// since the block may come from the context's memory.
int zi_cms_enveloped_free(void* object) {
    if (object == nullptr) return 0;
    Z_CMS_ENVELOPED* e = asEnv(object);
    if (--e->references != 0) return 0;
    dropKey(e);
    dropBytes(e, e->encrypted, ZI_ENV_ENCRYPTED_OWNED);
    dropBytes(e, e->contentTypeOid, ZI_ENV_TYPE_OID_OWNED);
    dropBytes(e, e->params, ZI_ENV_PARAMS_OWNED);
    dropBytes(e, e->content, ZI_ENV_CONTENT_OWNED, true);
    releaseRecipients(e);
    zi_stack_free(e->recipients);
    Z_CMS_CTX* ctx = e->ctx;
    Z_MEM* mem = e->mem;
    zi_mem_free_wipe(mem, e, sizeof *e);  // the IV field
    return zi_cms_ctx_free(ctx);
}

// Numbers and small records are written to `out`; which type it must point to depends on the id.
// Pointers handed out add no reference, so they hold only while the object keeps the value.
int zi_cms_enveloped_get_info(void* object, std::int32_t id, void* out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_ENVELOPED* e = asEnv(object);
    auto& number = *static_cast<std::int32_t*>(out);
    switch (id) {
    case ZI_ENV_INFO_CTX: *static_cast<Z_CMS_CTX**>(out) = e->ctx; return 0;
    case ZI_ENV_INFO_KIND:
    case ZI_ENV_INFO_KIND_ALT: number = static_cast<std::int32_t>(ZI_CMS_ENVELOPED_DATA); return 0;
    case ZI_ENV_INFO_VERSION: number = e->version; return 0;
    case ZI_ENV_INFO_CONTENT: return handOut(e, e->content, static_cast<Z_CMS_BYTES*>(out));
    case ZI_ENV_INFO_ENCRYPTED: return handOut(e, e->encrypted, static_cast<Z_CMS_BYTES*>(out));
    case ZI_ENV_INFO_ALGORITHM: number = e->algorithm; return 0;
    case ZI_ENV_INFO_KEY:
    // Both ids give the object's own key, without a copy and possibly null. The caller must not
    // free it.
    case ZI_ENV_INFO_KEY_COPY: *static_cast<Z_SKEY**>(out) = e->key; return 0;
    case ZI_ENV_INFO_KEY_BITS: number = e->keyBits; return 0;
    case ZI_ENV_INFO_SETTING_41001: number = e->setting41001; return 0;
    case ZI_ENV_INFO_SETTING_41007: number = e->setting41007; return 0;
    case ZI_ENV_INFO_IV: *static_cast<Z_DATA*>(out) = {static_cast<std::uint32_t>(e->ivLength), e->iv}; return 0;
    case ZI_ENV_INFO_RECIPIENT_COUNT: number = e->recipients->count; return 0;
    case ZI_ENV_INFO_CONTENT_TYPE: number = e->contentType; return 0;
    case ZI_ENV_INFO_NESTED_FLAGS: number = 1; return 0;
    case ZI_ENV_INFO_OID: return e->item->getData(e->item, ZI_RES_REQ_HELD_BYTES, out);
    case ZI_ENV_INFO_MEM: *static_cast<Z_MEM**>(out) = e->mem; return 0;
    case ZI_ENV_INFO_CONTENT_TYPE_OID: *static_cast<Z_DATA*>(out) = e->contentTypeOid; return 0;
    case ZI_ENV_INFO_RESERVED: *static_cast<void**>(out) = e->reserved; return 0;
    case ZI_ENV_INFO_PARAMS: *static_cast<Z_DATA*>(out) = e->params; return 0;
    // The caller sets the index and gets the recipient back in the same record. With two
    // recipients, 0 and 1 are valid and 2 gives Z_ERR_NOT_FOUND.
    case ZI_CMS_INFO_RECIPIENT: {
        auto* at = static_cast<ZI_CMS_ENTRY_AT*>(out);
        if (at->index < 0 || at->index >= e->recipients->count) return Z_ERR_NOT_FOUND;
        at->result = e->recipients->data[at->index];
        return 0;
    }
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

int zi_cms_enveloped_set_info(void* object, std::int32_t id, std::int32_t flags, void* value) {
    if (object == nullptr || value == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_ENVELOPED* e = asEnv(object);
    // Read before the id is looked at, so every value has to point to at least four readable
    // bytes.
    const std::int32_t number = *static_cast<const std::int32_t*>(value);
    switch (id) {
    case ZI_ENV_INFO_CONTENT:
    case ZI_ENV_INFO_ENCRYPTED: {
        const auto* given = static_cast<const Z_CMS_BYTES*>(value);
        // Null bytes take the sharing route because there is nothing to copy.
        const bool share = (given->shared & 1) != 0 || given->bytes == nullptr;
        return id == ZI_ENV_INFO_CONTENT
                   ? keepBytes(e, e->content, ZI_ENV_CONTENT_OWNED, given->bytes, given->length, share, true)
                   : keepBytes(e, e->encrypted, ZI_ENV_ENCRYPTED_OWNED, given->bytes, given->length, share);
    }
    case ZI_ENV_INFO_ALGORITHM: e->algorithm = number; return 0;
    // Here `value` points to a key pointer and the object takes the key over, so the caller must
    // not free it afterwards. A null key does not count as fixed, since prepareKey checks the
    // pointer as well as the flag.
    case ZI_ENV_INFO_KEY: {
        Z_SKEY* key = *static_cast<Z_SKEY**>(value);
        dropKey(e);
        e->key = key;
        e->flags |= ZI_ENV_KEY_FIXED;
        return 0;
    }
    // Here `value` is the key itself and the caller keeps it. The duplicate is made before the old
    // key is dropped, so a failure changes nothing.
    case ZI_ENV_INFO_KEY_COPY: {
        Z_SKEY* copy = nullptr;
        const int rc = Z_SKEY_dup_mem(static_cast<Z_SKEY*>(value), e->mem, &copy);
        if (rc != 0) return rc;
        dropKey(e);
        e->key = copy;
        e->flags |= ZI_ENV_KEY_FIXED;
        return 0;
    }
    // The flag makes this length survive in prepareKey. Setting 0 still leads to the cipher's own
    // key length.
    case ZI_ENV_INFO_KEY_BITS:
        e->keyBits = number;
        e->flags |= ZI_ENV_KEY_BITS_SET;
        return 0;
    case ZI_ENV_INFO_SETTING_41001: e->setting41001 = number; return 0;
    case ZI_ENV_INFO_SETTING_41007: e->setting41007 = number; return 0;
    case ZI_ENV_INFO_IV: {
        const auto* iv = static_cast<const Z_DATA*>(value);
        // The IV is copied into a fixed array in the object, so its length is checked first.
        // Length 0 goes back to a generated IV.
        if (iv->length > static_cast<std::uint32_t>(ZI_CMS_IV_MAX)) return Z_ERR_BAD_LENGTH;
        e->ivLength = static_cast<std::int32_t>(iv->length);
        if (iv->data != nullptr && iv->length > 0) std::memcpy(e->iv, iv->data, iv->length);
        return 0;
    }
    case ZI_ENV_INFO_CONTENT_TYPE: e->contentType = number; return 0;
    case ZI_ENV_INFO_CONTENT_TYPE_OID: {
        const auto* oid = static_cast<const Z_DATA*>(value);
        return keepBytes(e, e->contentTypeOid, ZI_ENV_TYPE_OID_OWNED, oid->data, oid->length, (flags & 1) != 0);
    }
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

int zi_cms_enveloped_ctrl(void* object, std::int32_t operation, std::int32_t, void* data) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_ENVELOPED* e = asEnv(object);
    switch (operation) {
    case ZI_CMS_CTRL_REFERENCE: ++e->references; return 0;
    case ZI_CMS_CTRL_FIND_PART: {
        auto* record = static_cast<ZI_CMS_FIND_PART*>(data);
        if (record == nullptr) return Z_ERR_NULL_ARG;
        for (std::int32_t i = 0; i < e->recipients->count; ++i) {
            // Cleared before each recipient is asked, so a result found there afterwards can only
            // be that recipient's own.
            record->result = nullptr;
            const int rc = zi_cms_item_ctrl(e->recipients->data[i], ZI_CMS_CTRL_FIND_PART, 0, record);
            if (rc != 0) return rc;
            if (record->result != nullptr) return 0;
        }
        return Z_ERR_NOT_FOUND;
    }
    // The list holds a reference of its own, given back by the remove control or when the envelope
    // is freed; the caller's stays with the caller.
    case ZI_ENV_ADD_RECIPIENT: {
        if (data == nullptr) return Z_ERR_NULL_ARG;
        if (zi_stack_push(e->recipients, data) <= 0) return Z_ERR_ALLOC_FAILURE;
        return zi_cms_item_ctrl(data, ZI_CMS_CTRL_PART_REFERENCE, 0, nullptr);
    }
    // Null data removes every recipient, otherwise just the one given, which must be in the list.
    case ZI_ENV_REMOVE_RECIPIENT:
        if (data == nullptr) {
            releaseRecipients(e);
            return 0;
        }
        if (zi_stack_delete_ptr(e->recipients, data) == nullptr) return Z_ERR_NOT_FOUND;
        static_cast<void>(zi_cms_part_free(data));
        return 0;
    // Prepares a message whose content is encrypted elsewhere: it settles the key and parameters,
    // hands the key to all recipients and only then writes the header, since each recipient is
    // encoded with the key it holds.
    case ZI_ENV_WRITE_HEADER: {
        if (data == nullptr) return Z_ERR_NULL_ARG;
        int rc = encryptionCipher(e, nullptr);
        if (rc == 0) rc = handKey(e, nullptr, (e->flags & ZI_ENV_KEY_FROM_RECIPIENT) ? kKeepEncryptedKey : 0);
        return rc != 0 ? rc : writeHeader(e, static_cast<Z_NODE_TREE*>(data));
    }
    case ZI_ENV_NOTHING_110:
    case ZI_ENV_NOTHING_112: return 0;
    case ZI_ENV_READ_HEADER:
        // The tree belongs to the caller, so the recipients are told not to share its bytes.
        return data != nullptr ? readHeader(e, static_cast<Z_NODE_TREE*>(data), 0) : Z_ERR_NULL_ARG;
    case ZI_ENV_TAKE_KEY: return keyFromRecipient(e, data);
    // The key is always fetched anew from the recipient given, even when the content is already
    // there and decrypt has nothing left to do.
    case ZI_ENV_DECRYPT: {
        const int rc = keyFromRecipient(e, data);
        return rc != 0 ? rc : decrypt(e);
    }
    case ZI_ENV_ENCRYPT: return encrypt(e, data);
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// Decodes into a temporary tree, lets readHeader fill the object and then takes the encrypted
// bytes. These are copied because the tree is freed before returning.
int zi_cms_enveloped_decode(void* object, std::uint32_t share, std::int32_t, std::int32_t length,
                            const std::uint8_t* bytes, std::int32_t* consumed) {
    if (object == nullptr || bytes == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_ENVELOPED* e = asEnv(object);
    Z_NODE_TREE tree{};
    int rc = zi_node_tree_init(&tree, e->mem);
    if (rc != 0) return rc;
    rc = zi_asn1_decode(zi_cms_env_data_dec_template(), &tree, bytes, length, nullptr, e->mem);
    if (rc == 0) rc = readHeader(e, &tree, share);
    if (rc == 0) {
        // The encrypted bytes arrive either as one string or as a run of pieces that must be
        // joined. With neither node present decoding still succeeds, and the bytes can be supplied
        // later through set-info.
        if (const Z_ITEM* encrypted = node(&tree, ZI_ENV_NODE_ENCRYPTED)) {
            rc = keepBytes(e, e->encrypted, ZI_ENV_ENCRYPTED_OWNED, encrypted->data,
                           static_cast<std::uint32_t>(encrypted->length), false);
        } else if (const Z_ITEM* parts = node(&tree, ZI_ENV_NODE_ENCRYPTED_PARTS)) {
            std::vector<std::uint8_t> joined;
            rc = zi_cms_joined_octets(e->mem, parts->data, parts->length, joined, nullptr);
            if (rc == 0) {
                rc = keepBytes(e, e->encrypted, ZI_ENV_ENCRYPTED_OWNED, joined.data(),
                               static_cast<std::uint32_t>(joined.size()), false);
            }
        }
    }
    zi_node_tree_free(&tree);
    if (rc == 0 && consumed != nullptr) *consumed = length;
    return rc;
}

// Writes the envelope as it stands and encrypts nothing, so the encrypt control has to come first.
// Encrypted bytes that are missing, or excluded by the flag, are left out without an error.
int zi_cms_enveloped_encode(void* object, std::uint32_t flags, std::int32_t size, std::uint8_t* buffer,
                            std::int32_t* length) {
    if (object == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_ENVELOPED* e = asEnv(object);
    Z_NODE_TREE tree{};
    if (zi_node_tree_init(&tree, e->mem) != 0) return Z_ERR_ALLOC_FAILURE;
    int rc = writeHeader(e, &tree);
    if (rc == 0 && !(flags & ZI_CMS_ENCODE_NO_CONTENT) && e->encrypted.data != nullptr &&
        zi_node_tree_add(&tree, ZI_CMS_NODES, ZI_ENV_NODE_ENCRYPTED, 0, e->encrypted.data,
                         static_cast<std::int32_t>(e->encrypted.length), 0) != 0) {
        rc = Z_ERR_ALLOC_FAILURE;
    }
    // Raw output is the EnvelopedData alone; otherwise it becomes the content of a ContentInfo.
    if (rc == 0 && (flags & ZI_CMS_ENCODE_RAW)) {
        rc = zi_asn1_encode(zi_cms_template_12(), &tree, buffer, length, buffer != nullptr ? size : 0, e->mem);
    } else if (rc == 0) {
        std::int32_t bodyLength = 0;
        // Encoded twice, first for the length and then into a vector of that size, because the
        // finished body goes into the outer tree as a single node.
        rc = zi_asn1_encode(zi_cms_template_12(), &tree, nullptr, &bodyLength, 0, e->mem);
        std::vector<std::uint8_t> body(static_cast<std::size_t>(rc == 0 ? bodyLength : 0));
        if (rc == 0) rc = zi_asn1_encode(zi_cms_template_12(), &tree, body.data(), &bodyLength, bodyLength, e->mem);
        ZI_CMS_OID oid{};
        if (rc == 0) rc = e->item->getData(e->item, ZI_RES_REQ_HELD_BYTES, &oid);
        Z_NODE_TREE outer{};
        if (rc == 0 && zi_node_tree_init(&outer, e->mem) != 0) rc = Z_ERR_ALLOC_FAILURE;
        if (rc == 0) {
            // `body` and `oid` stay in scope until the outer encoding is done, so the nodes may
            // refer to them without asking for a copy.
            if (zi_node_tree_add(&outer, ZI_CMS_NODES, ZI_CMS_NODE_TYPE, 6, oid.bytes, static_cast<std::int32_t>(oid.length), 0) != 0 ||
                zi_node_tree_add(&outer, ZI_CMS_NODES, ZI_CMS_NODE_CONTENT, 0, body.data(), bodyLength, 0) != 0) {
                rc = Z_ERR_ALLOC_FAILURE;
            } else {
                rc = zi_cms_data_encode_node(&outer, buffer, size, length);
            }
            // Freed only on this path, where its init has succeeded; the inner tree is freed on
            // every path below.
            zi_node_tree_free(&outer);
        }
    }
    zi_node_tree_free(&tree);
    return rc;
}
