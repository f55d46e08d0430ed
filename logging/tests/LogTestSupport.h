/*
 * Gives the logging tests a common fixture, log pattern and line splitter.
 */
#pragma once

#include "harness/TempDir.h"

#include <gtest/gtest.h>
#include <log4cxx/basicconfigurator.h>
#include <log4cxx/logmanager.h>

#include <sstream>
#include <string>
#include <vector>

namespace zel::test {

inline constexpr const char* kProductPattern = "%d{dd MMM yyyy HH:mm:ss} %p %t %c - %m%n";

// Each test starts from an empty repository and a folder of its own.
class LogTest : public ::testing::Test {
protected:
    // Loggers outlive a test because the repository is process-wide; the reset clears their
    // appenders and levels, not the loggers themselves.
    void SetUp() override { log4cxx::BasicConfigurator::resetConfiguration(); }
    void TearDown() override { log4cxx::LogManager::shutdown(); }

    std::string file(const char* name) const { return (dir / name).string(); }

    TempDir dir;
};

// Splits at newlines and drops them. A final newline adds no empty entry, but an empty line in the
// middle is kept: "a\n\nb\n" gives "a", "" and "b".
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace zel::test
