#pragma once

// Whether the TLS library under libcurl wipes what it deciphers, and the calls that make it.
//
// OpenSSL deciphers each record it receives in place, in a read buffer of its own, and frees
// that buffer without wiping it: the server's answer (its AuthData, the token key's wrapping)
// would stay in freed memory after an HTTPS exchange, where libcurl's allocator cannot reach
// it. OpenSSL 3's option SSL_OP_CLEANSE_PLAINTEXT makes it wipe each record once handed on and
// the buffer as it goes. The option is set on each TLS context libcurl makes, with OpenSSL's
// own functions found in the TLS library libcurl uses, so that this library links no TLS
// library of its own. Where any of it cannot be confirmed (libcurl is built on another TLS
// library, OpenSSL 3's functions are not found, the option does not read back as set), no
// exchange goes on.
//
// Each part is a function, so that a test can put a TLS library in place that does not
// cleanse, or whose functions are missing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ZEL::Tavolix::OSService {

// OpenSSL 3's SSL_CTX_set_options and SSL_CTX_get_options, on the TLS context libcurl hands over.
struct OpenSslOptionCalls {
    std::function<std::uint64_t(void* context, std::uint64_t options)> setOptions;
    std::function<std::uint64_t(const void* context)> getOptions;
};

struct TlsPlaintextCleansing {
    // The TLS library libcurl runs on, as libcurl names it ("OpenSSL/3.0.19"); empty when
    // libcurl does not confirm that it runs on OpenSSL.
    std::function<std::string()> tlsLibrary;
    // OpenSSL 3's option calls, from the TLS library libcurl uses; none when they are not found.
    std::function<std::optional<OpenSslOptionCalls>()> findOptionCalls;
};

// The TLS library of this process, as libcurl uses it.
[[nodiscard]] TlsPlaintextCleansing systemTlsPlaintextCleansing();

// The option calls to set on each TLS context, once libcurl's TLS library is confirmed to be
// OpenSSL 3 and its calls are found; none otherwise, with the reason logged.
[[nodiscard]] std::optional<OpenSslOptionCalls> confirmedOptionCalls(const TlsPlaintextCleansing& cleansing);

// Sets the option on a TLS context and reads it back: true only when the context now keeps it.
[[nodiscard]] bool turnOnPlaintextCleansing(const OpenSslOptionCalls& calls, void* context);

}  // namespace ZEL::Tavolix::OSService
