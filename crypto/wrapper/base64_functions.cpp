// Base64 over buffers and strings in one call.

#include "ZEL/Crypto/CryptoFunctions.h"
#include "ZEL/Crypto/Gavro_CryptoFactory.h"

namespace ZEL::Crypto {

// The direction given to createRecode has no effect in this factory; calling encode or decode is
// what decides.
bool base64EncodeBuffer(const Bytes& input, Bytes& output) {
    std::shared_ptr<CryptoFactory> factory = std::make_shared<Gavro_CryptoFactory>();
    std::shared_ptr<Recode> recode = factory->createRecode(CRYPTO_ENCRYPT, CRYPTO_BASE64);
    return recode && recode->encode(input, output) == CRYPTO_OK;
}

bool base64DecodeBuffer(const Bytes& input, Bytes& output) {
    std::shared_ptr<CryptoFactory> factory = std::make_shared<Gavro_CryptoFactory>();
    std::shared_ptr<Recode> recode = factory->createRecode(CRYPTO_DECRYPT, CRYPTO_BASE64);
    return recode && recode->decode(input, output) == CRYPTO_OK;
}

// Encodes into a local buffer, so the string receives text only after success and is empty after a
// failure.
bool base64EncodeToString(const Bytes& input, std::string& output) {
    Bytes text;
    if (!base64EncodeBuffer(input, text)) {
        output.clear();
        return false;
    }
    output.assign(text.begin(), text.end());
    return true;
}

// Copies by iterator range, so embedded zero bytes are encoded like any others.
bool base64EncodeString(const std::string& input, std::string& output) {
    Bytes bytes(input.begin(), input.end());
    if (!base64EncodeToString(bytes, output)) {
        output.clear();
        return false;
    }
    return true;
}

// The result is Bytes because decoded data need not be text. Unlike the string encoders, this does
// not clear the output on failure.
bool base64DecodeString(const std::string& input, Bytes& output) {
    Bytes text(input.begin(), input.end());
    return base64DecodeBuffer(text, output);
}

}  // namespace ZEL::Crypto
