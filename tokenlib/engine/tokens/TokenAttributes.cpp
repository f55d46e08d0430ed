#include "engine/tokens/TokenAttributes.h"

namespace ZEL::Tavolix {

void TokenAttributes::setAlgorithmType(std::int32_t type) {
    m_algorithmType = type;
    m_algorithm = OtpAlgorithmType(type == kOtpAlgorithmAesTime, type == kOtpAlgorithmLegacy64,
                                   type == kOtpAlgorithmAesEvent, false);
}

// Copies every attribute but the algorithm. A plug-in's token is taken as AES time-based with
// the time-derived seed only when its algorithm has flag 1; otherwise the algorithm type
// stays 0 with no flag set. Both seed flags, the mode and the form factor are the engine's.
std::shared_ptr<TokenAttributes> TokenAttributes::fromTokenData(const ZelTokenData& source) {
    auto attributes = std::make_shared<TokenAttributes>();
    attributes->setSerialNumber(source.serialNumber());
    attributes->setInterval(source.interval());
    attributes->setDigits(source.digits());
    attributes->setPinRequired(source.pinRequired());
    attributes->setUrl(source.url());
    attributes->setUserId(source.userId());
    attributes->setFirstName(source.firstName());
    attributes->setLastName(source.lastName());
    attributes->setLabel(source.label());
    attributes->setDeathDate(source.deathDate());
    attributes->setEventCount(source.eventCount());
    attributes->setFobStyle(source.fobStyle());
    attributes->setIconData(source.iconData());
    attributes->setIconType(source.iconType());
    attributes->setBirthDate(source.birthDate());
    attributes->setExtendedAttributes(source.extendedAttributes());

    if (source.algorithm().aesTimeBased) {
        attributes->setAlgorithmType(kOtpAlgorithmAesTime);
        attributes->setAppDerivedSeed(false);
        attributes->setTimeDerivedSeed(true);
        attributes->setMode(0);
    }
    attributes->setFormFactor(kDefaultFormFactor);
    return attributes;
}

}  // namespace ZEL::Tavolix
