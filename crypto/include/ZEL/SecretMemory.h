#pragma once

// The secret-memory service: the one place secrets are held, compared and wiped.
// Seeds, keys, passwords, PINs, passcodes, random bytes and decrypted buffers live in
// these holders, so every exit path (returns and exceptions alike) leaves nothing behind.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace ZEL {

// Zeroes `length` bytes at `ptr` with writes the compiler may not drop as dead stores.
void secureWipe(void* ptr, std::size_t length) noexcept;

// True when the two byte strings are equal; the time taken depends only on `length`,
// never on where they differ (tags, MACs, check values).
[[nodiscard]] bool constantTimeEqual(const void* a, const void* b, std::size_t length) noexcept;

// An allocator that wipes every block before it is released, so a container's old
// buffers (after growth, copy or destruction) hold no secret once freed.
template <class T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}

    [[nodiscard]] T* allocate(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(::operator new(count * sizeof(T)));
    }

    void deallocate(T* block, std::size_t count) noexcept {
        secureWipe(block, count * sizeof(T));
        ::operator delete(block);
    }

    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

// Self-wiping bytes: a vector whose every buffer is wiped before release.
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// Constant-time equality of two secret byte strings of possibly different lengths; the
// lengths themselves are not secret.
[[nodiscard]] inline bool constantTimeEqual(const SecretBytes& a, const SecretBytes& b) noexcept {
    return a.size() == b.size() && constantTimeEqual(a.data(), b.data(), a.size());
}

// A secret of fixed size held in place, with no allocation: a byte array, or a plain struct of
// keys. It starts zeroed and is wiped when it goes, so a return or a throw from anywhere in its
// scope leaves nothing behind. It is never copied; the value it holds may be.
template <class T>
class FixedSecret {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "a fixed secret holds plain bytes only");

public:
    using Element = std::remove_extent_t<T>;

    FixedSecret() noexcept = default;
    FixedSecret(const FixedSecret&) = delete;
    FixedSecret& operator=(const FixedSecret&) = delete;
    ~FixedSecret() { wipe(); }

    // Zeroes the value now; the holder stays usable.
    void wipe() noexcept { secureWipe(&value_, sizeof value_); }

    [[nodiscard]] T& operator*() noexcept { return value_; }
    [[nodiscard]] const T& operator*() const noexcept { return value_; }
    [[nodiscard]] T* operator->() noexcept { return &value_; }
    [[nodiscard]] const T* operator->() const noexcept { return &value_; }

    // An array's elements.
    [[nodiscard]] Element* data() noexcept requires std::is_array_v<T> { return value_; }
    [[nodiscard]] const Element* data() const noexcept requires std::is_array_v<T> { return value_; }
    [[nodiscard]] static constexpr std::size_t size() noexcept requires std::is_array_v<T> { return std::extent_v<T>; }
    [[nodiscard]] Element& operator[](std::size_t i) noexcept requires std::is_array_v<T> { return value_[i]; }
    [[nodiscard]] const Element& operator[](std::size_t i) const noexcept requires std::is_array_v<T> {
        return value_[i];
    }

private:
    T value_{};
};

// Self-wiping text for passwords, PINs and passcodes. A plain basic_string keeps short
// texts inside the object itself (no allocation to wipe), leaves a moved-from text's
// characters in place, and leaves the tail of a short text in the object when it grows onto
// the heap. So this holder wipes its whole capacity on destruction, clear and assignment,
// wipes the source of a move, and grows its buffer itself.
class SecretString {
public:
    using Text = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

    SecretString() = default;
    explicit SecretString(std::string_view text) : text_(text.data(), text.size()) {}
    SecretString(const char* data, std::size_t length) : text_(data, length) {}
    SecretString(const SecretString& other) : text_(other.text_) {}
    // Takes the buffer (no allocation), then wipes what a short source kept in itself.
    SecretString(SecretString&& other) noexcept : text_(std::move(other.text_)) { other.clear(); }
    SecretString& operator=(const SecretString& other) {
        if (this != &other) {
            clear();
            text_ = other.text_;
        }
        return *this;
    }
    SecretString& operator=(SecretString&& other) noexcept {
        if (this != &other) {
            clear();
            text_ = std::move(other.text_);
            other.clear();
        }
        return *this;
    }
    ~SecretString() { wipeCapacity(); }

    void assign(std::string_view text) {
        clear();
        text_.assign(text.data(), text.size());
    }
    void append(std::string_view text) {
        makeRoomFor(text.size());
        text_.append(text.data(), text.size());
    }
    void push_back(char c) {
        makeRoomFor(1);
        text_.push_back(c);
    }
    // Room for `capacity` characters, so a text built piece by piece never moves.
    void reserve(std::size_t capacity) {
        if (capacity > text_.capacity()) moveToCapacity(capacity);
    }
    // Wipes every character the holder ever held, then empties it.
    void clear() noexcept {
        wipeCapacity();
        text_.clear();
    }

    [[nodiscard]] const char* c_str() const noexcept { return text_.c_str(); }
    [[nodiscard]] const char* data() const noexcept { return text_.data(); }
    [[nodiscard]] char* data() noexcept { return text_.data(); }
    [[nodiscard]] std::size_t size() const noexcept { return text_.size(); }
    [[nodiscard]] std::size_t capacity() const noexcept { return text_.capacity(); }
    [[nodiscard]] bool empty() const noexcept { return text_.empty(); }
    [[nodiscard]] std::string_view view() const noexcept { return {text_.data(), text_.size()}; }
    [[nodiscard]] char operator[](std::size_t i) const noexcept { return text_[i]; }

    [[nodiscard]] friend bool operator==(const SecretString& a, const SecretString& b) noexcept {
        return a.size() == b.size() && constantTimeEqual(a.data(), b.data(), a.size());
    }

private:
    void wipeCapacity() noexcept { secureWipe(text_.data(), text_.capacity()); }

    void makeRoomFor(std::size_t extra) {
        if (extra <= text_.capacity() - text_.size()) return;
        if (extra > text_.max_size() - text_.size()) throw std::length_error("SecretString is too long");
        const std::size_t doubled = text_.capacity() < text_.max_size() / 2 ? 2 * text_.capacity() : text_.max_size();
        moveToCapacity(std::max(text_.size() + extra, doubled));
    }

    // The new buffer is filled first, then the old one (in the object or on the heap) wiped
    // and given up.
    void moveToCapacity(std::size_t capacity) {
        Text grown;
        grown.reserve(capacity);
        grown.assign(text_.data(), text_.size());
        clear();
        text_ = std::move(grown);
    }

    Text text_;
};

}  // namespace ZEL
