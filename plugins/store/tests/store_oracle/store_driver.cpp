// The store's side of the comparison with the Python oracle. Each mode prints lines of
// hexadecimal fields that the oracle recomputes from the written rules:
//   rows FILE   writes tokens with varied fields into a new store file under a random
//               checksum key and prints "key HEX"; the oracle reads the file itself
//   cipher      "cipher IV KEY IN OUT" for random keys and inputs under both vectors
//   device      "identity ENTRY..." and "devicekey HEX" of this machine (the facts folder
//               is moved by the environment), then "deviceid HOST USER ID"

#include "database/TokenStore.h"
#include "engine/tokens/TokenAttributes.h"
#include "platform/MachineBiometrics.h"
#include "protection/SecretProtection.h"

#include <ZEL/Crypto/CryptoIds.h>
#include <ZEL/Crypto/Gavro_CryptoHash.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

using namespace ZEL::Store;
using ZEL::Tavolix::ZtpBytes;

std::string hex(const unsigned char* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out.empty() ? "-" : out;
}
std::string hex(const SecretBytes& b) { return hex(b.data(), b.size()); }

std::string randomText(std::mt19937& random, std::size_t most) {
    static const std::string alphabet = "abcXYZ019 '\";%_-/\\<>&\xc3\xa9";
    std::string out(random() % (most + 1), ' ');
    for (char& c : out) c = alphabet[random() % alphabet.size()];
    return out;
}

ZtpBytes bytes(const std::string& s) {
    return ZtpBytes(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
}

ZEL::Tavolix::ZtpCompactDate randomDate(std::mt19937& random) {
    ZEL::Tavolix::ZtpCompactDate date;
    if (random() % 3 == 0) return date;  // no date
    char text[9];
    const auto year = static_cast<unsigned>(1990 + random() % 80);
    const auto month = static_cast<unsigned>(1 + random() % 12);
    const auto day = static_cast<unsigned>(1 + random() % 28);
    std::snprintf(text, sizeof text, "%04u%02u%02u", year, month, day);
    std::copy_n(text, 8, date.text);
    return date;
}

int rows(const char* file) {
    std::mt19937 random(std::random_device{}());
    SecretBytes key;
    if (!randomBytes(key, 32)) return 1;
    auto digest = ZEL::Crypto::Gavro_CryptoHash::create(ZEL::Crypto::CRYPTO_SHA256);
    digest->setData(key);
    TokenStore store(file, digest);
    for (int i = 0; i < 40; ++i) {
        auto a = std::make_shared<ZEL::Tavolix::TokenAttributes>();
        // A fixed-width number keeps the serials distinct whatever text follows: "S1" + "0"
        // and "S10" + "" were the same serial, and the second token was refused.
        char number[4];
        std::snprintf(number, sizeof number, "%02d", i);
        a->setSerialNumber(bytes("S" + std::string(number) + randomText(random, 8)));
        a->setInterval(static_cast<std::int32_t>(random()));
        a->setDigits(static_cast<std::int32_t>(random() % 12));
        a->setPinRequired(random() % 2);
        a->setUrl(bytes(randomText(random, 30)));
        a->setUserId(bytes(randomText(random, 10)));
        a->setFirstName(bytes(randomText(random, 10)));
        a->setLastName(bytes(randomText(random, 10)));
        a->setLabel(bytes(randomText(random, 20)));
        a->setDeathDate(randomDate(random));
        a->setAlgorithmType(static_cast<std::int32_t>(random() % 5));
        a->setEventCount(static_cast<std::int32_t>(random()));
        a->setFobStyle(random() % 2);
        a->setIconData(bytes(randomText(random, 40)));
        a->setIconType(static_cast<std::int32_t>(random()));
        a->setBirthDate(randomDate(random));
        a->setExtendedAttributes(bytes(randomText(random, 60)));
        a->setAppDerivedSeed(random() % 2);
        a->setTimeDerivedSeed(random() % 2);
        a->setMode(static_cast<std::int32_t>(random()));
        a->setFormFactor(static_cast<std::int32_t>(random()));
        auto token = std::make_shared<ZEL::Tavolix::Token>();
        token->setAttributes(a);
        token->setSeed(bytes(randomText(random, 40)));
        token->setCryptoChecksum(bytes(randomText(random, 32)));
        if (store.addToken(token) != ZEL::Store::kStoreOk) return 1;
    }
    std::printf("key %s\n", hex(key).c_str());
    return 0;
}

int cipher() {
    std::mt19937 random(std::random_device{}());
    for (int i = 0; i < 200; ++i) {
        const DeviceKeyIv iv = i % 2 ? DeviceKeyIv::First : DeviceKeyIv::Second;
        SecretBytes key(i % 4 == 0 ? 16 : 32);
        SecretBytes in(1 + random() % 70);
        for (auto& b : key) b = static_cast<unsigned char>(random());
        for (auto& b : in) b = static_cast<unsigned char>(random());
        SecretBytes out;
        if (!encryptWithDeviceKey(in, out, key, iv)) return 1;
        SecretBytes back;
        if (!decryptWithDeviceKey(back, out, key, iv) || back != in) return 1;
        std::printf("cipher %s %s %s %s\n", hex(deviceKeyIvBytes(iv)).c_str(), hex(key).c_str(), hex(in).c_str(),
                    hex(out).c_str());
    }
    return 0;
}

int device() {
    const auto collector = ZEL::Platform::createMachineBiometrics();
    std::printf("identity");
    for (const QString& entry : collector->diskIdentity(nullptr)) std::printf(" %s", entry.toLatin1().constData());
    std::printf("\n");
    SecretBytes key;
    if (!computeDeviceKey(key, kKeysInStore)) return 1;
    std::printf("devicekey %s\n", hex(key).c_str());
    QString host, user, id;
    if (!collector->computerName(&host) || !collector->userSid(&user) || !compute_device_id(id)) return 1;
    std::printf("deviceid %s %s %s\n", host.toLatin1().toHex().constData(), user.toLatin1().toHex().constData(),
                id.toLatin1().constData());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "rows" && argc > 2) return rows(argv[2]);
    if (mode == "cipher") return cipher();
    if (mode == "device") return device();
    std::fprintf(stderr, "usage: store_driver rows FILE | cipher | device\n");
    return 2;
}
