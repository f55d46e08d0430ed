// tavolix-demo-driver: the desktop application run as the launcher runs it (libfennick.so
// loaded from the desktop's install folder, StartTavolix called with the command line), with
// the desktop driver answering its dialogs. For a machine without a person at the screen: it
// answers the import confirmation, waits for the first code, saves pictures of the
// confirmation and the passcode window, prints their paths and the code, and ends the
// application; when no code comes within the time-out it saves the screen and fails.
//
//   tavolix-demo-driver [--shots DIR] [--file-password TEXT] [--confirmations N]
//                       [--timeout SECONDS] [--] [DESKTOP ARGUMENTS...]

#include "DesktopDriver.h"
#include "DesktopLoader.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kUsageExit = 2;
constexpr int kLoadExit = 1;

int usage() {
    std::fprintf(stderr,
                 "usage: tavolix-demo-driver [--shots DIR] [--file-password TEXT] [--confirmations N] "
                 "[--timeout SECONDS] [--] [DESKTOP ARGUMENTS...]\n");
    return kUsageExit;
}

bool readNumber(const char* text, int& number) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 100000) return false;
    number = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ZEL::Tavolix;
    Demo::DriverOptions options;
    options.confirmationsBeforeEnd = 1;
    std::vector<char*> desktopArguments{argv[0]};
    int i = 1;
    for (; i < argc; ++i) {
        const char* option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(option, "--") == 0) {
            ++i;
            break;
        }
        if (std::strncmp(option, "--", 2) != 0) break;
        if (!hasValue) return usage();
        const char* value = argv[++i];
        if (std::strcmp(option, "--shots") == 0) {
            options.screenshotFolder = QString::fromLocal8Bit(value);
        } else if (std::strcmp(option, "--file-password") == 0) {
            options.filePassword = QString::fromLocal8Bit(value);
        } else if (std::strcmp(option, "--confirmations") == 0) {
            if (!readNumber(value, options.confirmationsBeforeEnd)) return usage();
        } else if (std::strcmp(option, "--timeout") == 0) {
            if (!readNumber(value, options.timeoutSeconds)) return usage();
        } else {
            return usage();
        }
    }
    for (; i < argc; ++i) desktopArguments.push_back(argv[i]);
    desktopArguments.push_back(nullptr);

    const DesktopLoadResult loaded = tryLoadDesktopLibrary();
    if (!loaded.entry) {
        std::fprintf(stderr, "tavolix-demo-driver: %s\n", loaded.error.toLocal8Bit().constData());
        return kLoadExit;
    }
    Demo::installDesktopDriver(options);
    const int result = loaded.entry(static_cast<int>(desktopArguments.size()) - 1, desktopArguments.data());
    std::printf("RESULT %d\n", result);
    std::fflush(stdout);
    return result;
}
