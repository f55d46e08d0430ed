#pragma once

// Scope owners for the whole tree: one owner of a toolkit object, whose free function is
// named by a deleter line declared beside that function; one owner of a record held in place,
// whose release (and set-up, where it has one) is named by a line beside its free function;
// one scoped unlock; one scope exit. Each frees, relocks or runs its clean-up on every way out,
// a throw included.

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

// How a record of type T held in place by Scoped is released: specialised for each type by
// ZEL_VALUE_RELEASE beside the type's free function. A type without a release line cannot be held.
template <class T>
struct ValueRelease;

// How a record held in place is set up before use: specialised by ZEL_VALUE_INIT beside the
// type's init function. A type without an init line starts as its zeroed record, which its
// release must accept as empty.
template <class T>
struct ValueInit {
    void operator()(T*) const noexcept {}
};

// The owner of one record held by value in the scope (a number, a polynomial, a work record
// of the kernel): set up on creation, released by its release line when the owner goes. The
// record stays where it is for the owner's whole life, since kernel calls are handed its
// address, so the owner is neither copied nor moved. It stands in for that address.
template <class T>
class Scoped {
public:
    // Sets the record up with the type's init line, given these arguments (usually the memory
    // object the record draws on); a type without one takes no arguments and starts zeroed.
    template <class... Args>
        requires std::is_invocable_v<const ValueInit<T>&, T*, Args...>
    explicit Scoped(Args&&... args) noexcept {
        ValueInit<T>()(&value_, std::forward<Args>(args)...);
    }
    ~Scoped() { ValueRelease<T>()(&value_); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

    [[nodiscard]] T* get() noexcept { return &value_; }
    [[nodiscard]] const T* get() const noexcept { return &value_; }
    T* operator->() noexcept { return &value_; }
    const T* operator->() const noexcept { return &value_; }
    T& operator*() noexcept { return value_; }
    const T& operator*() const noexcept { return value_; }
    operator T*() noexcept { return &value_; }
    operator const T*() const noexcept { return &value_; }

private:
    T value_{};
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

// The release line: `ZEL_VALUE_RELEASE(Z_MPB_INT, zi_mpb_free, ZI_MPB_WIPE);` beside
// zi_mpb_free's declaration. The record's address comes first, then the arguments written
// after the function (a wipe flag, say), the same at every owner of the type; the free
// function's answer is let go here.
#define ZEL_VALUE_RELEASE(Type, releaseFunction, ...)                                      \
    template <>                                                                           \
    struct ZEL::ValueRelease<Type> {                                                      \
        void operator()(Type* value) const noexcept {                                     \
            static_cast<void>(releaseFunction(value __VA_OPT__(, ) __VA_ARGS__));         \
        }                                                                                 \
    }

// The init line: `ZEL_VALUE_INIT(Z_GF2_POLY, zi_gf2poly_init);` beside zi_gf2poly_init's
// declaration. The owner's arguments are passed with the record's address on whichever side
// the function takes it (`init(mem, record)` or `init(record, mem)`); an init that can fail
// answers a status, and is no init line: such a record starts zeroed and is set up by a call.
#define ZEL_VALUE_INIT(Type, initFunction)                                                     \
    template <>                                                                               \
    struct ZEL::ValueInit<Type> {                                                             \
        template <class... Args>                                                              \
            requires requires(Type* value, Args&&... args) { initFunction(args..., value); } || \
                     requires(Type* value, Args&&... args) { initFunction(value, args...); }  \
        void operator()(Type* value, Args&&... args) const noexcept {                         \
            if constexpr (requires { initFunction(value, args...); }) {                       \
                static_assert(std::is_void_v<decltype(initFunction(value, args...))>);        \
                initFunction(value, args...);                                                 \
            } else {                                                                          \
                static_assert(std::is_void_v<decltype(initFunction(args..., value))>);        \
                initFunction(args..., value);                                                 \
            }                                                                                 \
        }                                                                                     \
    }

// The C library's open file, which the toolkit's file readers own.
ZEL_DELETER(std::FILE, std::fclose);
