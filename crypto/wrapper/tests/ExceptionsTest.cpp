// The three exception classes: their texts, their family and their copies.

#include "ZEL/Crypto/CryptoExceptions.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

using namespace ZEL::Crypto;

static_assert(std::is_base_of_v<std::exception, CryptoFactoryException>);
// Both unsupported classes must stay below CryptoFactoryException, so that one handler for the
// base catches the whole family.
static_assert(std::is_base_of_v<CryptoFactoryException, CryptoFactoryUnsupportedAlgorithmEx>);
static_assert(std::is_base_of_v<CryptoFactoryException, CryptoFactoryUnsupportedTransformationEx>);

TEST(Exceptions, EachCarriesItsText) {
    EXPECT_STREQ(CryptoFactoryException().what(), "");
    EXPECT_STREQ(CryptoFactoryException("kept").what(), "kept");
    EXPECT_STREQ(CryptoFactoryUnsupportedAlgorithmEx().what(), "Unsupported Algorithm");
    EXPECT_STREQ(CryptoFactoryUnsupportedTransformationEx().what(), "Unsupported Transformation");
}

TEST(Exceptions, ACopyOwnsItsMessage) {
    CryptoFactoryException copy;
    {
        // The original is destroyed at the end of this block, before the copy's text is read. A
        // copy that only shared the pointer to the text would dangle there.
        CryptoFactoryException original("message of the original");
        copy = original;
    }
    EXPECT_STREQ(copy.what(), "message of the original");
}

TEST(Exceptions, ThrownByValueAndCaughtAsTheBase) {
    try {
        throw CryptoFactoryUnsupportedTransformationEx();
    } catch (const CryptoFactoryException& e) {
        // Catching by reference keeps the derived object, so its own text is seen through the
        // base.
        EXPECT_STREQ(e.what(), "Unsupported Transformation");
    }
}

}  // namespace
