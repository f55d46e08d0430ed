/*
 * Keeps the provisioner factory in one process-wide holder, built on first use, that both
 * functions reach through current(); the lambda given to the holder makes a
 * TokenProvisionerFactory as the default.
 */
#include "ProvisionerFactory.h"

#include "platform/ProcessWide.h"
#include "provisioning/TokenProvisionerFactory.h"

namespace ZEL::Tavolix::Api {
namespace {

ZEL::Platform::ProcessWide<IProvisionerFactory>& current() {
    static auto* factory = new ZEL::Platform::ProcessWide<IProvisionerFactory>(
        [] { return std::make_shared<TokenProvisionerFactory>(); });  // never destroyed: exports may run during exit
    return *factory;
}

}  // namespace

std::shared_ptr<IProvisionerFactory> provisionerFactory() { return current().get(); }

void setProvisionerFactory(std::shared_ptr<IProvisionerFactory> factory) { current().set(std::move(factory)); }

}  // namespace ZEL::Tavolix::Api
