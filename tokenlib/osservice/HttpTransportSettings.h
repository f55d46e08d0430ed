#pragma once

// What an HTTP exchange needs beyond its URL: which certificate authorities are trusted, how
// long connecting and the whole exchange may take, how large a response may grow, and who
// answers when a server's certificate comes from an unknown authority.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace ZEL::Tavolix::OSService {

// The server certificate shown to the user when its authority is unknown.
struct ServerCertificate {
    std::string host;
    std::string subject;
    std::string issuer;
    std::string pem;  // the certificate itself, as the server sent it
};

// Answers true when the user accepts the certificate for this exchange. Runs on the thread
// that sends; a user interface hands it over to its own thread.
using CertificatePrompt = std::function<bool(const ServerCertificate&)>;

inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{30'000};
inline constexpr std::chrono::milliseconds kDefaultExchangeTimeout{120'000};
inline constexpr std::size_t kDefaultMaxResponseBytes = 16u << 20;

struct HttpTransportSettings {
    // A file of trusted authorities; empty means the system's own list.
    std::string caFile;
    // The trusted authorities' certificates themselves (PEM), read by the caller from a file
    // it checked; when set, they take the place of caFile.
    std::string caBundle;
    std::chrono::milliseconds connectTimeout = kDefaultConnectTimeout;
    // The whole exchange: connecting, sending and reading the response.
    std::chrono::milliseconds exchangeTimeout = kDefaultExchangeTimeout;
    std::size_t maxResponseBytes = kDefaultMaxResponseBytes;
    // Without a prompt, a certificate from an unknown authority is refused.
    CertificatePrompt certificatePrompt;
    // Asked while an exchange runs (at least once a second, from the sending thread): true
    // ends it at once as a failed exchange, so a host that is shutting down does not wait out
    // a server that never answers. Empty: the exchange runs to its time-out.
    std::function<bool()> abandoned;
};

}  // namespace ZEL::Tavolix::OSService
