/*
 * Turns the program's arguments into one command by testing each switch against a fixed table and
 * returning at the first match.
 */
#include "CommandLine.h"

namespace ZEL::Tavolix::Broker {
namespace {

struct NamedSwitch {
    const char* word;
    BrokerCommand command;
};

// The order in which each word is compared with the switches.
constexpr NamedSwitch kSwitches[] = {
    {"UnregServer", BrokerCommand::UnregServer},
    {"RegServer", BrokerCommand::RegServer},
    {"UnregServerPerUser", BrokerCommand::UnregServerPerUser},
    {"RegServerPerUser", BrokerCommand::RegServerPerUser},
};

}  // namespace

BrokerCommand parseBrokerCommandLine(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        // A lone "-" has no word after it and an empty argument has no front() to read, so both
        // are passed over.
        if (argument.size() < 2) continue;
        const QChar lead = argument.front();
        if (lead != QLatin1Char('-') && lead != QLatin1Char('/')) continue;
        // Only one lead character is removed: "--RegServer" leaves "-RegServer", which matches no
        // switch.
        const QString word = argument.mid(1);
        for (const NamedSwitch& named : kSwitches) {
            if (word.compare(QLatin1String(named.word), Qt::CaseInsensitive) == 0) return named.command;
        }
    }
    return BrokerCommand::Serve;
}

}  // namespace ZEL::Tavolix::Broker
