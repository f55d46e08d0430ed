#pragma once

// The failure of the seed-transport encryption; it carries a text only.

#include <stdexcept>
#include <string>

namespace ZEL::Tavolix {

inline constexpr const char* kEncryptionErrorText = "Encryption Error";

class __attribute__((visibility("default"))) EncryptorException : public std::exception {
public:
    explicit EncryptorException(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

}  // namespace ZEL::Tavolix
