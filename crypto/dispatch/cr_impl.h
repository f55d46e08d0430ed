#pragma once

// The implementation records the providers register (the data of type-601 items): the
// slots every kind shares and each kind's own. Crypto objects bind to one and dispatch into
// its slots; the provider fills them in.

#include "dispatch/cr_records.h"

#include <cstddef>
#include <cstdint>

// Slots 1-5, common to every kind; each kind's record begins with this.
struct ZI_CR_IMPL {
    Z_METHOD_HEADER header;  // {1; kind}
    int (*attach)(Z_CR* object, const Z_RES_ITEM* item);
    int (*detach)(Z_CR* object);
    int (*duplicate)(Z_CR* source, Z_CR* target);
    int (*getInfo)(Z_CR* object, std::int32_t id, void* out);
    int (*setInfo)(Z_CR* object, std::int32_t id, void* value);
};

using ZI_CR_DATA_FN = int (*)(Z_CR* object, const std::uint8_t* data, std::uint32_t length);
using ZI_CR_OUT_FN = int (*)(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength);
using ZI_CR_PROCESS_FN = int (*)(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                                 std::uint32_t* outLength);
using ZI_CR_CHECK_FN = int (*)(Z_CR* object, const std::uint8_t* expected, std::uint32_t length, std::int32_t* result);

struct ZI_CR_ASYM_IMPL {
    ZI_CR_IMPL base;
    int (*init)(Z_CR* object, Z_PKEY* key, std::int32_t direction);
    // (object, output, in-out output length, capacity, input, input length)
    int (*encrypt)(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                   const std::uint8_t* in, std::uint32_t inLength);
    int (*decrypt)(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                   const std::uint8_t* in, std::uint32_t inLength);
};

struct ZI_CR_CIPHER_IMPL {
    ZI_CR_IMPL base;
    int (*init)(Z_CR* object, Z_SKEY* key, const void* value, std::int32_t direction);
    ZI_CR_PROCESS_FN oneShot;
    ZI_CR_PROCESS_FN update;
    ZI_CR_OUT_FN final;
};

struct ZI_CR_DIGEST_IMPL {
    ZI_CR_IMPL base;
    int (*init)(Z_CR* object);
    ZI_CR_PROCESS_FN oneShot;
    ZI_CR_DATA_FN update;
    ZI_CR_OUT_FN final;
};

struct ZI_CR_RANDOM_IMPL {
    ZI_CR_IMPL base;
    ZI_CR_DATA_FN seed;
    int (*generate)(Z_CR* object, std::uint32_t length, std::int32_t flags, std::uint8_t* buffer,
                    std::uint32_t* written);
};

// Phase 1 writes this side's public value, phase 2 the shared secret from the peer's; a null
// output asks for the length; the length is the capacity on the way in, the count written out.
struct ZI_CR_KAGREE_IMPL {
    ZI_CR_IMPL base;
    int (*init)(Z_CR* object, Z_PKEY* key);
    int (*phase1)(Z_CR* object, std::uint8_t* out, std::uint32_t* length);
    int (*phase2)(Z_CR* object, const std::uint8_t* peer, std::uint32_t peerLength, std::uint8_t* out,
                  std::uint32_t* length);
};

struct ZI_CR_SIGNATURE_IMPL {
    ZI_CR_IMPL base;
    int (*init)(Z_CR* object, Z_PKEY* key, std::int32_t direction);
    ZI_CR_PROCESS_FN sign;
    ZI_CR_DATA_FN signUpdate;
    ZI_CR_OUT_FN signFinal;
    int (*verify)(Z_CR* object, const std::uint8_t* data, std::uint32_t length, const std::uint8_t* signature,
                  std::uint32_t signatureLength, std::int32_t* result);
    ZI_CR_DATA_FN verifyUpdate;
    ZI_CR_CHECK_FN verifyFinal;
};

