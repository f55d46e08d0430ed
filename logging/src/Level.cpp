/*
 * Wraps a log4cxx level so that callers can build it from narrow or wide text and read its name
 * back in either. The parsing is left to log4cxx, so a given text means the same level in each
 * form.
 */
#include <ZelLogger/Level.h>

#include <log4cxx/level.h>

namespace ZelLogger {

// Without a text the level is ALL, the lowest one, which lets every event through.
Level::Level() : m_level(log4cxx::Level::getAll()) {}
Level::Level(std::shared_ptr<log4cxx::Level> level) : m_level(std::move(level)) {}
Level::Level(const std::string& text) : m_level(log4cxx::Level::toLevel(text)) {}
Level::Level(const std::wstring& text) : m_level(log4cxx::Level::toLevel(text)) {}
// The text must not be null, since a std::string is built from it.
Level::Level(const char* text) : Level(std::string(text)) {}
Level::Level(const wchar_t* text) : Level(std::wstring(text)) {}
Level::~Level() = default;

std::shared_ptr<Level> Level::toLevel(const std::string& text) { return std::make_shared<Level>(text); }
std::shared_ptr<Level> Level::toLevel(const std::wstring& text) { return std::make_shared<Level>(text); }
std::shared_ptr<Level> Level::toLevel(const char* text) { return std::make_shared<Level>(text); }
std::shared_ptr<Level> Level::toLevel(const wchar_t* text) { return std::make_shared<Level>(text); }

void Level::toString(std::string& out) const { m_level->toString(out); }
void Level::toString(std::wstring& out) const { m_level->toString(out); }

}  // namespace ZelLogger
