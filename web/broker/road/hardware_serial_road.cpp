// The broker's token service over the in-process model (the public C API's own objects), with
// the hardware-token plug-in registered and the tests' PKCS #11 module configured as the
// device's module (argument 1: the module's path as configured; argument 2: the case).
//   non-utf8     A key whose identifier is not UTF-8 (the bytes 5a e4 68 6c 65 72 2d 31) is
//                listed by the broker under a serial that, given back, gets the key's code.
//   spelt-alike  Of keys whose identifiers the API spells alike (SpeltAlikeKeys.h), the broker
//                lists each serial once, and the serial, asked with a PIN, gets the code of
//                the first key of its pair as that key's record makes it (no PIN in front),
//                never the later key's code nor the PIN its record would put in front.
// Prints what it sees; 0 when every answer is the expected one.

#include "TokenServiceCore.h"

#include "FakeOtpLoader.h"
#include "SpeltAlikeKeys.h"

#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationFactories.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

using namespace ZEL::Tavolix;

constexpr unsigned long kOtpKeyType = 0x22;
constexpr int kSlotPresent = 0;
const char kDeviceBytes[] = "Z\xe4hler-1";
const char kCode[] = "13572468";
// A PIN the page gives with each request; the first keys of the spelt-alike pairs take none.
const char kPin[] = "2468";

int failures = 0;

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "unexpected: %s\n", what);
    ++failures;
}

// Each character's code, as the serial leaves the broker.
void printSerial(const char* what, const QString& serial) {
    std::printf("%s:", what);
    for (QChar c : serial) std::printf(" %04x", static_cast<unsigned>(c.unicode()));
    std::printf("\n");
}

// The module's control functions: a slot with one key that signs kCode.
bool arrangeKey(const char* modulePath) {
    zel::test::FakeOtpFunctions fake;
    if (!zel::test::loadFakeOtp(modulePath, &fake)) return false;
    fake.reset();
    fake.addSlot(1, kSlotPresent);
    fake.scriptCodes(fake.addKey(1, kOtpKeyType, kDeviceBytes, "meter", 60, 8, "20991231", "20240101", 0), kCode);
    return true;
}

void nonUtf8SerialGetsItsCode(Broker::TokenServiceCore& service) {
    QString serials;
    check(service.Serials(serials) == Broker::S_OK, "the broker lists the serials");
    printSerial("broker's serials", serials);
    check(serials == QString::fromLatin1(kDeviceBytes), "the device's bytes, each its Latin-1 character");

    QString pin;
    std::int32_t timeLeft = 0;
    QString passcode;
    check(service.getCurrentCode(QStringLiteral("client"), serials, pin, timeLeft, passcode) == Broker::S_OK,
          "the listed serial gets a code");
    std::printf("code %s\n", passcode.toLatin1().constData());
    check(passcode == QLatin1String(kCode), "the code the device signed");
}

void speltAlikeSerialsFindTheirFirstKeys(Broker::TokenServiceCore& service) {
    QString serials;
    check(service.Serials(serials) == Broker::S_OK, "the broker lists the serials");
    printSerial("broker's serials", serials);
    // None of the pairs' serials holds the separator.
    const QStringList listed = serials.split(QLatin1Char(','), Qt::SkipEmptyParts);
    check(listed.size() == static_cast<qsizetype>(std::size(zel::test::kSpeltAlikePairs)), "one serial for each pair");
    for (const zel::test::SpeltAlikePair& pair : zel::test::kSpeltAlikePairs) {
        const QString serial = QString::fromLatin1(pair.listed.data(), static_cast<qsizetype>(pair.listed.size()));
        printSerial("pair's serial", serial);
        check(listed.count(serial) == 1, "each pair's serial is listed once");

        QString pin = QString::fromLatin1(kPin);
        std::int32_t timeLeft = 0;
        QString passcode;
        const bool coded =
            service.getCurrentCode(QStringLiteral("client"), serial, pin, timeLeft, passcode) == Broker::S_OK;
        std::printf("code %s\n", coded ? passcode.toLatin1().constData() : "(none)");
        check(coded, "the listed serial gets a code");
        check(passcode == QLatin1String(pair.first.code), "the code of the pair's first key, without the PIN");
    }
}

struct RoadCase {
    const char* name;
    bool (*arrange)(const char* modulePath);
    void (*run)(Broker::TokenServiceCore& service);
};

constexpr RoadCase kCases[] = {
    {"non-utf8", arrangeKey, nonUtf8SerialGetsItsCode},
    {"spelt-alike", zel::test::arrangeSpeltAlikePairs, speltAlikeSerialsFindTheirFirstKeys},
};

const RoadCase* caseNamed(const char* name) {
    for (const RoadCase& road : kCases) {
        if (std::strcmp(road.name, name) == 0) return &road;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const RoadCase* road = argc == 3 ? caseNamed(argv[2]) : nullptr;
    if (road == nullptr || !road->arrange(argv[1])) {
        std::fprintf(stderr, "usage: %s MODULE non-utf8|spelt-alike (MODULE: the tests' module, as configured)\n",
                     argv[0]);
        return 2;
    }
    {
        Broker::TokenServiceCore service(getTranslationLayerAccessor(kInProcessModel), nullptr);
        road->run(service);
    }
    releaseTranslationLayerAccessor(kInProcessModel);
    std::printf("%s\n", failures == 0 ? "all answers as expected" : "unexpected answers");
    return failures == 0 ? 0 : 1;
}
