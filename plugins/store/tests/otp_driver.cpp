// Runs the token-code engine on cases read as JSON lines from standard input, for comparison
// with a second implementation of the code algorithms. Each line:
//   {"alg", "mode", "digits", "interval", "serial", "key" (hex), "keybits", "tds", "ads",
//    "time" (seconds since 1970 UTC), "offsets": [...]}
// One context per case: init, the setters in the order the plug-in loads a token (serial,
// algorithm, digits, interval, mode, time-derived, app-derived), the key, the time rounded
// down to the case's interval, then one code per offset in order on the same context. A
// refused step does not stop the case (a null serial is passed as a null pointer). Answer:
//   {"setup": 0 or the first failing status, "codes": [text or null], "status": [int]}

#include <ZEL/SecretMemory.h>

#include "otp/OtpCalendar.h"
#include "otp/OtpEngine.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

QJsonObject runCase(const QJsonObject& in) {
    bool nullSerial = in.value("serial").isNull();
    QByteArray serial = in.value("serial").toString().toUtf8();
    QByteArray keyBytes = QByteArray::fromHex(in.value("key").toString().toLatin1());
    std::uint8_t key[kOtpKeyBytes] = {};  // room for any bit count the engine accepts
    for (int i = 0; i < keyBytes.size() && i < kOtpKeyBytes; ++i) key[i] = static_cast<std::uint8_t>(keyBytes[i]);
    QJsonArray offsets = in.value("offsets").toArray();

    OtpContext ctx;
    int setup = static_cast<int>(otp_init(&ctx));
    // The first failure's number, whether the engine's or the date functions'.
    auto step = [&setup](auto result) {
        const int rc = static_cast<int>(result);
        if (setup == 0 && rc != 0) setup = rc;
    };
    step(otp_set_serial(&ctx, nullSerial ? nullptr : serial.constData()));
    step(otp_set_algorithm(&ctx, in.value("alg").toInt()));
    step(otp_set_digits(&ctx, static_cast<unsigned>(in.value("digits").toInt())));
    step(otp_set_interval(&ctx, static_cast<unsigned>(in.value("interval").toInt())));
    step(otp_set_mode(&ctx, in.value("mode").toInt()));
    step(otp_set_time_derived_seed(&ctx, in.value("tds").toInt()));
    step(otp_set_app_derived_seed(&ctx, in.value("ads").toInt()));
    step(otp_set_key(&ctx, key, in.value("keybits").toInt()));
    TknDateTime time{};
    step(TknDateFromTime64(&time, static_cast<std::int64_t>(in.value("time").toDouble())));
    step(otp_date_round_down(&time, in.value("interval").toInt()));
    step(otp_set_time(&ctx, &time));

    QJsonArray codes;
    QJsonArray statuses;
    for (const QJsonValue& offset : offsets) {
        char code[kOtpCodeBuffer] = {};
        const OtpStatus rc = otp_get_code(&ctx, code, offset.toInt());
        codes.append(rc == kOtpOk ? QJsonValue(QString::fromLatin1(code)) : QJsonValue::Null);
        statuses.append(static_cast<int>(rc));
    }
    ZEL::secureWipe(&ctx, sizeof ctx);
    ZEL::secureWipe(key, sizeof key);
    return QJsonObject{{"setup", setup}, {"codes", codes}, {"status", statuses}};
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        QJsonParseError error{};
        QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        QJsonObject answer;
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            answer = QJsonObject{{"error", "not a JSON object"}};
        } else {
            answer = runCase(doc.object());
        }
        std::cout << QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString() << '\n';
    }
    std::cout.flush();
    return 0;
}
