// The broker's token service over the in-process model (the public C API's own objects), with
// the hardware-token plug-in registered and the tests' PKCS #11 module configured as the
// device's module (argument 1: the module's path as configured). A key whose identifier is not
// UTF-8 (the bytes 5a e4 68 6c 65 72 2d 31) is listed by the broker under a serial that, given
// back, gets the key's code. Prints what it sees; 0 when every answer is the expected one.

#include "TokenServiceCore.h"

#include "FakeOtpLoader.h"

#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationFactories.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

constexpr unsigned long kOtpKeyType = 0x22;
constexpr int kSlotPresent = 0;
const char kDeviceBytes[] = "Z\xe4hler-1";
const char kCode[] = "13572468";

int failures = 0;

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "unexpected: %s\n", what);
    ++failures;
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2 || !arrangeKey(argv[1])) {
        std::fprintf(stderr, "usage: %s MODULE (the tests' module, as configured)\n", argv[0]);
        return 2;
    }
    using namespace ZEL::Tavolix;
    {
        Broker::TokenServiceCore service(getTranslationLayerAccessor(kInProcessModel), nullptr);
        QString serials;
        check(service.Serials(serials) == Broker::S_OK, "the broker lists the serials");
        std::printf("broker's serials:");
        for (QChar c : serials) std::printf(" %04x", static_cast<unsigned>(c.unicode()));
        std::printf("\n");
        check(serials == QString::fromLatin1(kDeviceBytes), "the device's bytes, each its Latin-1 character");

        QString pin;
        std::int32_t timeLeft = 0;
        QString passcode;
        check(service.getCurrentCode(QStringLiteral("client"), serials, pin, timeLeft, passcode) == Broker::S_OK,
              "the listed serial gets a code");
        std::printf("code %s\n", passcode.toLatin1().constData());
        check(passcode == QLatin1String(kCode), "the code the device signed");
    }
    releaseTranslationLayerAccessor(kInProcessModel);
    std::printf("%s\n", failures == 0 ? "all answers as expected" : "unexpected answers");
    return failures == 0 ? 0 : 1;
}
