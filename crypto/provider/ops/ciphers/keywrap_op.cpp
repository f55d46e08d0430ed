// The key-wrap operation object: the implementation behind the kind-11 crypto objects of
// the software provider (RFC 3394 AES key wrap), over an encoding object of the kernel given
// the block cipher of the item's wrap description.

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "z_cr.h"
#include "z_pkey.h"
#include "kernel/keywrap/keywrap.h"
#include "kernel/keywrap/pk_encoding.h"
#include "provider/item_data.h"
#include "provider/ops/op_common.h"
#include "provider/ops/op_records.h"
#include "provider/ops/pk/pk_lookup.h"

namespace {

// Runs key wrapping for a crypto object by handing the work to one encoding engine kept in this
// state. The engine is built on attach, gets its key and initial value in init, and is then used
// by both the raw byte calls and the key-object calls. Wrapping a key object encodes it to bytes
// through a codec and encrypts those; unwrapping decrypts first and lets the codec build a key
// from the result. Init must therefore come before any of these, and detach frees the engine with
// the state.
struct KeywrapOp {
    Z_PK_ENCODING* engine;
    const ZI_PROV_WRAP_DESCRIPTION* wrap;
    std::uint32_t value;  // info 51001
};

enum : std::int32_t {
    kNameId = 30015,
    kValueId = 51001,
};

// Wrap-method flags asking for the block cipher of the description.
constexpr std::uint32_t kTakesCipher = 0x100 | 0x200;
// Selector that getInfo passes to the engine query to obtain its name.
constexpr std::int32_t kEngineName = 16;

KeywrapOp* stateOf(const Z_CR* object) { return static_cast<KeywrapOp*>(object->implState); }
[[nodiscard]] int mapped(ZiStatus status) { return zi_err_map_status(status); }

// The engine's codes as the object reports them: an output too small is a bad value.
[[nodiscard]] int engineCode(ZiStatus status) { return status == ZI_ST_KEY_MISSING ? Z_ERR_BAD_VALUE : mapped(status); }

// Builds the state step by step, with rc guarding each step so that the first failure skips the
// rest and reaches the single cleanup at the end.
[[nodiscard]] int attach(Z_CR* object, const Z_RES_ITEM* item) {
    const void* data = nullptr;
    int rc = zi_op_item_extra(item, &data);
    if (rc != 0) return rc;
    void* block = nullptr;
    if (zi_op_state_new(object, sizeof(KeywrapOp), &block) != 0) return Z_ERR_ALLOC_FAILURE;
    auto* op = static_cast<KeywrapOp*>(block);
    // Points into the item's data rather than copying it, so that data must outlive the object;
    // init reads the key and initial value lengths from here.
    op->wrap = &static_cast<const ZI_PROV_KEYWRAP_DATA*>(data)->wrap;
    const Z_KEYWRAP_METHOD* method = op->wrap->method != nullptr ? op->wrap->method() : nullptr;
    if (method == nullptr) rc = Z_ERR_METHOD_UNDEFINED;
    if (rc == 0) {
        const ZiStatus made = zi_pk_encoding_new(&op->engine, method, object->mem);
        rc = made == ZI_ST_NO_ALLOCATOR ? Z_ERR_FAILED : mapped(made);
    }
    // Either flag is enough: the mask is 0x300, so a method with only 0x100 or only 0x200 set
    // still gets the cipher.
    if (rc == 0 && (zi_pk_encoding_method_flags(method) & kTakesCipher)) {
        const Z_CIPHER_METHOD* cipher = nullptr;
        rc = zi_cr_ctx_item_data(object->ctx, op->wrap->cipherAlgorithm, &cipher);
        if (rc == 0) rc = mapped(zi_pk_encoding_set_cipher(op->engine, cipher));
        // The second algorithm is optional; a null pointer in the description leaves the engine
        // with the cipher alone.
        if (rc == 0 && op->wrap->secondAlgorithm != nullptr) {
            const void* second = nullptr;
            rc = zi_cr_random_new_by_id(object->ctx, *op->wrap->secondAlgorithm, &second);
            if (rc == 0) rc = mapped(zi_pk_encoding_set_second(op->engine, const_cast<void*>(second)));
        }
    }
    // Called through the record because detach is defined further down. It also runs for a partly
    // built state.
    if (rc != 0) zi_keywrap_op_impl.base.detach(object);
    return rc;
}

[[nodiscard]] int detach(Z_CR* object) {
    KeywrapOp* op = stateOf(object);
    if (op == nullptr) return 0;
    // The engine goes first, since the state being freed next holds the only pointer to it here.
    zi_release_done(zi_pk_encoding_free(op->engine));
    zi_op_state_free(object, sizeof(KeywrapOp));
    return 0;
}

// Wrapping is given the key-encryption key as a key object (and, through the value, an
// alternative initial value {length; data} or none); unwrapping is given its bytes and
// their length.
[[nodiscard]] int init(Z_CR* object, const void* key, std::uint64_t value, std::int32_t mode) {
    KeywrapOp* op = stateOf(object);
    if (key == nullptr) return Z_ERR_NULL_ARG;
    Z_DATA bytes{0, nullptr};
    const Z_DATA* initial = nullptr;
    if (mode != 0) {
        int rc = Z_SKEY_get_info(static_cast<Z_SKEY*>(const_cast<void*>(key)), Z_SKEY_INFO_BYTES, &bytes);
        if (rc != 0) return rc;
        initial = reinterpret_cast<const Z_DATA*>(static_cast<std::uintptr_t>(value));
    } else {
        bytes = {static_cast<std::uint32_t>(value), static_cast<std::uint8_t*>(const_cast<void*>(key))};
        // Tests the full 64-bit value, because the cast above keeps only the low half: 0x100000018
        // would become 24 and could pass as a 24-byte key in the length check below.
        if (value > UINT32_MAX) return Z_ERR_BAD_LENGTH;
    }
    if (bytes.length != op->wrap->keyLength) return Z_ERR_BAD_LENGTH;
    if (initial != nullptr && (initial->data == nullptr || initial->length != op->wrap->ivLength)) {
        return Z_ERR_BAD_VALUE;
    }
    ZiStatus rc = zi_pk_encoding_set_key(op->engine, bytes.data, bytes.length);
    if (rc == ZI_ST_OK) {
        // Called even without an initial value, with null and 0, so that each init states its
        // choice to the engine.
        rc = initial != nullptr ? zi_pk_encoding_set_value(op->engine, initial->data, initial->length)
                                : zi_pk_encoding_set_value(op->engine, nullptr, 0);
    }
    return mapped(rc);
}

[[nodiscard]] int encrypt(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                          std::uint32_t* outLength) {
    // A null out is let through on purpose: unwrap relies on that in decrypt to ask for the
    // length.
    if (outLength == nullptr || (in == nullptr && inLength != 0)) return Z_ERR_NULL_ARG;
    KeywrapOp* op = stateOf(object);
    return engineCode(zi_pk_encoding_encode(op->engine, out, outLength, *outLength, in, inLength));
}

// A wrapped key whose integrity value does not match gives nothing: its output is wiped.
[[nodiscard]] int decrypt(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                          std::uint32_t* outLength) {
    if (outLength == nullptr || (in == nullptr && inLength != 0)) return Z_ERR_NULL_ARG;
    KeywrapOp* op = stateOf(object);
    // Saved because the engine writes the result length through the same pointer, and the wipe
    // below needs both numbers.
    const std::uint32_t capacity = *outLength;
    int integrity = 0;
    ZiStatus rc = zi_pk_encoding_decode(op->engine, out, outLength, capacity, in, inLength, &integrity);
    if (rc != ZI_ST_OK) return engineCode(rc);
    // With a null out only the length was asked for, so there is no output to judge or wipe.
    if (out != nullptr && integrity != 1) {
        // Wipes the smaller of the two lengths, so a reported 24 with a capacity of 16 clears 16
        // bytes and stays inside the caller's buffer.
        zi_mem_wipe(out, capacity < *outLength ? capacity : *outLength);
        return Z_ERR_BAD_DATA;
    }
    return 0;
}

// The flag picks the direction, encode or decode. An item found without a codec behind it is
// reported as not available, so callers may use the pointer after a 0 return, but must still check
// the function they want.
[[nodiscard]] int findCodec(Z_CR* object, std::uint32_t flag, const ZI_CR_KEY_CODEC** codec) {
    const Z_RES_ITEM* item = nullptr;
    int rc = Z_CR_CTX_get_resource(object->ctx, object->mem, ZI_RES_CR_GLUE, ZI_RES_KEY_CODEC, flag, nullptr, 0,
                                   nullptr, &item);
    if (rc != 0) return rc;
    rc = Z_RES_ITEM_get_data(item, codec);
    if (rc == 0 && *codec == nullptr) rc = Z_ERR_NOT_AVAILABLE;
    return rc;
}

[[nodiscard]] int wrap(Z_CR* object, Z_SKEY* key, std::uint8_t* out, std::uint32_t* outLength) {
    if (key == nullptr || outLength == nullptr) return Z_ERR_NULL_ARG;
    const ZI_CR_KEY_CODEC* codec = nullptr;
    int rc = findCodec(object, ZI_KEY_CODEC_ENCODE, &codec);
    if (rc != 0) return rc;
    if (codec->encode == nullptr) return Z_ERR_NOT_AVAILABLE;
    std::uint32_t length = 0;
    // First pass with no buffer, to learn the encoded length; the second pass fills the buffer.
    rc = codec->encode(object, key, nullptr, &length);
    if (rc != 0) return rc;
    std::uint8_t* encoded = nullptr;
    if (length != 0 && zi_mem_alloc(object->mem, length, reinterpret_cast<void**>(&encoded)) != 0) {
        return Z_ERR_ALLOC_FAILURE;
    }
    rc = codec->encode(object, key, encoded, &length);
    if (rc == 0) rc = encrypt(object, encoded, length, out, outLength);
    if (encoded != nullptr) zi_mem_free_wipe(object->mem, encoded, length);
    return rc;
}

[[nodiscard]] int unwrap(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, Z_SKEY** key) {
    if (key == nullptr || (in == nullptr && inLength != 0)) return Z_ERR_NULL_ARG;
    const ZI_CR_KEY_CODEC* codec = nullptr;
    int rc = findCodec(object, ZI_KEY_CODEC_DECODE, &codec);
    if (rc != 0) return rc;
    if (codec->decode == nullptr) return Z_ERR_NOT_AVAILABLE;
    std::uint32_t length = 0;
    rc = decrypt(object, in, inLength, nullptr, &length);
    if (rc != 0) return rc;
    std::uint8_t* plain = nullptr;
    if (length != 0 && zi_mem_alloc(object->mem, length, reinterpret_cast<void**>(&plain)) != 0) {
        return Z_ERR_ALLOC_FAILURE;
    }
    // The second decrypt may change length, while the free must wipe and release the size that was
    // allocated.
    const std::uint32_t capacity = length;
    rc = decrypt(object, in, inLength, plain, &length);
    // The codec runs only after decrypt succeeds, so bytes that were refused never become a key
    // object.
    if (rc == 0) rc = codec->decode(object, plain, length, key);
    if (plain != nullptr) zi_mem_free_wipe(object->mem, plain, capacity);
    return rc;
}

// The id decides what out must point to: a const char pointer for the name, which is the engine's
// own and not a copy, or a 32-bit integer for the value.
[[nodiscard]] int getInfo(Z_CR* object, std::int32_t id, void* out) {
    KeywrapOp* op = stateOf(object);
    if (out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case kNameId: {
        void* name = nullptr;
        ZiStatus rc = zi_pk_encoding_query(op->engine, kEngineName, nullptr, &name);
        if (rc != ZI_ST_OK) return mapped(rc);
        *static_cast<const char**>(out) = static_cast<const char*>(name);
        return 0;
    }
    case kValueId: *static_cast<std::uint32_t*>(out) = op->value; return 0;
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// Gives differently typed functions the one slot type of the record. Whoever calls a slot must
// cast it back to the function's real signature first.
template <typename Fn>
ZI_SLOT slot(Fn fn) {
    return reinterpret_cast<ZI_SLOT>(fn);
}

}  // namespace

// Gives encrypt, which is local to this source, a name that other sources can link to.
int zi_keywrap_op_encrypt(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                          std::uint32_t* outLength) {
    return encrypt(object, in, inLength, out, outLength);
}

int zi_keywrap_op_decrypt(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                          std::uint32_t* outLength) {
    return decrypt(object, in, inLength, out, outLength);
}

// Entries are matched by position, and slot hides the signatures from the compiler, so swapping
// encrypt and decrypt here would still build.
const ZI_CR_KEYWRAP_IMPL zi_keywrap_op_impl = {
    {{1, Z_CR_KIND_KEYWRAP}, attach, detach, nullptr, getInfo, nullptr},
    init,
    slot(encrypt),
    slot(decrypt),
    nullptr,
    nullptr,
    wrap,
    unwrap,
};
