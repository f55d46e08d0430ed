/*
 * Serves a fixed table of fake algorithm and key items and writes down what is done with them. A
 * lookup walks the null-ended kList, getItem hands out the method table named in an item's
 * ItemData, and the fakes in that table push short texts such as "attach alpha" onto events().
 * Settings and inner random objects live in maps keyed by object, from setInfo until detach. Key
 * items, key sources and callback objects bring tables of their own, and liveKeys() and a callback
 * object's counters show what was released. startupAnswer and attachAnswer must be set before the
 * call they are to influence.
 */
#include "FakeProvider.h"

#include "base/status.h"
#include "lookup/lib_ctx_internal.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace fake {

const Z_PROVIDER kAlpha = {1, 5, "ALPHA", 0};
const Z_PROVIDER kBeta = {1, 4, "BETA", 0};

// Returned by getItem for a startup request. Unlike attachAnswer it is not reset afterwards, so an
// error put here stays in force until it is set back to 0.
int startupAnswer = 0;
// Copy of the request last passed with ZI_CR_REQ_STARTUP, taken even when startupAnswer makes that
// startup fail.
ZI_CR_STARTUP_REQUEST lastStartup = {};
// Answer for the next attach alone: attach returns it and puts 0 back, so an error set here fails
// one attach and lets the following one succeed.
int attachAnswer = 0;

// The fakes may be called from several threads at once; their shared records are kept
// under one lock (recursive: a detach frees an inner object, which detaches too).
std::recursive_mutex& fakeLock() {
    static std::recursive_mutex lock;
    return lock;
}

// The log keeps call order. As a static inside the function it is built on first use, so it exists
// even if a static initialiser elsewhere asks for it early.
std::vector<std::string>& events() {
    static std::vector<std::string> log;
    return log;
}

// Empties the log alone. Stored settings, inner objects, lastStartup and the prepared answers stay
// as they are.
void clearEvents() {
    std::lock_guard guard(fakeLock());
    events().clear();
}

