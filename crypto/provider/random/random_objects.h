#pragma once

// The software provider's random crypto objects (kind 4): the shell every generator object
// shares (a stack of random contexts with a lock layer on top, fed by an entropy random
// object), the entropy random objects (RANDOM_ENTROPY and the fixed-bytes entropy object),
// the preference objects RANDOM and FAST RANDOM, and the generator objects over the HMAC,
// FIPS 186-2, digest and hash-derivation generators.

#include "dispatch/cr_impl.h"

#include <cstdint>

struct Z_LOCK;
struct Z_RAND_CTX;
struct Z_RAND_METHOD;

using ZI_RAND_METHOD_FN = const Z_RAND_METHOD* (*)();

// Settings (crypto-object info ids) the random objects answer.
enum : std::int32_t {
    ZI_RANDOM_NAME = 30015,            // get: the top context's name
    ZI_RANDOM_STACK_TOP = 36103,       // get: the top random context
    ZI_RANDOM_NO_TOP_UP = 35102,       // FIPS 186-2: no automatic key top-up
    ZI_RANDOM_DIGEST = 44001,          // hash derivation: the digest by algorithm id
    ZI_RANDOM_ENTROPY_SEED = 49003,    // 1 or 2: 128 bytes of entropy of that mode seeded
    ZI_RANDOM_SEED_FILE = 49004,       // seed from the file at the given path
    ZI_RANDOM_SELF = 49006,            // get: the object itself
    ZI_RANDOM_SEED_LENGTH = 49007,
    ZI_RANDOM_AUTO_ENTROPY = 49008,
    ZI_RANDOM_KEY_CHECK = 49009,
    ZI_RANDOM_CONTINUOUS_TEST = 49010,
    ZI_RANDOM_RESTART_KEY = 49011,
    ZI_RANDOM_PARAMETERS = 49015,      // the HMAC parameter record
    ZI_RANDOM_STRENGTH = 49016,
    ZI_RANDOM_MODE = 49017,
    ZI_RANDOM_ENTROPY_CHOICE = 49018,
    ZI_RANDOM_SELF_TEST = 49019,
    ZI_RANDOM_DISCARD = 49020,
    ZI_RANDOM_CALLBACK = 49021,        // entropy callback record
    ZI_RANDOM_ENTROPY_OBJECT = 49022,  // the entropy random object
    ZI_RANDOM_ADDITIONAL = 49023,      // additional input for the next request (Z_DATA)
};

// Flags of a generator object's state.
inline constexpr std::uint32_t ZI_RANDOM_FLAG_AUTO_ENTROPY = 0x1;
inline constexpr std::uint32_t ZI_RANDOM_FLAG_NO_TOP_UP = 0x2;

// Modes (setting 49017) and entropy choices (setting 49018).
enum : std::uint32_t {
    ZI_RANDOM_MODE_PLAIN = 0,
    ZI_RANDOM_MODE_PREDICTION = 1,
    ZI_RANDOM_MODE_BUFFERED = 16,
    ZI_RANDOM_ENTROPY_SYSTEM = 0,
    ZI_RANDOM_ENTROPY_FIXED = 1,
};

// The HMAC parameter record (setting 49015).
struct ZI_RANDOM_HMAC_PARAMS {
    std::uint32_t mode;
    std::uint32_t value;  // kept, not used
    std::uint32_t personalisationLength;
    const std::uint8_t* personalisation;
    std::uint32_t entropyChoice;
};

// The Dual-EC parameter record (setting 49015 of RANDOM_EC and RANDOM_EC_MODQ).
struct ZI_RANDOM_EC_PARAMS {
    std::uint32_t strength;  // bits: up to 128 P-256, 192 P-384, 256 P-521
    std::uint32_t value;     // kept, not used
    std::uint32_t personalisationLength;
    const std::uint8_t* personalisation;
    std::uint32_t reserved1;
    std::int32_t digest;     // algorithm id of the derivation digest
    std::uint32_t entropyChoice;
    std::uint32_t reserved2;
};

// What a generator item carries as its second element.
struct ZI_RANDOM_HMAC_CONFIG {
    std::int32_t digest;     // algorithm id
    std::uint32_t strength;  // bits
};
struct ZI_RANDOM_DIGEST_CONFIG {
    std::int32_t digest;     // algorithm id
};

// The state every generator object keeps; the generator parts are used by their objects only.
struct ZI_RANDOM_STATE {
    Z_RAND_CTX* top;
    Z_CR* entropy;                // counted reference, may be null
    std::uint32_t flags;          // ZI_RANDOM_FLAG_*
    std::uint32_t seedLength;     // setting 49007
    Z_LOCK* lock;
    Z_RAND_CTX* generator;        // the bottom of the stack
    std::uint32_t entropyGiven;   // the entropy object came through setting 49022
    // HMAC
    ZI_RANDOM_HMAC_PARAMS params;
    std::uint8_t* personalisation;  // the object's copy of params.personalisation
    std::uint32_t strength;
    std::uint8_t* additional;       // the object's copy of the next request's additional input
    std::uint32_t additionalLength;
    // Dual-EC
    ZI_RANDOM_EC_PARAMS ecParams;
    std::uint32_t ecMode;
    // FIPS 186-2
    std::uint8_t key[64];
    std::uint32_t keyCount;
    std::int32_t keyCheck;
    std::int32_t continuousTest;
    Z_LOCK* keyLock;
};

