#pragma once

// OpenSSL's default and legacy providers, loaded once per test program. DES, triple DES, RC2,
// RC4 and MD4 live in the legacy provider, and loading one provider explicitly stops the
// default one from loading on its own, so both are loaded. They are unloaded when the
// program ends, so that the leak checker sees only the toolkit's own blocks.

#include <openssl/provider.h>

#include <stdexcept>

namespace zel::test {

class OpensslProviders {
public:
    OpensslProviders() : default_(OSSL_PROVIDER_load(nullptr, "default")), legacy_(OSSL_PROVIDER_load(nullptr, "legacy")) {}
    ~OpensslProviders() {
        if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
        if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
    }
    OpensslProviders(const OpensslProviders&) = delete;
    OpensslProviders& operator=(const OpensslProviders&) = delete;
    bool loaded() const { return default_ != nullptr && legacy_ != nullptr; }

private:
    OSSL_PROVIDER* default_;
    OSSL_PROVIDER* legacy_;
};

// Loads both on first call; throws when either is missing.
inline void loadOpensslProviders() {
    static const OpensslProviders providers;
    if (!providers.loaded()) throw std::runtime_error("OpenSSL's legacy or default provider cannot be loaded");
}

}  // namespace zel::test
