#pragma once

// A stored token's codes as the C API gives them in a session of this program, to compare with
// what a layer above the API shows.

#include "TranslationStoreFixture.h"

#include "kelbin32/Kelbin32.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <string>

namespace zel::test {

struct ApiCode {
    std::string passcode;
    std::string tokencode;
};

// The token's current or next code with this PIN; a refusal fails the calling test.
inline ApiCode apiCode(const StoredToken& token, const char* pin, bool next) {
    INT handle = 0;
    EXPECT_EQ(OpenTokenService(&handle), 1);
    char passcode[KELBIN32_CODE_BUFFER] = {};
    char tokencode[KELBIN32_CODE_BUFFER] = {};
    INT seconds = 0;
    const QByteArray serial = token.serial.toLatin1();
    const BOOL done = next ? GetNextCode(handle, serial.constData(), pin, &seconds, passcode, tokencode)
                           : GetCurrentCode(handle, serial.constData(), pin, &seconds, passcode, tokencode);
    EXPECT_EQ(done, 1);
    static_cast<void>(CloseTokenService(handle));
    return {passcode, tokencode};
}

}  // namespace zel::test
