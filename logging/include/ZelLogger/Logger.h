#pragma once

#include <ZelLogger/Export.h>
#include <ZelLogger/Level.h>

#include <memory>
#include <string>

namespace log4cxx { class Logger; }

namespace ZelLogger {

class RollingFileAppender;

// A named logger of the process-wide log4cxx repository. Facade loggers keep no state
// of their own: every setting lives in the repository, so it is seen through every
// facade logger of the same name.
class ZELLOGGER_API Logger {
public:
    Logger();  // the root logger
    explicit Logger(const std::string& name);
    explicit Logger(const std::wstring& name);
    explicit Logger(const char* name);
    explicit Logger(const wchar_t* name);
    ~Logger();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void getName(std::string& out) const;
    void getName(std::wstring& out) const;

    bool getAdditivity() const;
    void setAdditivity(bool additive);

    // The logger's own level; empty when it has none and inherits its parent's.
    std::shared_ptr<Level> getLevel();
    void setLevel(const std::shared_ptr<Level>& level);

    bool isDebugEnabled() const;
    bool isInfoEnabled() const;
    bool isWarnEnabled() const;
    bool isErrorEnabled() const;
    bool isFatalEnabled() const;
    bool isTraceEnabled() const;

    void debug(const std::string& message) const;
    void debug(const std::wstring& message) const;
    void info(const std::string& message) const;
    void info(const std::wstring& message) const;
    void warn(const std::string& message) const;
    void warn(const std::wstring& message) const;
    void error(const std::string& message) const;
    void error(const std::wstring& message) const;
    void fatal(const std::string& message) const;
    void fatal(const std::wstring& message) const;
    void trace(const std::string& message) const;
    void trace(const std::wstring& message) const;

    bool hasAppender(const std::string& name) const;
    bool hasAppender(const std::wstring& name) const;
    bool hasAppender(const char* name) const;
    bool hasAppender(const wchar_t* name) const;

    // Attaches a new log4cxx appender built from the facade appender's settings; the
    // facade appender may be destroyed afterwards.
    void addAppender(const std::shared_ptr<RollingFileAppender>& appender);

    static std::shared_ptr<Logger> getLogger(const std::string& name);
    static std::shared_ptr<Logger> getLogger(const std::wstring& name);
    static std::shared_ptr<Logger> getLogger(const char* name);
    static std::shared_ptr<Logger> getLogger(const wchar_t* name);
    static std::shared_ptr<Logger> getRootLogger();

    static void initialize();
    static void initialize(const std::string& path);
    static void initialize(const std::wstring& path);
    static void initialize(const char* path);
    static void initialize(const wchar_t* path);

#define ZELLOGGER_DECLARE_STATIC_LOG(fn)                                                  \
    static void fn(const std::string& category, const std::string& message);              \
    static void fn(const std::wstring& category, const std::wstring& message);            \
    static void fn(const char* category, const char* message);                            \
    static void fn(const wchar_t* category, const wchar_t* message);                      \
    static void fn(std::shared_ptr<Logger> logger, const std::string& message);           \
    static void fn(std::shared_ptr<Logger> logger, const std::wstring& message);          \
    static void fn(std::shared_ptr<Logger> logger, const char* message);                  \
    static void fn(std::shared_ptr<Logger> logger, const wchar_t* message);

    // One-line logging: the level is tested before the message is built.
    ZELLOGGER_DECLARE_STATIC_LOG(logDebug)
    ZELLOGGER_DECLARE_STATIC_LOG(logInfo)
    ZELLOGGER_DECLARE_STATIC_LOG(logWarn)
    ZELLOGGER_DECLARE_STATIC_LOG(logError)
    ZELLOGGER_DECLARE_STATIC_LOG(logFatal)
#undef ZELLOGGER_DECLARE_STATIC_LOG

private:
    explicit Logger(std::shared_ptr<log4cxx::Logger> logger);

    std::shared_ptr<log4cxx::Logger> m_logger;
};

}  // namespace ZelLogger
