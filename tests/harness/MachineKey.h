#pragma once

#include <filesystem>

namespace zel::test {

// Makes a machine's data-protection key in a common data folder that a test moved
// (ZEL_COMMON_DATA_DIR), as the setup script does for the machine's own: 32 random bytes in
// <folder>/Zel/Protect/Machine.key, mode 0644, in folders of mode 0755. Nothing is done
// when the key is there already. Returns the key file's path.
std::filesystem::path makeMachineKey(const std::filesystem::path& commonDataFolder);

}  // namespace zel::test
