/*
 * Answers true for a sole, exactly matching argument; "-h FILE" or "-help" gives false.
 */
#include "LauncherHelp.h"

#include <cstring>

namespace ZEL::Tavolix {

bool isLauncherHelpRequest(int argc, const char* const* argv) {
    return argc == 2 && argv[1] != nullptr && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0);
}

}  // namespace ZEL::Tavolix
