// The one-line logging functions. Each tests the level before it builds a message and
// records the facade itself as the event's location, never the caller.

#include <ZelLogger/Logger.h>

#include <log4cxx/helpers/messagebuffer.h>
#include <log4cxx/logger.h>

namespace ZelLogger {
namespace {

// Pairs the test for a level with the level itself, so that one function template can serve all
// the severities. Both members must refer to the same severity, or events would be filtered by one
// level and recorded at another.
struct LevelTest {
    bool (log4cxx::Logger::*enabled)() const;
    // A function rather than a level object: its address is a constant, which allows the constexpr
    // tables below, and the level is fetched only when an event is really logged.
    log4cxx::LevelPtr (*level)();
};

constexpr LevelTest kDebug{&log4cxx::Logger::isDebugEnabled, &log4cxx::Level::getDebug};
constexpr LevelTest kInfo{&log4cxx::Logger::isInfoEnabled, &log4cxx::Level::getInfo};
constexpr LevelTest kWarn{&log4cxx::Logger::isWarnEnabled, &log4cxx::Level::getWarn};
constexpr LevelTest kError{&log4cxx::Logger::isErrorEnabled, &log4cxx::Level::getError};
constexpr LevelTest kFatal{&log4cxx::Logger::isFatalEnabled, &log4cxx::Level::getFatal};

// Does the work for all the static forms. The logger must not be null, as it is used before
// anything else. Text is std::string or std::wstring, so the message keeps its width until log4cxx
// takes it.
template <typename Text>
void logIfEnabled(const log4cxx::LoggerPtr& logger, const LevelTest& test, const Text& message,
                  const char* function, int line) {
    // The member pointer is applied to *logger because shared_ptr has no ->* operator. The test
    // uses the effective level, so a category without its own level follows its ancestors.
    if (!((*logger).*test.enabled)()) {
        return;
    }
    log4cxx::helpers::MessageBuffer buffer;
    // forcedLog skips the level test, which has just been made. Streaming into the buffer yields a
    // narrow or a wide stream depending on the message, and that picks the matching str overload.
    // The fixed "logger" texts stand where a source file name would, so %F prints "logger".
    logger->forcedLog(test.level(), buffer.str(buffer << message),
                      log4cxx::spi::LocationInfo("logger", "logger", function, line));
}

}  // namespace

// Every form gets the logger, then hands its message over in its own text type.
#define ZELLOGGER_DEFINE_STATIC_LOG(fn, test)                                                     \
    void Logger::fn(const std::string& category, const std::string& message) {                    \
        logIfEnabled(log4cxx::Logger::getLogger(category), test, message, __PRETTY_FUNCTION__,     \
                     __LINE__);                                                                    \
    }                                                                                              \
    void Logger::fn(const std::wstring& category, const std::wstring& message) {                  \
        logIfEnabled(log4cxx::Logger::getLogger(category), test, message, __PRETTY_FUNCTION__,     \
                     __LINE__);                                                                    \
    }                                                                                              \
    void Logger::fn(const char* category, const char* message) {                                  \
        logIfEnabled(log4cxx::Logger::getLogger(category), test, std::string(message),             \
                     __PRETTY_FUNCTION__, __LINE__);                                               \
    }                                                                                              \
    void Logger::fn(const wchar_t* category, const wchar_t* message) {                            \
        logIfEnabled(log4cxx::Logger::getLogger(category), test, std::wstring(message),            \
                     __PRETTY_FUNCTION__, __LINE__);                                               \
    }                                                                                              \
    void Logger::fn(std::shared_ptr<Logger> logger, const std::string& message) {                 \
        logIfEnabled(logger->m_logger, test, message, __PRETTY_FUNCTION__, __LINE__);              \
    }                                                                                              \
    void Logger::fn(std::shared_ptr<Logger> logger, const std::wstring& message) {                \
        logIfEnabled(logger->m_logger, test, message, __PRETTY_FUNCTION__, __LINE__);              \
    }                                                                                              \
    void Logger::fn(std::shared_ptr<Logger> logger, const char* message) {                        \
        logIfEnabled(logger->m_logger, test, std::string(message), __PRETTY_FUNCTION__, __LINE__); \
    }                                                                                              \
    void Logger::fn(std::shared_ptr<Logger> logger, const wchar_t* message) {                     \
        logIfEnabled(logger->m_logger, test, std::wstring(message), __PRETTY_FUNCTION__,           \
                     __LINE__);                                                                    \
    }

// Each use defines eight overloads: four that take a category and four that take a Logger pointer.
// The arguments are evaluated before the level test, so a category's logger is created even when
// the event is dropped, and C strings must not be null even then. __LINE__ gives the line of the
// macro use, the same for all eight, while __PRETTY_FUNCTION__ carries the signature and tells
// them apart. A further severity needs a LevelTest constant, a line here and the matching
// declarations in Logger.
ZELLOGGER_DEFINE_STATIC_LOG(logDebug, kDebug)
ZELLOGGER_DEFINE_STATIC_LOG(logInfo, kInfo)
ZELLOGGER_DEFINE_STATIC_LOG(logWarn, kWarn)
ZELLOGGER_DEFINE_STATIC_LOG(logError, kError)
ZELLOGGER_DEFINE_STATIC_LOG(logFatal, kFatal)

}  // namespace ZelLogger
