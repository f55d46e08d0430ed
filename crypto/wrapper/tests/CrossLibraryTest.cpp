// Exceptions thrown by the wrapper inside a shared object are caught by type in a program
// that does not link the wrapper itself: the exception classes' type information is
// exported from the shared object, not hidden in it.

#include "ZEL/Crypto/CryptoExceptions.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

extern "C" void zel_wrapper_test_refuse(int which);

namespace {

using namespace ZEL::Crypto;

TEST(CrossLibrary, ThePlainExceptionIsCaughtByType) {
    try {
        zel_wrapper_test_refuse(0);
        FAIL() << "nothing thrown";
    } catch (const CryptoFactoryUnsupportedAlgorithmEx&) {
        FAIL() << "caught as the wrong type";
    } catch (const CryptoFactoryException& e) {
        EXPECT_STREQ(e.what(), "");
    }
}

TEST(CrossLibrary, TheUnsupportedAlgorithmExceptionIsCaughtByType) {
    try {
        zel_wrapper_test_refuse(1);
        FAIL() << "nothing thrown";
    } catch (const CryptoFactoryUnsupportedAlgorithmEx& e) {
        EXPECT_STREQ(e.what(), "Unsupported Algorithm");
    }
}

TEST(CrossLibrary, TheUnsupportedTransformationExceptionIsCaughtAsItsBase) {
    try {
        zel_wrapper_test_refuse(2);
        FAIL() << "nothing thrown";
    } catch (const CryptoFactoryException& e) {
        EXPECT_NE(dynamic_cast<const CryptoFactoryUnsupportedTransformationEx*>(&e), nullptr);
        EXPECT_STREQ(e.what(), "Unsupported Transformation");
    }
}

TEST(CrossLibrary, TheTypeInformationIsExported) {
    for (const char* symbol : {"_ZTIN3ZEL6Crypto22CryptoFactoryExceptionE",
                               "_ZTIN3ZEL6Crypto35CryptoFactoryUnsupportedAlgorithmExE",
                               "_ZTIN3ZEL6Crypto40CryptoFactoryUnsupportedTransformationExE"}) {
        EXPECT_NE(dlsym(RTLD_DEFAULT, symbol), nullptr) << symbol;
    }
}

}  // namespace
