// Out-of-line members give the exception classes one home for their type information and
// virtual tables, exported from every library that links the wrapper.

#include "ZEL/Crypto/CryptoExceptions.h"

#include <utility>

namespace ZEL::Crypto {

CryptoFactoryException::CryptoFactoryException(std::string message) : m_message(std::move(message)) {}
CryptoFactoryException::~CryptoFactoryException() = default;
const char* CryptoFactoryException::what() const noexcept { return m_message.c_str(); }

CryptoFactoryUnsupportedAlgorithmEx::CryptoFactoryUnsupportedAlgorithmEx()
    : CryptoFactoryException("Unsupported Algorithm") {}
CryptoFactoryUnsupportedAlgorithmEx::~CryptoFactoryUnsupportedAlgorithmEx() = default;

CryptoFactoryUnsupportedTransformationEx::CryptoFactoryUnsupportedTransformationEx()
    : CryptoFactoryException("Unsupported Transformation") {}
CryptoFactoryUnsupportedTransformationEx::~CryptoFactoryUnsupportedTransformationEx() = default;

}  // namespace ZEL::Crypto
