#pragma once

// The method records of the module's small per-kind methods, for the item list.

#include "cert_internal.h"

#include <cstdint>

enum class ZiCertMethodRecord : int {
    VersionFromField,
    RequestVersionFromField,
    VersionToField,
    RequestVersionToField,
    VersionText,
    RequestVersionText,
    InnerDigest,
    OuterDigest,
    LoadExtensions,
    LoadRequestExtensions,
    Errors,
};

const ZI_CERT_METHOD* zi_cert_method_record(ZiCertMethodRecord which);

// The context module's table (method 1).
const ZI_CERT_CTX_METHOD* zi_cert_ctx_method();

// Records an error on a certificate-world object's error list (method 28's first operation),
// which also posts it to the thread's error queue.
[[nodiscard]] int zi_cert_put_error(void* object, std::uint32_t library, std::uint32_t function, std::uint32_t reason,
                                    const char* file, std::int32_t line);
