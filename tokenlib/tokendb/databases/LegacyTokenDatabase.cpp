#include "tokendb/databases/LegacyTokenDatabase.h"

#include "plugin/ZtpQString.h"

namespace ZEL::Tavolix {

LegacyTokenDatabase::LegacyTokenDatabase(QObject* parent) : QObject(parent), m_tokens(std::make_shared<TokenMap>()) {}

LegacyTokenDatabase::~LegacyTokenDatabase() = default;  // the password wipes itself

int LegacyTokenDatabase::removeToken(const QString& serial) {
    return m_tokens->remove(serial) > 0 ? kTokenDbOk : kTokenDbNothing;
}

int LegacyTokenDatabase::loadTokens() {
    m_tokens->clear();
    int rc = open(kTokenDbOpenRead);
    if (rc == kTokenDbOk) rc = readHeader();
    for (bool first = true; rc == kTokenDbOk; first = false) {
        std::shared_ptr<Token> token = std::make_shared<Token>();
        rc = readToken(token, first);
        if (rc != kTokenDbOk) break;
        const QString serial = ztpToQString(token->serialNumber());
        if (!m_tokens->contains(serial)) m_tokens->insert(serial, token);
    }
    static_cast<void>(close());
    if (rc == kTokenDbNothing) return kTokenDbOk;  // the end of the file
    // A record that cannot be read fails the whole load: a file is imported whole or not at all.
    m_tokens->clear();
    return rc;
}

}  // namespace ZEL::Tavolix
