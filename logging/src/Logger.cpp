/*
 * Puts a facade over one log4cxx logger, reached through m_logger. Level, additivity and appenders
 * live in that log4cxx logger, so two facades made for the same name see and change the same
 * state. Levels cross the boundary by name, and appender names are turned into log4cxx's own text
 * type before a lookup.
 */
#include <ZelLogger/Logger.h>

#include "Text.h"

#include <log4cxx/logger.h>

namespace ZelLogger {

Logger::Logger() : m_logger(log4cxx::Logger::getRootLogger()) {}
Logger::Logger(std::shared_ptr<log4cxx::Logger> logger) : m_logger(std::move(logger)) {}
// log4cxx creates the logger on the first request for a name and hands out the same one
// afterwards, so merely constructing a facade can add a logger to the repository.
Logger::Logger(const std::string& name) : m_logger(log4cxx::Logger::getLogger(name)) {}
Logger::Logger(const std::wstring& name) : m_logger(log4cxx::Logger::getLogger(name)) {}
Logger::Logger(const char* name) : m_logger(log4cxx::Logger::getLogger(name)) {}
Logger::Logger(const wchar_t* name) : m_logger(log4cxx::Logger::getLogger(name)) {}
Logger::~Logger() = default;

void Logger::getName(std::string& out) const { m_logger->getName(out); }
void Logger::getName(std::wstring& out) const { m_logger->getName(out); }

bool Logger::getAdditivity() const { return m_logger->getAdditivity(); }
void Logger::setAdditivity(bool additive) { m_logger->setAdditivity(additive); }

// Answers with the level set on this logger itself, not the one it inherits. An empty pointer
// means that none is set, so callers must test the result before using it.
std::shared_ptr<Level> Logger::getLevel() {
    const log4cxx::LevelPtr& own = m_logger->getLevel();
    if (!own) {
        return {};
    }
    // The result is rebuilt from the level's name, so it is a separate facade object: a later
    // setLevel on the logger does not change it.
    std::wstring name;
    own->toString(name);
    return std::shared_ptr<Level>(new Level(log4cxx::Level::toLevel(name)));
}

// The level must not be null, because its name is read at once. An empty pointer from getLevel can
// therefore not be passed back in.
void Logger::setLevel(const std::shared_ptr<Level>& level) {
    std::wstring name;
    level->toString(name);
    m_logger->setLevel(log4cxx::Level::toLevel(name));
}

// Unlike getLevel, these tests use the effective level: a logger with no level of its own follows
// its nearest ancestor that has one.
bool Logger::isDebugEnabled() const { return m_logger->isDebugEnabled(); }
bool Logger::isInfoEnabled() const { return m_logger->isInfoEnabled(); }
bool Logger::isWarnEnabled() const { return m_logger->isWarnEnabled(); }
bool Logger::isErrorEnabled() const { return m_logger->isErrorEnabled(); }
bool Logger::isFatalEnabled() const { return m_logger->isFatalEnabled(); }
bool Logger::isTraceEnabled() const { return m_logger->isTraceEnabled(); }

void Logger::debug(const std::string& message) const { m_logger->debug(message); }
void Logger::debug(const std::wstring& message) const { m_logger->debug(message); }
void Logger::info(const std::string& message) const { m_logger->info(message); }
void Logger::info(const std::wstring& message) const { m_logger->info(message); }
void Logger::warn(const std::string& message) const { m_logger->warn(message); }
void Logger::warn(const std::wstring& message) const { m_logger->warn(message); }
void Logger::error(const std::string& message) const { m_logger->error(message); }
void Logger::error(const std::wstring& message) const { m_logger->error(message); }
void Logger::fatal(const std::string& message) const { m_logger->fatal(message); }
void Logger::fatal(const std::wstring& message) const { m_logger->fatal(message); }
void Logger::trace(const std::string& message) const { m_logger->trace(message); }
void Logger::trace(const std::wstring& message) const { m_logger->trace(message); }

// Looks only at appenders attached to this logger. One attached to the root still receives this
// logger's events through additivity, yet the answer here is false.
bool Logger::hasAppender(const std::string& name) const {
    return m_logger->getAppender(detail::toLogString(name)) != nullptr;
}
bool Logger::hasAppender(const std::wstring& name) const {
    return m_logger->getAppender(detail::toLogString(name)) != nullptr;
}
bool Logger::hasAppender(const char* name) const { return hasAppender(std::string(name)); }
bool Logger::hasAppender(const wchar_t* name) const { return hasAppender(std::wstring(name)); }

// Each call makes a new facade, so two results for one name differ as pointers although they share
// the log4cxx logger.
std::shared_ptr<Logger> Logger::getLogger(const std::string& name) { return std::make_shared<Logger>(name); }
std::shared_ptr<Logger> Logger::getLogger(const std::wstring& name) { return std::make_shared<Logger>(name); }
std::shared_ptr<Logger> Logger::getLogger(const char* name) { return std::make_shared<Logger>(name); }
std::shared_ptr<Logger> Logger::getLogger(const wchar_t* name) { return std::make_shared<Logger>(name); }
std::shared_ptr<Logger> Logger::getRootLogger() { return std::make_shared<Logger>(); }

}  // namespace ZelLogger
