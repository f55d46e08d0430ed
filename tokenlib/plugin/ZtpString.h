#pragma once

// The counted string of the plug-in interface: text or bytes in a buffer of length + 1 bytes
// whose last byte is 0. Every operation is virtual, so a string built by one library (host
// or plug-in) is read and extended by that library's own code, and its buffer comes from
// that library's allocator pair (plugin/ZtpAllocator.h).

#include "ZEL/SecretMemory.h"
#include "plugin/ZtpAllocator.h"

#include <cstdint>
#include <cstring>

class QString;

namespace ZEL::Tavolix {

template <typename T>
class ZtpString {
public:
    static_assert(sizeof(T) == 1, "ZtpString carries 8-bit text or bytes");

    ZtpString() = default;
    ZtpString(const T* src, unsigned len) { assign(src, len); }
    ZtpString(const ZtpString& other) { assign(other.data(), other.length()); }
    ZtpString& operator=(const ZtpString& other) {
        if (this != &other) {
            release();
            assign(other.data(), other.length());
        }
        return *this;
    }
    ~ZtpString() { release(); }

    virtual std::uint32_t length() const { return m_length; }
    virtual const T* data() const { return m_data; }

    // Takes a buffer of len + 1 bytes, wipes it and copies len bytes in. A null source or
    // len 0 changes nothing; so does a failed allocation, after which the string is empty.
    // It does not release a buffer the string holds: callers empty the string first.
    virtual void assign(const T* src, unsigned len) {
        if (src == nullptr || len == 0) return;
        std::size_t size = static_cast<std::size_t>(len) + 1;
        T* buffer = static_cast<T*>(ztpBufferAlloc(&m_tag, size));
        if (buffer == nullptr) {
            m_data = nullptr;
            m_length = 0;
            return;
        }
        m_data = buffer;
        m_length = len;
        ZEL::secureWipe(m_data, size);
        std::memcpy(m_data, src, len);
    }

    // Zeroes the whole buffer, terminator included.
    virtual void wipe() {
        if (m_data != nullptr) ZEL::secureWipe(m_data, static_cast<std::size_t>(m_length) + 1);
    }

    bool isEmpty() const { return length() == 0; }

    // The UTF-8 bytes of a QString, terminator not counted (defined in plugin/ZtpQString.h).
    static ZtpString fromQString(const QString& text);

protected:
    // Wipes and releases the buffer and leaves the string empty.
    void release() {
        wipe();
        ztpBufferFree(&m_tag, m_data);
        m_data = nullptr;
        m_length = 0;
    }
    // The writable content, for a derived buffer that transforms its bytes in place.
    T* mutableData() { return m_data; }

private:
    T* m_data = nullptr;
    std::uint32_t m_length = 0;
    std::uint32_t m_tag = 0;  // its address goes to the allocator, which ignores it
};

// The vtable pointer, then data pointer, length and allocator tag.
static_assert(sizeof(ZtpString<unsigned char>) == 24);

using ZtpText = ZtpString<char>;
using ZtpBytes = ZtpString<unsigned char>;

}  // namespace ZEL::Tavolix
