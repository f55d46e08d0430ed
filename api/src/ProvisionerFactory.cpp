#include "ProvisionerFactory.h"

#include "platform/ProcessWide.h"

namespace ZEL::Tavolix::Api {
namespace {

// No reader for any source. The password helper refuses every password, so no token can
// pass unchecked should a provisioner ever produce one through this factory.
class NoProvisionerFactory final : public IProvisionerFactory {
public:
    std::unique_ptr<IProvisioner> createProvisioner(const QString&, const QString&, const OtpAlgorithmType&,
                                                    std::shared_ptr<KelbinTokenManager>, const QUuid&) override {
        throw ProvisionerException(kProvisionerNoDelegate);
    }

    std::unique_ptr<ITokenDatabasePassword> createTokenPassword(std::shared_ptr<Token>) override {
        return std::make_unique<RefusingPassword>();
    }

private:
    class RefusingPassword final : public ITokenDatabasePassword {
    public:
        bool changePassword(const QString&, const QString&) override { return false; }
    };
};

ZEL::Platform::ProcessWide<IProvisionerFactory>& current() {
    static auto* factory = new ZEL::Platform::ProcessWide<IProvisionerFactory>(
        [] { return std::make_shared<NoProvisionerFactory>(); });  // never destroyed: exports may run during exit
    return *factory;
}

}  // namespace

std::shared_ptr<IProvisionerFactory> provisionerFactory() { return current().get(); }

void setProvisionerFactory(std::shared_ptr<IProvisionerFactory> factory) { current().set(std::move(factory)); }

}  // namespace ZEL::Tavolix::Api
