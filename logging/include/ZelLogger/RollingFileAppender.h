#pragma once

#include <ZelLogger/Appender.h>
#include <ZelLogger/Export.h>

#include <memory>
#include <string>

namespace log4cxx::rolling { class RollingFileAppender; }

namespace ZelLogger {

// A log file that rolls over at a size limit. The constructor opens the file at once;
// Logger::addAppender attaches a working appender with the same settings. Copies share
// one underlying appender, which goes with the last of them.
class ZELLOGGER_API RollingFileAppender : public Appender {
public:
    RollingFileAppender(const char* file, const char* maxFileSize, int maxBackupIndex,
                        const char* pattern);
    RollingFileAppender(const RollingFileAppender&) = default;
    RollingFileAppender& operator=(const RollingFileAppender&) = default;
    ~RollingFileAppender() override;

    std::string getName();
    void setName(const std::string& name);
    void setName(const std::wstring& name);
    void setName(const char* name) override;
    void setName(const wchar_t* name);

    std::string getFile();
    // Takes effect for appenders attached afterwards; the open file stays as it was.
    void setFile(const std::string& file);
    void setFile(const std::wstring& file);
    void setFile(const char* file);
    void setFile(const wchar_t* file);

    int getMaxBackupIndex() const;
    void setMaxBackupIndex(int maxBackupIndex);

    long getMaxFileSize() const;
    void setMaxFileSize(int bytes);
    void setMaxFileSize(const char* size);  // log4cxx size syntax, "1MB"

    // The pattern given to the constructor; setLayout changes only this appender's own
    // layout, never what getLayout returns.
    std::string getLayout();
    void setLayout(const std::string& pattern);
    void setLayout(const std::wstring& pattern);
    void setLayout(const char* pattern);
    void setLayout(const wchar_t* pattern);

private:
    friend class Logger;

    std::shared_ptr<log4cxx::rolling::RollingFileAppender> m_appender;
    std::string m_pattern;
};

}  // namespace ZelLogger
