#pragma once

// The owner of an OpenSSL object in the differential tests, freed by the object's own free
// function on every way out: `OpensslOwner<EVP_MD, EVP_MD_free> md(EVP_MD_fetch(...));`. The
// toolkit's own objects have ZEL::UniquePtr; OpenSSL's free functions are named here, at the
// owner, since their declarations are not ours to annotate.

#include <openssl/crypto.h>

#include <memory>

namespace zel::test {

template <auto freeFunction>
struct OpensslFree {
    template <class T>
    void operator()(T* object) const noexcept {
        freeFunction(object);
    }
};

template <class T, auto freeFunction>
using OpensslOwner = std::unique_ptr<T, OpensslFree<freeFunction>>;

// OPENSSL_free is a macro: text OpenSSL hands out (BN_bn2hex and the like) is freed through this.
inline void opensslFreeText(char* text) { OPENSSL_free(text); }

}  // namespace zel::test
