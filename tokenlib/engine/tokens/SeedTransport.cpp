#include "engine/tokens/SeedTransport.h"

#include "engine/tokens/EncryptorException.h"

#include "ZEL/Crypto/CryptoFunctions.h"

#include <vector>

namespace ZEL::Tavolix {

namespace {

std::vector<unsigned char> bytesOf(const ZtpBytes& s) {
    return s.data() == nullptr ? std::vector<unsigned char>() : std::vector<unsigned char>(s.data(), s.data() + s.length());
}

void wipeVector(std::vector<unsigned char>& v) {
    ztpWipe(v.data(), v.size());
    v.clear();
}

}  // namespace

ZtpBytes encryptSeedForTransport(const ZtpBytes& key, const ZtpBytes& seed) {
    std::vector<unsigned char> keyBytes = bytesOf(key);
    std::vector<unsigned char> seedBytes = bytesOf(seed);
    std::vector<unsigned char> cipher;
    bool ok = false;
    try {
        ok = ZEL::Crypto::rsaEncryptPkcs1(keyBytes, seedBytes, cipher);
    } catch (...) {
        ok = false;
    }
    wipeVector(seedBytes);
    if (!ok || cipher.empty()) throw EncryptorException(kEncryptionErrorText);
    return ZtpBytes(cipher.data(), static_cast<unsigned>(cipher.size()));
}

}  // namespace ZEL::Tavolix
