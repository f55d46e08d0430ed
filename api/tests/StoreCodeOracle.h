#pragma once

// The store's second implementation as the oracle of a code: an AES time-based token (with the
// demonstration seed, or a key given in hex), its current and next codes and the seconds left
// at a given time. Needs STORE_OTP_ORACLE_DIR, the folder of the Python oracle.

#include "DemoStore.h"
#include "harness/Process.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zel::test {

constexpr const char* kStoreCodeOracleScript = R"(
import json, sys
sys.path.insert(0, sys.argv[1])
import otp_oracle as otp
t = json.load(sys.stdin)
ctx = otp.OtpContext()
steps = [otp.otp_init(ctx), otp.otp_set_serial(ctx, t["serial"]), otp.otp_set_algorithm(ctx, otp.ALG_AES_TIME),
         otp.otp_set_digits(ctx, t["digits"]), otp.otp_set_interval(ctx, t["interval"]), otp.otp_set_mode(ctx, 0),
         otp.otp_set_time_derived_seed(ctx, 1), otp.otp_set_app_derived_seed(ctx, 0),
         otp.otp_set_key(ctx, bytes.fromhex(t["key"]), 128)]
date = otp.TknDateTime()
steps += [otp.TknDateFromTime64(date, t["time"]), otp.otp_date_round_down(date, t["interval"]),
          otp.otp_set_time(ctx, date)]
assert all(rc == otp.OTP_OK for rc in steps), steps
(rc0, current), (rc1, following) = otp.otp_get_code(ctx, 0), otp.otp_get_code(ctx, 1)
assert rc0 == otp.OTP_OK and rc1 == otp.OTP_OK, (rc0, rc1)
print(current, following, t["interval"] - t["time"] % t["interval"])
)";

struct StoreCodes {
    QString current;
    QString next;
    int seconds = 0;
};

// The oracle's codes for a token with this AES-128 key (hex); a failing run fails the calling
// test and answers empty codes.
inline StoreCodes storeCodeOracleForKey(const QString& serial, int interval, int digits, const std::string& key,
                                        std::int64_t time) {
    const std::string request = "{\"serial\": \"" + serial.toStdString() + "\", \"interval\": " +
                                std::to_string(interval) + ", \"digits\": " + std::to_string(digits) +
                                ", \"key\": \"" + key + "\", \"time\": " + std::to_string(time) + "}";
    const ProcessResult run = runProcess({kSystemPython, "-c", kStoreCodeOracleScript, STORE_OTP_ORACLE_DIR}, request);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const QStringList parts = QString::fromStdString(run.out).trimmed().split(' ');
    if (run.exitCode != 0 || parts.size() != 3) return {};
    return {parts[0], parts[1], parts[2].toInt()};
}

// The oracle's codes for a demonstration-seed token.
inline StoreCodes storeCodeOracle(const QString& serial, int interval, int digits, std::int64_t time) {
    std::string key;
    for (int i = 0; i < ZEL::Tavolix::Demo::kSeedBytes; ++i)
        key += QByteArray(1, char(ZEL::Tavolix::Demo::kDemoSeed[i])).toHex().toStdString();
    return storeCodeOracleForKey(serial, interval, digits, key, time);
}

}  // namespace zel::test