// ---- the shell ---------------------------------------------------------------------------------

// Allocates a zeroed state into object->implState.
[[nodiscard]] int zi_random_state_new(Z_CR* object, ZI_RANDOM_STATE** out);
// Frees the stack, releases the entropy object, frees the locks and wipes and frees the state.
void zi_random_state_free(Z_CR* object, ZI_RANDOM_STATE* s);
ZI_RANDOM_STATE* zi_random_state_of(Z_CR* object);

// Builds the stack from the null-terminated accessor list (the first ends at the bottom),
// installs the object's lock on the top context and connects the entropy object when held.
[[nodiscard]] int zi_cr_random_stack_init(Z_CR* object, ZI_RANDOM_STATE* s, const ZI_RAND_METHOD_FN* accessors);
// Gives the stack top the entropy object's random context (ctrl 8); creates RANDOM_ENTROPY
// first when the object has none.
[[nodiscard]] int zi_cr_random_ensure_entropy(Z_CR* object, ZI_RANDOM_STATE* s);
// Choice 0: the system entropy object afresh (unless one was given with setting 49022); 1: a
// new fixed-bytes entropy object; others keep the current one. Then ctrl 8, and with
// `instantiate` ctrl 3.
[[nodiscard]] int zi_rand_obj_prepare(Z_CR* object, ZI_RANDOM_STATE* s, std::uint32_t choice, bool instantiate);
// Draws `length` bytes of entropy of `mode` and seeds the stack top with them.
[[nodiscard]] int zi_rand_obj_reseed_from_entropy(Z_CR* object, ZI_RANDOM_STATE* s, std::int32_t mode, std::uint32_t length);
// set_info(id, argument, digest method) to the stack top, the digest found by algorithm id.
[[nodiscard]] int zi_rand_set_digest_alg(Z_CR* object, ZI_RANDOM_STATE* s, std::int32_t algorithm, std::int32_t id,
                           std::int32_t argument);
// Seeds the object with the file's status record and up to `maximum` bytes of its contents.
[[nodiscard]] int zi_rand_seed_from_file(Z_CR* object, const char* path, std::uint32_t maximum);

// Slots shared by the generator objects: seed and generate pass to the stack top; detach
// frees the state; the common settings.
[[nodiscard]] int zi_cr_random_seed(Z_CR* object, const std::uint8_t* data, std::uint32_t length);
[[nodiscard]] int zi_cr_random_generate(Z_CR* object, std::uint32_t length, std::int32_t flags, std::uint8_t* buffer,
                          std::uint32_t* written);
int zi_cr_random_detach(Z_CR* object);
[[nodiscard]] int zi_cr_random_common_get(Z_CR* object, std::int32_t id, void* out);
[[nodiscard]] int zi_cr_random_common_set(Z_CR* object, std::int32_t id, void* value);

// Draws entropy from a random object: mode 1 from its fast sources, 2 from all of them.
// Mode outside 1 and 2 gives 10018, a null object, buffer or output 10017, an object of
// another kind 10021.
[[nodiscard]] int Z_CR_random_get_entropy(Z_CR* object, std::uint32_t length, std::int32_t mode, std::uint8_t* buffer,
                            std::uint32_t* written);

// ---- the objects ---------------------------------------------------------------------------------

extern const ZI_CR_RANDOM_IMPL zi_random_preference_object;  // RANDOM, FAST RANDOM
extern const ZI_CR_RANDOM_IMPL zi_entropy_random_object;     // RANDOM_ENTROPY and 100005
extern const ZI_CR_RANDOM_IMPL zi_hmac_random_object;        // RANDOM_HMAC_SHA1 .. _SHA512
extern const ZI_CR_RANDOM_IMPL zi_fips186_random_object;     // RANDOM_FIPS186
extern const ZI_CR_RANDOM_IMPL zi_md5_random_object;         // RANDOM_MD5
extern const ZI_CR_RANDOM_IMPL zi_hashdf_random_object;      // RANDOM_HASH_DF
extern const ZI_CR_RANDOM_IMPL zi_ec_random_object;          // RANDOM_EC, RANDOM_EC_MODQ (item extra: 1 for mod q)

// The trial lists of RANDOM and FAST RANDOM, zero-terminated. The Dual-EC generator stands
// last in both: it is never the first choice.
extern const std::int32_t zi_random_preferences[];
extern const std::int32_t zi_fast_random_preferences[];

// The fixed-bytes entropy object's bytes: the caller supplies them by seeding it; they are
// copied, handed out once in order, and replaced by the next seed.
inline constexpr std::int32_t ZI_ALG_FIXED_ENTROPY = 100005;