namespace {

// What an item answers besides its record.
struct ItemData {
    // Points to the base at the start of one of the method tables below; getItem hands it out for
    // ZI_RES_REQ_DATA.
    const ZI_CR_IMPL* record;
    // Ends up in the event text. Alpha and beta items share one method table, so this name is what
    // tells them apart in the log.
    const char* name;
    std::int32_t block;
    std::int32_t key;
    std::int32_t iv;
    std::int32_t padding;
    std::int32_t digestOut;
    std::int32_t digestBlock;
    std::int32_t macBlock;
    std::int32_t macOut;
};

// Gives two lower-case digits per byte, so the bytes 0x0A 0xFF become "0aff". A null data object,
// a null byte pointer or a zero length gives an empty text.
std::string hex(const Z_DATA* data) {
    std::string text;
    // Two digits plus the terminating zero that snprintf writes.
    char two[3];
    for (std::uint32_t i = 0; data != nullptr && data->data != nullptr && i < data->length; ++i) {
        std::snprintf(two, sizeof two, "%02x", data->data[i]);
        text += two;
    }
    return text;
}

// Works just for objects whose item was built by ITEM, because the item's data pointer is taken to
// be an ItemData without a check.
std::string nameOf(const Z_CR* object) {
    return static_cast<const ItemData*>(object->implItem->data)->name;
}

// Takes the lock again although attach, detach and duplicate already hold it, which is another
// reason for the lock to be recursive.
void record(const std::string& what, const Z_CR* object) {
    std::lock_guard guard(fakeLock());
    events().push_back(what + " " + nameOf(object));
}

// Integer settings the fakes were given, per object; the inner random object of 49022.
std::map<const Z_CR*, std::map<std::int32_t, std::int32_t>>& values() {
    static std::map<const Z_CR*, std::map<std::int32_t, std::int32_t>> map;
    return map;
}
std::map<const Z_CR*, Z_CR*>& inner() {
    static std::map<const Z_CR*, Z_CR*> map;
    return map;
}

// Ids whose value setInfo reads as a 32-bit integer, logs and stores, so that getInfo can return
// it later.
const std::set<std::int32_t> kIntegerIds = {30002, 30017, 30019, 40001, 40209, 41001, 41003, 41007,
                                            41020, 45002, 45004, 49008, 49009, 50001, 30024};
// Ids whose value setInfo reads as a Z_DATA and logs in hex. These are not stored, so getInfo
// answers Z_ERR_NOT_SUPPORTED for them.
const std::set<std::int32_t> kBytesIds = {30015, 30016, 30023, 40208, 41012};
constexpr std::int32_t kRefusedId = 41013;

[[nodiscard]] int attach(Z_CR* object, const Z_RES_ITEM*) {
    std::lock_guard guard(fakeLock());
    // Logged before the answer is picked, so an attach that is made to fail still shows up in the
    // log.
    record("attach", object);
    int rc = attachAnswer;
    attachAnswer = 0;
    return rc;
}

[[nodiscard]] int detach(Z_CR* object) {
    std::lock_guard guard(fakeLock());
    record("detach", object);
    // The map is keyed by address. Without this, a later object allocated at the same address
    // would start with the settings of this one.
    values().erase(object);
    auto held = inner().find(object);
    if (held != inner().end()) {
        Z_CR* r = held->second;
        // The entry goes before the free because Z_CR_free can come back into detach for the inner
        // object and change the same maps. By then this object no longer refers to it.
        inner().erase(held);
        Z_CR_free(r);
    }
    return 0;
}

// Copies the stored integers but not the inner random object, so getInfo for 49022 on the target
// answers Z_ERR_NOT_FOUND until one is set there. A source without settings gives the target an
// empty set.
[[nodiscard]] int duplicate(Z_CR* source, Z_CR* target) {
    std::lock_guard guard(fakeLock());
    record("duplicate", source);
    values()[target] = values()[source];
    return 0;
}

// Looks in three places in turn: the inner object for 49022, then the integers stored by setInfo,
// then the block and IV sizes of the item. On an error the output is left untouched.
[[nodiscard]] int getInfo(Z_CR* object, std::int32_t id, void* out) {
    std::lock_guard guard(fakeLock());
    const auto* data = static_cast<const ItemData*>(object->implItem->data);
    if (id == 49022) {
        auto held = inner().find(object);
        if (held == inner().end()) return Z_ERR_NOT_FOUND;
        *static_cast<Z_CR**>(out) = held->second;
        return 0;
    }
    // Creates an empty entry when nothing was set yet; detach removes it with the rest.
    auto& stored = values()[object];
    if (stored.count(id)) {
        *static_cast<std::int32_t*>(out) = stored[id];
        return 0;
    }
    // The comma expression stores the value and then returns 0. Neither 41005 nor 41009 is in
    // kIntegerIds, so these two always come from the item: for "decrypt-only" they are 12 and 16.
    if (id == 41005) return *static_cast<std::int32_t*>(out) = data->iv, 0;
    if (id == 41009) return *static_cast<std::int32_t*>(out) = data->block, 0;
    return Z_ERR_NOT_SUPPORTED;
}

// Accepts an unknown id with 0 and logs it without a value, so the log shows it but getInfo does
// not know it. For example, 41001 with the value 3 on an alpha object logs "set alpha 41001 3".
[[nodiscard]] int setInfo(Z_CR* object, std::int32_t id, void* value) {
    std::lock_guard guard(fakeLock());
    std::string what = "set " + nameOf(object) + " " + std::to_string(id);
    if (id == kRefusedId) {
        // A refusal has its own word in the log and returns before anything is stored.
        events().push_back("refuse " + nameOf(object) + " " + std::to_string(id));
        return Z_ERR_NOT_SUPPORTED;
    }
    if (id == 49022) {
        auto* r = static_cast<Z_CR*>(value);
        // The map holds its own reference to the random object, given back in detach or when
        // another object replaces it. It is taken before the old one is freed, so setting the same
        // object twice does not drop its last reference in between.
        r->method->control(r, Z_CR_CTRL_REFERENCE, 0, nullptr);
        auto held = inner().find(object);
        if (held != inner().end()) Z_CR_free(held->second);
        // The pointer is not returned with a fresh reference: getInfo hands out this same pointer
        // while the map goes on holding it.
        inner()[object] = r;
    } else if (kIntegerIds.count(id) && value != nullptr) {
        // With a null value this branch is skipped: the id is logged without a number and an
        // earlier stored value stays.
        std::int32_t v = *static_cast<const std::int32_t*>(value);
        values()[object][id] = v;
        what += " " + std::to_string(v);
    } else if (kBytesIds.count(id)) {
        // A null value is allowed here and leaves the text ending in a blank after the id.
        what += " " + hex(static_cast<const Z_DATA*>(value));
    } else if (id == 41010 && value != nullptr) {
        what += " " + std::to_string(*static_cast<const std::uint8_t*>(value));
    }
    events().push_back(what);
    return 0;
}

// KIND is expanded where this macro is used, not here, so each table gets the number defined just
// above it. A table placed under the wrong KIND would carry the wrong kind in its header.
#define FAKE_BASE {{1, KIND}, attach, detach, duplicate, getInfo, setInfo}
// Same as FAKE_BASE but with no duplicate function. The hollow tables also leave operation slots
// null, to stand for an implementation that lacks them.
#define HOLLOW_BASE {{1, KIND}, attach, detach, nullptr, getInfo, setInfo}

[[nodiscard]] int done(Z_CR* object, const char* what) {
    record(what, object);
    return 0;
}

// On entry *length is the room in the buffer, on return it is 4. A null buffer or less room than 4
// gets no bytes, yet the call still logs, reports 4 and returns 0.
[[nodiscard]] int writeOut(Z_CR* object, const char* what, std::uint8_t* out, std::uint32_t* length) {
    record(what, object);
    if (out != nullptr && *length >= 4) std::memcpy(out, "fake", 4);
    *length = 4;
    return 0;
}

// kind 1
[[nodiscard]] int asymInit(Z_CR* o, Z_PKEY*, std::int32_t d) { return done(o, d ? "init-encrypt" : "init-decrypt"); }
[[nodiscard]] int asymEncrypt(Z_CR* o, std::uint8_t* out, std::uint32_t* n, std::uint32_t, const std::uint8_t*,
                              std::uint32_t) {
    return writeOut(o, "encrypt", out, n);
}
[[nodiscard]] int asymDecrypt(Z_CR* o, std::uint8_t* out, std::uint32_t* n, std::uint32_t, const std::uint8_t*,
                              std::uint32_t) {
    return writeOut(o, "decrypt", out, n);
}
// kind 2
[[nodiscard]] int cipherInit(Z_CR* o, Z_SKEY*, const void*, std::int32_t d) {
    return done(o, d ? "init-encrypt" : "init-decrypt");
}
[[nodiscard]] int cipherOneShot(Z_CR* o, const std::uint8_t*, std::uint32_t, std::uint8_t* out, std::uint32_t* n) {
    return writeOut(o, "one-shot", out, n);
}
[[nodiscard]] int cipherUpdate(Z_CR* o, const std::uint8_t*, std::uint32_t, std::uint8_t* out, std::uint32_t* n) {
    return writeOut(o, "update", out, n);
}
[[nodiscard]] int cipherFinal(Z_CR* o, std::uint8_t* out, std::uint32_t* n) { return writeOut(o, "final", out, n); }
// kind 3
[[nodiscard]] int digestInit(Z_CR* o) { return done(o, "init"); }
[[nodiscard]] int digestOneShot(Z_CR* o, const std::uint8_t*, std::uint32_t, std::uint8_t* out, std::uint32_t* n) {
    return writeOut(o, "digest", out, n);
}
[[nodiscard]] int dataStep(Z_CR* o, const std::uint8_t*, std::uint32_t) { return done(o, "update"); }
// Same work as dataStep under another text, so the log shows whether the computing or the
// verifying slot was called.
[[nodiscard]] int dataStep2(Z_CR* o, const std::uint8_t*, std::uint32_t) { return done(o, "verify-update"); }
[[nodiscard]] int finalStep(Z_CR* o, std::uint8_t* out, std::uint32_t* n) { return writeOut(o, "final", out, n); }
// kind 4
[[nodiscard]] int randomSeed(Z_CR* o, const std::uint8_t*, std::uint32_t) { return done(o, "seed"); }
[[nodiscard]] int randomGenerate(Z_CR* o, std::uint32_t length, std::int32_t, std::uint8_t* buffer,
                                 std::uint32_t* written) {
    record("generate", o);
    // Bytes count up from 0xA0, so three bytes are A0 A1 A2. The cast wraps the value, and the
    // byte at index 96 is 00. The caller's buffer must have room for the full length.
    for (std::uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<std::uint8_t>(0xA0 + i);
    *written = length;
    return 0;
}
// kind 5
[[nodiscard]] int kagreeInit(Z_CR* o, Z_PKEY*) { return done(o, "init"); }
// kind 6
[[nodiscard]] int signInit(Z_CR* o, Z_PKEY*, std::int32_t d) { return done(o, d ? "init-sign" : "init-verify"); }
[[nodiscard]] int sign(Z_CR* o, const std::uint8_t*, std::uint32_t, std::uint8_t* out, std::uint32_t* n) {
    return writeOut(o, "sign", out, n);
}
// The result is 0 whatever data and signature are passed; the inputs are not looked at.
[[nodiscard]] int verify(Z_CR* o, const std::uint8_t*, std::uint32_t, const std::uint8_t*, std::uint32_t,
                         std::int32_t* result) {
    *result = 0;
    return done(o, "verify");
}
[[nodiscard]] int check(Z_CR* o, const std::uint8_t*, std::uint32_t, std::int32_t* result) {
    *result = 0;
    return done(o, "verify-final");
}
// kind 7
[[nodiscard]] int macInit(Z_CR* o, Z_SKEY* key, std::int32_t d) {
    return done(o, key == nullptr ? (d ? "reinit-compute" : "reinit-verify") : (d ? "init-compute" : "init-verify"));
}
// kinds 8, 9
[[nodiscard]] int plainInit(Z_CR* o) { return done(o, "init"); }
[[nodiscard]] int keygen(Z_CR* o, Z_PKEY*, const ZI_CR_IMPL*) { return done(o, "generate"); }
// kind 11
[[nodiscard]] int wrapInit(Z_CR* o, const void*, std::uint64_t, std::int32_t mode) {
    return done(o, mode ? "init-wrap" : "init-unwrap");
}
[[nodiscard]] int wrap(Z_CR* o, Z_SKEY*, std::uint8_t* out, std::uint32_t* n) { return writeOut(o, "wrap", out, n); }
// Produces no key: the caller's pointer is set to null although the call returns 0.
[[nodiscard]] int unwrap(Z_CR* o, const std::uint8_t*, std::uint32_t, Z_SKEY** key) {
    *key = nullptr;
    return done(o, "unwrap");
}

#define KIND 1
constexpr ZI_CR_ASYM_IMPL kAsym = {FAKE_BASE, asymInit, asymEncrypt, asymDecrypt};
constexpr ZI_CR_ASYM_IMPL kAsymHollow = {HOLLOW_BASE, asymInit, nullptr, nullptr};
#undef KIND
#define KIND 2
constexpr ZI_CR_CIPHER_IMPL kCipher = {FAKE_BASE, cipherInit, cipherOneShot, cipherUpdate, cipherFinal};
constexpr ZI_CR_CIPHER_IMPL kCipherHollow = {HOLLOW_BASE, cipherInit, nullptr, nullptr, nullptr};
#undef KIND
#define KIND 3
constexpr ZI_CR_DIGEST_IMPL kDigest = {FAKE_BASE, digestInit, digestOneShot, dataStep, finalStep};
constexpr ZI_CR_DIGEST_IMPL kDigestHollow = {HOLLOW_BASE, digestInit, nullptr, nullptr, nullptr};
// Differs from kDigest just in the first header number, 2 where FAKE_BASE writes 1, which is why
// the header is spelled out here.
constexpr ZI_CR_DIGEST_IMPL kDigestVersion2 = {{{2, 3}, attach, detach, duplicate, getInfo, setInfo},
                                               digestInit, digestOneShot, dataStep, finalStep};
#undef KIND
#define KIND 4
constexpr ZI_CR_RANDOM_IMPL kRandom = {FAKE_BASE, randomSeed, randomGenerate};
constexpr ZI_CR_RANDOM_IMPL kRandomHollow = {HOLLOW_BASE, nullptr, nullptr};
#undef KIND
#define KIND 5
constexpr ZI_CR_KAGREE_IMPL kKagree = {FAKE_BASE, kagreeInit, nullptr, nullptr};
constexpr ZI_CR_KAGREE_IMPL kKagreeHollow = {HOLLOW_BASE, kagreeInit, nullptr, nullptr};
#undef KIND
#define KIND 6
constexpr ZI_CR_SIGNATURE_IMPL kSignature = {FAKE_BASE, signInit, sign, dataStep, finalStep, verify, dataStep2, check};
constexpr ZI_CR_SIGNATURE_IMPL kSignatureHollow = {HOLLOW_BASE, signInit, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr};
#undef KIND
#define KIND 7
constexpr ZI_CR_MAC_IMPL kMac = {FAKE_BASE, macInit, nullptr, dataStep, finalStep, nullptr, dataStep2, check};
constexpr ZI_CR_MAC_IMPL kMacHollow = {HOLLOW_BASE, macInit, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
#undef KIND
#define KIND 8
constexpr ZI_CR_KEYGEN_IMPL kKeygen = {FAKE_BASE, plainInit, keygen};
constexpr ZI_CR_KEYGEN_IMPL kKeygenHollow = {HOLLOW_BASE, plainInit, nullptr};
#undef KIND
#define KIND 9
constexpr ZI_CR_PARAMGEN_IMPL kParamgen = {FAKE_BASE, plainInit, nullptr, nullptr};
#undef KIND
#define KIND 10
// Has no operations even in its full form; just the shared base functions can be exercised through
// it.
constexpr ZI_CR_KDF_IMPL kKdf = {FAKE_BASE, nullptr, nullptr, {}};
#undef KIND
#define KIND 11
constexpr ZI_CR_KEYWRAP_IMPL kWrap = {FAKE_BASE, wrapInit, nullptr, nullptr, nullptr, nullptr, wrap, unwrap};
constexpr ZI_CR_KEYWRAP_IMPL kWrapHollow = {HOLLOW_BASE, wrapInit, nullptr, nullptr,
                                            nullptr,     nullptr,  nullptr, nullptr};
#undef KIND
#undef FAKE_BASE
#undef HOLLOW_BASE

// The meaning of out depends on the request: for the startup request it is input and is read, for
// the others it receives a table pointer or a 32-bit integer.
[[nodiscard]] int getItem(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    const auto* data = static_cast<const ItemData*>(item->data);
    auto answer = [out](std::int32_t value) {
        *static_cast<std::int32_t*>(out) = value;
        return 0;
    };
    switch (request) {
    case ZI_RES_REQ_DATA:
        *static_cast<const ZI_CR_IMPL**>(out) = data->record;
        return 0;
    case ZI_CR_REQ_STARTUP:
        // Copied by value because the request belongs to the caller and may be gone when a test
        // looks at it.
        lastStartup = *static_cast<const ZI_CR_STARTUP_REQUEST*>(out);
        events().push_back(std::string("startup ") + data->name);
        return startupAnswer;
    // The sizes are answered for any item, whatever its kind, so a digest item also answers the
    // cipher requests, with the 0 from its DATA line.
    case ZI_CR_REQ_CIPHER_BLOCK: return answer(data->block);
    case ZI_CR_REQ_CIPHER_KEY: return answer(data->key);
    case ZI_CR_REQ_CIPHER_IV: return answer(data->iv);
    case ZI_CR_REQ_CIPHER_PADDING: return answer(data->padding);
    case ZI_CR_REQ_DIGEST_OUTPUT: return answer(data->digestOut);
    case ZI_CR_REQ_DIGEST_BLOCK: return answer(data->digestBlock);
    case ZI_CR_REQ_MAC_BLOCK: return answer(data->macBlock);
    case ZI_CR_REQ_MAC_OUTPUT: return answer(data->macOut);
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// Goes through a void pointer, which is valid because each method table has its ZI_CR_IMPL base as
// first member. A table with another first member must not be passed.
const ZI_CR_IMPL* base(const void* record) { return static_cast<const ZI_CR_IMPL*>(record); }

// Indexed by kind number, so the order must follow the KIND values 1 to 11. Slot 0 is filler:
// index 2 gives Z_ALG_AES_128_CBC, the algorithm of the kind 2 items.
constexpr std::int32_t kFull[12] = {0,
                                    Z_ALG_RSA_PKCS1,
                                    Z_ALG_AES_128_CBC,
                                    Z_ALG_SHA256,
                                    Z_ALG_RANDOM,
                                    Z_ALG_KE_DH,
                                    Z_ALG_SHA1_RSA,
                                    Z_ALG_HMAC_SHA256,
                                    Z_ALG_EC_KEY_GENERATION,
                                    9109,
                                    Z_ALG_KDF_X963_SHA1,
                                    Z_ALG_AES_128_KW};

// The closing numbers are the same for each item: padding 1, digest output 32, digest block 64,
// MAC block 64 and MAC output 20.
#define DATA(var, rec, name, block, key, iv) \
    const ItemData var = {base(&rec), name, block, key, iv, 1, 32, 64, 64, 20}

DATA(dAsymA, kAsym, "alpha", 0, 0, 0);
DATA(dAsymB, kAsym, "beta", 0, 0, 0);
DATA(dAsymH, kAsymHollow, "hollow", 0, 0, 0);
DATA(dCipherA, kCipher, "alpha", 16, 16, 16);
DATA(dCipherB, kCipher, "beta", 16, 16, 16);
DATA(dCipherH, kCipherHollow, "hollow", 16, 16, 16);
DATA(dDigestA, kDigest, "alpha", 0, 0, 0);
DATA(dDigestB, kDigest, "beta", 0, 0, 0);
DATA(dDigestH, kDigestHollow, "hollow", 0, 0, 0);
DATA(dRandomA, kRandom, "alpha", 0, 0, 0);
DATA(dRandomB, kRandom, "beta", 0, 0, 0);
DATA(dRandomH, kRandomHollow, "hollow", 0, 0, 0);
DATA(dEntropy, kRandom, "entropy", 0, 0, 0);
DATA(dKagreeA, kKagree, "alpha", 0, 0, 0);
DATA(dKagreeB, kKagree, "beta", 0, 0, 0);
DATA(dKagreeH, kKagreeHollow, "hollow", 0, 0, 0);
DATA(dSignA, kSignature, "alpha", 0, 0, 0);
DATA(dSignB, kSignature, "beta", 0, 0, 0);
DATA(dSignH, kSignatureHollow, "hollow", 0, 0, 0);
DATA(dMacA, kMac, "alpha", 0, 0, 0);
DATA(dMacB, kMac, "beta", 0, 0, 0);
DATA(dMacH, kMacHollow, "hollow", 0, 0, 0);
DATA(dKeygenA, kKeygen, "alpha", 0, 0, 0);
DATA(dKeygenB, kKeygen, "beta", 0, 0, 0);
DATA(dKeygenH, kKeygenHollow, "hollow", 0, 0, 0);
DATA(dParamgenA, kParamgen, "alpha", 0, 0, 0);
DATA(dParamgenB, kParamgen, "beta", 0, 0, 0);
DATA(dKdfA, kKdf, "alpha", 0, 0, 0);
DATA(dKdfB, kKdf, "beta", 0, 0, 0);
DATA(dWrapA, kWrap, "alpha", 0, 0, 0);
DATA(dWrapB, kWrap, "beta", 0, 0, 0);
DATA(dWrapH, kWrapHollow, "hollow", 0, 0, 0);
DATA(dNullCipher, kCipher, "null-cipher", 1, 0, 0);
DATA(dNullDigest, kDigest, "null-digest", 0, 0, 0);
DATA(dDecryptOnly, kCipher, "decrypt-only", 16, 24, 12);
DATA(dPbes2, kCipher, "pbes2", 16, 16, 16);
DATA(dAes256, kCipher, "aes-256", 16, 32, 16);
DATA(dDes3, kCipher, "des3", 8, 24, 8);
DATA(dDes, kCipher, "des", 8, 8, 8);
DATA(dRc2, kCipher, "rc2", 8, 16, 8);
DATA(dRc2_40, kCipher, "rc2-40", 8, 5, 8);
DATA(dRc5, kCipher, "rc5", 8, 16, 8);
DATA(dHardware, kDigest, "hardware", 0, 0, 0);
DATA(dMarked, kDigest, "marked", 0, 0, 0);
// Uses the cipher table, whose header says kind 2, while iWrongKind lists it under
// kWrongKindDigest. A caller that checks the kind in the header can notice the mismatch.
DATA(dWrongKind, kCipher, "wrong-kind", 0, 0, 0);
DATA(dVersion2, kDigestVersion2, "version-2", 0, 0, 0);
// Built on the hollow cipher table, so besides the duplicate function the one-shot, update and
// final slots are null too.
DATA(dNoDuplicate, kCipherHollow, "no-duplicate", 16, 16, 16);
#undef DATA

#define ITEM(var, alg, flags, provider, data) \
    const Z_RES_ITEM var = {ZI_RES_CR_IMPL, alg, flags, &provider, getItem, nullptr, &data}

ITEM(iAsymA, Z_ALG_RSA_PKCS1, 0x7800, kAlpha, dAsymA);
ITEM(iAsymB, Z_ALG_RSA_PKCS1, 0x7800, kBeta, dAsymB);
ITEM(iAsymH, 9001, 0x7800, kAlpha, dAsymH);
ITEM(iCipherA, Z_ALG_AES_128_CBC, 0x18, kAlpha, dCipherA);
ITEM(iCipherB, Z_ALG_AES_128_CBC, 0x18, kBeta, dCipherB);
ITEM(iCipherH, 9002, 0x18, kAlpha, dCipherH);
ITEM(iDigestA, Z_ALG_SHA256, 0, kAlpha, dDigestA);
ITEM(iDigestB, Z_ALG_SHA256, 0, kBeta, dDigestB);
ITEM(iDigestH, 9003, 0, kAlpha, dDigestH);
ITEM(iRandomA, Z_ALG_RANDOM, 0, kAlpha, dRandomA);
ITEM(iRandomB, Z_ALG_RANDOM, 0, kBeta, dRandomB);
ITEM(iRandomH, 9004, 0, kAlpha, dRandomH);
ITEM(iEntropy, kEntropy, 0, kAlpha, dEntropy);
ITEM(iKagreeA, Z_ALG_KE_DH, 0, kAlpha, dKagreeA);
ITEM(iKagreeB, Z_ALG_KE_DH, 0, kBeta, dKagreeB);
ITEM(iKagreeH, 9005, 0, kAlpha, dKagreeH);
ITEM(iSignA, Z_ALG_SHA1_RSA, 0x6, kAlpha, dSignA);
ITEM(iSignB, Z_ALG_SHA1_RSA, 0x6, kBeta, dSignB);
ITEM(iSignH, 9006, 0x6, kAlpha, dSignH);
ITEM(iMacA, Z_ALG_HMAC_SHA256, 0x84, kAlpha, dMacA);
ITEM(iMacB, Z_ALG_HMAC_SHA256, 0x84, kBeta, dMacB);
ITEM(iMacH, 9007, 0x84, kAlpha, dMacH);
ITEM(iKeygenA, Z_ALG_EC_KEY_GENERATION, 0, kAlpha, dKeygenA);
ITEM(iKeygenB, Z_ALG_EC_KEY_GENERATION, 0, kBeta, dKeygenB);
ITEM(iKeygenH, 9008, 0, kAlpha, dKeygenH);
ITEM(iParamgenA, 9109, 0, kAlpha, dParamgenA);
ITEM(iParamgenB, 9109, 0, kBeta, dParamgenB);
ITEM(iKdfA, Z_ALG_KDF_X963_SHA1, 0, kAlpha, dKdfA);
ITEM(iKdfB, Z_ALG_KDF_X963_SHA1, 0, kBeta, dKdfB);
ITEM(iWrapA, Z_ALG_AES_128_KW, 0x7E0000, kAlpha, dWrapA);
ITEM(iWrapB, Z_ALG_AES_128_KW, 0x7E0000, kBeta, dWrapB);
ITEM(iWrapH, 9011, 0x7E0000, kAlpha, dWrapH);
// Shares dWrapA with iWrapA, so events from both algorithms carry the name "alpha".
ITEM(iWrap192, Z_ALG_AES_192_KW, 0x7E0000, kAlpha, dWrapA);
ITEM(iNullCipher, Z_ALG_CIPHER_NULL, 0x18, kAlpha, dNullCipher);
ITEM(iNullDigest, Z_ALG_DIGEST_NULL, 0, kAlpha, dNullDigest);
// Carries 0x10 where the other cipher items carry 0x18.
ITEM(iDecryptOnly, kDecryptOnlyCipher, 0x10, kAlpha, dDecryptOnly);
ITEM(iPbes2, kPbes2, 0x18, kAlpha, dPbes2);
ITEM(iAes256, kAes256, 0x18, kAlpha, dAes256);
ITEM(iDes3, kDes3, 0x18, kAlpha, dDes3);
ITEM(iDes, kDes, 0x18, kAlpha, dDes);
ITEM(iRc2, kRc2, 0x18, kAlpha, dRc2);
ITEM(iRc2_40, kRc2_40, 0x18, kAlpha, dRc2_40);
ITEM(iRc5, kRc5, 0x18, kAlpha, dRc5);
ITEM(iHardware, kHardwareDigest, ZI_RES_HARDWARE, kAlpha, dHardware);
ITEM(iMarked, kMarkedDigest, ZI_RES_MODE_FIPS140, kAlpha, dMarked);
ITEM(iWrongKind, kWrongKindDigest, 0, kAlpha, dWrongKind);
ITEM(iVersion2, kVersion2Digest, 0, kAlpha, dVersion2);
ITEM(iNoDuplicate, kNoDuplicateCipher, 0x18, kAlpha, dNoDuplicate);
#undef ITEM

// ---- fake key-type modules ----

struct FakeKey {
    // Must stay the first member: the object is passed around as a Z_PKEY, which likewise starts
    // with its method table pointer.
    const Z_PKEY_METHOD* method;
    // Holds a reference taken in keyCreate and given back by keyFree with the last key reference.
    Z_PKEY_CTX* ctx;
    Z_MEM* mem;
    std::int32_t type;
    std::int32_t bits;
    int references;
};

// Goes up in keyCreate and down when the last reference is freed, so a value above 0 at the end of
// a test means a key was leaked.
int gLiveKeys = 0;

[[nodiscard]] int keyFree(Z_PKEY* key) {
    auto* k = reinterpret_cast<FakeKey*>(key);
    // Earlier releases just count down. A key created and referenced once needs two frees: 2 to 1
    // returns here, 1 to 0 deletes it.
    if (--k->references > 0) return 0;
    Z_PKEY_CTX_free(k->ctx);
    --gLiveKeys;
    delete k;
    return 0;
}

[[nodiscard]] int keyGetInfo(Z_PKEY* key, std::int32_t id, void* out) {
    auto* k = reinterpret_cast<FakeKey*>(key);
    switch (id) {
    case Z_PKEY_INFO_CTX: *static_cast<Z_PKEY_CTX**>(out) = k->ctx; return 0;
    case Z_PKEY_INFO_TYPE: *static_cast<std::int32_t*>(out) = k->type; return 0;
    case Z_PKEY_INFO_BITS: *static_cast<std::int32_t*>(out) = k->bits; return 0;
    case Z_PKEY_INFO_MEM: *static_cast<Z_MEM**>(out) = k->mem; return 0;
    default: return Z_ERR_NOT_FOUND;
    }
}

[[nodiscard]] int keySetInfo(Z_PKEY* key, std::int32_t id, void* value) {
    if (id != Z_PKEY_INFO_BITS || value == nullptr) return Z_ERR_BAD_VALUE;
    reinterpret_cast<FakeKey*>(key)->bits = *static_cast<const std::int32_t*>(value);
    return 0;
}

// Taking a reference is the one command supported; keyFree undoes it.
[[nodiscard]] int keyControl(Z_PKEY* key, std::int32_t command, void*) {
    if (command != Z_PKEY_CTRL_REFERENCE) return Z_ERR_BAD_TYPE;
    ++reinterpret_cast<FakeKey*>(key)->references;
    return 0;
}

// Copies the bit count alone. Type, context and reference count of the target stay its own.
[[nodiscard]] int keyCopy(Z_PKEY* source, Z_PKEY* target, std::int32_t) {
    events().push_back("copy key");
    reinterpret_cast<FakeKey*>(target)->bits = reinterpret_cast<FakeKey*>(source)->bits;
    return 0;
}

[[nodiscard]] int keyCreate(Z_PKEY_CTX* ctx, const Z_RES_ITEM* item, Z_MEM* mem, std::int32_t type, Z_PKEY** out);

constexpr Z_PKEY_METHOD kRsaKey = {ZI_METHOD_HEADER_V1, keyCreate,  keyFree, keyGetInfo,
                                   keySetInfo,          keyControl, keyCopy};
// Same as the RSA table except for the null copy slot, which gives a key type that cannot be
// copied.
constexpr Z_PKEY_METHOD kDsaKey = {ZI_METHOD_HEADER_V1, keyCreate,  keyFree, keyGetInfo,
                                   keySetInfo,          keyControl, nullptr};

[[nodiscard]] int keyCreate(Z_PKEY_CTX* ctx, const Z_RES_ITEM* item, Z_MEM* mem, std::int32_t type, Z_PKEY** out) {
    const Z_PKEY_METHOD* table = nullptr;
    // The table comes from the item, so one function serves both key types: kRsaNew leads to
    // kRsaKey and kDsaNew to kDsaKey.
    if (Z_RES_ITEM_get_data(item, &table) != 0) return Z_ERR_FAILED;
    // Taken before the key is allocated, so a failure here leaves nothing to undo and *out
    // untouched.
    if (Z_PKEY_CTX_reference(ctx) != 0) return Z_ERR_FAILED;
    auto* key = new FakeKey{table, ctx, mem, type, 0, 1};
    ++gLiveKeys;
    events().push_back("new key " + std::to_string(type));
    *out = reinterpret_cast<Z_PKEY*>(key);
    return 0;
}

// A null buffer asks for the length: "PUBLIC" answers 6 and "FULL KEY" answers 8. A buffer that is
// too small gets an error with *length unchanged. The text is written without its terminating
// zero.
[[nodiscard]] int writeEncoding(const char* text, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    auto n = static_cast<std::uint32_t>(std::strlen(text));
    if (buffer == nullptr) return *length = n, 0;
    if (size < n) return Z_ERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, text, n);
    *length = n;
    return 0;
}

[[nodiscard]] int encodePublic(Z_PKEY*, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    return writeEncoding("PUBLIC", size, buffer, length);
}
[[nodiscard]] int encodeFull(Z_PKEY*, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    return writeEncoding("FULL KEY", size, buffer, length);
}

// The length must match exactly, so "ok" is accepted with length 2 but not as the start of longer
// data.
bool said(const std::uint8_t* data, std::uint32_t length, const char* text) {
    return data != nullptr && length == std::strlen(text) && std::memcmp(data, text, length) == 0;
}

// Just the two bytes "ok" decode. They give the key 1024 bits, while decodePrivate gives 2048, so
// compare reports two keys read by the different decoders as unequal. The attempt is logged before
// the data is checked.
[[nodiscard]] int decode(Z_PKEY_CTX*, std::int32_t, std::uint32_t length, const std::uint8_t* data,
                         std::uint32_t* consumed, Z_PKEY* key) {
    events().push_back("decode");
    if (!said(data, length, "ok")) return Z_ERR_BAD_DATA;
    reinterpret_cast<FakeKey*>(key)->bits = 1024;
    if (consumed != nullptr) *consumed = length;
    return 0;
}

[[nodiscard]] int decodePrivate(Z_PKEY_CTX*, std::int32_t, std::uint32_t length, const std::uint8_t* data,
                                std::uint32_t* consumed, Z_PKEY** key) {
    events().push_back("decode private");
    // Set before the data is looked at, so the length is reported even when the result is an
    // error; decode reports it on success alone.
    if (consumed != nullptr) *consumed = length;
    // The key passed in is left unchanged here, and the caller still owns it.
    if (said(data, length, "partial")) return Z_ERR_PARTIAL_KEY;
    if (said(data, length, "ok")) return reinterpret_cast<FakeKey*>(*key)->bits = 2048, 0;
    return Z_ERR_BAD_DATA;
}

// Keys count as equal when their bit counts match: the result is 0 for equal and 1 otherwise. Two
// freshly created keys both have 0 bits and so are equal.
[[nodiscard]] int compare(Z_PKEY* a, Z_PKEY* b, std::int32_t* result) {
    events().push_back("compare");
    *result = reinterpret_cast<FakeKey*>(a)->bits == reinterpret_cast<FakeKey*>(b)->bits ? 0 : 1;
    return 0;
}

constexpr std::uint64_t kCodec = ZI_PKEY_CLASS_CODEC;
// The function is stored under a generic slot type and must be cast back to its exact signature
// before it is called.
const ZI_PKEY_MODULE mEncodePublic = {nullptr, reinterpret_cast<ZI_SLOT>(encodePublic)};
const ZI_PKEY_MODULE mEncode = {nullptr, reinterpret_cast<ZI_SLOT>(encodeFull)};
const ZI_PKEY_MODULE mDecode = {nullptr, reinterpret_cast<ZI_SLOT>(decode)};
const ZI_PKEY_MODULE mDecodePrivate = {nullptr, reinterpret_cast<ZI_SLOT>(decodePrivate)};
const ZI_PKEY_MODULE mCompare = {nullptr, reinterpret_cast<ZI_SLOT>(compare)};
// Gives kDsaEncode an item that can be found but has no function behind it.
const ZI_PKEY_MODULE mEmpty = {nullptr, nullptr};

#define KEY_ITEM(var, op, flags, data) \
    const Z_RES_ITEM var = {ZI_RES_PKEY, op, flags, &kAlpha, zi_res_get_plain, nullptr, &data}
KEY_ITEM(kRsaNew, ZI_PKEY_OP_NEW, 0x2, kRsaKey);
KEY_ITEM(kDsaNew, ZI_PKEY_OP_NEW, 0x4, kDsaKey);
KEY_ITEM(kRsaEncodePublic, ZI_PKEY_OP_ENCODE_PUBLIC, 0x2 | kCodec, mEncodePublic);
KEY_ITEM(kRsaEncode, ZI_PKEY_OP_ENCODE, 0x2 | kCodec, mEncode);
KEY_ITEM(kDsaEncode, ZI_PKEY_OP_ENCODE, 0x4 | kCodec, mEmpty);
KEY_ITEM(kRsaDecode, ZI_PKEY_OP_DECODE, 0x2 | kCodec, mDecode);
KEY_ITEM(kRsaDecodePrivate, ZI_PKEY_OP_DECODE_PRIVATE, 0x2 | kCodec, mDecodePrivate);
KEY_ITEM(kRsaCompare, ZI_PKEY_OP_COMPARE, 0x2 | kCodec, mCompare);
KEY_ITEM(kDsaCompare, ZI_PKEY_OP_COMPARE, 0x4 | kCodec, mCompare);
#undef KEY_ITEM

// ---- key sources and their iterators ----

struct Iterator {
    const void* method;
    int source;
    int next;
    int count;
};

// Row n belongs to source n. The counts given to makeIterator are 2, 0 and 1, so the 0 in the last
// row is filler and is never handed out.
const int kElements[3][2] = {{100, 101}, {}, {300, 0}};

[[nodiscard]] int iteratorRelease(void* object) {
    delete static_cast<Iterator*>(object);
    return 0;
}
[[nodiscard]] int iteratorReference(void*, std::int32_t, std::int32_t, void*) { return 0; }
// Hands out a pointer into the constant kElements array, so the caller must neither free nor write
// it. Source 0 gives 100, then 101, then Z_ERR_NOT_FOUND with *out unchanged.
[[nodiscard]] int iteratorNext(void* object, void** out) {
    auto* it = static_cast<Iterator*>(object);
    if (it->next >= it->count) return Z_ERR_NOT_FOUND;
    *out = const_cast<int*>(&kElements[it->source][it->next++]);
    return 0;
}

struct IteratorTable {
    Z_METHOD_HEADER header;
    int (*release)(void*);
    int (*reference)(void*, std::int32_t, std::int32_t, void*);
    int (*next)(void*, void**);
};
constexpr IteratorTable kIterator = {ZI_METHOD_HEADER_V1, iteratorRelease, iteratorReference, iteratorNext};

template <int Source, int Count>
[[nodiscard]] int makeIterator(Z_LIB_CTX*, Z_MEM*, const Z_RES_ITEM*, void* key, void** out) {
    // Refused before anything is logged, so a "source" event means an iterator was really made.
    // The caller ends it through iteratorRelease.
    if (key == nullptr) return Z_ERR_NULL_ARG;
    events().push_back("source " + std::to_string(Source));
    *out = new Iterator{&kIterator, Source, 0, Count};
    return 0;
}

const ZI_MODULE_RECORD kSources[3] = {{nullptr, makeIterator<0, 2>}, {nullptr, makeIterator<1, 0>},
                                      {nullptr, makeIterator<2, 1>}};

#define SOURCE_ITEM(var, n) \
    const Z_RES_ITEM var = {ZI_RES_KEY_SEARCH_SOURCE, ZI_RES_KEY_SEARCH_SOURCE_SUBTYPE, 0, &kAlpha, \
                            zi_res_get_plain, nullptr, &kSources[n]}
SOURCE_ITEM(kSource0, 0);
SOURCE_ITEM(kSource1, 1);
SOURCE_ITEM(kSource2, 2);
#undef SOURCE_ITEM

// The closing null ends the walk in item() and must stay last. Alpha entries stand before the beta
// entries for the same algorithm, which decides which of the two a first-match search finds.
const Z_RES_ITEM* const kList[] = {
    &iAsymA, &iAsymB, &iAsymH, &iCipherA, &iCipherB, &iCipherH, &iDigestA, &iDigestB, &iDigestH,
    &iRandomA, &iRandomB, &iRandomH, &iEntropy, &iKagreeA, &iKagreeB, &iKagreeH, &iSignA, &iSignB, &iSignH,
    &iMacA, &iMacB, &iMacH, &iKeygenA, &iKeygenB, &iKeygenH, &iParamgenA, &iParamgenB, &iKdfA, &iKdfB,
    &iWrapA, &iWrapB, &iWrapH, &iWrap192, &iNullCipher, &iNullDigest, &iDecryptOnly, &iPbes2, &iAes256, &iDes3, &iDes,
    &iRc2, &iRc2_40, &iRc5, &iHardware, &iMarked, &iWrongKind, &iVersion2, &iNoDuplicate,
    &kRsaNew, &kDsaNew, &kRsaEncodePublic, &kRsaEncode, &kDsaEncode, &kRsaDecode, &kRsaDecodePrivate,
    &kRsaCompare, &kDsaCompare, &kSource0, &kSource1, &kSource2, nullptr,
};

// ---- a key object without a filter pair ----

[[nodiscard]] int noInfo(Z_PKEY*, std::int32_t, void*) { return Z_ERR_NOT_FOUND; }
constexpr Z_PKEY_METHOD kBareKey = {ZI_METHOD_HEADER_V1, nullptr, nullptr, noInfo, nullptr, nullptr, nullptr};
// One static object with no free or control function, so it needs no release; its info function
// answers Z_ERR_NOT_FOUND for any id.
Z_PKEY gBareKey = {&kBareKey};

// ---- callback objects ----

[[nodiscard]] int callbackRelease(void* object) {
    auto* o = static_cast<CallbackObject*>(object);
    // Nothing is deleted, because the object belongs to whoever called makeCallbackObject.
    // Reaching 0 is just counted: after one extra reference the count goes 2, 1, 0 and released
    // becomes 1.
    if (--o->references == 0) ++o->released;
    return 0;
}
[[nodiscard]] int callbackReference(void* object, std::int32_t, std::int32_t, void*) {
    ++static_cast<CallbackObject*>(object)->references;
    return 0;
}
struct CallbackTable {
    Z_METHOD_HEADER header;
    int (*release)(void*);
    int (*reference)(void*, std::int32_t, std::int32_t, void*);
};
constexpr CallbackTable kCallback = {ZI_METHOD_HEADER_V1, callbackRelease, callbackReference};

}  // namespace

// There is no range check; kind must be 0 to 11.
std::int32_t fullAlgorithm(std::int32_t kind) { return kFull[kind]; }
// Matches the literal numbers in the hollow ITEM lines, such as 9002 for kind 2. Kinds 9 and 10
// have no hollow item.
std::int32_t hollowAlgorithm(std::int32_t kind) { return 9000 + kind; }

Z_RES_LIST list() { return kList; }

// Returns the first match, so for an algorithm offered by both providers it is the alpha item. Key
// items and key sources are skipped by the type check, and an unknown algorithm gives null.
const Z_RES_ITEM* item(std::int32_t algorithm) {
    for (const Z_RES_ITEM* const* entry = kList; *entry != nullptr; ++entry) {
        if ((*entry)->type == ZI_RES_CR_IMPL && (*entry)->subtype == algorithm) return *entry;
    }
    return nullptr;
}

Z_PKEY* publicKey() { return &gBareKey; }

int liveKeys() { return gLiveKeys; }

// The index must be 0, 1 or 2, for sources with two, no and one element.
const Z_RES_ITEM* keySource(int index) {
    static const Z_RES_ITEM* const sources[] = {&kSource0, &kSource1, &kSource2};
    return sources[index];
}

// Starts with one reference, held by the caller, and no release counted. It is returned by value,
// so the caller must keep it alive while others hold a pointer to it.
CallbackObject makeCallbackObject() { return {&kCallback, 1, 0}; }

}  // namespace fake
