// Token import from a CT-KIP server end to end: ImportTokensToDevice with the address of the
// loopback CT-KIP server of the provisioning tests stores on the real store plug-in a token
// whose codes, read through the C API, equal the Python second implementation of the
// token-code engine keyed with the token key the server issued.

#include "DemoStore.h"
#include "EngineTestSupport.h"
#include "LoopbackCtkipServer.h"

#include "harness/Process.h"
#include "kelbin32/Kelbin32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <sstream>
#include <string>

namespace zel::test {
namespace {

namespace Demo = ZEL::Tavolix::Demo;

// The engine's road for an AES time-based token (algorithm 1, mode 0, time-derived seed): the
// current code at `time`.
constexpr const char* kOracleScript = R"(
import sys
sys.path.insert(0, sys.argv[1])
import otp_oracle as otp
serial, key, digits, interval, time = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
ctx = otp.OtpContext()
steps = [otp.otp_init(ctx), otp.otp_set_serial(ctx, serial), otp.otp_set_algorithm(ctx, otp.ALG_AES_TIME),
         otp.otp_set_digits(ctx, digits), otp.otp_set_interval(ctx, interval), otp.otp_set_mode(ctx, 0),
         otp.otp_set_time_derived_seed(ctx, 1), otp.otp_set_app_derived_seed(ctx, 0),
         otp.otp_set_key(ctx, bytes.fromhex(key), 128)]
date = otp.TknDateTime()
steps += [otp.TknDateFromTime64(date, time), otp.otp_date_round_down(date, interval), otp.otp_set_time(ctx, date)]
assert all(rc == otp.OTP_OK for rc in steps), steps
rc, code = otp.otp_get_code(ctx, 0)
assert rc == otp.OTP_OK, rc
print(code)
)";

std::string oracleCode(const std::string& serial, const std::string& key, int digits, int interval, long long time) {
    ProcessResult r = runProcess({kSystemPython, "-c", kOracleScript, STORE_OTP_ORACLE_DIR, serial, key,
                                  std::to_string(digits), std::to_string(interval), std::to_string(time)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string code = r.out;
    while (!code.empty() && code.back() == '\n') code.pop_back();
    return code;
}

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
        EXPECT_EQ(std::string(code), oracleCode("000123456789", server.tokenKey(), 6, 60, after));
        break;
    }
    EXPECT_TRUE(CloseTokenService(handle));
}

}  // namespace
}  // namespace zel::test
