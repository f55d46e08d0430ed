/*
 * Runs one import in a session of its own: open, list the devices, require exactly one, import the
 * link into it, close.
 */
#include "LinkImport.h"

#include "kelbin32/Kelbin32.h"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

constexpr int kDeviceRoom = 4;

}  // namespace

void importLinkToOnlyDevice(const std::string& link) {
    INT handle = 0;
    ASSERT_TRUE(OpenTokenService(&handle));
    tagDEVICEINFO devices[kDeviceRoom] = {};
    INT count = 0;
    UINT size = sizeof devices;
    ASSERT_TRUE(EnumTokenDevices(handle, &count, devices, &size));
    ASSERT_EQ(count, 1);
    const BOOL imported = ImportTokensToDevice(handle, link.c_str(), nullptr, &devices[0], nullptr);
    tagTOKENERRORINFO error = {};
    // The error is read while the session is still open, since it is asked for by the session's
    // handle.
    if (!imported) static_cast<void>(GetTokenError(handle, &error));
    EXPECT_TRUE(imported) << error.text;
    EXPECT_TRUE(CloseTokenService(handle));
}

}  // namespace zel::test
