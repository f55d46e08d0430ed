#include "engine/tokens/SeedTransport.h"

#include "engine/tokens/EncryptorException.h"

#include "ZEL/Crypto/CryptoFunctions.h"

namespace ZEL::Tavolix {

namespace {

ZEL::Crypto::Bytes bytesOf(const ZtpBytes& s) {
    return s.data() == nullptr ? ZEL::Crypto::Bytes() : ZEL::Crypto::Bytes(s.data(), s.data() + s.length());
}

}  // namespace

ZtpBytes encryptSeedForTransport(const ZtpBytes& key, const ZtpBytes& seed) {
    // The seed's copy wipes itself, the throw included.
    const ZEL::Crypto::Bytes keyBytes = bytesOf(key);
    const ZEL::Crypto::Bytes seedBytes = bytesOf(seed);
    ZEL::Crypto::Bytes cipher;
    bool ok = false;
    try {
        ok = ZEL::Crypto::rsaEncryptPkcs1(keyBytes, seedBytes, cipher);
    } catch (...) {
        ok = false;
    }
    if (!ok || cipher.empty()) throw EncryptorException(kEncryptionErrorText);
    return ZtpBytes(cipher.data(), static_cast<unsigned>(cipher.size()));
}

}  // namespace ZEL::Tavolix
