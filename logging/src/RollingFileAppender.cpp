/*
 * Describes a size-limited log file by holding a live log4cxx rolling appender together with its
 * pattern text. The constructor sets the options and activates them; later setters change the held
 * appender but do not activate it again. Logger::addAppender reads the settings from here into a
 * new log4cxx appender, so name, file and limits have to be set before that call to reach the
 * attached one.
 */
#include <ZelLogger/RollingFileAppender.h>

#include "Text.h"

#include <log4cxx/helpers/pool.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/rolling/rollingfileappender.h>

namespace ZelLogger {

using detail::toLogString;
using detail::toNarrow;

// The three texts must not be null, since each is turned into a std::string. The options have to
// be in place before activateOptions, which acts on them.
RollingFileAppender::RollingFileAppender(const char* file, const char* maxFileSize,
                                         int maxBackupIndex, const char* pattern)
    : m_appender(std::make_shared<log4cxx::rolling::RollingFileAppender>()), m_pattern(pattern) {
    m_appender->setLayout(std::make_shared<log4cxx::PatternLayout>(toLogString(m_pattern)));
    m_appender->setFile(toLogString(std::string(file)));
    // Takes a number with an optional unit, which log4cxx turns into bytes: "1MB" becomes 1 * 1024
    // * 1024 = 1048576.
    m_appender->setMaxFileSize(toLogString(std::string(maxFileSize)));
    m_appender->setMaxBackupIndex(maxBackupIndex);
    // Activation opens (and creates) the log file before the appender is attached anywhere.
    log4cxx::helpers::Pool pool;
    m_appender->activateOptions(pool);
}

RollingFileAppender::~RollingFileAppender() = default;

std::string RollingFileAppender::getName() { return toNarrow(m_appender->getName()); }
void RollingFileAppender::setName(const std::string& name) { m_appender->setName(toLogString(name)); }
void RollingFileAppender::setName(const std::wstring& name) { m_appender->setName(toLogString(name)); }
void RollingFileAppender::setName(const char* name) { setName(std::string(name)); }
void RollingFileAppender::setName(const wchar_t* name) { setName(std::wstring(name)); }

std::string RollingFileAppender::getFile() { return toNarrow(m_appender->getFile()); }
void RollingFileAppender::setFile(const std::string& file) { m_appender->setFile(toLogString(file)); }
void RollingFileAppender::setFile(const std::wstring& file) { m_appender->setFile(toLogString(file)); }
void RollingFileAppender::setFile(const char* file) { setFile(std::string(file)); }
void RollingFileAppender::setFile(const wchar_t* file) { setFile(std::wstring(file)); }

int RollingFileAppender::getMaxBackupIndex() const { return m_appender->getMaxBackupIndex(); }
void RollingFileAppender::setMaxBackupIndex(int maxBackupIndex) {
    m_appender->setMaxBackupIndex(maxBackupIndex);
}

long RollingFileAppender::getMaxFileSize() const {
    return static_cast<long>(m_appender->getMaximumFileSize());
}
// The number is a plain byte count, with no unit applied: 4096 here equals "4KB" in the text form.
void RollingFileAppender::setMaxFileSize(int bytes) {
    m_appender->setMaximumFileSize(static_cast<size_t>(bytes));
}
void RollingFileAppender::setMaxFileSize(const char* size) {
    m_appender->setMaxFileSize(toLogString(std::string(size)));
}

// Returns the pattern given to the constructor. setLayout leaves m_pattern alone, so this is also
// the pattern that addAppender uses.
std::string RollingFileAppender::getLayout() { return m_pattern; }

// Replaces the layout of the held appender only; appenders already attached to a logger have
// layouts of their own.
void RollingFileAppender::setLayout(const std::string& pattern) {
    m_appender->setLayout(std::make_shared<log4cxx::PatternLayout>(toLogString(pattern)));
}
void RollingFileAppender::setLayout(const std::wstring& pattern) {
    m_appender->setLayout(std::make_shared<log4cxx::PatternLayout>(toLogString(pattern)));
}
void RollingFileAppender::setLayout(const char* pattern) { setLayout(std::string(pattern)); }
void RollingFileAppender::setLayout(const wchar_t* pattern) { setLayout(std::wstring(pattern)); }

}  // namespace ZelLogger
