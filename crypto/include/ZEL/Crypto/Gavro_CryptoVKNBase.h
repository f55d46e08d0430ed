#pragma once

// The base of every toolkit-backed wrapper object: a library context and its own crypto
// context, taken between a Z_GLOBAL_init and its matching Z_GLOBAL_cleanup. The library
// context is the one built over the toolkit's built-in list once per process, of which
// each object holds a reference, so making an object builds no resource index; the
// crypto context is the object's alone, made when the object first needs one (a key or a
// coder never does).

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
    // The object's crypto context; throws CryptoFactoryException when it cannot be made.
    Z_CR_CTX* cryptoContext();
    Z_LIB_CTX* m_libCtx = nullptr;

private:
    Z_CR_CTX* m_crCtx = nullptr;
};

}  // namespace ZEL::Crypto
