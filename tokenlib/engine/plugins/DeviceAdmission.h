#pragma once

// Which of a plug-in's devices the engine keeps: those the ValidDevices policy admits.

#include "engine/plugins/PluginDeviceInfo.h"
#include "engine/plugins/PluginInfo.h"

#include <QList>
#include <QUuid>

#include <memory>

namespace ZEL::Tavolix {

using PluginDeviceList = QList<std::shared_ptr<PluginDeviceInfo>>;

// Copies of the plug-in's admitted devices, in the plug-in's order; version-1 plug-ins are
// read through their first fifteen device operations only.
std::shared_ptr<PluginDeviceList> validDevices(const std::shared_ptr<PluginInfo>& plugin);

// True when the policy is empty (or only commas), or names the device or its class, braced
// or bare, in any case, with white space anywhere inside an entry.
bool isDeviceAllowed(const QUuid& device, const QUuid& deviceClass);

}  // namespace ZEL::Tavolix
