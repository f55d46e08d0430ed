#pragma once

// What the translation layer throws. Readers use the code and the message; what() is the
// standard exception's own and carries no text.

#include <QString>

#include <cstdint>
#include <exception>

namespace ZEL::Tavolix {

class TranslationLayerException : public std::exception {
public:
    TranslationLayerException(std::int32_t code, QString message, QString detail)
        : m_code(code), m_message(std::move(message)), m_detail(std::move(detail)) {}

    [[nodiscard]] std::int32_t code() const { return m_code; }
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] const QString& detail() const { return m_detail; }

private:
    std::int32_t m_code;
    QString m_message;
    QString m_detail;
};

// Thrown instead of TranslationLayerException for the password-related error codes.
class PasswordException : public TranslationLayerException {
public:
    using TranslationLayerException::TranslationLayerException;
};

// A user's input that a controller refuses, with a translated message.
class ControllerException : public std::exception {
public:
    explicit ControllerException(QString message) : m_message(std::move(message)) {}
    [[nodiscard]] const QString& message() const { return m_message; }

private:
    QString m_message;
};

}  // namespace ZEL::Tavolix
