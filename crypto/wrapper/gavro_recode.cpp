#include "wrapper/gavro_recode.h"

#include "ZEL/Crypto/CryptoExceptions.h"
#include "ZEL/Crypto/CryptoIds.h"

namespace ZEL::Crypto::detail {

// The toolkit's base64 buffer functions are not part of this build yet: the coder is
// refused as an algorithm the toolkit does not offer.
Gavro_Recode::Gavro_Recode(int id) {
    if (id != CRYPTO_BASE64) throw CryptoFactoryException();
    throw CryptoFactoryUnsupportedAlgorithmEx();
}

int Gavro_Recode::encode(const Bytes&, Bytes&) { return CRYPTO_FAILED; }
int Gavro_Recode::decode(const Bytes&, Bytes&) { return CRYPTO_FAILED; }
void Gavro_Recode::noOperation() {}

}  // namespace ZEL::Crypto::detail
