/*
 * Turns CAVP DSA text files into cases that tests can query and compare. loadDsaCases walks a file
 * once, carries the part and section of the last header lines into the cases below them, and
 * closes a case at a blank line, a header or the end. Tests later pass the stored section text to
 * sectionValue and digestNamed to get sizes and a digest.
 */
#include "DlTestSupport.h"

#include "harness/Vectors.h"
#include "kernel/sha/sha_methods.h"

#include <cctype>
#include <fstream>
#include <stdexcept>

namespace zel::test {

const std::string& DsaCase::at(const std::string& key) const {
    auto it = fields.find(key);
    if (it == fields.end()) throw std::runtime_error("no field " + key + " in a case of " + section);
    return it->second;
}

std::vector<DsaCase> loadDsaCases(const std::string& relativePath) {
    std::ifstream in(vectorsRoot() / relativePath);
    if (!in) throw std::runtime_error("missing vector file " + relativePath);
    std::vector<DsaCase> cases;
    DsaCase current;
    std::string part, section, line;
    auto flush = [&] {
        if (!current.fields.empty()) cases.push_back(current);
        current = DsaCase{part, section, {}};
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#' || std::isspace(static_cast<unsigned char>(line[0]))) continue;
        if (line[0] == '[') {
            // Closes the open case before part or section changes, as it belongs to the old
            // header; the case is then rebuilt because flush stamped it with the old names.
            flush();
            const std::string inside = line.substr(1, line.find(']') - 1);
            if (inside.rfind("A.", 0) == 0) part = inside.substr(0, inside.find(' '));
            else section = inside;
            current = DsaCase{part, section, {}};
            continue;
        }
        const auto eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        current.fields[line.substr(0, eq)] = line.substr(eq + 3);
    }
    flush();
    return cases;
}

const Z_DIGEST_METHOD* digestNamed(const std::string& text) {
    if (text.find("SHA-1") != std::string::npos) return zi_method_sha1_c_small32();
    if (text.find("SHA-224") != std::string::npos) return zi_method_sha224_c_small();
    if (text.find("SHA-256") != std::string::npos) return zi_method_sha256_c_small();
    if (text.find("SHA-384") != std::string::npos) return zi_method_sha384_c_small();
    if (text.find("SHA-512") != std::string::npos) return zi_method_sha512_c_small();
    return nullptr;
}

int sectionValue(const std::string& section, const std::string& key) {
    const auto at = section.find(key + "=");
    if (at == std::string::npos) return 0;
    // stoi skips leading spaces and stops at the first non-digit: key "L" in "mod = L=1024, N=160"
    // gives 1024.
    return std::stoi(section.substr(at + key.size() + 1));
}

std::string canonicalHex(const std::string& hex) {
    std::string out;
    for (char c : hex) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (out.size() > 1 && out[0] == '0') out.erase(0, 1);
    // Stripping keeps the last digit, so "000" gives "0"; only an empty input reaches the
    // fallback.
    return out.empty() ? "0" : out;
}

}  // namespace zel::test
