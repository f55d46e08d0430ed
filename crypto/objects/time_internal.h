#pragma once

// The records behind the time contexts and time objects of z_time.h, and the DER helpers the
// certificate code uses.

#include "base/object_model.h"
#include "z_time.h"

#include <cstdint>

struct Z_RES_ITEM;

struct Z_TIME_CTX_METHOD {
    Z_METHOD_HEADER header;  // {1, 0}
    int (*create)(Z_LIB_CTX* lib, const Z_RES_ITEM* item, Z_MEM* mem, Z_TIME_CTX** out);
    int (*free)(Z_TIME_CTX* ctx);
};

struct Z_TIME_CTX {
    const Z_TIME_CTX_METHOD* method;
    Z_MEM* mem;
    Z_LIB_CTX* lib;  // one reference
};

struct Z_TIME_METHOD {
    Z_METHOD_HEADER header;  // {1, kind}
    int (*create)(Z_TIME_CTX* ctx, const Z_RES_ITEM* item, Z_MEM* mem, Z_TIME** out);
    int (*free)(Z_TIME* time);
    int (*setNow)(Z_TIME* time);
    int (*compare)(const Z_TIME* a, const Z_TIME* b, std::int32_t* out);
    int (*addSeconds)(Z_TIME* destination, const Z_TIME* source, std::int32_t seconds);
    int (*toText)(const Z_TIME* time, std::int32_t form, std::uint8_t* buffer, std::int32_t* length,
                  std::int32_t size);
    int (*fromText)(Z_TIME* time, std::int32_t form, const std::uint8_t* data, std::int32_t length);
};

struct Z_TIME {
    const Z_TIME_METHOD* method;
    Z_TIME_CTX* ctx;  // not referenced: a time object goes before its context
    Z_MEM* mem;
    std::int32_t secondsHigh;
    std::uint32_t secondsLow;
    std::uint32_t nanoseconds;
};

// Resource type and subtypes of the time modules.
enum : std::int32_t {
    ZI_RES_TIME = 500,
    ZI_RES_TIME_CTX_MODULE = 1,
    ZI_RES_TIME_MODULE = 2,
};

// DER content of a UTCTime (23), GeneralizedTime (24) or INTEGER (2) into the time.
[[nodiscard]] int zi_time_set_from_der(Z_TIME* time, std::int32_t tag, const std::uint8_t* content, std::int32_t length);
// The time as DER content; *length holds the buffer size and becomes the content length.
[[nodiscard]] int zi_time_to_der(const Z_TIME* time, std::int32_t choice, std::int32_t* tag, std::uint8_t* buffer,
                   std::int32_t* length);
