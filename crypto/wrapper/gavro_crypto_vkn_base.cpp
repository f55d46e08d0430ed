/*
 * Gives wrapper objects their toolkit reference, shared library context and a crypto context of
 * their own, released in reverse order of acquisition.
 */
#include "ZEL/Crypto/Gavro_CryptoVKNBase.h"

#include "ZEL/Crypto/CryptoExceptions.h"
#include "z_cr.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "wrapper/builtin_library.h"

namespace ZEL::Crypto {

Gavro_CryptoVKNBase::Gavro_CryptoVKNBase() {
    if (Z_GLOBAL_init() != 0) throw CryptoFactoryException();
    if (detail::referenceBuiltinLibrary(&m_libCtx) != 0) {
        // The destructor does not run when a constructor throws, so the toolkit reference must be
        // returned here.
        m_libCtx = nullptr;
        Z_GLOBAL_cleanup();
        throw CryptoFactoryException();
    }
}

// Created on first use, then reused by later calls.
Z_CR_CTX* Gavro_CryptoVKNBase::cryptoContext() {
    if (m_crCtx == nullptr && Z_CR_CTX_new(m_libCtx, 0, &m_crCtx) != 0) {
        m_crCtx = nullptr;
        throw CryptoFactoryException();
    }
    return m_crCtx;
}

// Implementations free their own toolkit objects in their destructors, which run first.
Gavro_CryptoVKNBase::~Gavro_CryptoVKNBase() {
    if (m_crCtx != nullptr) Z_CR_CTX_free(m_crCtx);
    if (m_libCtx != nullptr) {
        Z_LIB_CTX_free(m_libCtx);
        Z_GLOBAL_cleanup();
    }
}

}  // namespace ZEL::Crypto
