#pragma once

// What the crypto object wrapper throws. A plain failure carries an empty message, so
// callers tell failures apart by type only.

#include "ZEL/Crypto/Visibility.h"

#include <exception>
#include <string>

namespace ZEL::Crypto {

class ZEL_CRYPTO_VISIBLE CryptoFactoryException : public std::exception {
public:
    explicit CryptoFactoryException(std::string message = {});
    ~CryptoFactoryException() override;
    const char* what() const noexcept override;

private:
    std::string m_message;
};

// "Unsupported Algorithm": an identifier the operation does not take, or an algorithm this
// build of the toolkit has no implementation of.
class ZEL_CRYPTO_VISIBLE CryptoFactoryUnsupportedAlgorithmEx : public CryptoFactoryException {
public:
    CryptoFactoryUnsupportedAlgorithmEx();
    ~CryptoFactoryUnsupportedAlgorithmEx() override;
};

// "Unsupported Transformation": an asymmetric cipher identifier the operation does not take.
class ZEL_CRYPTO_VISIBLE CryptoFactoryUnsupportedTransformationEx : public CryptoFactoryException {
public:
    CryptoFactoryUnsupportedTransformationEx();
    ~CryptoFactoryUnsupportedTransformationEx() override;
};

}  // namespace ZEL::Crypto
