#pragma once

// A way of bringing tokens into a device: the CT-KIP exchange or the reading of a token batch
// file. The provisioner picks one for its source, made through a factory of that kind.

#include "engine/manager/Provisioning.h"
#include "plugin/TokenData.h"

#include <QString>
#include <QUuid>

#include <memory>

namespace ZEL::Tavolix {

class KelbinTokenManager;

class ProvisionerDelegate {
public:
    virtual ~ProvisionerDelegate() = default;
    // The tokens the source yields, by serial number; throws ProvisionerException.
    virtual ProvisionedTokens provision(const QString& source, const QString& password, OtpAlgorithmType algorithm,
                                        std::shared_ptr<KelbinTokenManager> tokenManager, const QUuid& device) = 0;
};

// Makes objects of one kind behind their base: the provisioner holds only the base.
template <class Base>
class FactoryPlant {
public:
    virtual ~FactoryPlant() = default;
    virtual std::unique_ptr<Base> create() = 0;
};

template <class Base, class Kind>
class Factory : public FactoryPlant<Base> {
public:
    std::unique_ptr<Base> create() override { return std::make_unique<Kind>(); }
};

}  // namespace ZEL::Tavolix
