#pragma once

// The script pimblet-host runs: one call a line, as a page would script the control.
//
//   new NAME [URL]     an instance NAME serving URL (else the host's page); it becomes current
//   use NAME           makes NAME current
//   page URL           the current instance's page goes to URL
//   release [NAME]     ends an instance (the current one by default)
//   properties         shows the control's property page
//   METHOD ARG...      a scriptable method by name: AboutBox, tvAuth, getUsername, getPasscode,
//                      tvPin, getPin, tvNext, getNext, getNickname; numbers as decimal, texts
//                      in double quotes with \" and \\ inside
//
// Blank lines and lines starting with '#' are skipped. The first call without an instance
// makes one named "main". Each call prints one line: "METHOD -> NUMBER", "METHOD -> "TEXT"",
// "METHOD -> done", or "METHOD !! 0xSTATUS" when the call failed.

#include "HostedControl.h"

#include <QTextStream>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZEL::Tavolix::PimbletHost {

struct ScriptLine {
    std::string command;
    std::vector<CallArgument> arguments;
};

// The words of one line; nothing when it is malformed (an open quote, a number out of range).
[[nodiscard]] std::optional<ScriptLine> parseScriptLine(const std::string& line, std::string* error);

// The dispatch id of a method's name; nothing for a name the control does not have.
[[nodiscard]] std::optional<std::int32_t> dispatchIdOf(const std::string& method);

struct HostOptions {
    std::string pageUrl;
    std::int64_t window = 0;
    ErrorBox errorBox = &showErrorBox;
};

// Runs the script's lines against the control; false when a line could not be read or run
// (the rest still runs).
[[nodiscard]] bool runScript(const std::shared_ptr<HostedControl>& control, const HostOptions& options,
                             QTextStream& script, QTextStream& out, QTextStream& err);

}  // namespace ZEL::Tavolix::PimbletHost
