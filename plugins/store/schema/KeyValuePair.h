#pragma once

// One row of the PROPERTIES table: a key and a value of one of three kinds.

#include "plugin/ZtpString.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ZEL::Store {

using ZEL::Tavolix::ZtpBytes;

inline constexpr std::int32_t kPropertyInteger = 0;
inline constexpr std::int32_t kPropertyText = 1;
inline constexpr std::int32_t kPropertyBinary = 2;

class KeyValuePair {
public:
    KeyValuePair(std::string key, std::int32_t value) : m_kind(kPropertyInteger), m_key(std::move(key)), m_int(value) {}
    KeyValuePair(std::string key, std::string text)
        : m_kind(kPropertyText), m_key(std::move(key)), m_text(std::move(text)) {}
    KeyValuePair(std::string key, const unsigned char* bytes, std::uint32_t length)
        : m_kind(kPropertyBinary), m_key(std::move(key)), m_binary(bytes, length) {}
    ~KeyValuePair() { m_binary.wipe(); }

    std::int32_t kind() const { return m_kind; }
    const std::string& key() const { return m_key; }
    std::int32_t intValue() const { return m_int; }
    const std::string& textValue() const { return m_text; }
    ZtpBytes binaryValue() const { return m_binary; }

    // For tests: a pair of a kind the table does not know.
    void setKindForTest(std::int32_t kind) { m_kind = kind; }

private:
    std::int32_t m_kind;
    std::string m_key;
    std::int32_t m_int = 0;
    std::string m_text;
    ZtpBytes m_binary;
};

using KeyValuePairPtr = std::shared_ptr<KeyValuePair>;

}  // namespace ZEL::Store
