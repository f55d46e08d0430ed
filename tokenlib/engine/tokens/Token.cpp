#include "engine/tokens/Token.h"

namespace ZEL::Tavolix {

Token::Token() : m_attributes(std::make_shared<TokenAttributes>()) {}

Token::~Token() = default;

std::shared_ptr<Token> Token::fromImportData(const ZelTokenImportData& source) {
    auto token = std::make_shared<Token>();
    token->setAttributes(TokenAttributes::fromTokenData(source));
    ZtpBytes seed = source.seed();
    token->setSeed(seed);
    token->setHasCryptoChecksum(false);
    token->setCryptoChecksum(ZtpBytes());
    return token;
}

const TokenAttributes& Token::attrs() const {
    static const TokenAttributes kNone;
    return m_attributes ? *m_attributes : kNone;
}

ZtpBytes Token::seed() const { return m_seed.readSecret(); }

void Token::setSeed(const ZtpBytes& seed) { m_seed = ZtpSecureBuffer<unsigned char>::fromBytes(seed); }

}  // namespace ZEL::Tavolix
