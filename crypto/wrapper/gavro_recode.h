#pragma once

// The base64 coder (CRYPTO_BASE64) over the toolkit's buffer functions: RFC 4648 alphabet,
// no line breaks.

#include "ZEL/Crypto/CryptoObjects.h"
#include "ZEL/Crypto/Gavro_CryptoVKNBase.h"

namespace ZEL::Crypto::detail {

class Gavro_Recode : public Recode, public Gavro_CryptoVKNBase {
public:
    explicit Gavro_Recode(int id);
    int encode(const Bytes& input, Bytes& output) override;
    int decode(const Bytes& input, Bytes& output) override;
    void noOperation() override;
};

}  // namespace ZEL::Crypto::detail
