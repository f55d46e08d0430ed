#pragma once

// The help topics a client asks the broker to open. The broker has no desktop session of its
// own to open a page with, so it hands the page to the desktop's opener, "xdg-open", as a
// program with one argument (never through a shell). The topic comes from another process:
// only a plain file name of the help folder passes, never a path out of it.

#include <QString>

#include <optional>

namespace ZEL::Tavolix::Broker {

// The program that opens a file with the desktop's default handler.
inline constexpr const char* kDesktopOpener = "xdg-open";

// The help page a topic names: the file of that name, in lower case, in the localised help
// folder under the desktop install folder, when the name is a plain file name (letters,
// digits, '.', '_' and '-', not starting with '.') and the file it reaches, links followed,
// is a regular file in that folder. None otherwise.
[[nodiscard]] std::optional<QString> helpTopicPath(const QString& topic);

// Opens the topic's page with the desktop's opener, without waiting for it; whether a page
// was handed over.
bool openHelpTopic(const QString& topic);

}  // namespace ZEL::Tavolix::Broker
