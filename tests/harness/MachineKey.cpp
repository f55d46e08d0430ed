/*
 * Hands back an existing key file untouched, or else makes the folders and fills a newly created
 * file from the kernel's random source, with any failed step reported as one exception.
 */
#include "harness/MachineKey.h"

#include <fcntl.h>
#include <stdexcept>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::test {

std::filesystem::path makeMachineKey(const std::filesystem::path& commonDataFolder) {
    namespace fs = std::filesystem;
    const fs::path folder = commonDataFolder / "Zel" / "Protect";
    const fs::path key = folder / "Machine.key";
    if (fs::exists(key)) return key;
    fs::create_directories(folder);
    // Sets the modes explicitly because create_directories leaves them to the umask.
    for (const fs::path& made : {commonDataFolder, commonDataFolder / "Zel", folder}) ::chmod(made.c_str(), 0755);
    unsigned char bytes[32];
    const int fd = ::open(key.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // The chain stops at the first failure. fchmod is needed since the umask also trims open's
    // mode: 077 would turn 0644 into 0600.
    const bool ok = fd >= 0 && ::getrandom(bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes) &&
                    ::fchmod(fd, 0644) == 0 && ::write(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
    if (fd >= 0) ::close(fd);
    if (!ok) throw std::runtime_error("the machine key could not be made in " + folder.string());
    return key;
}

}  // namespace zel::test
