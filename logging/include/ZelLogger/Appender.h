/*
 * Interface for log appenders; concrete subclasses must accept a name.
 */
#pragma once

#include <ZelLogger/Export.h>

namespace ZelLogger {

class ZELLOGGER_API Appender {
public:
    Appender() = default;
    Appender(const Appender&) = default;
    Appender& operator=(const Appender&) = default;
    // Virtual, so deletion through a base pointer destroys the whole appender.
    virtual ~Appender() = default;

    virtual void setName(const char* name) = 0;
};

}  // namespace ZelLogger
