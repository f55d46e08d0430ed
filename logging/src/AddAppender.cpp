// Logger::addAppender: the facade appender is a description; the logger gets a fresh
// log4cxx appender of its own, so the facade appender may go away after the call.

#include <ZelLogger/Logger.h>
#include <ZelLogger/RollingFileAppender.h>

#include "Text.h"

#include <log4cxx/helpers/pool.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/rolling/rollingfileappender.h>

namespace ZelLogger {

void Logger::addAppender(const std::shared_ptr<RollingFileAppender>& appender) {
    auto attached = std::make_shared<log4cxx::rolling::RollingFileAppender>();
    attached->setLayout(
        std::make_shared<log4cxx::PatternLayout>(detail::toLogString(appender->getLayout())));
    attached->setFile(detail::toLogString(appender->getFile()));
    attached->setName(detail::toLogString(appender->getName()));
    attached->setMaximumFileSize(appender->m_appender->getMaximumFileSize());
    attached->setMaxBackupIndex(appender->m_appender->getMaxBackupIndex());
    log4cxx::helpers::Pool pool;
    attached->activateOptions(pool);
    m_logger->addAppender(attached);
}

}  // namespace ZelLogger
