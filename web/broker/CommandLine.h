#pragma once

// venbrook's command line: a switch after '-' or '/', compared without regard to case as a
// whole word, in the order below; the first one found decides. Words without '-' or '/' are
// skipped; with no switch the program serves.

#include <QStringList>

namespace ZEL::Tavolix::Broker {

enum class BrokerCommand { Serve, UnregServer, RegServer, UnregServerPerUser, RegServerPerUser };

// The arguments after the program name.
[[nodiscard]] BrokerCommand parseBrokerCommandLine(const QStringList& arguments);

}  // namespace ZEL::Tavolix::Broker
