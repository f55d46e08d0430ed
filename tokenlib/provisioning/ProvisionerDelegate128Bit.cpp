/*
 * Reads a token batch file by setting up a fresh XML token database with path, password and import
 * mode, then loading it, and returns the resulting map of tokens. The algorithm flag is checked
 * twice: on the target before the file is opened, and on each token after loading.
 */
#include "provisioning/ProvisionerDelegate128Bit.h"

#include "tokendb/databases/XMLTokenDatabase.h"

namespace ZEL::Tavolix {

ProvisionerDelegate128Bit::ProvisionerDelegate128Bit() = default;
ProvisionerDelegate128Bit::~ProvisionerDelegate128Bit() = default;

ProvisionedTokens ProvisionerDelegate128Bit::provision(const QString& source, const QString& password,
                                                       OtpAlgorithmType algorithm, std::shared_ptr<KelbinTokenManager>,
                                                       const QUuid&) {
    if (!algorithm.aesTimeBased) throw ProvisionerException(kProvisionerNotXml);
    m_database.reset();
    m_database = std::make_shared<XMLTokenDatabase>();
    m_database->setPath(source);
    m_database->setPassword(password);
    m_database->setImportMode(true);
    const int rc = m_database->loadTokens();
    if (rc != kTokenDbOk) {
        m_database.reset();
        throw ProvisionerException(rc == kTokenDbWrongPassword ? kProvisionerWrongPassword : kProvisionerNoDelegate);
    }
    const ProvisionedTokens tokens = *m_database->tokens();
    for (const std::shared_ptr<Token>& token : tokens) {
        // One null or unflagged token refuses the whole file, so the caller never gets part of a
        // batch.
        if (!token || !token->algorithm().aesTimeBased) throw ProvisionerException(kProvisionerNotXml);
    }
    return tokens;
}

}  // namespace ZEL::Tavolix
