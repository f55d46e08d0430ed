#pragma once

#include <ZelLogger/Export.h>

#include <string>

namespace ZelLogger {

class ZELLOGGER_API BasicConfigurator {
public:
    static void configure();
    static void resetConfiguration();
};

// Configures the repository from a log4j-style properties file.
class ZELLOGGER_API PropertyConfigurator {
public:
    static void configure(const std::string& path);
    static void configure(const std::wstring& path);
    static void configure(const char* path);
    static void configure(const wchar_t* path);
};

// The repository's configured flag: the first component to set logging up raises it,
// later ones find it raised and leave the configuration alone.
class ZELLOGGER_API LogManager {
public:
    static void initializeLoggerRepository();
    static bool isLoggerRepositoryInitialized();
};

}  // namespace ZelLogger
