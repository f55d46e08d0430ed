#pragma once

// The hooks through which stores reach outside certificate sources: making the certificate-source
// module's iterator (resource 900, subtype 30) and driving it, finding the source modules a
// library context registers (resource type 5000) and letting the vetting one (subtype 2300) judge
// a certificate, calling a provider list's control slot, and freeing a source search's state.
// Each answers 10017 for a null required argument and 10011 where the slot it calls is missing.

#include "base/object_model.h"
#include "dispatch/res_item.h"
#include "z_cert.h"

#include <cstdint>

struct Z_LIB_CTX;
struct Z_MEM;

inline constexpr std::int32_t ZI_CERT_M_SOURCE = 30;  // under the certificate module's type 900
inline constexpr std::int32_t ZI_RES_CERT_SOURCES = 5000;
inline constexpr std::int32_t ZI_CERT_SOURCE_ENUMERATE = 2100;
inline constexpr std::int32_t ZI_CERT_SOURCE_VET = 2300;

// Controls of a certificate source.
enum : std::int32_t {
    ZI_CERT_SOURCE_BEGIN = 10001,  // argument: the template (the certificate context)
    ZI_CERT_SOURCE_NEXT = 10002,   // argument: Z_CERT** out
};

// The certificate-source module's table (version 1).
struct ZI_CERT_SOURCE_METHOD {
    Z_METHOD_HEADER header;
    int (*create)(Z_LIB_CTX* lib, Z_MEM* mem, const Z_RES_ITEM* item, void** out);
    int (*free)(void* source);
    ZI_SLOT slot3;
    ZI_SLOT slot4;
    int (*control)(void* source, std::int32_t code, void* argument);
};

// Every source, provider and stored object begins with its method table.
struct ZI_OBJECT_HEAD {
    const void* method;
};

// A vetting module judges one certificate: 0 accepts it.
using ZiCertVetFn = int (*)(Z_CERT* certificate);

// The source the library context's module (900/30, with the kind as its selection mask) makes.
[[nodiscard]] int zi_cert_source_new(Z_LIB_CTX* lib, std::int32_t kind, void** out);
[[nodiscard]] int zi_cert_source_start(void* source, void* start);
[[nodiscard]] int zi_cert_source_next(void* source, Z_CERT** out);
// The first type-5000 item of the subtype in the certificate's library context (only items of
// the provider the certificate names in its info 32799, when it names one) and its data.
[[nodiscard]] int zi_cert_find_module_item(Z_CERT* certificate, std::int32_t subtype, const void** data,
                                           const Z_RES_ITEM** item);
// The vetting module's judgement of the certificate, or the lookup's failure.
[[nodiscard]] int zi_cert_source_accepts(Z_CERT* certificate);

// For every listed object whose table has version 2 or more and a slot-10 function: calls it
// with (operation, argument). The last result, or 10008 when none was called. The list is a
// null-terminated array of objects.
[[nodiscard]] int zi_provider_list_call(void* const* list, void* reserved1, void* reserved2, std::int32_t operation,
                                        void* argument);

// A source search's state: its caller's cleanup and data, the source, the certificate it holds.
struct ZI_CERT_SOURCE_STATE {
    void (*cleanup)(void* data, void* a, void* b, void* c);
    void* data;
    void* source;
    Z_CERT* held;
    Z_MEM* mem;
};
// Calls the caller's cleanup (when it has one and data), releases the source and the held
// certificate and frees the state; null-safe.
void zi_cert_source_state_free(ZI_CERT_SOURCE_STATE* state, void* a, void* b, void* c);
