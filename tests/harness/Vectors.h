#pragma once

#include "harness/Bytes.h"

#include <filesystem>
#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace zel::test {

// One case of a NIST CAVP (.rsp) or RFC (.txt) vector file: its "KEY = value" lines in
// file order, and the bracketed section it stands in ("ENCRYPT", "L = 20", ...).
struct VectorRecord {
    std::string section;
    std::vector<std::pair<std::string, std::string>> fields;
    int line = 0;  // where the case starts, for failure messages

    bool has(const std::string& key) const;
    const std::string& text(const std::string& key) const;  // throws when absent
    Bytes bytes(const std::string& key) const;               // the value as hex
    long long number(const std::string& key) const;
};

// Reads the NIST vector format: cases are runs of "KEY = value" lines separated by blank
// lines (a COUNT line also starts a case); '#' lines are comments; "[...]" sets the section.
std::vector<VectorRecord> parseVectors(std::istream& in);

// The folder of the python3-cryptography-vectors package, as Debian's python3 reports it.
// Throws (failing the test) when the package is missing.
const std::filesystem::path& vectorsRoot();

// Reads a file below vectorsRoot(), for example "ciphers/AES/CBC/CBCGFSbox128.rsp".
// Throws when the file is missing or holds no case.
std::vector<VectorRecord> loadVectors(const std::string& relativePath);

}  // namespace zel::test
