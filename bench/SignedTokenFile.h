#pragma once

// The signed token files the import benchmarks read: a signer made with the openssl command and
// trusted in the library's machine settings, and a file of time-based tokens signed by it.

#include <filesystem>
#include <string>

namespace zel::bench {

struct Signer {
    std::string key;          // PEM private key
    std::string certificate;  // PEM certificate
};

// A new signer in `folder`, trusted through the machine settings the library reads now.
Signer trustNewSigner(const std::filesystem::path& folder);

// Writes `count` time-based tokens (8 digits, 60 s, far from expiry, serials counting up from
// `firstSerial`, each seed its own bytes) to `path`, each seed under `seedPassword` unless it is
// empty, and signs the file. Empty on success, else what failed.
std::string writeSignedTokenFile(const std::filesystem::path& path, int count, long long firstSerial,
                                 const std::string& seedPassword, const Signer& signer);

}  // namespace zel::bench
