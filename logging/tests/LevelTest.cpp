/*
 * Checks that a level text gives the same level whichever constructor or toLevel form receives it.
 * Each case runs once per text, builds six levels from it and compares their names, narrow and
 * wide, with the expected one. No logger is involved, so the tests need no repository set-up.
 */
#include <ZelLogger/Level.h>

#include <gtest/gtest.h>

namespace ZelLogger {
namespace {

// text is what gets parsed and name is what toString must answer: "Info" goes in and "INFO" comes
// out.
struct LevelCase {
    const char* text;
    const char* name;
};

// The four text forms and toLevel all read a text the way log4cxx does: case is ignored
// and an unknown text falls back to log4cxx's default, DEBUG.
class LevelText : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelText, EveryTextFormGivesTheSameLevel) {
    const auto [text, name] = GetParam();
    std::string narrow(text);
    // Widening character by character is enough because the case texts are plain ASCII; the
    // narrowing below relies on the same.
    std::wstring wide(narrow.begin(), narrow.end());
    std::shared_ptr<Level> levels[] = {
        std::make_shared<Level>(text), std::make_shared<Level>(wide.c_str()),
        std::make_shared<Level>(narrow), std::make_shared<Level>(wide),
        Level::toLevel(text),          Level::toLevel(wide)};
    for (const auto& level : levels) {
        std::string got;
        level->toString(got);
        EXPECT_EQ(got, name) << "text " << text;
        std::wstring gotWide;
        level->toString(gotWide);
        EXPECT_EQ(std::string(gotWide.begin(), gotWide.end()), name);
    }
}

// Test names must be unique and may hold only letters, digits and underscores, so they are built
// from the index: "verbose" runs as case9.
INSTANTIATE_TEST_SUITE_P(Texts, LevelText,
                         ::testing::Values(LevelCase{"OFF", "OFF"}, LevelCase{"off", "OFF"},
                                           LevelCase{"DEBUG", "DEBUG"}, LevelCase{"Info", "INFO"},
                                           LevelCase{"ERROR", "ERROR"}, LevelCase{"WARN", "WARN"},
                                           LevelCase{"FATAL", "FATAL"}, LevelCase{"TRACE", "TRACE"},
                                           LevelCase{"ALL", "ALL"}, LevelCase{"verbose", "DEBUG"},
                                           LevelCase{"", "DEBUG"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace ZelLogger