struct ZI_CR_MAC_IMPL {
    ZI_CR_IMPL base;
    int (*init)(Z_CR* object, Z_SKEY* key, std::int32_t direction);
    ZI_SLOT slot7;
    ZI_CR_DATA_FN update;
    ZI_CR_OUT_FN final;
    ZI_SLOT slot10;
    ZI_CR_DATA_FN verifyUpdate;
    ZI_CR_CHECK_FN verifyFinal;
};

struct ZI_CR_KEYGEN_IMPL {
    ZI_CR_IMPL base;
    int (*init)(Z_CR* object);
    int (*generate)(Z_CR* object, Z_PKEY* key, const ZI_CR_IMPL* impl);
};

// Slot 7 writes the generated domain parameters into the caller's key object; slot 8 checks
// a key's parameters, reporting a failed check as *result = 10001 (0 when they pass).
struct ZI_CR_PARAMGEN_IMPL {
    ZI_CR_IMPL base;
    int (*init)(Z_CR* object);
    int (*generate)(Z_CR* object, Z_PKEY* parameters);
    int (*verify)(Z_CR* object, Z_PKEY* parameters, std::int32_t* result);
};

// Key derivation binds at creation and has no init slot; slot 7 derives the key length set on
// the object into the caller's buffer.
struct ZI_CR_KDF_IMPL {
    ZI_CR_IMPL base;
    ZI_SLOT slot6;
    int (*derive)(Z_CR* object, std::uint8_t* out);
    ZI_SLOT operations[5];
};

struct ZI_CR_KEYWRAP_IMPL {
    ZI_CR_IMPL base;
    int (*init)(Z_CR* object, const void* key, std::uint64_t value, std::int32_t mode);
    ZI_SLOT encrypt;
    ZI_SLOT decrypt;
    ZI_SLOT slot9;
    ZI_SLOT slot10;
    int (*wrap)(Z_CR* object, Z_SKEY* key, std::uint8_t* out, std::uint32_t* outLength);
    int (*unwrap)(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, Z_SKEY** key);
};

// The kind records are viewed through their first member; each must keep it first.
#define ZI_CR_IMPL_FIRST(Type) static_assert(offsetof(Type, base) == 0, #Type " must begin with its common slots")
ZI_CR_IMPL_FIRST(ZI_CR_ASYM_IMPL);
ZI_CR_IMPL_FIRST(ZI_CR_CIPHER_IMPL);
ZI_CR_IMPL_FIRST(ZI_CR_DIGEST_IMPL);
ZI_CR_IMPL_FIRST(ZI_CR_RANDOM_IMPL);
ZI_CR_IMPL_FIRST(ZI_CR_KAGREE_IMPL);
ZI_CR_IMPL_FIRST(ZI_CR_SIGNATURE_IMPL);
ZI_CR_IMPL_FIRST(ZI_CR_MAC_IMPL);
ZI_CR_IMPL_FIRST(ZI_CR_KEYGEN_IMPL);
ZI_CR_IMPL_FIRST(ZI_CR_PARAMGEN_IMPL);
ZI_CR_IMPL_FIRST(ZI_CR_KDF_IMPL);
ZI_CR_IMPL_FIRST(ZI_CR_KEYWRAP_IMPL);
#undef ZI_CR_IMPL_FIRST
static_assert(offsetof(ZI_CR_SIGNATURE_IMPL, verifyFinal) == 12 * sizeof(void*), "verify final is slot 12");
static_assert(offsetof(ZI_CR_MAC_IMPL, verifyFinal) == 12 * sizeof(void*), "MAC verify final is slot 12");
static_assert(offsetof(ZI_CR_KEYWRAP_IMPL, unwrap) == 12 * sizeof(void*), "unwrap is slot 12");
static_assert(offsetof(ZI_CR_RANDOM_IMPL, generate) == 7 * sizeof(void*), "generate is slot 7");

// The bound implementation seen as its kind's record. Only valid once the object is bound
// and its kind is Kind's (binding refuses records of another kind).
template <typename Kind>
const Kind* zi_cr_impl_as(const Z_CR* object) {
    return reinterpret_cast<const Kind*>(object->impl);
}
