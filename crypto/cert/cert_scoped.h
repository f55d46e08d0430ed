#pragma once

// Scope owners of the toolkit objects the certificate and revocation-list code make for one
// call: a crypto object (a signer or verifier) and a key, freed on every path.

#include "z_cr.h"
#include "z_pkey.h"

struct ZiScopedCr {
    Z_CR* object = nullptr;
    ZiScopedCr() = default;
    ZiScopedCr(const ZiScopedCr&) = delete;
    ZiScopedCr& operator=(const ZiScopedCr&) = delete;
    ~ZiScopedCr() { static_cast<void>(Z_CR_free(object)); }
};

struct ZiScopedKey {
    Z_PKEY* key = nullptr;
    ZiScopedKey() = default;
    ZiScopedKey(const ZiScopedKey&) = delete;
    ZiScopedKey& operator=(const ZiScopedKey&) = delete;
    ~ZiScopedKey() {
        if (key != nullptr) static_cast<void>(Z_PKEY_free(key));
    }
    // Hands the key to the caller; the holder frees nothing then.
    Z_PKEY* release() {
        Z_PKEY* held = key;
        key = nullptr;
        return held;
    }
};
