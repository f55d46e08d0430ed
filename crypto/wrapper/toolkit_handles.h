#pragma once

// Owning handles of the toolkit objects a wrapper object makes. As members they are freed
// before the object's base contexts, also when a constructor throws half-way.

#include <memory>

struct Z_CR;
struct Z_PKEY;
struct Z_PKEY_CTX;
struct Z_SKEY;

namespace ZEL::Crypto::detail {

struct ToolkitFree {
    void operator()(Z_CR* object) const;
    void operator()(Z_PKEY* key) const;
    void operator()(Z_PKEY_CTX* ctx) const;
    void operator()(Z_SKEY* key) const;
};

template <typename T>
using Owned = std::unique_ptr<T, ToolkitFree>;

// Fills an owned handle through a toolkit call's out parameter.
template <typename T>
class OutParam {
public:
    explicit OutParam(Owned<T>& owner) : m_owner(owner) {}
    ~OutParam() { m_owner.reset(m_raw); }
    OutParam(const OutParam&) = delete;
    OutParam& operator=(const OutParam&) = delete;
    operator T**() { return &m_raw; }

private:
    Owned<T>& m_owner;
    T* m_raw = nullptr;
};

template <typename T>
OutParam<T> out(Owned<T>& owner) {
    return OutParam<T>(owner);
}

}  // namespace ZEL::Crypto::detail
