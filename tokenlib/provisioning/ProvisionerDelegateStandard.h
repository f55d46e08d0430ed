#pragma once

// Standard HOTP and TOTP tokens from a link, a text of links or a QR picture: each token the
// source offers becomes a token of the software-token store, with the parameters in one element
// of its extended attributes, no PIN, a serial of its issuer and account that no listed token
// holds, and the label "Issuer: account". All the source's tokens or none.

#include "provisioning/ProvisionerDelegate.h"
#include "provisioning/StandardSource.h"

namespace ZEL::Tavolix {

class ProvisionerDelegateStandard : public ProvisionerDelegate {
public:
    explicit ProvisionerDelegateStandard(StandardSource source) : m_source(std::move(source)) {}

    // The tokens by serial; the session's listed serials (when there is a manager) are not
    // given again. Throws StandardSourceError.
    ProvisionedTokens provision(const QString& source, const QString& password, OtpAlgorithmType algorithm,
                                std::shared_ptr<KelbinTokenManager> tokenManager, const QUuid& device) override;

private:
    StandardSource m_source;
};

// The token an offer becomes under `serial`: its attributes and its secret as the seed.
[[nodiscard]] std::shared_ptr<Token> standardToken(const StandardTokenOffer& offer, const QString& serial);

// True when the token carries the parameters of a standard token.
[[nodiscard]] bool isStandardToken(const Token& token);

}  // namespace ZEL::Tavolix
