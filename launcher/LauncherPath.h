#pragma once

// The search path the desktop library and the programs it starts are found on.

#include <QString>

namespace ZEL::Tavolix {

// PATH := dir, ':' and the old value. `dir` is made absolute first: a relative entry would
// make every child started later look for programs in its own working directory. False (and
// PATH unchanged) when the new value cannot be set.
[[nodiscard]] bool prependToPath(const QString& dir);

}  // namespace ZEL::Tavolix
