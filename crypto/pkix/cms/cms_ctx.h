#pragma once

// The CMS context: the object content objects are made from and reach shared services through.
// It holds a library context and a memory object and makes the certificate, crypto, time and key
// contexts on first use (created outside any lock, published under lock 17, the loser of a race
// released). It is the module of resource type 2700 subtype 2.

#include "base/lock.h"
#include "dispatch/res_query.h"
#include "cms.h"

#include <atomic>
#include <cstdint>

struct Z_LIB_CTX;
struct Z_CR_CTX;
struct Z_CERT_CTX;
struct Z_TIME_CTX;
struct Z_PKEY_CTX;

inline constexpr int ZI_LOCK_CMS_REFS = 1;
inline constexpr int ZI_LOCK_CMS_SETUP = 17;

struct Z_CMS_CTX {
    const Z_CMS_METHOD* method;
    Z_MEM* mem;
    Z_LIB_CTX* lib;
    Z_LOCKSET* locks;
    std::int32_t references;  // under lock 1
    // Read without the lock, published under lock 17: hence atomic.
    std::atomic<Z_CR_CTX*> crypto;
    std::atomic<Z_CERT_CTX*> certs;
    std::atomic<Z_TIME_CTX*> time;
    std::atomic<Z_PKEY_CTX*> keys;
};

// Get-info and set-info ids.
enum : std::int32_t {
    ZI_CMS_CTX_LIB = 1001,
    ZI_CMS_CTX_CERTS = 1002,
    ZI_CMS_CTX_CRYPTO = 1003,
    ZI_CMS_CTX_MEM = 1005,
    ZI_CMS_CTX_TIME = 1006,
    ZI_CMS_CTX_KEYS = 1007,
};
// Controls.
inline constexpr std::int32_t ZI_CMS_CTX_CREATE = 10004;  // data: Z_CMS_CREATE_REQ
inline constexpr std::int32_t ZI_CMS_CTX_REFERENCE = 10005;

// Input flags of the decoder: the bytes are a ContentInfo (else bare content of a known type).
inline constexpr std::int32_t ZI_CMS_INPUT_CONTENT_INFO = 2;

// The record of control 10004; laid out as the object model's part-creation record.
struct Z_CMS_CREATE_REQ {
    std::int32_t version;  // 1
    std::uint32_t flags;   // content-type bit and module class
    const Z_RES_ITEM* item;
    Z_MEM* mem;
    void** out;
};
static_assert(sizeof(Z_CMS_CREATE_REQ) == sizeof(ZI_NEW_PART_RECORD) &&
                  offsetof(Z_CMS_CREATE_REQ, out) == offsetof(ZI_NEW_PART_RECORD, out),
              "the creation record has the object model's layout");

// Slot 1 of the module's table, as other modules call it.
using ZI_CMS_CTX_NEW_FN = int (*)(Z_LIB_CTX* lib, const void* moduleData, Z_MEM* mem, void** out);

// The module's table (version 2, kind 0).
const Z_CMS_METHOD* zi_cms_ctx_method();

// Slot 1: a context over `lib` (one reference taken); memory null means the library context's.
[[nodiscard]] int zi_cms_ctx_new(Z_LIB_CTX* lib, const void* moduleData, Z_MEM* mem, Z_CMS_CTX** out);
int zi_cms_ctx_free(Z_CMS_CTX* ctx);
[[nodiscard]] int zi_cms_ctx_get_info(Z_CMS_CTX* ctx, std::int32_t id, void* out);
[[nodiscard]] int zi_cms_ctx_set_info(Z_CMS_CTX* ctx, std::int32_t id, void* value);
[[nodiscard]] int zi_cms_ctx_ctrl(Z_CMS_CTX* ctx, std::int32_t operation, std::int32_t argument, void* data);
[[nodiscard]] int zi_cms_ctx_find_resources(Z_CMS_CTX* ctx, const Z_RES_CRITERIA* query, Z_MEM* mem,
                                            Z_RES_CANDIDATES** out);
// Slot 7: a content object from DER. `type` is a content-type bit (0: any when the input is a
// ContentInfo) with optional class bits; `input` carries ZI_CMS_INPUT_CONTENT_INFO or names bare
// content; `value` goes to the content module's decoder as its share flags.
[[nodiscard]] int zi_cms_ctx_decode(Z_CMS_CTX* ctx, Z_MEM* mem, std::uint32_t value, std::uint32_t type,
                                    std::int32_t input, std::int32_t length, const std::uint8_t* bytes,
                                    std::int32_t* consumed, void** out);

// A context made the way other modules make one: the module found in the library context's
// resource list (type 2700, subtype 2) and its slot 1 called.
[[nodiscard]] int zi_cms_ctx_create(Z_LIB_CTX* lib, Z_MEM* mem, Z_CMS_CTX** out);
// Control 10004: a content object of the content type in `flags` (0 = Data).
[[nodiscard]] int zi_cms_ctx_new_content(Z_CMS_CTX* ctx, std::uint32_t flags, Z_MEM* mem, void** out);
