#pragma once

// The base of every toolkit-backed wrapper object: its own library context and crypto
// context, made between a Z_GLOBAL_init and its matching Z_GLOBAL_cleanup. The library
// context is a copy of one built over the toolkit's built-in list once per process; the
// copy shares that context's resource index (copied only if it is ever changed), so an
// object costs no index build.

struct Z_CR_CTX;
struct Z_LIB_CTX;

namespace ZEL::Crypto {

class Gavro_CryptoVKNBase {
public:
    // Throws CryptoFactoryException when a step fails, after releasing what it made.
    Gavro_CryptoVKNBase();
    virtual ~Gavro_CryptoVKNBase();
    Gavro_CryptoVKNBase(const Gavro_CryptoVKNBase&) = delete;
    Gavro_CryptoVKNBase& operator=(const Gavro_CryptoVKNBase&) = delete;

protected:
    Z_CR_CTX* m_crCtx = nullptr;
    Z_LIB_CTX* m_libCtx = nullptr;
};

}  // namespace ZEL::Crypto
