#pragma once

#include <ZelLogger/Export.h>

#include <memory>
#include <string>

namespace log4cxx { class Level; }

namespace ZelLogger {

class Logger;

// A logging level. Levels travel between the facade and log4cxx as their names,
// so a level made from a text is whatever log4cxx reads from that text.
class ZELLOGGER_API Level {
public:
    explicit Level(const std::string& text);
    explicit Level(const std::wstring& text);
    explicit Level(const char* text);
    explicit Level(const wchar_t* text);
    ~Level();

    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    static std::shared_ptr<Level> toLevel(const std::string& text);
    static std::shared_ptr<Level> toLevel(const std::wstring& text);
    static std::shared_ptr<Level> toLevel(const char* text);
    static std::shared_ptr<Level> toLevel(const wchar_t* text);

    void toString(std::string& out) const;
    void toString(std::wstring& out) const;

private:
    friend class Logger;
    Level();  // ALL
    explicit Level(std::shared_ptr<log4cxx::Level> level);

    std::shared_ptr<log4cxx::Level> m_level;
};

}  // namespace ZelLogger
