#pragma once

// The factory token import makes its provisioners and token password helpers with: one per
// process, replaceable. Until the library holds a provisioner of its own, the default factory
// makes none: every import and listing fails as a source that no reader can take.

#include "engine/manager/Provisioning.h"

#include <memory>

namespace ZEL::Tavolix::Api {

std::shared_ptr<IProvisionerFactory> provisionerFactory();
// Null restores the default factory.
void setProvisionerFactory(std::shared_ptr<IProvisionerFactory> factory);

}  // namespace ZEL::Tavolix::Api
