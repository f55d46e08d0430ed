#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel::test {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program (absolute path or found on PATH) with the given arguments, feeding
// `input` to its standard input. Throws when it cannot be started at all.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = {});

// Debian's own interpreter, whatever python3 comes first on the PATH: the oracle
// packages (python3-cryptography, python3-pyasn1) are installed for it.
inline constexpr const char* kSystemPython = "/usr/bin/python3";

// Runs a Python script under Debian's python3; a non-zero exit fails the calling test
// with the script's error output.
std::string runPython(const std::string& script, const std::string& input = {});

// Evaluates `expression` in Debian's python3 for each row of hexadecimal arguments (bound in
// order to a, b, c, d, e and g, each 0 when the row is shorter) and answers one line a row: the
// value, or a tuple's values joined by spaces, each written by h(value). `prelude` defines h
// and whatever the expression calls. An answer count other than the row count fails the
// calling test.
std::vector<std::string> pythonForRows(const std::string& prelude, const std::string& expression,
                                       const std::vector<std::vector<std::string>>& rows);

// Runs the openssl command; a non-zero exit fails the calling test.
std::string runOpenssl(const std::vector<std::string>& args, const std::string& input = {});

// The constant-time tests' measure: runs `probe` under valgrind's callgrind, writing its
// profile to `outFile`, and answers the instructions counted inside the functions `collect`
// names (a callgrind toggle pattern). A failed run or a profile without totals fails the
// calling test and answers 0.
std::uint64_t countInstructions(const std::vector<std::string>& probe, const std::string& collect,
                                const std::string& outFile);

// The threads of this process whose system name is `name`. A QThread's work can be waited
// for, but not the system thread under it, which lets go of Qt's record of the thread only as
// it exits; Qt names the system thread of an unnamed QThread "QThread", so a test that must
// leave nothing behind waits until no thread of that name is left.
std::size_t threadsNamed(const std::string& name);

}  // namespace zel::test
