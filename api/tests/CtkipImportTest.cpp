// Token import from a CT-KIP server end to end: ImportTokensToDevice with the address of the
// loopback CT-KIP server of the provisioning tests stores on the real store plug-in a token
// whose codes, read through the C API, equal the Python second implementation of the
// token-code engine keyed with the token key the server issued.

#include "DemoStore.h"
#include "EngineTestSupport.h"
#include "LoopbackCtkipServer.h"
#include "StoreCodeOracle.h"

#include "kelbin32/Kelbin32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

namespace zel::test {
namespace {

namespace Demo = ZEL::Tavolix::Demo;

class CtkipImport : public EngineTest {
protected:
    // The store's device record, as the session lists it.
    static tagDEVICEINFO storeDevice(INT handle) {
        tagDEVICEINFO records[4] = {};
        INT count = 0;
        UINT size = sizeof records;
        EXPECT_TRUE(EnumTokenDevices(handle, &count, records, &size));
        EXPECT_EQ(count, 1);
        return records[0];
    }
};

TEST_F(CtkipImport, ATokenFromTheServerGivesTheCodesOfTheKeyItIssued) {
    Demo::enableStorePlugin(QStringLiteral(ROAD_STORE_PLUGIN));
    LoopbackCtkipServer server;
    INT handle = 0;
    ASSERT_TRUE(OpenTokenService(&handle));
    const tagDEVICEINFO device = storeDevice(handle);
    ASSERT_TRUE(ImportTokensToDevice(handle, server.url().c_str(), "activation-7", &device, nullptr));
    EXPECT_NE(server.headers().find("Authorization: server-auth-1"), std::string::npos);

    tagTOKENBASICINFO records[4] = {};
    INT count = 0;
    INT selected = 0;
    UINT size = sizeof records;
    ASSERT_TRUE(EnumToken(handle, &count, &selected, records, &size));
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(records[0].serialNumber, "000123456789");

    // The code of the interval the call fell in: asked again when the interval turned meanwhile.
    for (int attempt = 0; attempt < 3; ++attempt) {
        char passcode[KELBIN32_CODE_BUFFER] = {};
        char code[KELBIN32_CODE_BUFFER] = {};
        INT seconds = 0;
        const std::time_t before = std::time(nullptr);
        ASSERT_TRUE(GetCurrentCode(handle, records[0].serialNumber, "", &seconds, passcode, code));
        const std::time_t after = std::time(nullptr);
        if (before / 60 != after / 60) continue;
        EXPECT_EQ(QString::fromLatin1(code),
                  storeCodeOracleForKey("000123456789", 60, 6, server.tokenKey(), after).current);
        break;
    }
    EXPECT_TRUE(CloseTokenService(handle));
}

}  // namespace
}  // namespace zel::test
