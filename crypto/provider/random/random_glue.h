#pragma once

// The software provider's glue between random crypto objects and the random machinery:
// the entropy-source collectors handed to the entropy random objects, the one-time-pad random
// object (RANDOM_OTP), the unique-value generator (algorithm 20101), the bridge that puts a
// random crypto object inside a context stack, the seed generator over a random object and
// the fixed-bytes entropy object.

#include "dispatch/cr_impl.h"

#include <cstdint>

struct Z_RAND_CTX;
struct Z_ENTROPY_SOURCE;
struct Z_DIGEST_METHOD;
struct Z_SEEDGEN;

// ---- entropy collectors ----------------------------------------------------------------------

// Filled by a builder: the collector used for seeding (second field) and the one used for
// reseeding and fast requests (fourth field); the entropy random object owns both.
struct ZI_ENTROPY_SOURCE_LIST {
    Z_RAND_CTX* seedingStack;
    Z_ENTROPY_SOURCE* seeding;
    Z_RAND_CTX* fastStack;
    Z_ENTROPY_SOURCE* fast;
};

// The extra data of the entropy random items: the builder they run when attached.
struct ZI_ENTROPY_BUILDER {
    int (*build)(Z_CR* object, ZI_ENTROPY_SOURCE_LIST* list);
};

// RANDOM_ENTROPY: a whitened chain of every source for seeding and one of the class-1
// sources for fast requests, both whitened with the first of SHA-256, SHA-384, SHA-512 and
// SHA-1 the object's crypto context offers.
[[nodiscard]] int zi_entropy_sources_build(Z_CR* object, ZI_ENTROPY_SOURCE_LIST* list);
// One collector: a whitener over the listed source items whose flags share a bit with the
// mask, in reverse list order, told the entropy file's name. 10008 when none matches.
[[nodiscard]] int zi_entropy_collector_build(Z_CR* object, const Z_DIGEST_METHOD* digest, const Z_RES_ITEM* const* items,
                               std::int32_t count, std::uint32_t mask, Z_ENTROPY_SOURCE** out);
// The fixed-bytes entropy object: one fixed-bytes source in both fields.
[[nodiscard]] int zi_entropy_single_source_build(Z_CR* object, ZI_ENTROPY_SOURCE_LIST* list);

extern const ZI_ENTROPY_BUILDER zi_entropy_sources_builder;
extern const ZI_ENTROPY_BUILDER zi_entropy_single_source_builder;

// The entropy file: the environment variable's value when set, else "entropy".
inline constexpr const char* ZI_ENTROPY_FILE_VARIABLE = "Z_RAND_ENV_ENTROPY_FILE";
inline constexpr const char* ZI_ENTROPY_FILE_DEFAULT = "entropy";

// ---- the one-time-pad random object (RANDOM_OTP, 100009) ------------------------------------------

extern const ZI_CR_RANDOM_IMPL zi_otp_random_object;

// Settings of the one-time-pad random object.
enum : std::int32_t {
    ZI_OTP_INFO_TOTAL = 35101,      // get: bytes handed out
    ZI_OTP_SET_BLOCK = 49007,       // 20 to 64
    ZI_OTP_SET_TEST = 49010,        // 0 off, 1 on, 2 failed
    ZI_OTP_SET_CLEAR = 49011,       // drop the pad
    ZI_OTP_SET_PAD = 49013,         // 0 or less: pad mode on; else off
    ZI_OTP_SET_FALLBACK = 49014,    // a random crypto object used while pad mode is off
    ZI_OTP_SET_CALLBACK = 49021,    // not for this object (10011)
    ZI_RANDOM_INFO_NAME = 30015,
    ZI_RANDOM_INFO_TOP = 36103,     // the top random context of the object's stack
};

// ---- the unique-value generator (algorithm 20101) -------------------------------------------------

inline constexpr std::int32_t ZI_ALG_UNIQUE_VALUE = 20101;

// {length; buffer}: the caller limits the length to 64 bytes.
struct ZI_UNIQUE_OUTPUT {
    std::uint32_t length;
    std::uint8_t* buffer;
};

// The record the item's request 1 gives (kind 0): its operation makes a unique value for
// the asking object.
struct ZI_UNIQUE_VALUE_RECORD {
    ZI_CR_IMPL base;
    int (*produce)(const Z_RES_ITEM* item, Z_CR* asking, ZI_UNIQUE_OUTPUT* output);
};

[[nodiscard]] int zi_unique_value(const Z_RES_ITEM* item, Z_CR* asking, ZI_UNIQUE_OUTPUT* output);
extern const ZI_UNIQUE_VALUE_RECORD zi_unique_value_record;
// The state behind the item (request 2), shared by every caller.
struct ZI_UNIQUE_STATE;
extern ZI_UNIQUE_STATE zi_unique_state;

// ---- bridges --------------------------------------------------------------------------------------

// A callback random context whose generate and seed go to the random crypto object (10021
// when the object fails).
[[nodiscard]] int zi_cr_random_bridge_new(Z_CR* random, Z_MEM* mem, Z_RAND_CTX** out);

// The seed generator over a random object: L = 20, update seeds the object, final draws 20
// bytes from it. The record and its 3 x 20-byte buffer come from the object's memory.
[[nodiscard]] int zi_seedgen_random_new(Z_CR* random, Z_SEEDGEN** out);
// Wipes the generator's blocks and frees them and the record (null accepted).
void zi_seedgen_random_free(Z_CR* object, Z_SEEDGEN* generator);

// Releases the holder's entropy object and makes a new fixed-bytes entropy object (100005) in
// the object's crypto context.
[[nodiscard]] int zi_rand_fixed_entropy_new(Z_CR* object, Z_CR** holder);
