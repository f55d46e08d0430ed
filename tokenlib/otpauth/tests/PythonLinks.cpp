/*
 * Sends a batch of expressions to one Python run, a line each, and decodes the lines it prints
 * into byte strings, matched to the expressions by position.
 */
#include "PythonLinks.h"

#include "harness/Bytes.h"
#include "harness/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace zel::test {

std::vector<std::optional<std::string>> pythonLinks(const std::vector<std::string>& expressions) {
    const char* source = std::getenv("ZEL_SOURCE_DIR");
    if (source == nullptr) {
        ADD_FAILURE() << "ZEL_SOURCE_DIR is not set";
        return std::vector<std::optional<std::string>>(expressions.size());
    }
    const std::string script = "import sys\nsys.path.insert(0, '" + std::string(source) +
                               "/tokenlib/otpauth/tests')\nimport otpauth_links\notpauth_links.main()\n";
    std::string input;
    // A line break inside an expression would split it in two and shift the answers after it.
    for (const std::string& expression : expressions) input += expression + "\n";
    std::istringstream answers(runPython(script, input));
    std::vector<std::optional<std::string>> values;
    std::string line;
    while (std::getline(answers, line)) {
        // A dash is None and a dot an empty value, which keeps the two apart; other lines are hex,
        // so 3132 gives "12".
        if (line == "-") {
            values.emplace_back();
        } else {
            const Bytes bytes = line == "." ? Bytes() : fromHex(line);
            values.emplace_back(std::string(bytes.begin(), bytes.end()));
        }
    }
    EXPECT_EQ(values.size(), expressions.size()) << "python3 answered a different number of lines";
    // Holds one slot per expression even after a miscount, so pythonLink can call front().
    values.resize(expressions.size());
    return values;
}

std::string pythonLink(const std::string& expression) {
    return pythonLinks({expression}).front().value_or(std::string());
}

}  // namespace zel::test
