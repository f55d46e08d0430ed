#pragma once

// Registration: the bus starts venbrook on the first call to its name when a service file
// names the program. Per user the file goes into $XDG_DATA_HOME/dbus-1/services (default
// ~/.local/share), for the machine into the first folder of $XDG_DATA_DIRS (default
// /usr/local/share). Unregistration removes the file; a missing file is no failure.

#include "translation/BrokerBus.h"

#include <QString>

namespace ZEL::Tavolix::Broker {

enum class RegistrationScope { Machine, PerUser };

// The folder the scope's service file lies in; empty when none can be named.
[[nodiscard]] QString serviceFileFolder(RegistrationScope scope);
// The file's text for the program at this absolute path.
[[nodiscard]] QString serviceFileText(const QString& programPath);

// S_OK, or the failure: E_FAIL when the path is not absolute or a folder or the file cannot
// be written; E_ACCESSDENIED when the folder refuses the write.
[[nodiscard]] HRESULT registerBroker(RegistrationScope scope, const QString& programPath);
[[nodiscard]] HRESULT unregisterBroker(RegistrationScope scope);

}  // namespace ZEL::Tavolix::Broker
