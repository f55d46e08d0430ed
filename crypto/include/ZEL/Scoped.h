#pragma once

// Scope owners for the whole tree: one owner of a toolkit object, whose free function is
// named by a deleter line declared beside that function; one scoped unlock; one scope exit.
// Each frees, relocks or runs its clean-up on every way out, a throw included.

#include <cstddef>
#include <cstdio>
#include <type_traits>
#include <utility>

namespace ZEL {

// How an object of type T is freed: specialised for each type by ZEL_DELETER beside the
// type's free function. A type without a deleter line cannot be owned.
template <class T>
struct Deleter;

// The owner of one object, freed by its deleter when the owner goes or takes another.
template <class T>
class UniquePtr {
public:
    UniquePtr() noexcept = default;
    explicit UniquePtr(T* object) noexcept : object_(object) {}
    ~UniquePtr() { reset(); }
    UniquePtr(UniquePtr&& other) noexcept : object_(other.release()) {}
    UniquePtr& operator=(UniquePtr&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniquePtr(const UniquePtr&) = delete;
    UniquePtr& operator=(const UniquePtr&) = delete;

    [[nodiscard]] T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    friend bool operator==(const UniquePtr& owner, std::nullptr_t) noexcept { return owner.object_ == nullptr; }

    // The object for its new owner, who frees it from now on; this owner is empty afterwards.
    [[nodiscard]] T* release() noexcept { return std::exchange(object_, nullptr); }
    // Frees the object held (if any) and holds `object` instead.
    void reset(T* object = nullptr) noexcept {
        if (T* old = std::exchange(object_, object); old != nullptr) Deleter<T>()(old);
    }
    // For a C-style out parameter, `Z_CR_new(..., owner.out())`: frees what was held and hands
    // out the owner's own slot, so whatever the call leaves there is owned at once.
    [[nodiscard]] T** out() noexcept {
        reset();
        return &object_;
    }

private:
    T* object_ = nullptr;
};

// Releases a held lock for the scope and takes it again when the scope ends: for a call that
// must run without the lock (one that may call back in, wait, or take it itself).
template <class Lockable>
class ScopedUnlock {
public:
    explicit ScopedUnlock(Lockable& lock) : lock_(lock) { lock_.unlock(); }
    ~ScopedUnlock() { lock_.lock(); }
    ScopedUnlock(const ScopedUnlock&) = delete;
    ScopedUnlock& operator=(const ScopedUnlock&) = delete;

private:
    Lockable& lock_;
};

// Runs a clean-up when the scope ends, unless dismissed: for the one-off clean-up that has no
// owner type of its own.
template <class Cleanup>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(Cleanup cleanup) noexcept(std::is_nothrow_move_constructible_v<Cleanup>)
        : cleanup_(std::move(cleanup)) {}
    ~ScopeExit() {
        if (armed_) cleanup_();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    // The clean-up will not run: what it would undo is kept.
    void dismiss() noexcept { armed_ = false; }

private:
    Cleanup cleanup_;
    bool armed_ = true;
};

}  // namespace ZEL

// The deleter line: `ZEL_DELETER(Z_CR, Z_CR_free);` beside Z_CR_free's declaration. A free
// function's answer is let go here, the one place an owner frees; a null object is never
// passed on.
#define ZEL_DELETER(Type, freeFunction)                                                           \
    template <>                                                                                   \
    struct ZEL::Deleter<Type> {                                                                   \
        void operator()(Type* object) const noexcept { static_cast<void>(freeFunction(object)); } \
    }

// The C library's open file, which the toolkit's file readers own.
ZEL_DELETER(std::FILE, std::fclose);
