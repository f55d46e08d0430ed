#pragma once

// Tokens from a token batch file: every software token of the file, read with the file's
// password through the XML token database, which refuses a file whose signer is not trusted
// or whose signature does not verify.

#include "provisioning/ProvisionerDelegate.h"

#include <memory>

namespace ZEL::Tavolix {

class XMLTokenDatabase;

class ProvisionerDelegate128Bit : public ProvisionerDelegate {
public:
    ProvisionerDelegate128Bit();
    ~ProvisionerDelegate128Bit() override;

    // Throws ProvisionerException: 5 a target or a token without the first algorithm flag;
    // 2 a wrong file password; 7 any other failure to read the file.
    ProvisionedTokens provision(const QString& source, const QString& password, OtpAlgorithmType algorithm,
                                std::shared_ptr<KelbinTokenManager> tokenManager, const QUuid& device) override;

private:
    std::shared_ptr<XMLTokenDatabase> m_database;  // the last file's, kept until the next call
};

}  // namespace ZEL::Tavolix
