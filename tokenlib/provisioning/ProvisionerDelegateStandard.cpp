/*
 * Turns the offers read from a standard source into software tokens keyed by serial. Provisioning
 * gathers the serials already listed, picks a free one for each offer and builds the token under
 * it. The OTP parameters travel as one element in the token's extended attributes, and that
 * element is also what later tells a standard token from others.
 */
#include "provisioning/ProvisionerDelegateStandard.h"

#include "engine/manager/KelbinTokenManager.h"
#include "engine/tokens/StandardOtp.h"
#include "engine/tokens/Token.h"
#include "plugin/ZtpQString.h"
#include "provisioning/StandardSerial.h"

#include <QSet>

namespace ZEL::Tavolix {
namespace {

// Without a manager or a list the set is empty, and new serials are then kept apart only from one
// another.
QSet<QString> listedSerials(KelbinTokenManager* manager) {
    QSet<QString> serials;
    if (manager == nullptr) return serials;
    const std::shared_ptr<TokenList> listed = manager->tokenList(true);
    if (!listed) return serials;
    for (auto it = listed->keyBegin(); it != listed->keyEnd(); ++it) serials.insert(*it);
    return serials;
}

}  // namespace

std::shared_ptr<Token> standardToken(const StandardTokenOffer& offer, const QString& serial) {
    const StandardOtpParameters& p = offer.parameters;
    auto attributes = std::make_shared<TokenAttributes>();
    attributes->setSerialNumber(ZtpBytes::fromQString(serial));
    // A TOTP token's interval is its period; an HOTP token has none, and keeps the default.
    attributes->setInterval(
        static_cast<std::int32_t>(p.kind == StandardOtpKind::Totp ? p.period : kStandardOtpDefaultPeriod));
    attributes->setDigits(p.digits);
    attributes->setPinRequired(false);
    attributes->setLabel(ZtpBytes::fromQString(standardOtpLabel(p.issuer, p.account)));
    // isStandardToken reads this element back; a token stored without it would no longer be
    // recognised as a standard one.
    attributes->setExtendedAttributes(ZtpBytes::fromQString(standardOtpElement(p)));
    attributes->setAlgorithmType(standardOtpAlgorithmType(p.kind));  // no flag of the system's own algorithms
    attributes->setFormFactor(kDefaultFormFactor);

    auto token = std::make_shared<Token>();
    token->setAttributes(attributes);
    const ZtpBytes seed(offer.secret.data(), static_cast<unsigned>(offer.secret.size()));  // wiped when it goes
    token->setSeed(seed);
    return token;
}

// A token without attributes, or whose element cannot be read back, counts as not standard.
bool isStandardToken(const Token& token) {
    const std::shared_ptr<TokenAttributes> attributes = token.attributes();
    return attributes && readStandardOtpElement(ztpToQString(attributes->extendedAttributes())).has_value();
}

// The source, password, algorithm and device arguments are ignored: the source was fixed at
// construction, and the manager serves only to learn the listed serials.
ProvisionedTokens ProvisionerDelegateStandard::provision(const QString&, const QString&, OtpAlgorithmType,
                                                         std::shared_ptr<KelbinTokenManager> tokenManager,
                                                         const QUuid&) {
    const std::vector<StandardTokenOffer> offers = standardOffers(m_source);
    // Thrown rather than returned as an empty map, which the CT-KIP delegate uses for success when
    // a device made the token inside itself.
    if (offers.empty()) throw StandardSourceError(kProvisionerBadStandardSource, "The source holds no token.");
    QSet<QString> taken = listedSerials(tokenManager.get());
    ProvisionedTokens tokens;
    for (const StandardTokenOffer& offer : offers) {
        const QString serial = freeStandardSerial(offer.parameters.issuer, offer.parameters.account, taken);
        // Each serial counts as taken at once: if two offers share issuer and account, the second
        // is given a different serial instead of meeting the first under the same key.
        taken.insert(serial);
        tokens.insert(serial, standardToken(offer, serial));
    }
    return tokens;
}

}  // namespace ZEL::Tavolix
